/*
 * Turns a folder the user typed or picked into the stored install folder, and decides whether the
 * start page should propose another drive. normalizeInstallPath appends the folders from the two
 * edition helpers and tidies the result only when the disk helper accepts it. adviseInstallPath
 * reads drive type and free space through the same disk helpers, and formatBoxText fills the texts
 * of the boxes that then ask.
 */
#include "ui/install_path.h"

#include <fmt/printf.h>
#include <fmt/xchar.h>

#include "utility/disk.h"
#include "utility/log.h"
#include "utility/strings.h"

namespace ui {

namespace {

constexpr double kSpaceNeededMiB = 17408;  // 17 GiB
constexpr size_t kBoxTextChars = 255;

// Only the exact form "X:\" counts; the first character is not checked to be a letter.
bool isDriveRoot(const std::wstring& path) {
    return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
}

std::wstring collapseBackslashes(const std::wstring& path) {
    std::wstring out;
    for (wchar_t c : path) {
        if (c == L'/') {
            c = L'\\';
        }
        if (c == L'\\' && !out.empty() && out.back() == L'\\') {
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

std::wstring editionSubFolder(const ConfigImp& config) {
    const std::wstring brand = config.languageCode == L"cn" ? L"Brisca\\" : L"Tarvik\\";
    if (config.player4) {
        return brand + L"Tarvik4.0\\";
    }
    if (config.player64) {
        return brand + L"Tarvik64\\";
    }
    if (config.player9) {
        return brand + L"Tarvik9\\";
    }
    return brand + L"Tarvik3.0\\";
}

std::wstring editionFolder(const ConfigImp& config) {
    if (config.player4) {
        return config.languageCode == L"cn" ? L"Tarvik4.0\\" : L"4.0\\";
    }
    if (config.player64) {
        return L"Tarvik64\\";
    }
    if (config.player9) {
        return L"Tarvik9\\";
    }
    return L"Tarvik3.0\\";
}

std::wstring normalizeInstallPath(std::wstring path, const ConfigImp& config) {
    if (path.empty() || path.back() != L'\\') {
        path += L'\\';
    }
    if (isDriveRoot(path)) {
        path += editionSubFolder(config);
    } else {
        std::wstring lower = path;
        utility::toLowerAscii(lower);
        const size_t brand = lower.find(L"brisca");
        // Only the first "brisca" counts, and only when it ends right before the final "\":
        // "D:\Games\BRISCA\" has it at 9 with size 16, so 9 + 6 == 15 matches, while
        // "D:\Brisca\Old\" does not.
        if (brand != std::wstring::npos && brand + 6 == lower.size() - 1) {
            path += editionFolder(config);
        } else if (path.find(L"Tarvik", 1) == std::wstring::npos &&
                   path.find(L"emuhost", 1) == std::wstring::npos) {
            // Both searches start at index 1 and are case-sensitive, so "D:\games\tarvik\" still
            // gets "Tarvik\Tarvik64\" appended.
            path += editionSubFolder(config);
        }
    }
    // An invalid folder keeps its duplicate slashes and spaces, though "Q:\Games" still got the
    // edition folders above.
    if (helper::disk::isValidInstallPath(path)) {
        path = collapseBackslashes(path);
        utility::trimSpaces(path);
        if (path.empty() || path.back() != L'\\') {
            path += L'\\';
        }
    }
    return path;
}

std::wstring backslashPath(const std::wstring& path) {
    // For "///srv/x" the lead is 3, giving "\srv\x"; a path of only "/" becomes "\" and an empty
    // one stays empty.
    const size_t lead = path.find_first_not_of(L'/');
    if (lead == std::wstring::npos) {
        return path.empty() ? path : L"\\";
    }
    std::wstring out = lead > 0 ? L"\\" : L"";
    for (size_t i = lead; i < path.size(); ++i) {
        out += path[i] == L'/' ? L'\\' : path[i];
    }
    return out;
}

PathAdvice adviseInstallPath(bool userChosen, const std::wstring& path,
                             const std::wstring& previousPath, const InstallLocation& location) {
    const std::wstring& best = location.defaultInstallPath;
    // Compares only the first two characters, case-sensitively: a path on the recommended drive,
    // such as "F:\Games" with best "F:\Tarvik\Tarvik9\", asks nothing even when that drive is
    // nearly full.
    if (best.size() >= 3 && path.size() >= 2 && best.compare(0, 2, path, 0, 2) == 0) {
        utility::writeLog("CMainFrame::changePathClac", 0, L"same best path");
        return {};
    }
    // Asked only for a folder the user chose; a declined SSD question comes back with userChosen
    // false and goes on to the space check.
    if (userChosen && location.defaultDriveIsSsd && !best.empty() &&
        !helper::disk::isSolidState(path.substr(0, 2))) {
        return {PathQuestion::Ssd, best};
    }
    if (helper::disk::getFreeSpaceMBChecked(path) < kSpaceNeededMiB) {
        utility::writeLog("CMainFrame::changePathClac", 0, L"left 17G");
        // Without a recommended folder the question proposes the folder from before the change.
        const std::wstring target = best.empty() ? previousPath : best;
        const auto whole = static_cast<int64_t>(helper::disk::getFreeSpaceMBChecked(path));
        if (static_cast<double>(whole) >= kSpaceNeededMiB) {
            utility::writeLog("CMainFrame::changePathClac", 0, L"all left 24G");
            return {};
        }
        return {PathQuestion::Space, target};
    }
    return {};
}

std::wstring formatBoxText(const std::wstring& format, const std::wstring& first,
                           const std::wstring& second) {
    std::wstring text;
    try {
        // fmt::sprintf throws when a placeholder does not fit its argument, as with "%d" given a
        // string; the raw format is then kept.
        text = fmt::sprintf(format, first, second);
    } catch (const std::exception&) {
        text = format;
    }
    if (text.size() > kBoxTextChars) {
        text.resize(kBoxTextChars);
    }
    return text;
}

}  // namespace ui
