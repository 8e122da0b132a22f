/*
 * Tests the language mapping in both directions, the fallbacks to English, the primary-language
 * mapping of Windows ids, and start-up resolution with a system language set through a TempPrefix.
 * It also checks the font chosen for each short code.
 */
#include "model/language.h"

#include <string>

#include <gtest/gtest.h>

#include "model/test_system_language.h"
#include "tests/support/temp_prefix.h"
#include "toolkit/language_font_info.h"

namespace {

using tarvik::test::setSystemLanguage;
using tarvik::test::TempPrefix;

TEST(LanguageTest, PairTableMapsBothWays) {
    const wchar_t* const codes[] = {L"tw", L"kr", L"vn", L"th", L"ru", L"pt", L"tr",
                                    L"es", L"ar", L"fa", L"de", L"fr", L"id", L"cn",
                                    L"it", L"en", L"my", L"ua", L"jp", L"in"};
    for (const wchar_t* code : codes) {
        // Every code survives the round trip, which would fail if a code or a locale appeared
        // twice in the table.
        EXPECT_EQ(localeToCode(codeToLocale(code)), code);
    }
    EXPECT_EQ(codeToLocale(L"id"), L"in_ID");
    EXPECT_EQ(codeToLocale(L"in"), L"hi_IN");
    EXPECT_EQ(codeToLocale(L"kr"), L"ko_KR");
}

TEST(LanguageTest, UnknownTextsFallBackToEnglish) {
    // Matching is exact and case-sensitive: "KR" and "ens" are not codes.
    for (const wchar_t* code : {L"ens", L"", L"xx", L"KR", L"br"}) {
        EXPECT_EQ(codeToLocale(code), L"en_US") << code;
    }
    // "in" is a code, not a locale, so as a locale it falls back as well.
    for (const wchar_t* locale : {L"", L"ko_kr", L"zh_HK", L"in"}) {
        EXPECT_EQ(localeToCode(locale), L"en") << locale;
    }
}

TEST(LanguageTest, WindowsLanguageIdsMapByPrimaryLanguage) {
    struct Case {
        uint16_t languageId;
        const wchar_t* locale;
    };
    // 0x0413 has primary language 0x13, which is not in the table, so it gives en_US, as 0x0000
    // does.
    const Case cases[] = {
        {0x0804, L"zh_TW"},  // simplified Chinese too
        {0x0404, L"zh_TW"}, {0x7C04, L"zh_TW"}, {0x0C04, L"zh_TW"}, {0x0407, L"de_DE"},
        {0x0807, L"de_DE"}, {0x0412, L"ko_KR"}, {0x0409, L"en_US"}, {0x0809, L"en_US"},
        {0x0439, L"hi_IN"}, {0x0421, L"in_ID"}, {0x0416, L"pt_PT"}, {0x0401, L"ar_IL"},
        {0x0429, L"fa_IR"}, {0x043E, L"ms_MY"}, {0x0422, L"uk_UA"}, {0x041E, L"th_TH"},
        {0x042A, L"vi_VN"}, {0x0411, L"ja_JP"}, {0x0413, L"en_US"}, {0x0000, L"en_US"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(localeForLanguageId(c.languageId), c.locale) << std::hex << c.languageId;
    }
}

TEST(LanguageTest, ResolutionKeepsANamedCodeAndOtherwiseFollowsTheSystem) {
    TempPrefix prefix;
    struct Case {
        uint16_t systemLanguage;
        const wchar_t* namedCode;
        const wchar_t* code;
        const wchar_t* locale;
    };
    // A named code wins even when unknown: "xx" on a German system stays "xx" but gets en_US.
    // Hindi and Indonesian systems resolve to "in" and "id".
    const Case cases[] = {
        {0x0407, L"", L"de", L"de_DE"},   {0x0804, L"", L"tw", L"zh_TW"},
        {0x0439, L"", L"in", L"hi_IN"},   {0x0421, L"", L"id", L"in_ID"},
        {0x0413, L"", L"en", L"en_US"},   {0x0407, L"xx", L"xx", L"en_US"},
        {0x0407, L"kr", L"kr", L"ko_KR"},
    };
    for (const Case& c : cases) {
        setSystemLanguage(prefix, c.systemLanguage);
        std::wstring code = c.namedCode;
        std::wstring locale;
        resolveLanguage(code, locale);
        EXPECT_EQ(code, c.code) << std::hex << c.systemLanguage << " " << c.namedCode;
        EXPECT_EQ(locale, c.locale) << std::hex << c.systemLanguage << " " << c.namedCode;
    }
}

TEST(LanguageFontInfoTest, FaceAndFilePerShortCode) {
    const LanguageFontInfo noto{L"Noto Sans", L"NotoSans-Regular.otf"};
    const LanguageFontInfo roboto{L"Roboto", L"Roboto-Regular.otf"};
    for (const wchar_t* code : {L"tw", L"kr", L"jp"}) {
        EXPECT_EQ(LanguageFontInfo::forLanguage(code), noto) << code;
    }
    // Only "tw", "kr" and "jp" get Noto Sans, matched case-sensitively; "th" gets Arial with no
    // file, and anything else gets Roboto.
    for (const wchar_t* code : {L"vn", L"en", L"cn", L"br", L"", L"xx", L"TW"}) {
        EXPECT_EQ(LanguageFontInfo::forLanguage(code), roboto) << code;
    }
    EXPECT_EQ(LanguageFontInfo::forLanguage(L"th"), (LanguageFontInfo{L"Arial", L""}));
}

}  // namespace
