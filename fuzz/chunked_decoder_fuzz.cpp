#include <cstddef>
#include <cstdint>
#include <string>

#include "net/chunked_decoder.h"

// The first byte picks the size of the reads, so framing is tried across read boundaries; the
// body can never be longer than the bytes that carried it, and decoding stops once broken.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const size_t pieceSize = 1 + data[0] % 16;
    const std::string raw(reinterpret_cast<const char*>(data + 1), size - 1);
    utility::ChunkedDecoder decoder;
    size_t bodyBytes = 0;
    bool broken = false;
    for (size_t offset = 0; offset < raw.size(); offset += pieceSize) {
        std::string piece = raw.substr(offset, pieceSize);
        size_t length = piece.size();
        const bool ok = decoder.decode(piece.data(), length);
        if (length > piece.size() || (broken && (ok || length > 0)) || (decoder.done() && !ok)) {
            __builtin_trap();
        }
        broken = !ok;
        bodyBytes += length;
    }
    if (bodyBytes > raw.size()) {
        __builtin_trap();
    }
    return 0;
}
