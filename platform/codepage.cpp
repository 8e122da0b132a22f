/*
 * Converts wide text to and from UTF-8, UTF-16LE and host byte strings. One strict decoder for a
 * single UTF-8 sequence serves both decodeUtf8, which gives up at the first bad sequence, and
 * decodeHostText, which turns each bad byte into an escape surrogate that encodeHostText turns
 * back into that byte. The encoders replace values above U+10FFFF with U+FFFD, and the UTF-8 ones
 * replace stray surrogates as well.
 */
#include "platform/codepage.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;
// A byte that is not part of valid UTF-8 travels as the lone surrogate U+DC00 + byte: no real
// text holds one, so it goes back to the very byte.
constexpr char32_t kEscapedByteBase = 0xDC00;

bool isSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

void appendUtf8(std::string& out, char32_t c) {
    // Surrogates are replaced here, so a host-text escape that reaches encodeUtf8 instead of
    // encodeHostText comes out as U+FFFD.
    if (c > 0x10FFFF || isSurrogate(c)) {
        c = kReplacement;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        // Example: U+00E9 gives 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The UTF-8 sequence at `i`: its length, or 0 when it is not valid.
size_t decodeOne(std::string_view bytes, size_t i, char32_t* out) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    if (lead < 0x80) {
        *out = lead;
        return 1;
    }
    size_t extra = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, c = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, c = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, c = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // The lead needs `extra` bytes after it: with 2 bytes left from `i`, a three-byte lead (extra
    // 2) fails because 2 <= 2.
    if (bytes.size() - i <= extra) {
        return 0;
    }
    for (size_t k = 1; k <= extra; ++k) {
        const auto next = static_cast<uint8_t>(bytes[i + k]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms such as C0 80 for U+0000 (value 0 is below the minimum 0x80), values
    // above U+10FFFF, and encoded surrogates.
    if (c < minimum || c > 0x10FFFF || isSurrogate(c)) {
        return 0;
    }
    *out = c;
    return extra + 1;
}

}  // namespace

std::optional<std::wstring> decodeUtf8(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        const size_t length = decodeOne(bytes, i, &c);
        if (length == 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += length;
    }
    return out;
}

std::wstring decodeHostText(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        size_t length = decodeOne(bytes, i, &c);
        if (length == 0) {
            // Only the byte at `i` is escaped and decoding resumes at the next byte, so each byte
            // of a truncated sequence becomes its own escape; 0xFF becomes U+DCFF.
            c = kEscapedByteBase + static_cast<uint8_t>(bytes[i]);
            length = 1;
        }
        out.push_back(static_cast<wchar_t>(c));
        i += length;
    }
    return out;
}

std::string encodeHostText(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        // Only U+DC80 through U+DCFF count as escapes, because a byte below 0x80 always decodes as
        // itself and is never escaped; any other surrogate goes to appendUtf8 and becomes U+FFFD.
        if (c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF) {
            out.push_back(static_cast<char>(c - kEscapedByteBase));
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::string encodeUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text) {
        appendUtf8(out, static_cast<char32_t>(w));
    }
    return out;
}

std::string encodeUtf16Le(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto unit = [&out](uint32_t u) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    };
    for (wchar_t w : text) {
        auto c = static_cast<uint32_t>(w);
        if (c > 0x10FFFF) {
            c = kReplacement;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            // Example: U+1F600 minus 0x10000 is 0xF600; the high unit is 0xD800|0x3D = 0xD83D and
            // the low unit is 0xDC00|0x200 = 0xDE00.
            unit(0xD800 | (c >> 10));
            unit(0xDC00 | (c & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

std::wstring decodeUtf16Le(std::string_view bytes) {
    std::wstring out;
    out.reserve(bytes.size() / 2);
    // A trailing odd byte is dropped.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t u = static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8);
        // A high unit with no low unit after it, and a lone low unit, pass through unchanged as
        // lone surrogates.
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low =
                static_cast<uint8_t>(bytes[i + 2]) | (static_cast<uint8_t>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        out.push_back(static_cast<wchar_t>(u));
    }
    return out;
}

}  // namespace platform
