/*
 * Finds earlier installations and picks the TarvikX install folder. Each lookup first reads the
 * InstallDir value of a key under the current user's registry, then falls back to the folder of a
 * desktop shortcut's target. Folders are kept ending in a separator so they can prefix file names.
 * _calcTarvikPath records only whether a Tarvik9 was found and whether its emuhost.exe is recent
 * enough. _calcTarvikXPath fills installPath and, when neither source gives a folder, falls back
 * to the drive with the most free space, setting the default fields only in that case.
 */
#include <array>
#include <string>
#include <string_view>

#include "model/config_imp.h"
#include "model/downloader_model.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "utility/disk.h"
#include "utility/log.h"
#include "utility/shortcut_resolver.h"
#include "utility/strings.h"
#include "utility/usystem.h"

namespace {

constexpr wchar_t kTarvikXKey[] = L"Software\\Morvent\\TarvikX";
constexpr char kMinimumVersion[] = "9.0.68.0";
constexpr uint32_t kInstallDirBytes = 2048;

// An earlier installer's folder is used as a prefix for file names; without its separator the
// package would land beside the folder.
std::wstring withTrailingSeparator(std::wstring folder) {
    // An empty folder stays empty, so callers can still test for "not found".
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') {
        folder += L'\\';
    }
    return folder;
}

// The folder of a shortcut's target, with its separator.
std::wstring shortcutFolder(const wchar_t* linkName) {
    const std::wstring desktop = platform::specialFolderPath(platform::kCsidlDesktopDirectory);
    if (desktop.empty()) {
        return {};
    }
    std::wstring target;
    // A failed resolve or an empty target both mean no folder.
    if (utility::usystem::resolveShortcutFromFile(desktop + L"\\" + linkName, target) != 0 ||
        target.empty()) {
        return {};
    }
    return DownloaderModel::parentFolder(target);
}

}  // namespace

// For example, "D:\Tarvik\TarvikX\" drops its final "\" and is cut after "Tarvik\", giving
// "D:\Tarvik\"; a path with no separator gives an empty string.
std::wstring DownloaderModel::parentFolder(std::wstring path) {
    if (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) {
        path.pop_back();
    }
    // A slash is searched for only when the path has no backslash at all, so "C:\a/b\c.exe" gives
    // "C:\a/b\".
    size_t cut = path.rfind(L'\\');
    if (cut == std::wstring::npos) {
        cut = path.rfind(L'/');
    }
    return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut + 1);
}

std::wstring DownloaderModel::readInstallDir(const std::wstring& key) {
    platform::RegKeyHandle handle;
    // Creating rather than opening leaves an empty key behind whenever the lookup finds none.
    if (platform::regCreateKey(platform::kHkeyCurrentUser, key, platform::kKeyAllAccess,
                               handle.receive()) != 0) {
        return {};
    }
    std::array<char, kInstallDirBytes> data{};
    uint32_t size = kInstallDirBytes;
    if (platform::regQueryValue(handle.get(), std::wstring_view(L"InstallDir"), nullptr,
                                data.data(), &size) != 0) {
        return {};
    }
    // Masking off the low bit drops an odd trailing byte so only whole UTF-16 units are decoded;
    // cutting at the first NUL removes the stored terminator.
    std::wstring text = platform::decodeUtf16Le(std::string_view(data.data(), size & ~1u));
    return text.substr(0, text.find(L'\0'));
}

bool DownloaderModel::isMoreThan9Player(const std::wstring& folder) {
    std::string version;
    // The folder ends with a separator here; if no version is read, it stays empty and sorts below
    // the minimum.
    utility::usystem::getFileVersion(folder + L"emuhost.exe", version);
    if (version < kMinimumVersion) {
        utility::writeLog("isMoreThan9Player", 320, L"not suport qvspace %s",
                          utility::ansiToWide(version));
        return false;
    }
    return true;
}

void DownloaderModel::_calcTarvikPath() {
    constexpr std::string_view kFunction = "DownloaderModel::_calcTarvikPath";
    std::wstring folder = withTrailingSeparator(readInstallDir(ConfigImp::get().editionKey()));
    utility::writeLog(kFunction, 327, L"read from reg: path is %s", folder);
    if (folder.empty()) {
        folder = shortcutFolder(L"Tarvik9.lnk");
        utility::writeLog(kFunction, 344, L"read player path from shortcut %s", folder);
    }
    // A missing Tarvik9 leaves isNewPlayer as it was.
    if (folder.empty()) {
        location.compatible9 = false;
        return;
    }
    // Any Tarvik9 folder found marks an earlier installation, even one too old to be compatible.
    location.isNewPlayer = false;
    location.compatible9 = isMoreThan9Player(folder);
}

void DownloaderModel::_calcTarvikXPath() {
    constexpr std::string_view kFunction = "DownloaderModel::_calcTarvikXPath";
    location.installPath = withTrailingSeparator(readInstallDir(kTarvikXKey));
    if (location.installPath.empty()) {
        location.installPath = shortcutFolder(L"TarvikX.lnk");
        utility::writeLog(kFunction, 380, L"read tarvikX path from shortcut %s",
                          location.installPath);
    }
    // Only this fallback sets defaultInstallPath and defaultDriveIsSsd; a registry or shortcut
    // answer leaves them at their defaults.
    if (location.installPath.empty()) {
        bool isSsd = false;
        const std::wstring drive = helper::disk::getMaxFreeSpaceDrive(isSsd);
        location.defaultDriveIsSsd = isSsd;
        location.installPath = drive + L"Tarvik\\TarvikX\\";
        location.defaultInstallPath = location.installPath;
        utility::writeLog(kFunction, 390, L"get install path from MaxFreeSpace: %s",
                          location.installPath);
    }
}
