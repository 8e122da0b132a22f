/*
 * Builds the shared font list: a default font plus fonts 0 to 8 sized from kSizes, each one pixel
 * larger while the current language is th_TH.
 */
#include "toolkit/language_fonts.h"

#include <array>

#include "toolkit/string_table.h"

namespace uikit {

namespace {

// Indexed by font id.
constexpr std::array<int, 9> kSizes{12, 14, 16, 18, 20, 22, 24, 28, 32};

}  // namespace

std::vector<SharedFontSpec> languageFonts(const std::wstring& face) {
    // Thai glyphs read small at the same height.
    const int extra = currentLanguage() == L"th_TH" ? 1 : 0;
    // The default font takes the smallest size: 12, or 13 for Thai.
    std::vector<SharedFontSpec> fonts{{kDefaultFontId, face, kSizes[0] + extra}};
    for (size_t id = 0; id < kSizes.size(); ++id) {
        fonts.push_back({static_cast<int>(id), face, kSizes[id] + extra});
    }
    return fonts;
}

}  // namespace uikit
