// Every window and page of the skin, in every language of the table and with the texts the
// program writes into it: no text may be clipped or drawn with a missing glyph. Pictures of one
// language per script (scale 1 and 2) are kept in the build tree for review.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "tests/support/temp_prefix.h"
#include "toolkit/label.h"
#include "toolkit/language_font_info.h"
#include "toolkit/offscreen.h"
#include "toolkit/option.h"
#include "toolkit/paint_manager.h"
#include "toolkit/progress.h"
#include "toolkit/rich_edit.h"
#include "toolkit/skin_files.h"
#include "toolkit/skin_preview.h"
#include "toolkit/string_table.h"

namespace {

// One test parameter: the locale given to setLanguage and to the string table, and the short code
// that picks the font through LanguageFontInfo.
struct Language {
    const wchar_t* locale;
    const wchar_t* shortCode;
    bool pictures;  // one language per script is enough to look at
};

// googletest prints a parameter through PrintTo, so a failing case names its locale rather than
// showing raw bytes.
void PrintTo(const Language& language, std::ostream* out) {
    *out << platform::encodeUtf8(language.locale);
}

// Twenty languages; the six marked true are the only ones whose pictures are written.
constexpr Language kLanguages[] = {
    {L"en_US", L"en", true},  {L"ar_IL", L"ar", true},  {L"th_TH", L"th", true},
    {L"zh_CN", L"cn", true},  {L"ja_JP", L"jp", true},  {L"ru_RU", L"ru", true},
    {L"zh_TW", L"tw", false}, {L"ko_KR", L"kr", false}, {L"vi_VN", L"vn", false},
    {L"in_ID", L"id", false}, {L"pt_PT", L"pt", false}, {L"es_ES", L"es", false},
    {L"tr_TR", L"tr", false}, {L"fr_FR", L"fr", false}, {L"de_DE", L"de", false},
    {L"it_IT", L"it", false}, {L"fa_IR", L"fa", false}, {L"ms_MY", L"my", false},
    {L"uk_UA", L"ua", false}, {L"hi_IN", L"in", false}};

// One window as the program shows it: the page, the controls it shows or hides and the texts it
// writes. "{key}" in a text stands for the table's text of key.
struct WindowState {
    std::string picture{};
    std::string layout{};
    std::optional<uikit::UiSize> size{};
    // The tab of "maintab" to select. -1 selects none, as for the exit box, whose layout has no
    // main frame.
    int page = -1;
    std::vector<std::wstring> show{};
    std::vector<std::wstring> hide{};
    // Pairs of control name and text; each text goes through expand before setText.
    std::vector<std::pair<std::wstring, std::wstring>> texts{};
    bool messageBox = false;  // message boxes switch fonts 0 to 3 to their own face
    // When nonzero, fixes the width of "descriptlabel".
    int descriptionWidth = 0;
    // Progress bars by name, each with the value it is set to.
    std::vector<std::pair<std::wstring, int>> bars{};
    bool unticked = false;  // the licence box cleared, so the install button is disabled
    std::wstring hover{};   // the control under the mouse
};

// The states the test walks through: the main window's pages, then a message box for each error
// text and one for each path question.
std::vector<WindowState> windowStates() {
    const std::pair<std::wstring, std::wstring> link = {L"protocollinkbtn",
                                                        L"<u>{protocol_accept_btn}</u>"};
    const std::pair<std::wstring, std::wstring> home = {L"homepageBtn",
                                                        L"https://www.tarvik.example/"};
    std::vector<WindowState> states = {
        {.picture = "start", .layout = "mainframe.xml", .page = 0, .texts = {link}},
        {.picture = "start_hover",
         .layout = "mainframe.xml",
         .page = 0,
         .texts = {link},
         .hover = L"installnowbtn"},
        {.picture = "start_unticked",
         .layout = "mainframe.xml",
         .page = 0,
         .texts = {link},
         .unticked = true,
         .hover = L"userdefinitionBtn"},
        {.picture = "start_folder",
         .layout = "mainframe.xml",
         .size = uikit::UiSize{720, 488},
         .page = 0,
         .show = {L"userdefinitionsui", L"backLayout", L"errorpathnoticeui"},
         .hide = {L"userdefinitionLayout"},
         .texts = {{L"pathedit", L"C:\\Program Files\\Tarvik\\TarvikX\\"},
                   {L"installnowbtn", L"{Button_install_now}"},
                   link}},
        {.picture = "downloading",
         .layout = "mainframe.xml",
         .page = 2,
         .show = {L"downloadProgressLabel"},
         .texts = {{L"loadingprogresslabel", L"{Label_downloading}(42%)"},
                   {L"downloadProgressLabel", L"1023.99M/1024.00M"},
                   home},
         .bars = {{L"installprogressbar", 42}}},
        {.picture = "installing",
         .layout = "mainframe.xml",
         .page = 2,
         .texts = {{L"loadingprogresslabel", L"{Label_installing_waiting}"}, home},
         .bars = {{L"installprogressbar", 60}}},
        {.picture = "apps",
         .layout = "mainframe.xml",
         .page = 3,
         .texts = {{L"apkinstallprogresslabel",
                    L"{progress_downloading_label2} Tarvik Racing.apk (2/2)\uFF1A1023M / 1024M "
                    L"(<c #268fd6>99%</c>)"}},
         .bars = {{L"apkinstallprogressbar", 99}}},
        {.picture = "apps_installing",
         .layout = "mainframe.xml",
         .page = 3,
         .texts = {{L"apkinstallprogresslabel",
                    L"{Label_installingapp_waiting} Tarvik Racing.apk"}},
         .bars = {{L"apkinstallprogressbar", 50}}},
        {.picture = "finish", .layout = "mainframe.xml", .page = 4},
        {.picture = "finish_again",
         .layout = "mainframe.xml",
         .page = 4,
         .texts = {{L"tastenowbtn", L"{reDownload}"}}},
        {.picture = "licence", .layout = "mainframe.xml", .page = 1},
        {.picture = "exit", .layout = "downloaderbox.xml"},
    };
    // The title key and text key of each message box that has an icon; both are wrapped in braces
    // below so that expand looks them up.
    const std::pair<const wchar_t*, const wchar_t*> iconBoxes[] = {
        {L"MsgBox_error", L"MsgBox_accept_protocol"},
        {L"MsgBox_error", L"MsgBox_error_path"},
        {L"MsgBox_error", L"MsgBox_disk_notEnough"},
        {L"MsgBox_error", L"MsgBox_xp"},
        {L"MsgBox_error", L"MsgBox_32"},
        {L"MSGBox_noice", L"download_error_tip2"},
        {L"MSGBox_noice", L"download_slowtip"}};
    for (const auto& [title, text] : iconBoxes) {
        // For example, MsgBox_xp gives the picture "box_MsgBox_xp" with the title
        // "{MsgBox_error}".
        states.push_back({.picture = "box_" + platform::encodeUtf8(text),
                          .layout = "common/xml_messagebox.xml",
                          .texts = {{L"titlelabel", std::wstring(L"{") + title + L"}"},
                                    {L"descriptlabel", std::wstring(L"{") + text + L"}"}},
                          .messageBox = true});
    }
    // The path questions have no icon; the window narrows their text to 340.
    for (const wchar_t* text : {L"path_ssd", L"path_more"}) {
        states.push_back({.picture = "box_" + platform::encodeUtf8(text),
                          .layout = "common/xml_messagebox_noicon.xml",
                          .texts = {{L"titlelabel", L"{path_noice}"},
                                    {L"descriptlabel", std::wstring(L"{") + text + L"}"}},
                          .messageBox = true,
                          .descriptionWidth = 340});
    }
    return states;
}

// "{key}" becomes the table's text, with its "%s" filled by drive letters as the window does.
std::wstring expand(std::wstring text) {
    // Each pass replaces the first "{key}", brace to brace, with the table's text. A replacement
    // that itself holds a '{' is expanded on a later pass.
    for (size_t open; (open = text.find(L'{')) != std::wstring::npos;) {
        const size_t close = text.find(L'}', open);
        const std::string key = platform::encodeUtf8(text.substr(open + 1, close - open - 1));
        text.replace(open, close - open + 1, uikit::getText(key.c_str()));
    }
    // The first "%s" gets "D" and the second gets "C". A text with one "%s" gets only "D", and one
    // with none is unchanged.
    for (const wchar_t* drive : {L"D", L"C"}) {
        if (const size_t at = text.find(L"%s"); at != std::wstring::npos) {
            text.replace(at, 2, drive);
        }
    }
    return text;
}

// Sets one face for the default font and for fonts 0 to 3, at sizes 12, 14, 16 and 18, replacing
// what the layout defined.
void useMessageBoxFonts(uikit::CPaintManagerUI& manager) {
    const std::wstring face = L"\u5FAE\u8F6F\u96C5\u9ED1";
    manager.setDefaultFont({face, 12}, true);
    for (int id = 0; id <= 3; ++id) {
        manager.addFont(id, {face, 12 + 2 * id}, true);
    }
}

// Runs once per language; SetUp points the string table and the skin reader at the staged skin
// before each run.
class SkinRenderTest : public ::testing::TestWithParam<Language> {
  protected:
    void SetUp() override {
        const Language& language = GetParam();
        uikit::setLanguage(language.locale, L"en_US");
        const std::string table =
            tarvik::test::readHostFile(std::string(TARVIK_SKIN_DIR) + "/multi_language.tsv");
        ASSERT_FALSE(table.empty()) << "the staged skin has no string table";
        // The table is cleared before parsing so that no text from the previous language survives
        // into this one.
        uikit::StringTable::instance().clear();
        ASSERT_TRUE(uikit::StringTable::instance().parse(table, language.locale));
        // The folder that receives the PNGs below, created here so that writePng has somewhere to
        // write.
        std::filesystem::create_directories(TARVIK_RENDER_DIR);
        // Names are relative to the skin's root, as in the package.
        uikit::setSkinFileReader([](const std::wstring& name) -> std::optional<std::string> {
            std::string path = platform::encodeUtf8(name);
            // Backslashes in skin names become '/' for the host path, as in
            // "common\xml_messagebox.xml".
            std::replace(path.begin(), path.end(), '\\', '/');
            std::string bytes =
                tarvik::test::readHostFile(std::string(TARVIK_SKIN_DIR) + "/" + path);
            // An empty result counts as a missing file.
            return bytes.empty() ? std::nullopt : std::optional(std::move(bytes));
        });
    }

    // The reader is reset so that later tests do not read from the staged skin.
    void TearDown() override { uikit::setSkinFileReader(nullptr); }

    tarvik::test::TempPrefix prefix_;
};

TEST_P(SkinRenderTest, EveryWindowShowsItsTextsWhole) {
    const Language& language = GetParam();
    for (const WindowState& state : windowStates()) {
        SCOPED_TRACE(state.picture);
        // Each state starts from a fresh paint manager, so nothing one state changes carries over
        // into the next.
        uikit::CPaintManagerUI manager;
        uikit::PreviewOptions options;
        options.layout = state.layout;
        options.fontFace = LanguageFontInfo::forLanguage(language.shortCode).face;
        options.size = state.size;
        options.show = state.show;
        if (state.page >= 0) {
            options.pages.emplace_back(L"maintab", state.page);
        }
        std::string error;
        ASSERT_TRUE(uikit::buildPreview(manager, options, error)) << error;
        if (state.messageBox) {
            // Applied after buildPreview so that the box's fonts replace those the layout loaded.
            useMessageBoxFonts(manager);
        }
        for (const std::wstring& name : state.hide) {
            manager.findControl(name)->setVisible(false);
        }
        for (const auto& [name, text] : state.texts) {
            // Asserted so that a renamed control stops the state with its name instead of
            // dereferencing null.
            ASSERT_NE(manager.findControl(name), nullptr) << platform::encodeUtf8(name);
            manager.findControl(name)->setText(expand(text));
        }
        for (const auto& [name, value] : state.bars) {
            dynamic_cast<uikit::CProgressUI&>(*manager.findControl(name)).setValue(value);
        }
        if (state.unticked) {
            dynamic_cast<uikit::COptionUI&>(*manager.findControl(L"acceptprotocolopt"))
                .selected(false, false);
            manager.findControl(L"installnowbtn")->setEnabled(false);
        }
        if (state.descriptionWidth) {
            manager.findControl(L"descriptlabel")->setFixedWidth(state.descriptionWidth);
        }
        // Layout has to run before the hover, which needs the control's position, and before the
        // measuring below.
        manager.layoutIfNeeded();
        if (!state.hover.empty()) {
            const uikit::UiRect& pos = manager.findControl(state.hover)->getPos();
            // The mouse goes to the centre of the control: a rect of 10,20 to 110,60 gives 60,40.
            manager.mouseMove({(pos.left + pos.right) / 2, (pos.top + pos.bottom) / 2});
        }

        // Every shown label with text must fit its rect and have every glyph; hidden and empty
        // ones are skipped.
        uikit::forEachControl(manager.getRoot(), [&](uikit::CControlUI& control) {
            auto* label = dynamic_cast<uikit::CLabelUI*>(&control);
            // A rich edit scrolls whatever does not fit.
            if (!label || dynamic_cast<uikit::CRichEditUI*>(&control) || !control.isShown() ||
                control.getText().empty()) {
                return;
            }
            const uikit::TextMeasure measure = label->measureText();
            // The failure message names the control and quotes its text so that the failing words
            // are easy to find.
            const std::string what =
                platform::encodeUtf8(control.getName()) + " \"" +
                platform::encodeUtf8(uikit::resolveReference(control.getText())) + "\"";
            EXPECT_FALSE(measure.clipped)
                << what << " needs " << measure.size.cx << "x" << measure.size.cy << " in "
                << control.getPos().width() << "x" << control.getPos().height();
            EXPECT_EQ(measure.unknownGlyphs, 0) << what;
        });

        // Languages without pictures stop after the checks; the others write the window at both
        // scales.
        for (const int scale : {1, 2}) {
            if (!language.pictures) {
                break;
            }
            const std::string picture = std::string(TARVIK_RENDER_DIR) + "/" + state.picture + "_" +
                                        platform::encodeUtf8(language.locale) + "@" +
                                        std::to_string(scale) + "x.png";
            const uikit::SurfacePtr image = uikit::renderWindow(manager, scale);
            EXPECT_TRUE(uikit::writePng(image.get(), picture)) << picture;
        }
    }
}

// Each instance is named after its locale, so "en_US" appears in the test's name.
INSTANTIATE_TEST_SUITE_P(Languages, SkinRenderTest, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& param) {
                             return platform::encodeUtf8(param.param.locale);
                         });

}  // namespace
