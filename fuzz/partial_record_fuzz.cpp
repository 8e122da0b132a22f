#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "model/partial_download.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::optional<PartialRecord> record = parsePartialRecord(text);
    if (!record) {
        return 0;
    }
    // What is read goes into a request header and must survive being written back.
    for (const char c : record->validator) {
        if (c < ' ' || c > '~') {
            __builtin_trap();
        }
    }
    if (record->url.empty() || parsePartialRecord(serializePartialRecord(*record)) != record) {
        __builtin_trap();
    }
    return 0;
}
