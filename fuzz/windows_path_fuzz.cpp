#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "utility/ufile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool prefixed = setenv("TARVIK_PREFIX", "/tmp/tarvik-fuzz-prefix", 0) == 0;
    (void)prefixed;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::wstring path = platform::decodeUtf8(bytes).value_or(L"");
    platform::toHostPath(path);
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
