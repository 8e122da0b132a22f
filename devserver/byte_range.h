#pragma once

#include <cstdint>
#include <string_view>

namespace devserver {

enum class RangeKind {
    Whole,    // no Range, or one the server may ignore (unknown unit, several ranges, bad syntax)
    Partial,  // 206 with Content-Range
    Unsatisfiable,  // 416
};

struct RangeAnswer {
    RangeKind kind = RangeKind::Whole;
    uint64_t first = 0;
    uint64_t length = 0;
};

// Resolves a request's Range header value against a body of `size` bytes. Single ranges only:
// "bytes=N-", "bytes=N-M" and the suffix form "bytes=-K".
RangeAnswer resolveRange(std::string_view header, uint64_t size);

}  // namespace devserver
