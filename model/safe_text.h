#pragma once

#include <string>

// Remote documents and the command line are not trusted: their values are cut down to what
// cannot change the meaning of the place they go into.
namespace safe_text {

// For "|"-joined parameter texts and quoted command lines: without "|" and the double quote.
std::wstring parameterValue(std::wstring text);

// For settings files: without CR, LF and NUL, so a value cannot add keys or sections.
std::wstring settingValue(std::wstring text);

// One plain file name: without separators and the characters Windows reserves, without trailing
// dots and blanks, at most 120 characters. `fallback` when nothing usable is left (empty, only
// dots, a device name such as "CON" or "com1.txt").
std::wstring fileName(std::wstring name, const std::wstring& fallback);

}  // namespace safe_text
