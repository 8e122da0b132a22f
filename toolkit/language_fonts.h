#pragma once

#include <string>
#include <vector>

// The shared fonts every window defines for the interface language.
namespace uikit {

inline constexpr int kDefaultFontId = -1;

struct SharedFontSpec {
    int id;  // kDefaultFontId for the default font
    std::wstring face;
    int size;  // character height in pixels; regular, not underlined, not italic
};

// The default font and fonts 0 to 8 in `face`, one pixel larger for Thai (the current language).
std::vector<SharedFontSpec> languageFonts(const std::wstring& face);

}  // namespace uikit
