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

// Whether a request's If-Range value still names the body that has `etag` and `lastModified`:
// an entity tag matches strongly (a weak one never does), a date only as the very same text.
// When it does not, the Range is ignored and the whole body sent.
bool ifRangeHolds(std::string_view ifRange, std::string_view etag, std::string_view lastModified);

}  // namespace devserver
