/*
 * Removes characters and never replaces them, so no result is longer than its input. fileName
 * works in order: reserved characters out, cut to length, trim, then a test for empty or device
 * names, so that test sees the final name.
 */
#include "model/safe_text.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <string_view>

#include "utility/strings.h"

namespace safe_text {
namespace {

// The cut comes before trimming, so a name whose cut ends on a dot or blank still loses it.
constexpr size_t kMaxFileNameChars = 120;

bool isReservedInFileName(wchar_t c) {
    return c < 0x20 || c == 0x7F ||
           std::wstring_view(L"<>:\"/\\|?*").find(c) != std::wstring_view::npos;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices whatever extension follows.
bool isDeviceName(const std::wstring& name) {
    // The stem ends at the first dot, and trailing blanks are dropped: "Lpt9 .x" is tested as
    // "lpt9".
    std::wstring stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') {
        stem.pop_back();
    }
    utility::toLowerAscii(stem);
    constexpr std::array<std::wstring_view, 4> kPlain{L"con", L"prn", L"aux", L"nul"};
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) {
        return true;
    }
    // Exactly four characters, so "com10" and "console" pass.
    return stem.size() == 4 && (stem.starts_with(L"com") || stem.starts_with(L"lpt")) &&
           stem[3] >= L'1' && stem[3] <= L'9';
}

}  // namespace

std::wstring parameterValue(std::wstring text) {
    std::erase_if(text, [](wchar_t c) { return c == L'|' || c == L'"'; });
    return text;
}

std::wstring settingValue(std::wstring text) {
    std::erase_if(text, [](wchar_t c) { return c == L'\r' || c == L'\n' || c == L'\0'; });
    return text;
}

std::wstring fileName(std::wstring name, const std::wstring& fallback) {
    std::erase_if(name, isReservedInFileName);
    if (name.size() > kMaxFileNameChars) {
        name.resize(kMaxFileNameChars);
    }
    // Windows drops trailing dots and blanks, so "..", ". ." and "a." would not name what they say.
    while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) {
        name.pop_back();
    }
    while (!name.empty() && name.front() == L' ') {
        name.erase(0, 1);
    }
    // Tested after trimming, so a name that trims down to nothing or to a device stem gets the
    // fallback.
    if (name.empty() || isDeviceName(name)) {
        return fallback;
    }
    return name;
}

}  // namespace safe_text
