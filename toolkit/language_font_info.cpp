/*
 * Maps a short language code to the face and font file the interface draws with, using a fixed
 * four-row table and a default row. The result copies the views into owning strings.
 */
#include "toolkit/language_font_info.h"

#include <array>

namespace {

struct FontRow {
    std::wstring_view code;
    std::wstring_view face;
    std::wstring_view file;
};

constexpr std::array<FontRow, 4> kFontRows{{
    {L"tw", L"Noto Sans", L"NotoSans-Regular.otf"},
    {L"kr", L"Noto Sans", L"NotoSans-Regular.otf"},
    {L"jp", L"Noto Sans", L"NotoSans-Regular.otf"},
    // Thai draws with a system face; no packaged font covers it.
    {L"th", L"Arial", L""},
}};

constexpr FontRow kDefaultFont{L"", L"Roboto", L"Roboto-Regular.otf"};

}  // namespace

LanguageFontInfo LanguageFontInfo::forLanguage(std::wstring_view shortCode) {
    const FontRow* chosen = &kDefaultFont;
    // Codes compare exactly and case-sensitively, so "TW" falls through to the Roboto default.
    for (const FontRow& row : kFontRows) {
        if (row.code == shortCode) {
            chosen = &row;
        }
    }
    return {std::wstring(chosen->face), std::wstring(chosen->file)};
}
