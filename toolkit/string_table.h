#pragma once

#include <map>
#include <string>
#include <string_view>

// Every text the interface shows, by key, in the current language. Process-wide, used on the
// window thread.
namespace uikit {

inline constexpr size_t kMaxTableFileBytes = 4u << 20;

// Key to text for one language column of a "multi_language.tsv" table.
class StringTable {
  public:
    static StringTable& instance();

    // Parses a whole table file and stores the column of `language` (the first language column
    // when no header names it). False, storing nothing, when the header rows are not a table's.
    bool parse(std::string_view data, std::wstring_view language);
    // Stays valid until that entry is replaced.
    const std::wstring* lookup(const std::wstring& key) const;
    void setEntry(const std::wstring& key, const std::wstring& text);
    size_t size() const { return m_entries.size(); }
    void clear() { m_entries.clear(); }

  private:
    std::map<std::wstring, std::wstring> m_entries;
};

// The current language code ("en_US"); `fallback` when `code` is empty.
void setLanguage(const std::wstring& code, const std::wstring& fallback);
const std::wstring& currentLanguage();

// Reads the table file beside the executable, or else from the skin package, into the
// process-wide table for the current language.
void loadStringTable(const std::wstring& name);

// The text of a key; an unknown key becomes its own text, so it shows as the key.
std::wstring getText(const char* key);
// "@key" becomes the key's text when the table has it; anything else is returned as written.
std::wstring resolveReference(const std::wstring& text);

}  // namespace uikit
