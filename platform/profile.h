#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Settings (INI) files read and written as the Windows profile functions do: "[section]" and
// "key=value" lines, sections and keys matched without regard to ASCII case, everything the
// writer does not touch kept as it was. A file starting with the UTF-16LE mark stays UTF-16LE;
// any other is text in the ANSI code page (UTF-8 here).
namespace platform {

// The lines of one settings file.
class ProfileText {
  public:
    static ProfileText parse(std::string_view bytes);
    std::string serialize() const;

    // The value of the first matching key in the first matching section, trimmed and without
    // one pair of enclosing quotes.
    std::optional<std::wstring> value(std::wstring_view section, std::wstring_view key) const;
    std::vector<std::wstring> sectionNames() const;
    std::vector<std::wstring> keyNames(std::wstring_view section) const;

    // Sets the key, adding it at the end of its section (and the section at the end of the
    // text) when missing.
    void setValue(std::wstring_view section, std::wstring_view key, std::wstring_view value);
    void removeKey(std::wstring_view section, std::wstring_view key);
    void removeSection(std::wstring_view section);

  private:
    struct Line {
        std::wstring text;
        std::wstring ending;  // "\r\n", "\n" or "" for a last line without one
        // The bytes of a line that is not UTF-8, written back as they were while untouched.
        std::optional<std::string> raw;
    };
    std::optional<size_t> findSection(std::wstring_view section) const;
    size_t sectionEnd(size_t header) const;
    std::optional<size_t> findKey(size_t header, std::wstring_view key) const;

    std::vector<Line> m_lines;
    bool m_utf16 = false;
    bool m_utf8Mark = false;
};

// WritePrivateProfileStringW: no key removes the section, no value removes the key. False with
// the last error set; a section, key or value holding a line break is refused (87), as it
// would add lines of its own.
bool writePrivateProfileString(std::wstring_view section, std::optional<std::wstring_view> key,
                               std::optional<std::wstring_view> value, std::wstring_view file);

// WritePrivateProfileStringA: the same with texts and file name in the ANSI code page.
bool writePrivateProfileStringA(std::string_view section, std::optional<std::string_view> key,
                                std::optional<std::string_view> value, std::string_view file);

// GetPrivateProfileStringW for one key: its value, or `fallback` when the file, the section or
// the key is missing.
std::wstring getPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                     std::wstring_view fallback, std::wstring_view file);

std::vector<std::wstring> getPrivateProfileSectionNames(std::wstring_view file);
std::vector<std::wstring> getPrivateProfileKeyNames(std::wstring_view section,
                                                    std::wstring_view file);

}  // namespace platform
