/*
 * Checks that languageFonts gives the default font and fonts 0 to 8 their table sizes, and one
 * pixel more when the current language is Thai. The current language is process-wide state, so the
 * test sets it before each query and changes it again at the end.
 */
#include "toolkit/language_fonts.h"

#include <gtest/gtest.h>

#include "toolkit/string_table.h"

namespace {

// Switches the current language, then reduces the spec list to (id, size) pairs, checking along
// the way that every spec keeps the requested face.
std::vector<std::pair<int, int>> idsAndSizes(const std::wstring& language) {
    uikit::setLanguage(language, L"en_US");
    std::vector<std::pair<int, int>> fonts;
    for (const uikit::SharedFontSpec& font : uikit::languageFonts(L"Roboto")) {
        EXPECT_EQ(font.face, L"Roboto");
        fonts.emplace_back(font.id, font.size);
    }
    return fonts;
}

TEST(LanguageFonts, ThaiDrawsEveryFontOnePixelLarger) {
    // The default font (-1) copies font 0's size, 12; ids 0 to 8 follow kSizes.
    EXPECT_EQ(idsAndSizes(L"en_US"), (std::vector<std::pair<int, int>>{{-1, 12},
                                                                       {0, 12},
                                                                       {1, 14},
                                                                       {2, 16},
                                                                       {3, 18},
                                                                       {4, 20},
                                                                       {5, 22},
                                                                       {6, 24},
                                                                       {7, 28},
                                                                       {8, 32}}));
    // Every size is one more, for example font 8 goes from 32 to 33.
    EXPECT_EQ(idsAndSizes(L"th_TH"), (std::vector<std::pair<int, int>>{{-1, 13},
                                                                       {0, 13},
                                                                       {1, 15},
                                                                       {2, 17},
                                                                       {3, 19},
                                                                       {4, 21},
                                                                       {5, 23},
                                                                       {6, 25},
                                                                       {7, 29},
                                                                       {8, 33}}));
    // Moves away from th_TH so later tests in the process don't inherit Thai sizes.
    uikit::setLanguage(L"", L"en_US");
}

}  // namespace
