#pragma once

#include <string>
#include <string_view>

// The face the interface draws with for a language, and the packaged font file that provides it.
struct LanguageFontInfo {
    std::wstring face;
    std::wstring file;  // empty when the face is the system's own

    // By short language code ("kr", "th", ...); unknown codes get the default face.
    static LanguageFontInfo forLanguage(std::wstring_view shortCode);

    bool operator==(const LanguageFontInfo&) const = default;
};
