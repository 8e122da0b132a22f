/*
 * Feeds the bytes after the first to the request framer in slices of 1 to 16 bytes and traps if a
 * framed request has an empty method or target, or a body over the limit or over its bodySize, or
 * if the bodySize values together exceed the bytes fed.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "devserver/request_framer.h"

// The first byte picks where the bytes are cut, so framing is tried across read boundaries.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    constexpr uint64_t kBodyLimit = 64;
    // For example, a first byte of 35 gives 35 % 16 = 3, so the rest arrives in 4-byte pieces and
    // the last piece may be shorter.
    const size_t pieceSize = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    uint64_t bodyBytes = 0;
    devserver::RequestFramer framer(
        [&](devserver::RecordedRequest&& request) {
            if (request.body.size() > kBodyLimit || request.body.size() > request.bodySize ||
                request.method.empty() || request.target.empty()) {
                __builtin_trap();
            }
            bodyBytes += request.bodySize;
        },
        kBodyLimit);
    for (size_t offset = 0; offset < bytes.size(); offset += pieceSize) {
        framer.feed(bytes.substr(offset, pieceSize));
    }
    if (bodyBytes > bytes.size()) {
        __builtin_trap();
    }
    return 0;
}
