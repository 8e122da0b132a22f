#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The interface language has two names: a short code for the region tables and language
// bundles ("kr"), and a locale for the string table ("ko_KR").

// "en_US" for any code outside the pair table, including "ens" and "".
std::wstring codeToLocale(std::wstring_view shortCode);
// "en" for any locale outside the pair table.
std::wstring localeToCode(std::wstring_view locale);

// The locale for a Windows language id; only its primary language counts.
std::wstring localeForLanguageId(uint16_t languageId);
// The locale of the current user's Windows interface language.
std::wstring systemLocale();

// Fills in the interface language at start-up: a code already chosen by the launch parameters
// keeps it and only gets its locale; otherwise both follow the system.
void resolveLanguage(std::wstring& languageCode, std::wstring& locale);
