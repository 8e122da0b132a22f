/*
 * Tests the string table in two groups: parsing tables from strings into a local StringTable, and
 * the process-wide functions through the singleton. The ProcessTable fixture resets the table,
 * resource package, resource folder and language before and after each test, because the whole
 * process shares them. The last test writes files both into the resource folder under a temporary
 * prefix and beside the test executable, to compare the two load paths.
 */
#include "toolkit/string_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/support/temp_prefix.h"
#include "toolkit/resource_package.h"
#include "utility/ufile.h"

namespace {

using namespace std::string_literals;
using uikit::StringTable;

// Cell 0 of each header row is a free label and cell 1 the marker; language columns follow at 2
// (zh_CN), 3 (en_US) and 4 (ko_KR).
const std::string kHeader =
    "Code\tlanguage_code\tzh_CN\ten_US\tko_KR\r\n"
    "Language\tlanguage_name\t简体中文\tEnglish\t한국어\r\n";

// StringTable offers no iteration, so a fixed list of keys is probed and only those found appear.
// "Code" and "Language" check that the header rows are not stored as entries.
std::map<std::wstring, std::wstring> parsed(const std::string& data, const std::wstring& language) {
    StringTable table;
    table.parse(data, language);
    std::map<std::wstring, std::wstring> entries;
    for (const wchar_t* key :
         {L"yes", L"lf_only", L"cr_only", L"empty_en", L"short", L"only_zh", L"左移", L"trailing",
          L"verbatim", L"after_nul", L"lost", L"Code", L"Language"}) {
        if (const std::wstring* text = table.lookup(key)) {
            entries[key] = *text;
        }
    }
    return entries;
}

TEST(StringTableFile, HeaderRowsDecideWhetherAnythingIsStored) {
    const std::string row = "Label\tyes\t是\tYes\t예\r\n";
    // In order: a plain table; leading blank and TAB-only lines are skipped; "language_codes" and
    // "language" are not the exact markers; only one header row; header rows of one cell each; no
    // data at all.
    const std::vector<std::pair<std::string, bool>> cases{
        {kHeader + row, true},
        {"\r\n\t\r\n" + kHeader + row, true},
        {"Code\tlanguage_codes\tzh_CN\r\nLanguage\tlanguage_name\t中文\r\n" + row, false},
        {"Code\tlanguage_code\tzh_CN\r\nLanguage\tlanguage\t中文\r\n" + row, false},
        {"Code\tlanguage_code\tzh_CN\r\n", false},
        {"language_code\r\nlanguage_name\r\n" + row, false},
        {"", false},
    };
    for (const auto& [data, accepted] : cases) {
        StringTable table;
        EXPECT_EQ(table.parse(data, L"en_US"), accepted) << data;
        // An accepted table stores exactly its one data row.
        EXPECT_EQ(table.size(), accepted ? 1u : 0u) << data;
    }
}

TEST(StringTableFile, RowsAreSplitAsWrittenAndTheLaterRowWins) {
    // Rows use CRLF, LF and CR endings. The NUL in the last row cuts the data there, so "after"
    // and the "lost" row never reach the parser.
    const std::string data = kHeader +
                             "Label\tyes\t是\tYes\t예\r\n"
                             "\r\n\r\n"
                             "Label\tlf_only\t换行\tLF\t개행\n"
                             "Label\tcr_only\t回车\tCR\t캐리지\r"
                             "Label\tempty_en\t空\t\t비어\r\n"
                             "Label\tshort\r\n"
                             "Label\tonly_zh\t只有中文\r\n"
                             "\tshifted\t左移\tShifted\tmoved\r\n"
                             "Label\ttrailing\t尾\tTrailing\t\r\n"
                             "Label\tverbatim\t\\r\\n\tline\\r\\nbreak \"q\"\t<u>x</u>\r\n"
                             "Label\tyes\t是的\tYes again\t네\r\n"
                             "Label\tafter_nul\t前\tbefore\0after\r\nLabel\tlost\tx\tx\tx\r\n"s;
    // Traced for en_US, column 3: "yes" takes its second row, and "short" and "only_zh" have no
    // cell 3 and are skipped. The shifted row loses its leading TAB, so its key is 左移 and its cell
    // 3 is "moved". Backslash sequences stay literal.
    EXPECT_EQ(parsed(data, L"en_US"), (std::map<std::wstring, std::wstring>{
                                          {L"yes", L"Yes again"},
                                          {L"lf_only", L"LF"},
                                          {L"cr_only", L"CR"},
                                          {L"empty_en", L""},
                                          {L"左移", L"moved"},
                                          {L"trailing", L"Trailing"},
                                          {L"verbatim", L"line\\r\\nbreak \"q\""},
                                          {L"after_nul", L"before"},
                                      }));
    // The trailing TAB added no cell, so the last column has no text for that row.
    const auto korean = parsed(data, L"ko_KR");
    // With ko_KR, column 4, the row ending "\tTrailing\t" has only four cells, so it is skipped.
    EXPECT_EQ(korean.count(L"trailing"), 0u);
    EXPECT_EQ(korean.at(L"verbatim"), L"<u>x</u>");
    // A code no header names selects the first language column.
    const auto fallback = parsed(data, L"hi_IN");
    EXPECT_EQ(fallback.at(L"yes"), L"是的");
    EXPECT_EQ(fallback.at(L"only_zh"), L"只有中文");
    EXPECT_EQ(fallback.count(L"short"), 0u);
}

TEST(StringTableFile, OverlongCellsBecomeEmpty) {
    // 512 one-unit characters exactly fill a cell; the "long" row adds one more and is emptied.
    const std::string fits(512, 'a');
    std::string astral;  // each character is two UTF-16 units
    for (int i = 0; i < 257; ++i) {
        // 257 such characters need 514 units.
        astral += "😀";
    }
    StringTable table;
    ASSERT_TRUE(table.parse(kHeader + "Label\tfits\t" + fits + "\r\nLabel\tlong\t" + fits +
                                "a\r\nLabel\tastral\t" + astral + "\r\n",
                            L"zh_CN"));
    EXPECT_EQ(table.lookup(L"fits")->size(), 512u);
    // The key is still stored; only its text is emptied.
    EXPECT_EQ(*table.lookup(L"long"), L"");
    EXPECT_EQ(*table.lookup(L"astral"), L"");
}

class ProcessTable : public ::testing::Test {
  protected:
    // Clearing the singletons here, and again in TearDown, keeps one test's entries, package and
    // language from leaking into the next.
    void SetUp() override {
        uikit::StringTable::instance().clear();
        uikit::ResourcePackage::instance().clear();
        uikit::setResourceFolder(L"");
        // An empty code with an en_US fallback makes en_US current.
        uikit::setLanguage(L"", L"en_US");
    }
    void TearDown() override { SetUp(); }

    tarvik::test::TempPrefix prefix;
};

TEST_F(ProcessTable, MissingKeysShowAsThemselvesAndReferencesResolveOnlyWhenFound) {
    ASSERT_TRUE(StringTable::instance().parse(
        kHeader + "Label\tfacebook_tip\t脸书\tFacebook\tFB\r\n", uikit::currentLanguage()));
    EXPECT_EQ(uikit::getText("facebook_tip"), L"Facebook");
    EXPECT_EQ(uikit::getText("no_such_key"), L"no_such_key");
    // The miss left an entry behind.
    ASSERT_NE(StringTable::instance().lookup(L"no_such_key"), nullptr);
    EXPECT_EQ(uikit::getText(std::string(200, 'k').c_str()), std::wstring(127, L'k'));

    for (const auto& [text, shown] : std::vector<std::pair<std::wstring, std::wstring>>{
             {L"@facebook_tip", L"Facebook"},
             {L"@prompt", L"@prompt"},
             {L"@", L"@"},
             {L"mail@facebook_tip", L"mail@facebook_tip"},
             {L"", L""}}) {
        EXPECT_EQ(uikit::resolveReference(text), shown) << platform::encodeUtf8(text);
    }
}

TEST_F(ProcessTable, LanguageFallsBackOnlyWhenEmpty) {
    uikit::setLanguage(L"th_TH", L"en_US");
    EXPECT_EQ(uikit::currentLanguage(), L"th_TH");
    uikit::setLanguage(L"", L"en_US");
    EXPECT_EQ(uikit::currentLanguage(), L"en_US");
}

// Ten bytes are too few for a packaged table, not for one beside the program.
TEST_F(ProcessTable, ShortTablesCountOnlyOnDisk) {
    // 39 bytes: two minimal header rows and one row whose key k gets v from the default column 2,
    // because no header names en_US.
    const std::string tiny = "C\tlanguage_code\r\nL\tlanguage_name\r\nx\tk\tv";
    ASSERT_GT(tiny.size(), 10u);
    std::filesystem::create_directories(prefix.driveC("skin"));
    // The files go into the resource folder, not beside the program, so they load through the
    // package path.
    tarvik::test::writeHostFile(prefix.driveC("skin/t.tsv"), tiny);
    tarvik::test::writeHostFile(prefix.driveC("skin/ten.tsv"), tiny.substr(0, 10));
    uikit::setResourceFolder(L"C:\\skin");
    uikit::loadStringTable(L"t.tsv");
    EXPECT_EQ(StringTable::instance().size(), 1u);

    StringTable::instance().clear();
    uikit::loadStringTable(L"ten.tsv");
    // Ten bytes are under the packaged minimum, so nothing is parsed.
    EXPECT_EQ(StringTable::instance().size(), 0u);

    // Beside the program the same short file is read.
    const std::wstring beside = L"string_table_test_" + std::to_wstring(getpid()) + L".tsv";
    const std::string besideHost = platform::toHostPath(utility::ufile::getModuleDir() + beside);
    tarvik::test::writeHostFile(besideHost, tiny);
    uikit::loadStringTable(beside);
    // Removed before the check; loadStringTable has already read it by then.
    std::filesystem::remove(besideHost);
    EXPECT_EQ(StringTable::instance().size(), 1u);
}

}  // namespace
