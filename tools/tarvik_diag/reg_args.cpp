/*
 * Turns the arguments of the reg subcommand into a RegRequest, following reg's command syntax and
 * error wording. parseRegArgs reads the operation, then the key, then each switch into Switches;
 * applySwitches then checks how the switches combine and encodes the /d text for the /t type. On
 * failure the result carries no request and gives reg-style error text. Unknown operations get a
 * general hint; known ones get a hint that names the operation.
 */
#include "tools/tarvik_diag/reg_args.h"

#include <charconv>
#include <cstdint>

#include "platform/codepage.h"

namespace diag {
namespace {

using platform::RegHandle;

// The short and long root names are both accepted, but keyPath is always built from the long one.
struct Root {
    const wchar_t* shortName;
    const wchar_t* longName;
    RegHandle handle;
};

constexpr Root kRoots[] = {
    {L"HKCU", L"HKEY_CURRENT_USER", platform::kHkeyCurrentUser},
    {L"HKLM", L"HKEY_LOCAL_MACHINE", platform::kHkeyLocalMachine},
};

struct TypeName {
    const char* name;
    uint32_t type;
};

// Only these five types are accepted by /t; without /t the type is REG_SZ.
constexpr TypeName kTypes[] = {
    {"REG_SZ", platform::kRegSz},         {"REG_EXPAND_SZ", platform::kRegExpandSz},
    {"REG_BINARY", platform::kRegBinary}, {"REG_DWORD", platform::kRegDword},
    {"REG_QWORD", platform::kRegQword},
};

// value, type and data are optional so that a repeated switch can be detected and refused.
struct Switches {
    std::optional<std::string> value;
    bool defaultValue = false;
    std::optional<std::string> type;
    std::optional<std::string> data;
};

// Only ASCII a to z are raised, so matching is case-insensitive for ASCII names only; this works
// for narrow and wide strings alike.
template <typename Text>
Text upperAscii(Text text) {
    for (auto& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<typename Text::value_type>(c - 'a' + 'A');
        }
    }
    return text;
}

// Indexes kNames by the operation's numeric value, so the ADD, QUERY, DELETE order must match
// RegOperation's numbering.
std::string withUsage(const char* error, RegOperation operation) {
    static const char* const kNames[] = {"ADD", "QUERY", "DELETE"};
    return std::string(error) + "\nType \"REG " + kNames[static_cast<int>(operation)] +
           " /?\" for usage.";
}

std::optional<RegOperation> parseOperation(const std::string& text) {
    const std::string name = upperAscii(text);
    if (name == "ADD") {
        return RegOperation::kAdd;
    }
    if (name == "QUERY") {
        return RegOperation::kQuery;
    }
    if (name == "DELETE") {
        return RegOperation::kDelete;
    }
    return std::nullopt;
}

// "HKCU\Software\X", "HKEY_LOCAL_MACHINE\..." or a bare root.
bool parseKey(const std::string& text, RegRequest* request) {
    const std::optional<std::wstring> key = platform::decodeUtf8(text);
    if (!key) {
        return false;
    }
    // The root ends at the first backslash. For example, "hkcu\Software\X\\" gives the root HKCU,
    // the subKey "Software\X" and the keyPath "HKEY_CURRENT_USER\Software\X". A bare "HKLM" gives
    // an empty subKey.
    const size_t separator = key->find(L'\\');
    const std::wstring rootName = upperAscii(key->substr(0, separator));
    for (const Root& root : kRoots) {
        if (rootName == root.shortName || rootName == root.longName) {
            request->root = root.handle;
            request->subKey = separator == std::wstring::npos ? L"" : key->substr(separator + 1);
            while (!request->subKey.empty() && request->subKey.back() == L'\\') {
                request->subKey.pop_back();
            }
            request->keyPath = root.longName;
            if (!request->subKey.empty()) {
                request->keyPath += L"\\" + request->subKey;
            }
            return true;
        }
    }
    return false;
}

// A switch and, for those that take one, its argument; false for anything reg would refuse.
bool readSwitch(const std::vector<std::string>& args, size_t* at, RegOperation operation,
                Switches* switches) {
    const std::string& arg = args[*at];
    // A switch may start with '/' or '-' and needs at least one more character.
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) {
        return false;
    }
    const std::string name = upperAscii(arg.substr(1));
    const bool adding = operation == RegOperation::kAdd;
    // /v is read for every operation. /t and /d only match while adding, so under query or delete
    // they end up refused below.
    std::optional<std::string>* target = name == "V"             ? &switches->value
                                         : name == "T" && adding ? &switches->type
                                         : name == "D" && adding ? &switches->data
                                                                 : nullptr;
    if (target) {
        // A switch given twice, or given last with no argument after it, is refused.
        if (*target || *at + 1 >= args.size()) {
            return false;
        }
        *target = args[++*at];
        return true;
    }
    if (name == "VE" && !switches->defaultValue) {
        switches->defaultValue = true;
        return true;
    }
    // /f, for add and delete, and /reg:32 and /reg:64 are accepted but change nothing in the
    // request.
    return (name == "F" && operation != RegOperation::kQuery) || name == "REG:32" ||
           name == "REG:64";
}

template <typename Number>
bool parseNumber(const std::string& text, Number* number) {
    // "0x1F" parses as 31 in base 16. "0x" alone is too short to count as hex, so it fails as
    // decimal at the 'x'. Empty text, a sign, trailing characters and values too large for Number
    // all return false.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hex ? 2 : 0);
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(begin, end, *number, hex ? 16 : 10);
    return begin != end && error == std::errc() && stop == end;
}

// Lowest byte first: the uint32_t 0x12345678 gives bytes 78 56 34 12.
template <typename Number>
std::string littleEndian(Number number) {
    std::string bytes;
    for (size_t i = 0; i < sizeof number; ++i) {
        bytes.push_back(static_cast<char>((number >> (8 * i)) & 0xFF));
    }
    return bytes;
}

// Each pair of characters is one byte: "0aFF" gives 0A FF. Odd length or a non-hex pair fails,
// while empty text gives no bytes and succeeds.
bool parseHexBytes(const std::string& text, std::string* bytes) {
    if (text.size() % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < text.size(); i += 2) {
        uint8_t byte = 0;
        const auto [stop, error] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        if (error != std::errc() || stop != text.data() + i + 2) {
            return false;
        }
        bytes->push_back(static_cast<char>(byte));
    }
    return true;
}

// The bytes reg stores for the /d text of a value of `type`.
bool encodeData(uint32_t type, const std::string& text, std::string* bytes) {
    // For DWORD and QWORD, empty /d text stores zero. Bad text still leaves zero bytes in *bytes
    // but returns false.
    switch (type) {
        case platform::kRegDword: {
            uint32_t number = 0;
            const bool valid = text.empty() || parseNumber(text, &number);
            *bytes = littleEndian(number);
            return valid;
        }
        case platform::kRegQword: {
            uint64_t number = 0;
            const bool valid = text.empty() || parseNumber(text, &number);
            *bytes = littleEndian(number);
            return valid;
        }
        case platform::kRegBinary:
            return parseHexBytes(text, bytes);
        // REG_SZ and REG_EXPAND_SZ become UTF-16LE with a two-byte terminator: "ab" gives 61 00 62
        // 00 00 00.
        default: {
            const std::optional<std::wstring> wide = platform::decodeUtf8(text);
            *bytes = wide ? platform::encodeUtf16Le(*wide) + std::string(2, '\0') : std::string();
            return wide.has_value();
        }
    }
}

std::optional<uint32_t> parseType(const std::optional<std::string>& name) {
    if (!name) {
        return platform::kRegSz;
    }
    const std::string upper = upperAscii(*name);
    for (const TypeName& type : kTypes) {
        if (upper == type.name) {
            return type.type;
        }
    }
    return std::nullopt;
}

bool applySwitches(const Switches& switches, RegRequest* request) {
    // /v and /ve exclude each other.
    if (switches.value && switches.defaultValue) {
        return false;
    }
    if (switches.value) {
        request->valueName = platform::decodeUtf8(*switches.value);
        if (!request->valueName) {
            return false;
        }
    } else if (switches.defaultValue) {
        request->valueName = std::wstring();
    } else if (request->operation == RegOperation::kDelete) {
        return false;  // deleting a whole key is not offered
    }
    // Query and delete need no type or data; for a query with neither /v nor /ve, valueName stays
    // unset.
    if (request->operation != RegOperation::kAdd) {
        return true;
    }
    if (!request->valueName && (switches.type || switches.data)) {
        request->valueName = std::wstring();  // data without a name goes to the default value
    }
    const std::optional<uint32_t> type = parseType(switches.type);
    if (!type) {
        return false;
    }
    request->type = *type;
    // Without /d the empty text is encoded: zero for numbers, no bytes for binary, only the
    // terminator for strings.
    return encodeData(*type, switches.data.value_or(std::string()), &request->data);
}

}  // namespace

RegParseResult parseRegArgs(const std::vector<std::string>& args) {
    const std::optional<RegOperation> operation =
        args.empty() ? std::nullopt : parseOperation(args[0]);
    if (!operation) {
        return {std::nullopt, "ERROR: Invalid syntax.\nType \"REG /?\" for usage."};
    }
    if (args.size() < 2) {
        return {std::nullopt, withUsage("ERROR: Invalid syntax.", *operation)};
    }
    RegRequest request;
    request.operation = *operation;
    if (!parseKey(args[1], &request)) {
        return {std::nullopt, withUsage("ERROR: Invalid key name.", *operation)};
    }
    Switches switches;
    // readSwitch may advance at past a switch's argument, so the loop's ++at then lands on the
    // next switch.
    for (size_t at = 2; at < args.size(); ++at) {
        if (!readSwitch(args, &at, *operation, &switches)) {
            return {std::nullopt, withUsage("ERROR: Invalid syntax.", *operation)};
        }
    }
    if (!applySwitches(switches, &request)) {
        return {std::nullopt, withUsage("ERROR: Invalid syntax.", *operation)};
    }
    return {std::move(request), std::string()};
}

}  // namespace diag
