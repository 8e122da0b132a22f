#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "utility/ufile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prefixed = setenv("TARVIK_PREFIX", "/tmp/tarvik-fuzz-prefix", 0) == 0;
    (void)prefixed;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring path = platform::decodeUtf8(bytes).value_or(L"");
    // However it is spelt, a path on C: stays inside C:'s folder.
    static const std::string driveC = platform::currentPrefix().drive(L'C')->hostRoot;
    const std::string host = platform::toHostPath(path);
    const bool onDriveC =
        path.size() >= 2 && (path[0] == L'C' || path[0] == L'c') && path[1] == L':';
    if (onDriveC && host != driveC && !host.starts_with(driveC + "/")) {
        __builtin_trap();
    }
    if (onDriveC && (host.find("/../") != std::string::npos || host.ends_with("/.."))) {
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
