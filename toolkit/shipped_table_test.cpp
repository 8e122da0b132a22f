/*
 * Checks the shipped multi-language string table against the layout and texts the rest of the code
 * relies on. shippedRows reads the table from the source tree and splits it into rows of cells,
 * and each test calls it afresh. The first two rows hold language codes and language names; every
 * later row holds "Label", a key, and then one text per language. The tests check the table's
 * shape and key order, the English texts looked up by key, that each translation keeps the English
 * text's placeholders, escaped line breaks and markup, and that each text paints without missing
 * glyphs in the face its language gets.
 */
#include <cairo.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/support/temp_prefix.h"
#include "toolkit/language_font_info.h"
#include "toolkit/private_fonts.h"
#include "toolkit/string_table.h"
#include "toolkit/text_painter.h"

namespace {

using Row = std::vector<std::string>;

// The table as written: rows of cells, split on CR LF and TAB only.
std::vector<Row> shippedRows() {
    const std::string data =
        tarvik::test::readHostFile(std::string(TARVIK_SOURCE_DIR) + "/skin/multi_language.tsv");
    std::vector<Row> rows;
    size_t start = 0;
    while (start < data.size()) {
        // Lines are split only at CR LF, so a lone LF inside a text stays in that line's cells
        // instead of starting a new row.
        const size_t end = data.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        std::stringstream line(data.substr(start, end - start));
        Row cells;
        // Splitting on TAB keeps an empty cell between two tabs as an empty string, but a tab at
        // the very end of a line yields no final empty cell, so a row whose last language is blank
        // comes out one cell short and fails the 22-cell check.
        for (std::string cell; std::getline(line, cell, '\t');) {
            cells.push_back(cell);
        }
        rows.push_back(cells);
        // Steps past the two bytes of CR LF to the start of the next line.
        start = end + 2;
    }
    return rows;
}

// The 65 keys in the order their rows follow the two header rows, which is why the table must have
// 65 + 2 = 67 rows.
const std::vector<std::string> kKeys{"Title_wndTitle",
                                     "Label_installing_waiting",
                                     "Label_getversion_info",
                                     "Label_downloading",
                                     "Button_install_now",
                                     "Button_install_fast",
                                     "Button_start_player",
                                     "MsgBox_error",
                                     "protocol_accept_tarvikx",
                                     "Title_wndTitle_tarvikx",
                                     "MsgBox_exit_tarvikx",
                                     "MsgBox_xp",
                                     "MsgBox_32",
                                     "jump_download",
                                     "do_exit",
                                     "change_path_tip",
                                     "path_noice",
                                     "path_more",
                                     "path_ssd",
                                     "path_ok",
                                     "path_not",
                                     "MsgBox_accept_protocol",
                                     "MsgBox_error_path",
                                     "MsgBox_disk_notEnough",
                                     "Label_choice_path",
                                     "MSGBox_noice",
                                     "MsgBox_exit",
                                     "sure",
                                     "cancel",
                                     "browser",
                                     "Label_path_error",
                                     "Button_install_define",
                                     "Button_install_back",
                                     "protocol_accept",
                                     "protocol_accept_btn",
                                     "progress_downloading_label",
                                     "progress_downloading_label2",
                                     "progress_download_label",
                                     "progress_install_label",
                                     "progress_finish_label",
                                     "Label_installingapp_waiting",
                                     "homepage",
                                     "error",
                                     "download_error_content",
                                     "go_homePage",
                                     "installing_exit_tip",
                                     "Reject",
                                     "Accept",
                                     "Yes",
                                     "No",
                                     "accept_protocol",
                                     "titlename",
                                     "installSucess",
                                     "googleDriver_downloadingPage",
                                     "googleDriver_downloadLow",
                                     "googleDriver_downloadError",
                                     "install_error_tip",
                                     "download_error_tip",
                                     "reDownload",
                                     "download_error_tip2",
                                     "downloadBybrowser",
                                     "download_slowtip",
                                     "download_close",
                                     "facebook_tip",
                                     "minimize_tip"};

// The 20 languages in column order, each with the name that appears in the language-name row; 2
// leading cells + 20 languages = 22 cells per row.
const std::vector<std::pair<std::string, std::string>> kLanguages{
    {"zh_CN", "简体中文"},   {"zh_TW", "繁體中文"},  {"en_US", "English"},    {"ko_KR", "한국어"},
    {"vi_VN", "Tiếng Việt"}, {"th_TH", "ไทย"},       {"in_ID", "Indonesia"},  {"ja_JP", "日本語"},
    {"ru_RU", "Русский"},    {"pt_PT", "Português"}, {"es_ES", "Español"},    {"ar_IL", "العربية"},
    {"tr_TR", "Türkçe"},     {"fr_FR", "Français"},  {"de_DE", "Deutsch"},    {"it_IT", "Italiano"},
    {"fa_IR", "فارسی"},      {"ms_MY", "Malaysia"},  {"uk_UA", "Українська"}, {"hi_IN", "हिन्दी"}};

// en_US is kLanguages[2], and language i sits in cell i + 2, so English is cell 2 + 2 = 4.
constexpr size_t kEnglish = 4;  // cell index of en_US

TEST(ShippedTable, LayoutKeysAndLanguages) {
    const std::vector<Row> rows = shippedRows();
    // ASSERT rather than EXPECT, because the index loops below read rows[i + 2] for every key and
    // would run past the end of a shorter table.
    ASSERT_EQ(rows.size(), 67u);
    for (const Row& row : rows) {
        // The key in the failure message points to the row with the wrong cell count.
        EXPECT_EQ(row.size(), 22u) << row.at(1);
    }
    EXPECT_EQ(rows[0][0], "Code");
    EXPECT_EQ(rows[0][1], "language_code");
    EXPECT_EQ(rows[1][0], "Language");
    EXPECT_EQ(rows[1][1], "language_name");
    // Language i must sit in cell i + 2 of both header rows, after the "Code"/"Language" and
    // "language_code"/"language_name" cells.
    for (size_t i = 0; i < kLanguages.size(); ++i) {
        EXPECT_EQ(rows[0][i + 2], kLanguages[i].first);
        EXPECT_EQ(rows[1][i + 2], kLanguages[i].second);
    }
    // Each key row starts with "Label", and the keys must appear exactly in kKeys order.
    for (size_t i = 0; i < kKeys.size(); ++i) {
        EXPECT_EQ(rows[i + 2][0], "Label");
        EXPECT_EQ(rows[i + 2][1], kKeys[i]);
    }
}

TEST(ShippedTable, EnglishTextsTheInstallerUsesByName) {
    // The English texts that callers look up by key. Keys not listed here are not compared.
    // MsgBox_xp holds the four characters backslash, r, backslash, n rather than a real line
    // break.
    const std::map<std::string, std::string> english{
        {"Title_wndTitle_tarvikx", "TarvikX Installer"},
        {"titlename", "Tarvik"},
        {"protocol_accept_tarvikx", "Read and agree to TarvikX"},
        {"protocol_accept", "Read and agree to Tarvik"},
        {"protocol_accept_btn", "Licensing Protocol"},
        {"Button_install_now", "Install"},
        {"Button_install_fast", "Install"},
        {"Button_install_define", "Setup path"},
        {"Button_install_back", "Back"},
        {"Button_start_player", "Start"},
        {"browser", "Browse..."},
        {"Label_path_error", "File path error!"},
        {"Label_choice_path", "Please select file path"},
        {"MsgBox_error", "Error"},
        {"MsgBox_accept_protocol", "Please accept protocol"},
        {"MsgBox_error_path", "Error file path"},
        {"MsgBox_disk_notEnough", "Disk space not enough"},
        {"path_noice", "Installation tips"},
        {"path_more",
         "There is not enough space available on this disk for installation, it's recommended to "
         "use Disk %s, do you want to change the path?"},
        {"path_ssd",
         "HDD (Disk %s) may lead to game stuttering, please choose SSD (Disk %s) for better "
         "performance, do you want to change the path?"},
        {"path_ok", "Yes"},
        {"path_not", "No, thanks"},
        {"MSGBox_noice", "Prompt"},
        {"MsgBox_exit_tarvikx", "Do you want to stop the installation?"},
        {"Yes", "Yes"},
        {"No", "No"},
        {"sure", "Sure"},
        {"Label_downloading", "Downloading..."},
        {"Label_installing_waiting", "Installing, please wait"},
        {"progress_downloading_label", "Downloading"},
        {"progress_downloading_label2", "Downloading"},
        {"progress_install_label", "Install"},
        {"progress_finish_label", "Complete"},
        {"Label_installingapp_waiting", "Installing"},
        {"homepage", "Home page:"},
        {"error", "Error"},
        {"reDownload", "Download again"},
        {"downloadBybrowser", "Download by browser"},
        {"download_slowtip", "Slow download? Download faster with browser"},
        {"download_error_tip2", "Failed to download simulator kernel, please use browser to try"},
        {"download_close", "Close"},
        {"accept_protocol", "Accept"},
        {"MsgBox_xp",
         "This version is not compatible with current Windows system\\r\\nPlease update to "
         "versions higher than Win 7 and reinstall"},
        {"MsgBox_32",
         "This version is not compatible with 32-bit system, please download the recommended "
         "version"},
        {"jump_download", "Download"},
        {"do_exit", "Exit"},
        {"facebook_tip", "Facebook"},
        {"minimize_tip", "Minimize"},
    };
    // Only rows whose key is listed are collected. A listed key missing from the table is
    // therefore absent from `shipped`, and the map comparison fails on it. If a key appeared
    // twice, the later row would win.
    std::map<std::string, std::string> shipped;
    for (const Row& row : shippedRows()) {
        if (english.count(row[1]) != 0) {
            shipped[row[1]] = row[kEnglish];
        }
    }
    EXPECT_EQ(shipped, english);
}

// Counts overlapping matches, since each search restarts one character after the last hit. For
// example, "%%s" contains "%" twice and "%s" once.
size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
        ++count;
    }
    return count;
}

// Words that are the same in English and in that language, or names.
bool sameAsEnglishIsRight(const std::string& language, const std::string& key) {
    // Language and key pairs whose translation is meant to match the English text.
    static const std::set<std::pair<std::string, std::string>> kSame{
        {"es_ES", "MsgBox_error"}, {"es_ES", "error"}, {"es_ES", "No"}, {"it_IT", "No"}};
    // titlename and facebook_tip may match English in every language.
    return key == "titlename" || key == "facebook_tip" || kSame.count({language, key}) != 0;
}

TEST(ShippedTable, EveryLanguageTranslatesAndKeepsPlaceholdersAndMarks) {
    const std::vector<Row> rows = shippedRows();
    // Starts at row 2 to skip the code and name rows. rows[0][c] gives the language code used in
    // the trace.
    for (size_t r = 2; r < rows.size(); ++r) {
        const Row& row = rows[r];
        const std::string& english = row[kEnglish];
        for (size_t c = 2; c < row.size(); ++c) {
            const std::string& language = rows[0][c];
            const std::string& text = row[c];
            SCOPED_TRACE(language + " " + row[1]);
            EXPECT_FALSE(text.empty());
            // Each count must equal the English one. For example, path_ssd has two "%s" in
            // English, so every translation needs exactly two. A stray "%" or an extra "<" tag
            // also changes the count and fails.
            EXPECT_EQ(countOf(text, "%"), countOf(english, "%"));
            EXPECT_EQ(countOf(text, "%s"), countOf(english, "%s"));
            EXPECT_EQ(countOf(text, "\\r\\n"), countOf(english, "\\r\\n"));
            EXPECT_EQ(countOf(text, "<"), countOf(english, "<"));
            EXPECT_FALSE(text.starts_with(' ') || text.ends_with(' '));
            // The English cell is skipped here, since it always equals itself.
            if (c != kEnglish && !sameAsEnglishIsRight(language, row[1])) {
                EXPECT_NE(text, english);
            }
        }
    }
}

// Each language's texts drawn in the face that language gets: whatever the face lacks must come
// from the system's fonts, never as missing-glyph boxes.
TEST(ShippedTable, EveryTextHasItsGlyphsInTheFaceItsLanguageGets) {
    tarvik::test::TempPrefix prefix;
    // The test requires each registration call to return 1, and registers both fonts before any
    // face is resolved; they are removed again at the end.
    ASSERT_EQ(uikit::addPrivateFont(platform::toWindowsPath(TARVIK_ROBOTO_FONT)), 1);
    ASSERT_EQ(uikit::addPrivateFont(platform::toWindowsPath(TARVIK_NOTO_SANS_FONT)), 1);
    // Only these four languages ask forLanguage for their own code. Every other language, zh_CN
    // included, gets the face chosen for "en".
    const std::map<std::string, std::wstring> shortCodes{
        {"zh_TW", L"tw"}, {"ko_KR", L"kr"}, {"ja_JP", L"jp"}, {"th_TH", L"th"}};

    // An 8×8 surface is enough because only the measured count of unknown glyphs is checked, not
    // the painted pixels.
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8), cairo_surface_destroy);
    std::unique_ptr<cairo_t, decltype(&cairo_destroy)> cairo(cairo_create(surface.get()),
                                                             cairo_destroy);
    const std::vector<Row> rows = shippedRows();
    for (size_t c = 2; c < rows[0].size(); ++c) {
        const std::string& language = rows[0][c];
        const auto code = shortCodes.find(language);
        uikit::TextStyle style;
        style.font.face =
            LanguageFontInfo::forLanguage(code == shortCodes.end() ? L"en" : code->second).face;
        // Starts at row 1, so the language's own name in the header row is also painted in that
        // language's face.
        for (size_t r = 1; r < rows.size(); ++r) {
            const auto text = platform::decodeUtf8(rows[r][c]);
            // A cell that is not valid UTF-8 stops the test, since there is no text to paint.
            ASSERT_TRUE(text.has_value()) << language << " " << rows[r][1];
            const uikit::TextMeasure measure =
                uikit::paintText(cairo.get(), {0, 0, 4000, 40}, *text, style, false);
            EXPECT_EQ(measure.unknownGlyphs, 0) << language << " " << rows[r][1];
        }
    }
    uikit::removePrivateFont(platform::toWindowsPath(TARVIK_ROBOTO_FONT));
    uikit::removePrivateFont(platform::toWindowsPath(TARVIK_NOTO_SANS_FONT));
}

}  // namespace
