/*
 * Answers the installer's questions about drives through the platform layer's drive queries, and
 * writes desktop shortcuts. Free space is read for the volume named by a path's first three
 * characters. driveScore ranks a drive as its free MiB, multiplied by 1000 for a solid-state drive
 * with more than 17408 MiB free, or 0 when the space is unknown or the file system is readable and
 * neither FAT32 nor NTFS; getMaxFreeSpaceDrive walks listFixedDrives and keeps the first highest
 * score. isValidInstallPath normalises typed text before checking its shape and the space of its
 * volume.
 */
#include "utility/disk.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/disks.h"
#include "platform/paths.h"
#include "platform/shell_link.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace helper::disk {
namespace {

constexpr double kBytesPerMiB = 1048576.0;
// 17408 MiB is 17 GiB.
constexpr int64_t kSsdBoostAboveMiB = 17408;
constexpr double kSsdBoost = 1000.0;

bool freeBytes(const std::wstring& path, uint64_t& bytes) {
    // From "D:\Program Files\Tarvik" this asks about "D:\"; a path shorter than three characters
    // is passed whole.
    return platform::diskFreeBytesAvailable(path.substr(0, 3), bytes);
}

// A file-system name that could be read and is neither FAT32 nor NTFS.
bool isUnsupportedFileSystem(const std::wstring& path) {
    std::wstring name;
    // A name that cannot be read counts as supported, so only a known foreign file system gives
    // true.
    return platform::volumeFileSystemName(path, name) && name != L"FAT32" && name != L"NTFS";
}

void replaceAll(std::wstring& text, const std::wstring& from, const std::wstring& to) {
    // The search resumes at `at`, not past the replacement, so a replacement that forms a new
    // match is replaced again: three backslashes become two, then one.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
    }
}

void trimSeparators(std::wstring& text) {
    // Strips leading and trailing backslashes; text made only of backslashes becomes empty.
    const size_t first = text.find_first_not_of(L'\\');
    if (first == std::wstring::npos) {
        text.clear();
        return;
    }
    text = text.substr(first, text.find_last_not_of(L'\\') - first + 1);
}

// One Windows file name: none of the characters Windows refuses in names, not "." or "..".
bool isPlainFileName(const std::wstring& name) {
    constexpr std::wstring_view kRefused = L"\\/:*?\"<>|";
    return !name.empty() && name != L"." && name != L".." &&
           std::none_of(name.begin(), name.end(), [&kRefused](wchar_t c) {
               // Control characters below 0x20 are refused along with the listed ones.
               return c < 0x20 || kRefused.find(c) != std::wstring_view::npos;
           });
}

}  // namespace

std::vector<std::wstring> listFixedDrives() {
    std::vector<std::wstring> fixed;
    for (const std::wstring& root : platform::logicalDriveRoots()) {
        if (platform::driveType(root) == platform::kDriveFixed) {
            fixed.push_back(root);
        }
    }
    return fixed;
}

bool isSolidState(const std::wstring& drive) {
    // The letter and colon become the device path \\.\C: for the TRIM query.
    return platform::volumeTrimEnabled(L"\\\\.\\" + drive);
}

double driveScore(const std::wstring& root, bool& isSsd) {
    uint64_t bytes = 0;
    if (!freeBytes(root, bytes)) {
        // Both early returns leave `isSsd` unchanged.
        return 0;
    }
    if (isUnsupportedFileSystem(root)) {
        return 0;
    }
    double score = static_cast<double>(bytes) / kBytesPerMiB;
    isSsd = isSolidState(root.substr(0, 2));
    // The cast truncates: 17408.5 MiB becomes 17408 and is not boosted, while 17409 MiB is,
    // scoring 17409000.
    if (isSsd && static_cast<int64_t>(score) > kSsdBoostAboveMiB) {
        score *= kSsdBoost;
    }
    return score;
}

std::wstring getMaxFreeSpaceDrive(bool& isSsd) {
    std::wstring best;
    // Starting below 0 lets a drive scoring 0 still win when nothing beats it; the strict > keeps
    // the earlier drive on a tie.
    double bestScore = -1;
    bool bestIsSsd = false;
    for (const std::wstring& root : listFixedDrives()) {
        bool ssd = false;
        const double score = driveScore(root, ssd);
        if (score > bestScore) {
            best = root;
            bestScore = score;
            bestIsSsd = ssd;
        }
    }
    isSsd = bestIsSsd;
    return best;
}

double getFreeSpaceMB(const std::wstring& path) {
    uint64_t bytes = 0;
    return freeBytes(path, bytes) ? static_cast<double>(bytes) / kBytesPerMiB : 0;
}

double getFreeSpaceMBChecked(const std::wstring& path) {
    uint64_t bytes = 0;
    // The file-system name can be read only for a drive root, so for a deeper path the check
    // reports supported and only the space counts.
    if (!freeBytes(path, bytes) || isUnsupportedFileSystem(path)) {
        return 0;
    }
    return static_cast<double>(bytes) / kBytesPerMiB;
}

bool isValidInstallPath(const std::wstring& path) {
    std::wstring normal = path;
    // Order matters: after lowercasing, "c:/games//tarvik/" becomes "c:\games\\tarvik\", then
    // "c:\games\tarvik\", then "c:\games\tarvik"; separators are trimmed before spaces, so "
    // C:\Tarvik  " keeps its spaces until trimSpaces.
    utility::toLowerAscii(normal);
    replaceAll(normal, L"/", L"\\");
    replaceAll(normal, L"\\\\", L"\\");
    trimSeparators(normal);
    utility::trimSpaces(normal);
    // A bare root fails here because its trailing separator was trimmed: "C:\" becomes "c:", two
    // characters.
    if (normal.size() < 3) {
        return false;
    }
    // A UNC path has lost its leading backslashes, so "\\server\share" yields "ser", which has no
    // free space.
    if (getFreeSpaceMB(normal.substr(0, 3)) == 0) {
        return false;
    }
    std::wstring rest = normal.substr(3);
    utility::trimSpaces(rest);
    // Past the drive prefix a colon is refused; backslashes remain as separators.
    if (rest.find_first_of(L"/:*?\"<>|") != std::wstring::npos) {
        return false;
    }
    std::vector<std::wstring> parts;
    utility::splitString(parts, rest, L"\\");
    // Every part but the last must be non-empty.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i].empty()) {
            return false;
        }
    }
    return true;
}

void createShortcut(const std::wstring& name, const std::wstring& icon,
                    const std::wstring& workingFolder, const std::wstring& target,
                    const std::wstring& arguments) {
    constexpr const char* kFunction = "helper::disk::createShortcut";
    const std::wstring desktop = platform::specialFolderPath(platform::kCsidlDesktopDirectory);
    if (desktop.empty()) {
        utility::writeLog(kFunction, __LINE__, L"install 1 of create shortcut failed!");
        return;
    }
    // The name becomes one file on the desktop, never a path leading elsewhere.
    if (!isPlainFileName(name)) {
        utility::writeLog(kFunction, __LINE__, L"shortcut name [ %s ] is not a file name", name);
        return;
    }
    platform::ShellLink link;
    link.workingFolder = workingFolder;
    link.target = target;
    link.arguments = arguments;
    link.iconPath = icon;
    link.iconIndex = 0;
    // `name` was checked to be one plain file name, so the link lands directly in the desktop
    // folder.
    platform::saveShellLink(link, desktop + L"\\" + name + L".lnk");
}

}  // namespace helper::disk
