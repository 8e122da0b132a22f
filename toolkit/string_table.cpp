/*
 * Loads a tab-separated multi-language table into a process-wide key-to-text map and answers
 * lookups from it. loadStringTable reads the file beside the program, or else from the resource
 * package, and hands the bytes to StringTable::parse, which picks the column of the language set
 * earlier by setLanguage. So setLanguage must run before loading, and a later change of language
 * does not re-read the table. RowReader splits the bytes into rows of cells, and each cell is
 * decoded from UTF-8 and emptied when too long. getText and resolveReference read the same
 * singleton, and getText also adds missing keys.
 */
#include "toolkit/string_table.h"

#include <vector>

#include "platform/access_rights.h"
#include "platform/file_system.h"
#include "toolkit/resource_package.h"
#include "utility/strings.h"
#include "utility/ufile.h"

namespace uikit {

namespace {

// A cell whose text needs more UTF-16 units than this is stored as empty: 512 units fit, 513 do
// not.
constexpr size_t kMaxCellUnits = 512;
constexpr size_t kMaxKeyCharacters = 127;
// Packaged data shorter than this is ignored; the file beside the program has no such minimum.
constexpr size_t kMinPackagedTableBytes = 11;
// Column used when no header cell equals the language: the first column after the label and key
// columns.
constexpr size_t kDefaultColumn = 2;

// Read only when a table is loaded, so it picks the column at that moment.
std::wstring g_language;

// Counts each character above 0xFFFF as two units, as UTF-16 would encode it: three characters of
// which one is an emoji give 4.
size_t utf16Units(const std::wstring& text) {
    size_t units = text.size();
    for (const wchar_t c : text) {
        units += static_cast<uint32_t>(c) > 0xFFFF ? 1 : 0;
    }
    return units;
}

std::wstring cellText(std::string_view bytes) {
    std::wstring text = utility::multiByteToWide(bytes.data(), static_cast<int>(bytes.size()),
                                                 utility::kCodePageUtf8);
    return utf16Units(text) > kMaxCellUnits ? std::wstring() : text;
}

// Rows of a table: blank lines and leading TABs are skipped, a trailing TAB adds no cell.
class RowReader {
  public:
    // Everything from the first NUL on is dropped, so rows after a NUL are never read.
    explicit RowReader(std::string_view data) : m_rest(data.substr(0, data.find('\0'))) {}

    bool next(std::vector<std::wstring>& cells) {
        cells.clear();
        // Skipping TABs together with line ends is what drops blank lines and leading TABs; a line
        // may end in CRLF, LF or CR alone.
        const size_t start = m_rest.find_first_not_of("\t\r\n");
        if (start == std::string_view::npos) {
            return false;
        }
        m_rest.remove_prefix(start);
        const size_t end = std::min(m_rest.find_first_of("\r\n"), m_rest.size());
        std::string_view line = m_rest.substr(0, end);
        m_rest.remove_prefix(end);
        // Each pass takes the text up to the next TAB and consumes that TAB. So "a\t\tb" gives a,
        // an empty cell and b, while a final TAB leaves an empty rest that ends the loop.
        while (!line.empty()) {
            const size_t tab = line.find('\t');
            cells.push_back(cellText(line.substr(0, tab)));
            line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
        }
        return true;
    }

  private:
    std::string_view m_rest;
};

// Cell 1, not cell 0, carries the marker, so a row of one cell can't be a header.
bool isHeader(const std::vector<std::wstring>& row, std::wstring_view name) {
    return row.size() >= 2 && row[1] == name;
}

// The table file beside the executable when it opens; `opened` tells whether it did.
std::string readTableBesideProgram(const std::wstring& name, bool& opened) {
    platform::FileHandle file =
        platform::createFile(utility::ufile::getModuleDir() + name, platform::kGenericRead,
                             platform::Disposition::kOpenExisting);
    // opened is true even when the file turns out empty, too large or short-read, and that makes
    // the caller skip the package.
    opened = file.valid();
    const int64_t size = opened ? file.size() : -1;
    // Empty files and files over kMaxTableFileBytes (4 MiB) give no data.
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxTableFileBytes) {
        return {};
    }
    std::string bytes(static_cast<size_t>(size), '\0');
    // A short read yields nothing rather than part of the file.
    return file.read(bytes.data(), bytes.size()) == size ? bytes : std::string();
}

}  // namespace

StringTable& StringTable::instance() {
    // Function-local static: created on first use and shared by all callers.
    static StringTable table;
    return table;
}

bool StringTable::parse(std::string_view data, std::wstring_view language) {
    RowReader rows(data);
    std::vector<std::wstring> codes;
    std::vector<std::wstring> names;
    if (!rows.next(codes) || !rows.next(names) || !isHeader(codes, L"language_code") ||
        !isHeader(names, L"language_name")) {
        return false;
    }
    // Any header cell can match, including cells 0 and 1.
    size_t column = kDefaultColumn;
    for (size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == language) {
            column = i;
            break;
        }
    }
    std::vector<std::wstring> cells;
    while (rows.next(cells)) {
        // A row needs both the key in cell 1 and the chosen column. With column 3, "Label\tshort"
        // (two cells) is skipped. Later rows with the same key replace earlier ones.
        if (cells.size() > std::max<size_t>(column, 1)) {
            setEntry(cells[1], cells[column]);
        }
    }
    return true;
}

const std::wstring* StringTable::lookup(const std::wstring& key) const {
    const auto found = m_entries.find(key);
    // std::map nodes do not move when other keys are inserted, so the pointer survives setEntry
    // calls for other keys.
    return found == m_entries.end() ? nullptr : &found->second;
}

void StringTable::setEntry(const std::wstring& key, const std::wstring& text) {
    m_entries[key] = text;
}

void setLanguage(const std::wstring& code, const std::wstring& fallback) {
    g_language = code.empty() ? fallback : code;
}

const std::wstring& currentLanguage() {
    return g_language;
}

void loadStringTable(const std::wstring& name) {
    bool opened = false;
    std::string data = readTableBesideProgram(name, opened);
    // The package is tried only when no file opened beside the program; an opened but unreadable
    // file leaves data empty, and nothing loads.
    if (!opened) {
        data = readResourceFile(name);
        if (data.size() < kMinPackagedTableBytes) {
            return;
        }
    }
    if (!data.empty()) {
        StringTable::instance().parse(data, g_language);
    }
}

std::wstring getText(const char* key) {
    // A null key is treated as an empty one.
    std::wstring wideKey = utility::utf8ToWide(key ? key : "");
    // Truncated to 127 wide characters, so a 200-character key looks up its first 127.
    if (wideKey.size() > kMaxKeyCharacters) {
        wideKey.resize(kMaxKeyCharacters);
    }
    StringTable& table = StringTable::instance();
    if (const std::wstring* text = table.lookup(wideKey)) {
        return *text;
    }
    // Storing the key as its own text makes the next call find it directly.
    table.setEntry(wideKey, wideKey);
    return wideKey;
}

std::wstring resolveReference(const std::wstring& text) {
    // A lone "@", or text with '@' elsewhere, is not a reference. A missing key is not added here,
    // unlike in getText.
    if (text.size() >= 2 && text[0] == L'@') {
        if (const std::wstring* found = StringTable::instance().lookup(text.substr(1))) {
            return *found;
        }
    }
    return text;
}

}  // namespace uikit
