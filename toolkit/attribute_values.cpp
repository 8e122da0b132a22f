/*
 * Parses the text forms of skin attribute values: integers, comma-separated sizes and rectangles,
 * booleans, hex colors and name="value" lists, plus case-insensitive comparisons. The numeric
 * parsers share readInt and skipComma, which advance one position through the text, so each value
 * is read where the previous one stopped. Malformed numeric text yields zeros instead of an error.
 * Only parseColor reports failure, as an empty optional.
 */
#include "toolkit/attribute_values.h"

#include <algorithm>
#include <cwctype>

namespace uikit {

namespace {

// No skin value means anything beyond a million; the bound keeps sums of sizes and paddings
// far from overflowing.
constexpr long long kMaxMagnitude = 1000000;

// Reads an optionally signed decimal at `pos`, skipping blanks before it; advances past it.
int readInt(std::wstring_view text, size_t& pos) {
    while (pos < text.size() && (text[pos] == L' ' || text[pos] == L'\t')) {
        ++pos;
    }
    bool negative = false;
    if (pos < text.size() && (text[pos] == L'-' || text[pos] == L'+')) {
        negative = text[pos] == L'-';
        ++pos;
    }
    long long value = 0;
    while (pos < text.size() && text[pos] >= L'0' && text[pos] <= L'9') {
        // Clamps at every digit, so "99999999999" gives 1000000 and cannot overflow. Text with no
        // digits gives 0, and reading stops at the first non-digit, so " -12px" gives -12.
        value = std::min(value * 10 + (text[pos] - L'0'), kMaxMagnitude);
        ++pos;
    }
    return static_cast<int>(negative ? -value : value);
}

// Skips to just past the next comma; false when there is none.
bool skipComma(std::wstring_view text, size_t& pos) {
    const size_t comma = text.find(L',', pos);
    if (comma == std::wstring_view::npos) {
        pos = text.size();
        return false;
    }
    pos = comma + 1;
    return true;
}

int hexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9') {
        return c - L'0';
    }
    if (c >= L'a' && c <= L'f') {
        return c - L'a' + 10;
    }
    if (c >= L'A' && c <= L'F') {
        return c - L'A' + 10;
    }
    return -1;
}

}  // namespace

int parseInt(std::wstring_view text) {
    size_t pos = 0;
    return readInt(text, pos);
}

UiSize parseSize(std::wstring_view text) {
    size_t pos = 0;
    UiSize size;
    size.cx = readInt(text, pos);
    // "10, 20" gives 10 by 20; without a comma, cy keeps UiSize's default.
    if (skipComma(text, pos)) {
        size.cy = readInt(text, pos);
    }
    return size;
}

UiRect parseRect(std::wstring_view text) {
    size_t pos = 0;
    int values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        values[i] = readInt(text, pos);
        // A missing comma stops early and leaves the rest zero: "1,2" gives {1, 2, 0, 0}.
        if (i < 3 && !skipComma(text, pos)) {
            break;
        }
    }
    return {values[0], values[1], values[2], values[3]};
}

bool parseBool(std::wstring_view text) {
    // Exact and case-sensitive: "True" gives false.
    return text == L"true";
}

std::optional<UiColor> parseColor(std::wstring_view text) {
    while (!text.empty() && text.front() == L' ') {
        text.remove_prefix(1);
    }
    if (!text.empty() && text.front() == L'#') {
        text.remove_prefix(1);
    }
    UiColor value = 0;
    size_t digits = 0;
    // Reads at most eight hex digits and ignores whatever follows them.
    while (digits < text.size() && digits < 8 && hexDigit(text[digits]) >= 0) {
        value = (value << 4) | static_cast<UiColor>(hexDigit(text[digits]));
        ++digits;
    }
    if (digits == 8) {
        return value;
    }
    // Six digits get a fully opaque top byte, so "#336699" gives 0xFF336699; seven digits, or
    // "#abc", give no color.
    if (digits == 6) {
        return value | 0xFF000000u;
    }
    return std::nullopt;
}

std::vector<std::pair<std::wstring, std::wstring>> parseAttributeList(std::wstring_view text) {
    std::vector<std::pair<std::wstring, std::wstring>> pairs;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::iswspace(static_cast<wint_t>(text[pos]))) {
            ++pos;
        }
        const size_t equals = text.find(L'=', pos);
        // Stops at the first pair that is not name="value" with the quote right after '=': in
        // a="1" b = "2" only a is kept. Values cannot contain a quote.
        if (equals == std::wstring_view::npos || equals + 1 >= text.size() ||
            text[equals + 1] != L'"') {
            break;
        }
        const size_t close = text.find(L'"', equals + 2);
        if (close == std::wstring_view::npos) {
            break;
        }
        std::wstring name(text.substr(pos, equals - pos));
        // Blanks before '=' are trimmed from the name.
        while (!name.empty() && std::iswspace(static_cast<wint_t>(name.back()))) {
            name.pop_back();
        }
        pairs.emplace_back(std::move(name),
                           std::wstring(text.substr(equals + 2, close - equals - 2)));
        pos = close + 1;
    }
    return pairs;
}

bool equalsNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // towlower follows the current C locale and compares one character at a time.
        if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool containsNoCase(std::wstring_view text, std::wstring_view part) {
    // An empty part is found in any text, even an empty one.
    if (part.empty()) {
        return true;
    }
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (equalsNoCase(text.substr(i, part.size()), part)) {
            return true;
        }
    }
    return false;
}

}  // namespace uikit
