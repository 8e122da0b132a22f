/*
 * Checks parseRegArgs against the reg-style command line. Key paths and value names must come out
 * as the request expects, each /t type must turn the /d text into the bytes that get stored, and
 * bad input must give no request and reg's exact error text. Each test walks a table of cases, and
 * SCOPED_TRACE names the arguments of any case that fails.
 */
#include "tools/tarvik_diag/reg_args.h"

#include <gtest/gtest.h>

namespace diag {
namespace {

using Args = std::vector<std::string>;

TEST(RegArgsTest, ReadsKeysAndNames) {
    // One accepted command line and the request fields it must produce. A null valueName means
    // neither /v nor /ve was given, and an empty one means the key's default value.
    struct Case {
        Args args;
        RegOperation operation;
        std::wstring keyPath;
        std::wstring subKey;
        std::optional<std::wstring> valueName;
    };
    // The cases cover a trailing backslash being dropped, lower-case roots and switches, /reg:64
    // being accepted, /d without /v or /ve picking the default value, a bare root with an empty
    // sub-key, and non-ASCII key and value names.
    const Case cases[] = {
        {{"add", "HKCU\\Software\\Morvent\\TarvikX", "/v", "InstallDir", "/d", "x", "/f"},
         RegOperation::kAdd,
         L"HKEY_CURRENT_USER\\Software\\Morvent\\TarvikX",
         L"Software\\Morvent\\TarvikX",
         L"InstallDir"},
        {{"ADD", "hkey_local_machine\\Software\\", "-VE", "/reg:64"},
         RegOperation::kAdd,
         L"HKEY_LOCAL_MACHINE\\Software",
         L"Software",
         L""},
        {{"add", "HKCU\\K"}, RegOperation::kAdd, L"HKEY_CURRENT_USER\\K", L"K", std::nullopt},
        {{"add", "HKCU\\K", "/d", "x"}, RegOperation::kAdd, L"HKEY_CURRENT_USER\\K", L"K", L""},
        {{"query", "HKCU"}, RegOperation::kQuery, L"HKEY_CURRENT_USER", L"", std::nullopt},
        {{"delete", "HKLM\\K\\\u00e9", "/v", "\u4e2d", "/f"},
         RegOperation::kDelete,
         L"HKEY_LOCAL_MACHINE\\K\\\u00e9",
         L"K\\\u00e9",
         L"\u4e2d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const RegParseResult result = parseRegArgs(c.args);
        ASSERT_TRUE(result.request) << result.error;
        EXPECT_EQ(result.request->operation, c.operation);
        // The expected root is derived from the spelled-out key path, so every case must name
        // HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
        EXPECT_EQ(result.request->root, c.keyPath.starts_with(L"HKEY_CURRENT_USER")
                                            ? platform::kHkeyCurrentUser
                                            : platform::kHkeyLocalMachine);
        EXPECT_EQ(result.request->keyPath, c.keyPath);
        EXPECT_EQ(result.request->subKey, c.subKey);
        EXPECT_EQ(result.request->valueName, c.valueName);
    }
}

TEST(RegArgsTest, EncodesDataAsStored) {
    struct Case {
        const char* type;
        const char* data;
        uint32_t storedType;
        std::string bytes;
    };
    // Strings are stored as UTF-16LE with a two-byte terminator, so the empty REG_EXPAND_SZ
    // becomes just two zero bytes. Numbers are written low byte first at their type's width, and
    // 4294967295 is the largest DWORD accepted. REG_BINARY takes hex pairs in either case.
    const Case cases[] = {
        {"REG_SZ", "C:\\T\\", platform::kRegSz, std::string("C\0:\0\\\0T\0\\\0\0\0", 12)},
        {"reg_expand_sz", "", platform::kRegExpandSz, std::string(2, '\0')},
        {"REG_DWORD", "0x1F", platform::kRegDword, std::string("\x1f\0\0\0", 4)},
        {"REG_DWORD", "4294967295", platform::kRegDword, std::string("\xff\xff\xff\xff", 4)},
        {"REG_QWORD", "0X100000000", platform::kRegQword, std::string("\0\0\0\0\1\0\0\0", 8)},
        {"REG_BINARY", "00fFa0", platform::kRegBinary, std::string("\0\xff\xa0", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.data);
        // Every case adds the same named value, so only /t and /d vary.
        const RegParseResult result =
            parseRegArgs({"add", "HKCU\\K", "/v", "V", "/t", c.type, "/d", c.data});
        ASSERT_TRUE(result.request) << result.error;
        EXPECT_EQ(result.request->type, c.storedType);
        EXPECT_EQ(result.request->data, c.bytes);
    }
}

TEST(RegArgsTest, RefusesWhatRegRefuses) {
    // Builds reg's two-line error: the message, then the usage hint for the command. The command
    // is empty for errors found before an operation is known.
    auto usage = [](const std::string& error, const std::string& command) {
        return error + "\nType \"REG " + command + "/?\" for usage.";
    };
    const std::string syntax = usage("ERROR: Invalid syntax.", "");
    const std::string add = usage("ERROR: Invalid syntax.", "ADD ");
    const std::string query = usage("ERROR: Invalid syntax.", "QUERY ");
    const std::string remove = usage("ERROR: Invalid syntax.", "DELETE ");
    // A root other than HKCU or HKLM, or a remote path starting with two backslashes, is refused
    // as a bad key name with the QUERY hint.
    const std::string keyName = usage("ERROR: Invalid key name.", "QUERY ");
    // The syntax errors include a switch missing its value, both /v and /ve, a switch the
    // operation does not take, a stray word, a repeated /v and an unsupported type. They also
    // include a DWORD that overflows, is negative or has no digits, binary data with an odd length
    // or non-hex digits, data that is not valid UTF-8, and a delete naming no value.
    const std::pair<Args, std::string> cases[] = {
        {{}, syntax},
        {{"copy", "HKCU\\K"}, syntax},
        {{"query"}, query},
        {{"query", "HKCR\\K"}, keyName},
        {{"query", "\\\\host\\HKLM\\K"}, keyName},
        {{"query", "HKCU\\K", "/v"}, query},
        {{"query", "HKCU\\K", "/v", "a", "/ve"}, query},
        {{"query", "HKCU\\K", "/d", "x"}, query},
        {{"query", "HKCU\\K", "extra"}, query},
        {{"add", "HKCU\\K", "/v", "a", "/v", "b"}, add},
        {{"add", "HKCU\\K", "/v", "a", "/t", "REG_LINK"}, add},
        {{"add", "HKCU\\K", "/v", "a", "/t", "REG_DWORD", "/d", "4294967296"}, add},
        {{"add", "HKCU\\K", "/v", "a", "/t", "REG_DWORD", "/d", "-1"}, add},
        {{"add", "HKCU\\K", "/v", "a", "/t", "REG_DWORD", "/d", "0x"}, add},
        {{"add", "HKCU\\K", "/v", "a", "/t", "REG_BINARY", "/d", "abc"}, add},
        {{"add", "HKCU\\K", "/v", "a", "/t", "REG_BINARY", "/d", "zz"}, add},
        {{"add", "HKCU\\K", "/v", "a", "/d", "\xff"}, add},
        {{"delete", "HKCU\\K"}, remove},
        {{"delete", "HKCU\\K", "/v"}, remove},
    };
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RegParseResult result = parseRegArgs(args);
        EXPECT_FALSE(result.request);
        EXPECT_EQ(result.error, error);
    }
}

}  // namespace
}  // namespace diag
