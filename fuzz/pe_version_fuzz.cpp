/*
 * Parses arbitrary in-memory bytes for a PE file's fixed version info and formats whatever is
 * found; only a crash counts as failure.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pe_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const platform::MemoryByteSource source(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (const auto info = platform::readPeFixedFileInfo(source)) {
        (void)platform::fileVersionText(*info);
    }
    return 0;
}
