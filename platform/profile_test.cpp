/*
 * Tests the profile functions against a real file under a temporary prefix: each test reads or
 * writes C:\Tarvik\data\data.ini through the API and compares the exact bytes on the host side.
 * The tests cover case-blind matching, where new keys and sections are placed, the preservation of
 * untouched lines and their endings, the UTF-16LE path, removal, and refused writes that must
 * leave the file unchanged.
 */
#include "platform/profile.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/last_error.h"
#include "tests/support/temp_prefix.h"

namespace platform {
namespace {

using tarvik::test::readHostFile;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

// The Windows path of the file under test; bytes() and setBytes() reach the same file on the host
// through the prefix's drive C.
constexpr const wchar_t* kIni = L"C:\\Tarvik\\data\\data.ini";

class ProfileTest : public ::testing::Test {
  protected:
    // The folder is created first because a write into a missing folder fails, as the
    // path-not-found case shows.
    ProfileTest() { createDirectoryTree(L"C:\\Tarvik\\data"); }

    std::string bytes() const { return readHostFile(m_prefix.driveC("Tarvik/data/data.ini")); }
    void setBytes(const std::string& text) const {
        writeHostFile(m_prefix.driveC("Tarvik/data/data.ini"), text);
    }

    // Held for the fixture's lifetime; driveC maps a path under its drive C to a host path.
    TempPrefix m_prefix;
};

// "Setting" and "ADSHOW" match the first entries despite case, so no second section appears and
// adshow is updated in place under its first spelling.
TEST_F(ProfileTest, WritesCreateTheFileThenAddKeysToTheirSection) {
    EXPECT_TRUE(writePrivateProfileString(L"setting", L"adshow", L"0", kIni));
    EXPECT_TRUE(writePrivateProfileString(L"other", L"a", L"1", kIni));
    EXPECT_TRUE(writePrivateProfileString(L"Setting", L"cleanmodel", L"1", kIni));
    // The A variant takes UTF-8, and the title is stored as UTF-8 bytes in this file, which has no
    // mark.
    EXPECT_TRUE(writePrivateProfileStringA("setting", "title", "Tarvik 游戏", encodeUtf8(kIni)));
    EXPECT_TRUE(writePrivateProfileString(L"SETTING", L"ADSHOW", L"1", kIni));
    EXPECT_EQ(bytes(),
              "[setting]\r\nadshow=1\r\ncleanmodel=1\r\ntitle=Tarvik \xE6\xB8\xB8\xE6\x88\x8F\r\n"
              "[other]\r\na=1\r\n");
    EXPECT_EQ(getPrivateProfileString(L"setting", L"title", L"", kIni), L"Tarvik 游戏");
}

// Lines ending in "\n" keep that ending and the line that is not UTF-8 keeps its bytes; only added
// lines use "\r\n".
TEST_F(ProfileTest, AnUpdateKeepsEveryLineItDoesNotChange) {
    const std::string before =
        "; campaign settings\n"
        "[Setting]\n"
        "  AdShow = 1 \n"
        "raw=\xFF\xFE bytes\n"
        "\n"
        "[other]\r\n"
        "x=1";
    setBytes(before);
    EXPECT_TRUE(writePrivateProfileString(L"setting", L"adshow", L"0", kIni));
    // useroot goes after the last key, which is the raw line, so the blank line stays between it
    // and [other].
    EXPECT_TRUE(writePrivateProfileString(L"setting", L"useroot", L"0", kIni));
    // x=1 has no ending, so it gains "\r\n" before y=2 is appended.
    EXPECT_TRUE(writePrivateProfileString(L"other", L"y", L"2", kIni));
    EXPECT_EQ(bytes(),
              "; campaign settings\n"
              "[Setting]\n"
              "AdShow=0\n"
              "raw=\xFF\xFE bytes\n"
              "useroot=0\r\n"
              "\n"
              "[other]\r\n"
              "x=1\r\n"
              "y=2\r\n");
}

TEST_F(ProfileTest, ReadsMatchSectionsAndKeysWithoutCaseAndTrimValues) {
    setBytes(
        "[Setting]\r\n"
        "Title = \"  quoted  \" \r\n"
        "single='x'\r\n"
        "half=\"x\r\n"
        "bare\r\n"
        "title=second\r\n"
        "; hidden=1\r\n"
        "[setting]\r\n"
        "later=1\r\n"
        "[ spaced ]\r\n"
        "k=v\r\n");
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* value;
    };
    // half keeps its unmatched quote; bare has no '=' and reads as empty; later sits in a second
    // [setting] that the lookup never reaches; a commented line has no key.
    const Case cases[] = {
        {L"SETTING", L"TITLE", L"  quoted  "},
        {L"setting", L"single", L"x"},
        {L"setting", L"half", L"\"x"},
        {L"setting", L"bare", L""},
        {L"setting", L"later", L"default"},
        {L"setting", L"; hidden", L"default"},
        {L"spaced", L"K", L"v"},
        {L"missing", L"k", L"default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(getPrivateProfileString(c.section, c.key, L"default", kIni), c.value)
            << encodeUtf8(c.section) << "/" << encodeUtf8(c.key);
    }
    // Names come back spelled as in the file, and the duplicate section is listed.
    EXPECT_EQ(getPrivateProfileSectionNames(kIni),
              (std::vector<std::wstring>{L"Setting", L"setting", L"spaced"}));
    EXPECT_EQ(getPrivateProfileKeyNames(L"setting", kIni),
              (std::vector<std::wstring>{L"Title", L"single", L"half", L"bare", L"title"}));
    EXPECT_EQ(getPrivateProfileString(L"setting", L"title", L"default", L"C:\\none.ini"),
              L"default");
}

TEST_F(ProfileTest, RemovingAKeyOrASection) {
    setBytes("[a]\r\nk=1\r\nj=2\r\n[b]\r\nk=3\r\n[c]\r\n");
    EXPECT_TRUE(writePrivateProfileString(L"A", L"K", std::nullopt, kIni));
    EXPECT_TRUE(writePrivateProfileString(L"b", std::nullopt, std::nullopt, kIni));
    // Removing a key that is not there still succeeds.
    EXPECT_TRUE(writePrivateProfileString(L"a", L"missing", std::nullopt, kIni));
    EXPECT_EQ(bytes(), "[a]\r\nj=2\r\n[c]\r\n");

    // Removing from a missing file succeeds and must not create it.
    EXPECT_TRUE(writePrivateProfileString(L"a", L"k", std::nullopt, L"C:\\Tarvik\\none.ini"));
    EXPECT_FALSE(std::filesystem::exists(m_prefix.driveC("Tarvik/none.ini")));
}

// Both the W and A writes add UTF-16LE lines after the mark; the A variant's text is converted,
// not copied as bytes.
TEST_F(ProfileTest, AUnicodeFileStaysUnicode) {
    setBytes(std::string("\xFF\xFE", 2) + encodeUtf16Le(L"[setting]\r\nname=Ärger\r\n"));
    EXPECT_TRUE(writePrivateProfileString(L"setting", L"title", L"游戏", kIni));
    EXPECT_TRUE(writePrivateProfileStringA("setting", "heapsize", "2048", encodeUtf8(kIni)));
    EXPECT_EQ(bytes(),
              std::string("\xFF\xFE", 2) +
                  encodeUtf16Le(L"[setting]\r\nname=Ärger\r\ntitle=游戏\r\nheapsize=2048\r\n"));
    EXPECT_EQ(getPrivateProfileString(L"setting", L"name", L"", kIni), L"Ärger");
}

TEST_F(ProfileTest, FailuresLeaveTheFileAsItWas) {
    setBytes("[setting]\r\nadshow=1\r\n");
    // The values hold "\r\n", "\n" and a lone '\r'; all are refused with 87 and nothing is
    // written.
    for (const wchar_t* value : {L"0\r\nroot=1", L"0\nx", L"0\r"}) {
        EXPECT_FALSE(writePrivateProfileString(L"setting", L"adshow", value, kIni));
        EXPECT_EQ(getLastError(), kErrorInvalidParameter);
    }
    EXPECT_FALSE(writePrivateProfileString(L"set\nting", L"adshow", L"0", kIni));
    EXPECT_FALSE(writePrivateProfileString(L"setting", L"ad\nshow", L"0", kIni));
    EXPECT_EQ(bytes(), "[setting]\r\nadshow=1\r\n");

    // A missing folder is not a missing file, so the write fails instead of creating one.
    EXPECT_FALSE(writePrivateProfileString(L"setting", L"adshow", L"0", L"C:\\none\\data.ini"));
    EXPECT_EQ(getLastError(), kErrorPathNotFound);

    // A value is the C string it would be on Windows.
    EXPECT_TRUE(
        writePrivateProfileString(L"setting", L"adshow", std::wstring(L"0\0tail", 6), kIni));
    // The part after the NUL is dropped, so only "0" is written.
    EXPECT_EQ(bytes(), "[setting]\r\nadshow=0\r\n");
}

}  // namespace
}  // namespace platform
