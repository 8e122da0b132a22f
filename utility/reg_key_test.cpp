/*
 * Tests RegKey against a key that SetUp creates under the current user's Software\zoro. Values are
 * stored as raw UTF-16LE bytes and read back as narrow UTF-8 strings. For each read the tests
 * check the returned status, whether `out` changed, and the exact log lines written by RegKey's
 * functions.
 */
#include "utility/reg_key.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_prefix.h"

namespace {

constexpr uint32_t kRead64 = 131353;  // KEY_READ | KEY_WOW64_64KEY
constexpr char kOpenFunction[] = "utility::RegKey::RegRegOpen";
constexpr char kReadFunction[] = "utility::RegKey::RegRead";

class RegKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(platform::regCreateKey(platform::kHkeyCurrentUser, L"Software\\zoro",
                                         platform::kKeyAllAccess, m_key.receive()),
                  0u);
    }

    // Writes the bytes exactly as given, so a test decides whether a terminator is stored and how
    // long the data is.
    void setBytes(const wchar_t* name, uint32_t type, const std::string& bytes) {
        ASSERT_EQ(platform::regSetValue(m_key.get(), std::wstring_view(name), type, bytes.data(),
                                        static_cast<uint32_t>(bytes.size())),
                  0u);
    }

    tarvik::test::TempPrefix m_prefix;
    tarvik::test::LogCapture m_log;
    platform::RegKeyHandle m_key;
};

TEST_F(RegKeyTest, ReadsStringsUpToTheBufferSize) {
    struct Case {
        const wchar_t* name;
        std::wstring stored;
        int32_t status;
        std::string read;
    };
    // The limit counts narrow bytes plus the zero: 1023 'x' and the zero make 1024 and fit, while
    // 1024 'x' fail. Each U+4E2D becomes three UTF-8 bytes, so 341 of them make 1023 bytes and
    // fit, and 342 make 1026 and fail.
    const Case cases[] = {
        {L"pcmac", L"0123456789a", 0, "0123456789a"},
        {L"wide", L"\u00e9\u4e2d", 0, "\xc3\xa9\xe4\xb8\xad"},
        {L"fits", std::wstring(1023, L'x'), 0, std::string(1023, 'x')},
        {L"long", std::wstring(1024, L'x'), 234, "unchanged"},
        // Three narrow bytes each: the limit counts narrow bytes, not the stored UTF-16 ones.
        {L"fitsNarrow", std::wstring(341, L'\u4e2d'), 0,
         platform::encodeUtf8(std::wstring(341, L'\u4e2d'))},
        {L"longNarrow", std::wstring(342, L'\u4e2d'), 234, "unchanged"},
    };
    for (const Case& c : cases) {
        // The two extra zero bytes are one UTF-16 terminator, so the "bare" case in the next test
        // is the only unterminated value.
        setBytes(c.name, platform::kRegSz,
                 platform::encodeUtf16Le(c.stored) + std::string(2, '\0'));
    }
    utility::RegKey key;
    // The trailing backslash in the subkey is accepted and opens the same key.
    ASSERT_EQ(key.RegRegOpen(platform::kHkeyCurrentUser, "Software\\zoro\\", kRead64), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::encodeUtf8(c.name));
        m_log.clear();
        // The sentinel shows that `out` is written only on success; a failing case expects it back
        // unchanged.
        std::string out = "unchanged";
        EXPECT_EQ(key.RegRead(platform::encodeUtf8(c.name), out), c.status);
        EXPECT_EQ(out, c.read);
        const auto lines = m_log.messages(kReadFunction);
        // Only a failing read logs, and its single line carries the same number as the returned
        // status.
        EXPECT_EQ(lines, c.status == 0 ? std::vector<std::wstring>{}
                                       : std::vector<std::wstring>{L"read reg lastError = 234"});
    }
}

TEST_F(RegKeyTest, DataWithoutATerminatorEndsWithTheData) {
    setBytes(L"bare", platform::kRegSz, platform::encodeUtf16Le(L"abc"));
    setBytes(L"filler", platform::kRegSz, platform::encodeUtf16Le(std::wstring(1000, L'x')));
    utility::RegKey key;
    ASSERT_EQ(key.RegRegOpen(platform::kHkeyCurrentUser, "Software\\zoro", kRead64), 0);
    std::string out;
    // The read buffer is not cleared: what an earlier read left in it must not show.
    ASSERT_EQ(key.RegRead("filler", out), 0);
    // Asking for "BARE" finds the value stored as "bare", so value names match regardless of case
    // here.
    ASSERT_EQ(key.RegRead("BARE", out), 0);
    // After the 1000-byte filler read, the buffer still holds 'x' bytes past "abc"; the result
    // stops at the returned size, not at a zero left by the earlier read.
    EXPECT_EQ(out, "abc");
}

TEST_F(RegKeyTest, FailuresAreLoggedAndReturned) {
    setBytes(L"pcmac", platform::kRegSz, platform::encodeUtf16Le(L"value") + std::string(2, '\0'));
    utility::RegKey key;
    std::string out = "unchanged";
    // With no key opened, the read fails with -1 and exactly one log line is written in total.
    EXPECT_EQ(key.RegRead("pcmac", out), -1);
    EXPECT_EQ(m_log.lines().size(), 1u);
    EXPECT_EQ(m_log.messages(kReadFunction),
              std::vector<std::wstring>{L"m_hKey is null, query reg = pcmac"});

    m_log.clear();
    ASSERT_EQ(key.RegRegOpen(platform::kHkeyCurrentUser, "Software\\zoro", kRead64), 0);
    // Reopening on an already opened key with a missing subkey returns 2, and the test below shows
    // that the earlier key is then no longer usable.
    EXPECT_EQ(key.RegRegOpen(platform::kHkeyCurrentUser, "Software\\nobody", kRead64), 2);
    EXPECT_EQ(m_log.messages(kOpenFunction),
              std::vector<std::wstring>{L"open reg = Software\\nobody, lastError = 2"});
    EXPECT_EQ(key.RegRead("pcmac", out), -1) << "a failed open leaves no key open";

    ASSERT_EQ(key.RegRegOpen(platform::kHkeyCurrentUser, "Software\\zoro", kRead64), 0);
    m_log.clear();
    // A missing value returns 2, logs that number, and leaves `out` as it was.
    EXPECT_EQ(key.RegRead("missing", out), 2);
    EXPECT_EQ(m_log.messages(kReadFunction), std::vector<std::wstring>{L"read reg lastError = 2"});
    EXPECT_EQ(out, "unchanged");

    key.close();
    // A second close is harmless, and a read afterwards fails with -1 like one on a key never
    // opened.
    key.close();
    EXPECT_EQ(key.RegRead("pcmac", out), -1);
}

}  // namespace
