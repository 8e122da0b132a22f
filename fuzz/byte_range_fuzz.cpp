/*
 * Fuzzes resolveRange: up to eight leading bytes give the body size, the rest the Range header,
 * and a partial answer must lie inside the body.
 */
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "devserver/byte_range.h"

// The first eight bytes are the body size, the rest the Range header.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint64_t bodySize = 0;
    // Shorter inputs fill only the leading bytes of bodySize and leave the header empty.
    std::memcpy(&bodySize, data, size < sizeof bodySize ? size : sizeof bodySize);
    const size_t skipped = size < sizeof bodySize ? size : sizeof bodySize;
    const std::string_view header(reinterpret_cast<const char*>(data + skipped), size - skipped);
    const devserver::RangeAnswer answer = devserver::resolveRange(header, bodySize);
    if (answer.kind == devserver::RangeKind::Partial &&
        (answer.length == 0 || answer.first >= bodySize ||
         answer.length > bodySize - answer.first)) {
        __builtin_trap();
    }
    return 0;
}
