/*
 * Decodes the input as host text into a Windows path, checks where toHostPath sends that path, and
 * checks that host encoding gives back the original bytes. It also checks that the directory part
 * is never longer than the path. The remaining conversions run only to surface crashes.
 * usePrivatePrefix runs first, so drive lookups go to a prefix owned by the fuzz run.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_temp_folder.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "utility/ufile.h"

namespace {

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// True for an ASCII letter followed by a colon, such as "d:".
bool hasLetter(std::wstring_view path) {
    return path.size() >= 2 && path[1] == L':' &&
           ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

// Flags a host path that still holds a "." or ".." component, which a check by prefix alone would
// let step outside the root.
bool climbs(const std::string& host) {
    return host.find("/../") != std::string::npos || host.ends_with("/..") ||
           host.find("/./") != std::string::npos || host.ends_with("/.");
}

// However a path is spelt, its host path stays inside the folder of the drive it names; what
// names no drive maps to nothing, and only a relative path stays relative.
void checkContainment(std::wstring_view path) {
    // The host path comes from the full string; only the checks below stop at the first NUL.
    const std::string host = platform::toHostPath(path);
    path = path.substr(0, path.find(L'\0'));
    const bool device = path.size() >= 4 && isSeparator(path[0]) && isSeparator(path[1]) &&
                        (path[2] == L'?' || path[2] == L'.') && isSeparator(path[3]);
    if (device) {
        path.remove_prefix(4);
    }
    wchar_t letter = 0;
    if (hasLetter(path)) {
        // Lowercase is folded to uppercase, so 'd' gives 'D' for the drive lookup.
        letter = path[0] >= L'a' ? path[0] - L'a' + L'A' : path[0];
    } else if (device || (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))) {
        if (!host.empty()) {
            __builtin_trap();
        }
        return;
    } else if (!path.empty() && isSeparator(path[0])) {
        // A path with a single leading separator is rooted on drive C.
        letter = L'C';
    } else {
        // What is left is relative, and its host path must not be absolute.
        if (host.starts_with("/")) {
            __builtin_trap();
        }
        return;
    }
    const platform::DriveMapping* drive = platform::currentPrefix().drive(letter);
    if (!drive) {
        if (!host.empty()) {
            __builtin_trap();
        }
        return;
    }
    const std::string& root = drive->hostRoot;
    // Inside means equal to the root or below the root plus a slash, so root /a does not accept
    // /ab; a root of "/" is used as it is, to avoid "//".
    const bool inside = host == root || host.starts_with(root == "/" ? root : root + "/");
    if (!inside || climbs(host)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::usePrivatePrefix();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring path = platform::decodeHostText(bytes);
    checkContainment(path);
    // Host names come back as they were, whatever their bytes.
    if (platform::encodeHostText(path) != bytes) {
        __builtin_trap();
    }
    platform::toWindowsPath(bytes);
    const std::wstring folder = utility::ufile::getDirectory(path);
    if (folder.size() > path.size()) {
        __builtin_trap();
    }
    utility::ufile::getFileName(path, false);
    utility::ufile::getExtension(path);
    platform::decodeUtf16Le(bytes);
    platform::encodeUtf16Le(path);
    return 0;
}
