#pragma once

#include <map>
#include <string>
#include <vector>

// Conversions between the program's wide text, UTF-8 and the system ANSI code page (UTF-8 on
// this platform), and the small text operations of the launch-parameter parsers.
namespace utility {

inline constexpr unsigned kCodePageAnsi = 0;
inline constexpr unsigned kCodePageUtf8 = 65001;

// Empty for a null input, a negative length other than -1 (zero-terminated), an empty input or
// an invalid sequence.
std::wstring multiByteToWide(const char* bytes, int length, unsigned codePage);
std::string wideToMultiByte(const wchar_t* characters, int length, unsigned codePage);

std::wstring ansiToWide(const std::string& text);
std::wstring utf8ToWide(const std::string& text);
std::string wideToAnsi(const std::wstring& text);
std::string ansiToUtf8(const std::string& text);

// Removes leading and trailing U+0020 only.
void trimSpaces(std::wstring& text);
void toLowerAscii(std::wstring& text);
bool isAllDigits(const std::string& text);

// Pieces between separators, each trimmed; empty pieces are kept.
void splitString(std::vector<std::wstring>& out, const std::wstring& text,
                 const std::wstring& separator);
// key<separator>value pieces into a map; keys trimmed and lower-cased, the last piece wins.
void parseKeyValues(std::map<std::wstring, std::wstring>& out,
                    const std::vector<std::wstring>& pieces, const std::wstring& separator);
bool findValue(std::wstring& out, const std::map<std::wstring, std::wstring>& map,
               const std::wstring& key);

}  // namespace utility
