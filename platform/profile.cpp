/*
 * Reads and edits settings files as a list of lines, so a write changes only the lines it must and
 * writes every other line back as it came. parse splits the bytes into lines with their endings,
 * decoding UTF-16LE after its mark or UTF-8 otherwise, and keeps the exact bytes of any line that
 * is not valid UTF-8; serialize joins the lines again in the same encoding. Lookups work on line
 * indexes: a section runs from its header to the next header, and only the first matching section
 * and the first matching key in it are used. The public functions load the file again on each
 * call, and writes hold one mutex across load, edit and replace.
 */
#include "platform/profile.h"

#include <mutex>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/whole_file.h"

namespace platform {
namespace {

// The UTF-16LE byte order mark; a file starting with it is read and written as UTF-16LE
// throughout.
constexpr std::string_view kUtf16Mark = "\xFF\xFE";
// An optional UTF-8 mark, remembered in m_utf8Mark so serialize writes it back.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
// The size limit handed to readWholeFile: 16 << 20 bytes, that is 16 MiB.
constexpr uint64_t kMaxProfileBytes = 16u << 20;
// Only spaces and tabs count as blanks around section names, keys and values.
constexpr std::wstring_view kBlanks = L" \t";

// A text made only of blanks gives an empty view; without the early return, find_last_not_of would
// give npos and the length would be wrong.
std::wstring_view trim(std::wstring_view text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::wstring_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// Lowercases ASCII letters only, so two names that differ in the case of a non-ASCII letter, such
// as Ä and ä, do not match.
wchar_t foldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Case-blind equality: lengths must match first, then each folded character.
bool sameName(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// The name of a "[section]" line; nullopt for any other line.
std::optional<std::wstring_view> sectionName(std::wstring_view line) {
    line = trim(line);
    if (!line.starts_with(L'[')) {
        return std::nullopt;
    }
    line.remove_prefix(1);
    // Text up to the first ']', trimmed: "[ spaced ]" names "spaced", and a header without ']'
    // names everything after the '['.
    return trim(line.substr(0, line.find(L']')));
}

// The key of a "key=value" line (a line without "=" is a key without a value); nullopt for
// blank lines, comments and section lines.
std::optional<std::wstring_view> keyName(std::wstring_view line) {
    line = trim(line);
    // Lines starting with ';' are comments, so "; hidden=1" has no key and can never be found.
    if (line.empty() || line.starts_with(L';') || line.starts_with(L'[')) {
        return std::nullopt;
    }
    // Without '=', find gives npos and substr takes the whole line, so "bare" is a key named bare.
    return trim(line.substr(0, line.find(L'=')));
}

std::wstring lineValue(std::wstring_view line) {
    // The value starts after the first '=', so any later '=' signs belong to the value; a line
    // without '=' has an empty value.
    const size_t equals = line.find(L'=');
    if (equals == std::wstring_view::npos) {
        return {};
    }
    std::wstring_view value = trim(line.substr(equals + 1));
    // One pair of matching quotes is stripped after trimming, keeping the blanks inside: Title = "
    // quoted  " gives two blanks, quoted, two blanks; a lone or unmatched quote, as in "x, stays.
    if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::wstring(value);
}

// Text that is not valid UTF-8 keeps its ASCII; other bytes read as U+FFFD.
std::wstring decodeLenient(std::string_view bytes) {
    // Valid UTF-8 is decoded as a whole; otherwise every byte becomes one character, so the bytes
    // FF FE 20 become U+FFFD, U+FFFD and a space.
    if (auto text = decodeUtf8(bytes)) {
        return *std::move(text);
    }
    std::wstring text;
    for (const char c : bytes) {
        text.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<wchar_t>(c) : L'\xFFFD');
    }
    return text;
}

// Serializes the load, edit and replace of each write within this process, so two threads writing
// one file do not lose each other's change; readers do not take it.
std::mutex g_writeMutex;

bool hasLineBreak(std::optional<std::wstring_view> text) {
    // An absent text has no line break; a lone '\r' is refused as well as '\n'.
    return text && text->find_first_of(L"\r\n") != std::wstring_view::npos;
}

// The C-string view a Windows function takes of its argument.
std::wstring_view cString(std::wstring_view text) {
    // Stops at the first NUL as a C string would: "0\0tail" reads as "0", and a view without NUL
    // stays whole.
    return text.substr(0, text.find(L'\0'));
}

// nullopt when reading fails; writePrivateProfileString then reads the last error to tell a
// missing file from other failures.
std::optional<ProfileText> loadProfile(std::wstring_view file) {
    std::string bytes;
    if (!readWholeFile(file, kMaxProfileBytes, bytes)) {
        return std::nullopt;
    }
    return ProfileText::parse(bytes);
}

}  // namespace

namespace {

// One line and its ending, cut off the front of `text`.
template <typename Char>
std::basic_string_view<Char> takeLine(std::basic_string_view<Char>& text, std::wstring& ending) {
    const size_t end = text.find(Char('\n'));
    std::basic_string_view<Char> line = text.substr(0, end);
    // With no '\n' left the whole rest is taken as the last line, so the loops in parse end once
    // text is empty.
    text.remove_prefix(end == text.npos ? text.size() : end + 1);
    ending = end == text.npos ? L"" : L"\n";
    // The '\r' is stripped only when a '\n' follows, so a last line ending in a lone '\r' keeps it
    // in its text and writes it back unchanged.
    if (!ending.empty() && line.ends_with(Char('\r'))) {
        line.remove_suffix(1);
        ending = L"\r\n";
    }
    return line;
}

}  // namespace

// Input ending in a line break yields no empty last line, and empty input yields no lines, which
// serialize writes back as the mark alone.
ProfileText ProfileText::parse(std::string_view bytes) {
    ProfileText profile;
    if (bytes.starts_with(kUtf16Mark)) {
        profile.m_utf16 = true;
        // A UTF-16 file is decoded whole and then split; its lines never keep raw bytes.
        const std::wstring text = decodeUtf16Le(bytes.substr(kUtf16Mark.size()));
        for (std::wstring_view rest = text; !rest.empty();) {
            Line line;
            line.text = takeLine(rest, line.ending);
            profile.m_lines.push_back(std::move(line));
        }
        return profile;
    }
    if (bytes.starts_with(kUtf8Mark)) {
        profile.m_utf8Mark = true;
        bytes.remove_prefix(kUtf8Mark.size());
    }
    // Plain text is split on the byte '\n' before decoding, so one line that is not UTF-8 does not
    // affect how the others decode.
    while (!bytes.empty()) {
        Line line;
        const std::string_view raw = takeLine(bytes, line.ending);
        if (auto decoded = decodeUtf8(raw)) {
            line.text = *std::move(decoded);
        } else {
            line.text = decodeLenient(raw);
            // raw holds the exact bytes so serialize can write an untouched line back unchanged.
            line.raw = std::string(raw);
        }
        profile.m_lines.push_back(std::move(line));
    }
    return profile;
}

std::string ProfileText::serialize() const {
    // m_utf8Mark is only ever set for a file without the UTF-16LE mark, so at most one mark is
    // written.
    std::string bytes = m_utf16      ? std::string(kUtf16Mark)
                        : m_utf8Mark ? std::string(kUtf8Mark)
                                     : "";
    for (const Line& line : m_lines) {
        if (m_utf16) {
            bytes += encodeUtf16Le(line.text + line.ending);
        } else {
            // A line still holding raw bytes was not edited, because setValue clears raw on any
            // line it rewrites.
            bytes += line.raw ? *line.raw + encodeUtf8(line.ending)
                              : encodeUtf8(line.text + line.ending);
        }
    }
    return bytes;
}

// First header whose name matches ignoring ASCII case; a later header with the same name is never
// reached.
std::optional<size_t> ProfileText::findSection(std::wstring_view section) const {
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const auto name = sectionName(m_lines[i].text);
        if (name && sameName(*name, section)) {
            return i;
        }
    }
    return std::nullopt;
}

// Index of the next header, or the line count; comments and blank lines up to there belong to the
// section.
size_t ProfileText::sectionEnd(size_t header) const {
    size_t end = header + 1;
    while (end < m_lines.size() && !sectionName(m_lines[end].text)) {
        ++end;
    }
    return end;
}

std::optional<size_t> ProfileText::findKey(size_t header, std::wstring_view key) const {
    const size_t end = sectionEnd(header);
    for (size_t i = header + 1; i < end; ++i) {
        const auto name = keyName(m_lines[i].text);
        if (name && sameName(*name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// nullopt when the section or the key is missing; a key line without '=' gives an empty value.
std::optional<std::wstring> ProfileText::value(std::wstring_view section,
                                               std::wstring_view key) const {
    const auto header = findSection(section);
    const auto line = header ? findKey(*header, key) : std::nullopt;
    if (!line) {
        return std::nullopt;
    }
    return lineValue(m_lines[*line].text);
}

// Every header in file order, duplicates included and spelled as written.
std::vector<std::wstring> ProfileText::sectionNames() const {
    std::vector<std::wstring> names;
    for (const Line& line : m_lines) {
        if (const auto name = sectionName(line.text)) {
            names.emplace_back(*name);
        }
    }
    return names;
}

// Keys of the first matching section in order, duplicates and keys without '=' included.
std::vector<std::wstring> ProfileText::keyNames(std::wstring_view section) const {
    std::vector<std::wstring> names;
    const auto header = findSection(section);
    if (!header) {
        return names;
    }
    const size_t end = sectionEnd(*header);
    for (size_t i = *header + 1; i < end; ++i) {
        if (const auto name = keyName(m_lines[i].text)) {
            names.emplace_back(*name);
        }
    }
    return names;
}

void ProfileText::setValue(std::wstring_view section, std::wstring_view key,
                           std::wstring_view value) {
    const auto header = findSection(section);
    if (const auto line = header ? findKey(*header, key) : std::nullopt) {
        // The key keeps the spelling it had in the file.
        const std::wstring name(*keyName(m_lines[*line].text));
        // The line is rebuilt as name=value, dropping the blanks around '=' and any quotes, so "
        // AdShow = 1 " becomes "AdShow=0".
        m_lines[*line].text = name + L"=" + std::wstring(value);
        // Clearing raw makes serialize encode the new text instead of the old bytes.
        m_lines[*line].raw.reset();
        return;
    }
    // Insertion point: after the last key line of the section, so comments and blank lines after
    // it stay below the new key; right after the header when the section has no keys; at the end
    // when the section is missing.
    size_t at = m_lines.size();
    std::vector<Line> added;
    if (header) {
        at = *header + 1;
        const size_t end = sectionEnd(*header);
        for (size_t i = at; i < end; ++i) {
            if (keyName(m_lines[i].text)) {
                at = i + 1;
            }
        }
    } else {
        added.push_back({L"[" + std::wstring(section) + L"]", L"\r\n", std::nullopt});
    }
    added.push_back({std::wstring(key) + L"=" + std::wstring(value), L"\r\n", std::nullopt});
    // A last line without an ending gets "\r\n", else the new line would join it: a final "x=1"
    // becomes "x=1\r\n" followed by "y=2\r\n".
    if (at > 0 && m_lines[at - 1].ending.empty()) {
        m_lines[at - 1].ending = L"\r\n";
    }
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
}

// Removes only the first matching key in the first matching section; a missing section or key
// changes nothing.
void ProfileText::removeKey(std::wstring_view section, std::wstring_view key) {
    const auto header = findSection(section);
    if (const auto line = header ? findKey(*header, key) : std::nullopt) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*line));
    }
}

// Erases the header and every line up to the next header, comments and blank lines included.
void ProfileText::removeSection(std::wstring_view section) {
    if (const auto header = findSection(section)) {
        m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(*header),
                      m_lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd(*header)));
    }
}

bool writePrivateProfileString(std::wstring_view section, std::optional<std::wstring_view> key,
                               std::optional<std::wstring_view> value, std::wstring_view file) {
    // Each text is cut at its first NUL before the line break check, so anything after a NUL
    // neither reaches the file nor causes a refusal.
    section = cString(section);
    key = key ? std::optional(cString(*key)) : std::nullopt;
    value = value ? std::optional(cString(*value)) : std::nullopt;
    if (hasLineBreak(section) || hasLineBreak(key) || hasLineBreak(value)) {
        setLastError(kErrorInvalidParameter);
        return false;
    }
    // Held across load, edit and replace so writers in this process apply one after another.
    std::lock_guard lock(g_writeMutex);
    std::optional<ProfileText> profile = loadProfile(file);
    if (!profile) {
        // Any failure other than a missing file, such as a missing folder, returns false with that
        // error as the last error.
        if (getLastError() != kErrorFileNotFound) {
            return false;
        }
        if (!key || !value) {
            return true;  // nothing to remove
        }
        // A missing file is written from an empty profile, so the first write creates it holding
        // the new section and key.
        profile = ProfileText();
    }
    if (!key) {
        profile->removeSection(section);
    } else if (!value) {
        profile->removeKey(section, *key);
    } else {
        profile->setValue(section, *key, *value);
    }
    // The whole text is serialized and replaces the file; the call's result is the result of that
    // replacement.
    return replaceWholeFile(file, profile->serialize());
}

bool writePrivateProfileStringA(std::string_view section, std::optional<std::string_view> key,
                                std::optional<std::string_view> value, std::string_view file) {
    // Texts that are not valid UTF-8 are not refused: decodeLenient keeps their ASCII and turns
    // other bytes into U+FFFD.
    const auto wide = [](std::optional<std::string_view> text) -> std::optional<std::wstring> {
        return text ? std::optional(decodeLenient(*text)) : std::nullopt;
    };
    // The converted strings are held in locals because the views passed on point into them.
    const std::optional<std::wstring> wideKey = wide(key);
    const std::optional<std::wstring> wideValue = wide(value);
    return writePrivateProfileString(
        decodeLenient(section), wideKey ? std::optional<std::wstring_view>(*wideKey) : std::nullopt,
        wideValue ? std::optional<std::wstring_view>(*wideValue) : std::nullopt,
        decodeLenient(file));
}

std::wstring getPrivateProfileString(std::wstring_view section, std::wstring_view key,
                                     std::wstring_view fallback, std::wstring_view file) {
    const std::optional<ProfileText> profile = loadProfile(file);
    // Section and key are cut at NUL; an unreadable file falls back to the default just as a
    // missing key does.
    const auto found = profile ? profile->value(cString(section), cString(key)) : std::nullopt;
    if (found) {
        return *found;
    }
    // Windows cuts trailing blanks off the default.
    const std::wstring_view text = cString(fallback);
    // For an all-blank default, find_last_not_of gives npos and npos + 1 wraps to 0, so the result
    // is empty; "abc  " gives "abc".
    return std::wstring(text.substr(0, text.find_last_not_of(kBlanks) + 1));
}

// An unreadable file gives an empty list rather than an error.
std::vector<std::wstring> getPrivateProfileSectionNames(std::wstring_view file) {
    const std::optional<ProfileText> profile = loadProfile(file);
    return profile ? profile->sectionNames() : std::vector<std::wstring>();
}

std::vector<std::wstring> getPrivateProfileKeyNames(std::wstring_view section,
                                                    std::wstring_view file) {
    const std::optional<ProfileText> profile = loadProfile(file);
    return profile ? profile->keyNames(cString(section)) : std::vector<std::wstring>();
}

}  // namespace platform
