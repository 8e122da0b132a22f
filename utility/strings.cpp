/*
 * Converts text between narrow and wide forms through the platform's UTF-8 codec and ignores the
 * code page argument. Any invalid input turns the whole result empty. The rest are small helpers
 * used by the launch-parameter parsers: splitting on a separator, trimming spaces, lower-casing
 * ASCII, and turning key/value pieces into a map that findValue searches by exact key.
 */
#include "utility/strings.h"

#include <cstring>
#include <cwchar>
#include <string_view>

#include "platform/codepage.h"

namespace utility {

// Both code pages are UTF-8 here, so a conversion can only fail on invalid input.
std::wstring multiByteToWide(const char* bytes, int length, unsigned /*codePage*/) {
    // -1 means the input ends at its first zero; any other negative length and a null pointer give
    // an empty result.
    if (!bytes || length < -1) {
        return {};
    }
    const size_t size = length == -1 ? std::strlen(bytes) : static_cast<size_t>(length);
    // decodeUtf8 yields no value for any invalid sequence, so a bad byte anywhere empties the
    // whole result instead of cutting it short.
    return platform::decodeUtf8(std::string_view(bytes, size)).value_or(std::wstring());
}

std::string wideToMultiByte(const wchar_t* characters, int length, unsigned /*codePage*/) {
    if (!characters || length < -1) {
        return {};
    }
    // With an explicit length, embedded zeros are encoded like any other character.
    const size_t size = length == -1 ? std::wcslen(characters) : static_cast<size_t>(length);
    return platform::encodeUtf8(std::wstring_view(characters, size));
}

std::wstring ansiToWide(const std::string& text) {
    return multiByteToWide(text.data(), static_cast<int>(text.size()), kCodePageAnsi);
}

std::wstring utf8ToWide(const std::string& text) {
    return multiByteToWide(text.data(), static_cast<int>(text.size()), kCodePageUtf8);
}

std::string wideToAnsi(const std::wstring& text) {
    return wideToMultiByte(text.data(), static_cast<int>(text.size()), kCodePageAnsi);
}

std::string ansiToUtf8(const std::string& text) {
    const std::wstring wide = ansiToWide(text);
    // An empty wide string means the input was either empty or invalid, and both give an empty
    // result.
    return wide.empty()
               ? std::string()
               : wideToMultiByte(wide.data(), static_cast<int>(wide.size()), kCodePageUtf8);
}

void trimSpaces(std::wstring& text) {
    const size_t first = text.find_first_not_of(L' ');
    if (first == std::wstring::npos) {
        text.clear();
        return;
    }
    // The tail is erased first so that `first` still indexes the same character. For "  ab " the
    // last non-space is at 3, so erasing from 4 leaves "  ab", and erasing 2 from the front leaves
    // "ab".
    text.erase(text.find_last_not_of(L' ') + 1);
    text.erase(0, first);
}

void toLowerAscii(std::wstring& text) {
    for (wchar_t& c : text) {
        // Only A to Z change; other letters such as Ä are left alone.
        if (c >= L'A' && c <= L'Z') {
            c = c - L'A' + L'a';
        }
    }
}

// An empty string has no non-digit, so it counts as all digits.
bool isAllDigits(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

void splitString(std::vector<std::wstring>& out, const std::wstring& text,
                 const std::wstring& separator) {
    // The guard matters: with an empty separator, find would match at `start` every time and the
    // loop would never advance.
    if (text.empty() || separator.empty()) {
        return;
    }
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::wstring::npos;
         at = text.find(separator, start)) {
        std::wstring piece = text.substr(start, at - start);
        trimSpaces(piece);
        out.push_back(std::move(piece));
        // For "a<>b" split on "<>", the match at 1 gives "a" and the next search starts at 3.
        start = at + separator.size();
    }
    std::wstring last = text.substr(start);
    trimSpaces(last);
    // The text after the last separator is always added, so "a|b|" ends with an empty piece.
    out.push_back(std::move(last));
}

void parseKeyValues(std::map<std::wstring, std::wstring>& out,
                    const std::vector<std::wstring>& pieces, const std::wstring& separator) {
    for (const std::wstring& piece : pieces) {
        const size_t at = separator.empty() ? std::wstring::npos : piece.find(separator);
        if (at == std::wstring::npos) {
            continue;
        }
        std::wstring key = piece.substr(0, at);
        trimSpaces(key);
        toLowerAscii(key);
        if (key.empty()) {
            continue;
        }
        std::wstring value = piece.substr(at + separator.size());
        trimSpaces(value);
        // A later piece with the same lower-cased key overwrites the earlier value.
        out[key] = std::move(value);
    }
}

bool findValue(std::wstring& out, const std::map<std::wstring, std::wstring>& map,
               const std::wstring& key) {
    // The lookup is exact and does not lower-case, so callers must pass the lower-cased key that
    // parseKeyValues stored.
    const auto entry = map.find(key);
    if (entry == map.end()) {
        return false;
    }
    out = entry->second;
    return true;
}

}  // namespace utility
