/*
 * Parses a single-range Range header into a start and length clipped to the body, and checks an
 * If-Range value against a body's validators. resolveRange splits the unit from the spec at "=",
 * refuses lists and specs with no dash, and hands the "-K" suffix form to suffixRange. Otherwise
 * it parses both ends with parseNumber. Any text it cannot read falls back to the default Whole
 * answer instead of a refusal, so the body is simply sent whole.
 */
#include "devserver/byte_range.h"

#include "devserver/http_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace devserver {
namespace {

// The text must be all digits: the leading-digit check and the requirement that from_chars consume
// every character reject "+1", " 4" and "4x". A value above the uint64_t maximum fails with
// result_out_of_range.
bool parseNumber(std::string_view text, uint64_t& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The request byte is OR-ed with 0x20, which lowers ASCII letters, so "Bytes" and "BYTES" pass.
// ranges::equal also requires equal lengths, so "byte" fails.
bool isBytesUnit(std::string_view unit) {
    return std::ranges::equal(unit, std::string_view("bytes"),
                              [](char a, char b) { return (a | 0x20) == b; });
}

// With "bytes=-4" on 10 bytes, length is min(4, 10) = 4 and first is 10 - 4 = 6. A suffix longer
// than the body gives the whole body as a 206. A zero suffix, or an empty body, is unsatisfiable.
RangeAnswer suffixRange(std::string_view lastText, uint64_t size) {
    uint64_t suffix = 0;
    if (!parseNumber(lastText, suffix)) {
        return {};
    }
    if (suffix == 0 || size == 0) {
        return {RangeKind::Unsatisfiable};
    }
    uint64_t length = std::min(suffix, size);
    return {RangeKind::Partial, size - length, length};
}

}  // namespace

RangeAnswer resolveRange(std::string_view header, uint64_t size) {
    size_t equals = header.find('=');
    if (equals == std::string_view::npos || !isBytesUnit(trimBlanks(header.substr(0, equals)))) {
        return {};
    }
    std::string_view spec = trimBlanks(header.substr(equals + 1));
    size_t dash = spec.find('-');
    if (spec.find(',') != std::string_view::npos || dash == std::string_view::npos) {
        return {};
    }
    std::string_view firstText = trimBlanks(spec.substr(0, dash));
    std::string_view lastText = trimBlanks(spec.substr(dash + 1));
    if (firstText.empty()) {
        return suffixRange(lastText, size);
    }
    uint64_t first = 0;
    // An empty end keeps this maximum, so "bytes=N-" runs to the last byte once it is clipped
    // below.
    uint64_t last = std::numeric_limits<uint64_t>::max();
    if (!parseNumber(firstText, first) || (!lastText.empty() && !parseNumber(lastText, last)) ||
        last < first) {
        return {};
    }
    if (first >= size) {
        return {RangeKind::Unsatisfiable};
    }
    // For "bytes=3-500" on 10 bytes, last becomes 9 and the length is 9 - 3 + 1 = 7.
    last = std::min(last, size - 1);
    return {RangeKind::Partial, first, last - first + 1};
}

bool ifRangeHolds(std::string_view ifRange, std::string_view etag, std::string_view lastModified) {
    const std::string_view value = trimBlanks(ifRange);
    // A quoted value must equal the strong ETag text exactly, quotes included. A "W/" tag never
    // holds, and anything else is compared as plain Last-Modified text.
    if (value.starts_with('"')) {
        return !etag.empty() && value == etag;
    }
    if (value.starts_with("W/")) {
        return false;
    }
    return !lastModified.empty() && value == lastModified;
}

}  // namespace devserver
