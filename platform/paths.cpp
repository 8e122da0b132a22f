#include "platform/paths.h"

#include <dirent.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "platform/prefix.h"

namespace platform {
namespace {

bool hostExists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// The entry of `folder` named like `name` without regard to case, or `name` when none is.
std::string matchEntry(const std::string& folder, const std::string& name) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.empty() ? "/" : folder.c_str()),
                                            closedir);
    if (!dir) {
        return name;
    }
    while (const dirent* entry = readdir(dir.get())) {
        if (equalsIgnoreCase(entry->d_name, name)) {
            return entry->d_name;
        }
    }
    return name;
}

// Rebuilds `relative` under `base` component by component, folding case where needed.
std::string resolveUnder(std::string base, std::string_view relative) {
    const std::string direct = base + (base.ends_with('/') ? "" : "/") + std::string(relative);
    if (relative.empty() || hostExists(direct)) {
        return relative.empty() ? base : direct;
    }
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string_view::npos) {
            end = relative.size();
        }
        const std::string name(relative.substr(start, end - start));
        if (!name.empty()) {
            const std::string exact = base + (base.ends_with('/') ? "" : "/") + name;
            base = hostExists(exact)
                       ? exact
                       : base + (base.ends_with('/') ? "" : "/") + matchEntry(base, name);
        }
        start = end + 1;
    }
    return base;
}

std::string hostSeparators(std::wstring_view path) {
    std::string text = encodeHostText(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// The part of a rooted path below its drive's root, resolved as Windows resolves it: "." goes,
// ".." climbs but never above the root, so no spelling leaves the drive's folder.
std::string relativeToRoot(std::wstring_view rest) {
    std::vector<std::wstring_view> names;
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !isSeparator(rest[end])) {
            ++end;
        }
        const std::wstring_view name = rest.substr(start, end - start);
        if (name == L"..") {
            if (!names.empty()) {
                names.pop_back();
            }
        } else if (!name.empty() && name != L".") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::string relative;
    for (const std::wstring_view name : names) {
        if (!relative.empty()) {
            relative.push_back('/');
        }
        relative += encodeHostText(name);
    }
    return relative;
}

wchar_t upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c;
}

bool isDriveLetter(wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Takes "\\?\" or "\\.\" (either separator) off `path`; true when there was one.
bool removeDevicePrefix(std::wstring_view& path) {
    if (path.size() < 4 || !isSeparator(path[0]) || !isSeparator(path[1]) ||
        (path[2] != L'?' && path[2] != L'.') || !isSeparator(path[3])) {
        return false;
    }
    path.remove_prefix(4);
    return true;
}

// The program's path as handed to exec, made absolute against the folder it started in; the
// kernel's own link resolves symbolic links and would lose a renamed copy's name.
std::string startedPath() {
    const auto* handed = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    std::string path;
    if (handed && *handed) {
        path = handed;
        if (path[0] != '/') {
            char folder[4096];
            path = getcwd(folder, sizeof folder) ? std::string(folder) + "/" + path : std::string();
        }
    }
    if (path.empty()) {
        char buffer[4096];
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
        if (length > 0 && static_cast<size_t>(length) < sizeof buffer) {
            path.assign(buffer, static_cast<size_t>(length));
        }
    }
    return path.empty() ? path : std::filesystem::path(path).lexically_normal().string();
}

// Taken before main, while the working folder is still the one the program was started in.
const std::string g_startedPath = startedPath();

}  // namespace

std::string toHostPath(std::wstring_view windowsPath) {
    // The Windows call sees a C string: the path ends at its first zero.
    windowsPath = windowsPath.substr(0, windowsPath.find(L'\0'));
    const bool devicePath = removeDevicePrefix(windowsPath);
    wchar_t letter = 0;
    std::wstring_view rest;
    if (windowsPath.size() >= 2 && windowsPath[1] == L':' && isDriveLetter(windowsPath[0])) {
        letter = upper(windowsPath[0]);
        rest = windowsPath.substr(2);
    } else if (devicePath || (windowsPath.size() >= 2 && isSeparator(windowsPath[0]) &&
                              isSeparator(windowsPath[1]))) {
        // Volumes, devices and network shares ("\\?\UNC\...", "\\server\share"): the prefix
        // has none, and they must not fall back to the working folder.
        return {};
    } else if (!windowsPath.empty() && isSeparator(windowsPath[0])) {
        letter = L'C';
        rest = windowsPath;
    } else {
        return hostSeparators(windowsPath);
    }
    const DriveMapping* drive = currentPrefix().drive(letter);
    if (!drive) {
        return {};
    }
    const std::string relative = relativeToRoot(rest);
    std::string host = resolveUnder(drive->hostRoot, relative);
    // A trailing separator names a folder; the host must refuse a file under it just the same.
    if (!relative.empty() && isSeparator(rest.back())) {
        host.push_back('/');
    }
    return host;
}

std::wstring toWindowsPath(std::string_view hostPath) {
    const Prefix& prefix = currentPrefix();
    const DriveMapping* best = nullptr;
    for (const DriveMapping& drive : prefix.drives) {
        const std::string& root = drive.hostRoot;
        const bool inside = root == "/" || hostPath == root ||
                            (hostPath.starts_with(root) && hostPath.size() > root.size() &&
                             hostPath[root.size()] == '/');
        if (inside && (!best || root.size() > best->hostRoot.size())) {
            best = &drive;
        }
    }
    std::string_view rest = hostPath;
    std::wstring out;
    if (best) {
        out = {best->letter, L':'};
        rest.remove_prefix(best->hostRoot == "/" ? 0 : best->hostRoot.size());
    }
    std::wstring tail = decodeHostText(rest);
    std::replace(tail.begin(), tail.end(), L'/', L'\\');
    if (best && (tail.empty() || tail[0] != L'\\')) {
        tail.insert(tail.begin(), L'\\');
    }
    return out + tail;
}

std::wstring specialFolderPath(int csidl) {
    const Prefix& prefix = currentPrefix();
    const std::wstring user = L"C:\\users\\" + decodeUtf8(prefix.userName).value_or(L"user");
    switch (csidl) {
        case kCsidlDesktop:
        case kCsidlDesktopDirectory:
            return user + L"\\Desktop";
        case kCsidlCommonDesktopDirectory:
            return L"C:\\users\\Public\\Desktop";
        case kCsidlAppData:
            return user + L"\\AppData\\Roaming";
        case kCsidlLocalAppData:
            return user + L"\\AppData\\Local";
        case kCsidlSystem:
            return L"C:\\windows\\system32";
        case kCsidlProgramFiles:
            return L"C:\\Program Files";
        default:
            return {};
    }
}

std::wstring modulePath() {
    return toWindowsPath(g_startedPath);
}

}  // namespace platform
