/*
 * Maps between the interface language's short code and its locale through one pair table. A second
 * table, keyed by primary language, maps a Windows language id to a locale. Lookups are linear
 * scans, and anything not found falls back to English. resolveLanguage keeps a code already chosen
 * and only derives its locale; otherwise it takes the system's locale and derives the code from
 * it.
 */
#include "model/language.h"

#include <array>

#include "platform/prefix.h"

namespace {

struct LanguagePair {
    std::wstring_view code;
    std::wstring_view locale;
};

// Both directions scan this table, so each code and each locale must appear only once for the
// round trip to hold.
constexpr std::array<LanguagePair, 20> kPairs{{
    {L"tw", L"zh_TW"},
    {L"kr", L"ko_KR"},
    {L"vn", L"vi_VN"},
    {L"th", L"th_TH"},
    {L"ru", L"ru_RU"},
    {L"pt", L"pt_PT"},
    {L"tr", L"tr_TR"},
    {L"es", L"es_ES"},
    {L"ar", L"ar_IL"},
    {L"fa", L"fa_IR"},
    {L"de", L"de_DE"},
    {L"fr", L"fr_FR"},
    // Indonesian keeps the old language code "in"; the short code "in" is Hindi.
    {L"id", L"in_ID"},
    {L"cn", L"zh_CN"},
    {L"it", L"it_IT"},
    {L"en", L"en_US"},
    {L"my", L"ms_MY"},
    {L"ua", L"uk_UA"},
    {L"jp", L"ja_JP"},
    {L"in", L"hi_IN"},
}};

struct SystemLanguage {
    uint16_t primaryId;
    std::wstring_view locale;
};

// Every Chinese variant, simplified included, gets the traditional bundle.
constexpr std::array<SystemLanguage, 19> kSystemLanguages{{
    {0x04, L"zh_TW"}, {0x12, L"ko_KR"}, {0x09, L"en_US"}, {0x2A, L"vi_VN"}, {0x1E, L"th_TH"},
    {0x19, L"ru_RU"}, {0x22, L"uk_UA"}, {0x16, L"pt_PT"}, {0x1F, L"tr_TR"}, {0x0A, L"es_ES"},
    {0x0C, L"fr_FR"}, {0x07, L"de_DE"}, {0x11, L"ja_JP"}, {0x21, L"in_ID"}, {0x01, L"ar_IL"},
    {0x29, L"fa_IR"}, {0x39, L"hi_IN"}, {0x10, L"it_IT"}, {0x3E, L"ms_MY"},
}};

// Keeps the low ten bits, the primary language: 0x0804 & 0x3FF is 0x04, which gives zh_TW.
constexpr uint16_t kPrimaryLanguageMask = 0x3FF;

}  // namespace

std::wstring codeToLocale(std::wstring_view shortCode) {
    for (const LanguagePair& pair : kPairs) {
        if (pair.code == shortCode) {
            return std::wstring(pair.locale);
        }
    }
    return L"en_US";
}

std::wstring localeToCode(std::wstring_view locale) {
    for (const LanguagePair& pair : kPairs) {
        if (pair.locale == locale) {
            return std::wstring(pair.code);
        }
    }
    return L"en";
}

std::wstring localeForLanguageId(uint16_t languageId) {
    const uint16_t primary = languageId & kPrimaryLanguageMask;
    for (const SystemLanguage& language : kSystemLanguages) {
        if (language.primaryId == primary) {
            return std::wstring(language.locale);
        }
    }
    return L"en_US";
}

std::wstring systemLocale() {
    return localeForLanguageId(platform::currentPrefix().uiLanguage);
}

// An unknown code such as "xx" stays as it is and gets the locale en_US.
void resolveLanguage(std::wstring& languageCode, std::wstring& locale) {
    if (!languageCode.empty()) {
        locale = codeToLocale(languageCode);
        return;
    }
    locale = systemLocale();
    languageCode = localeToCode(locale);
}
