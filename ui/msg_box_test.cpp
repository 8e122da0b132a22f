/*
 * These tests open real message boxes over a real owner window and check what a user would see and
 * what their clicks cause. The fixture serves the owner's skin inline and reads every other skin
 * file from the skin directory, then creates the owner, shows it and waits for its first paint.
 * Each test opens boxes through the show helpers or DownloaderBox, then checks captions, control
 * visibility and whether the owner's widget is sensitive. Clicks go through xdotool at screen
 * coordinates made from the box's host position plus the control's rectangle. The GLib main loop
 * is pumped until the expected state appears, and screenshots are taken only when asked for.
 */
#include "ui/msg_box.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/codepage.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"
#include "toolkit/container.h"
#include "toolkit/skin_files.h"
#include "toolkit/string_table.h"
#include "ui/downloader_box.h"

// Real boxes over a real owner window on the X server the test runs under (xvfb-run), clicked
// with xdotool.
namespace {

using uikit::getText;

// The skin reader in SetUp returns this text for "owner.xml" instead of reading a file.
constexpr const char* kOwnerSkin = R"(<Window size="720,460" caption="0,0,0,40">
  <VerticalLayout bkcolor="#FF16324F"><Label name="sample" font="1" text="sample" /></VerticalLayout>
</Window>)";

// The paint counter lets SetUp wait until the owner has been drawn once before any box is opened
// over it.
class OwnerWindow : public uikit::WindowImplBase {
  public:
    std::wstring getWindowClassName() const override { return L"ownertest"; }
    std::wstring getSkinFile() const override { return L"owner.xml"; }
    void onPaint(cairo_t* cr) override {
        ++paints;
        WindowImplBase::onPaint(cr);
    }
    int paints = 0;
};

// Runs the loop until `done`; the bound only keeps a broken server from hanging the suite.
bool pumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        // FALSE makes the iteration non-blocking, so the deadline is checked again even when no
        // events arrive.
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// Boxes disable their owner while open, and tests see this as the GTK sensitivity of the owner's
// native widget.
bool isEnabled(const uikit::WindowImplBase& window) {
    return gtk_widget_is_sensitive(static_cast<GtkWidget*>(window.host()->nativeHandle()));
}

// Clicks the middle of a box's control with the real pointer.
void clickControl(uikit::WindowImplBase& box, uikit::CControlUI* control) {
    ASSERT_NE(control, nullptr);
    // Layout runs first so that getPos returns the control's current rectangle and not a stale
    // one.
    box.paintManager().layoutIfNeeded();
    int x = 0;
    int y = 0;
    // The window manager may still be placing it.
    ASSERT_TRUE(pumpUntil([&] {
        box.host()->position(x, y);
        return box.host()->isVisible() && (x != 0 || y != 0);
    }));
    const uikit::UiRect& pos = control->getPos();
    // The control's rectangle is relative to the window, so the host's origin is added to its
    // midpoint; for example, x = 300 with left 110 and right 210 gives 300 + 160 = 460.
    const std::string px = std::to_string(x + (pos.left + pos.right) / 2);
    const std::string py = std::to_string(y + (pos.top + pos.bottom) / 2);
    // The --sync option makes the move wait until the pointer has arrived, so the click that
    // follows lands on the control.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"mousemove", "--sync", px, py},
          std::vector<std::string>{"click", "1"}}) {
        std::vector<std::string> argv{"/usr/bin/xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const tarvik::test::ProcessResult result = tarvik::test::runProcess(argv);
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
}

// With $TARVIK_SCREENS set, the screen goes there as NAME.png for people to look at.
void saveScreen(const std::string& name) {
    const char* folder = std::getenv("TARVIK_SCREENS");
    if (!folder) {
        return;
    }
    // Pending events are drained first so the capture of the root window shows the latest paint.
    pumpUntil([] { return !g_main_context_pending(nullptr); });
    tarvik::test::runProcess(
        {"/usr/bin/import", "-window", "root", std::string(folder) + "/" + name + ".png"});
}

uikit::CContainerUI* bottomBar(uikit::WindowImplBase& box) {
    // The result is null when no "bottombar" exists or when it is not a container.
    return dynamic_cast<uikit::CContainerUI*>(box.paintManager().findControl(L"bottombar"));
}

std::vector<std::wstring> barCaptions(msg::MessageBoxWindow& box) {
    uikit::CContainerUI* bar = bottomBar(box);
    std::vector<std::wstring> captions;
    // Each Selection button is written as its caption, with "*" added when it is highlighted, and
    // any other child is written as "|". So {"|", "Yes*", "No", "|"} means two buttons between two
    // other items.
    for (int i = 0; i < bar->getCount(); ++i) {
        auto* selection = dynamic_cast<msg::CSelectionUI*>(bar->getItemAt(i));
        captions.push_back(
            selection ? selection->getText() + (selection->info().highlighted ? L"*" : L"") : L"|");
    }
    return captions;
}

class MsgBoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The language and string table are reloaded for each test so that getText returns the
        // en_US captions the expectations use.
        uikit::setLanguage(L"en_US", L"en_US");
        uikit::StringTable::instance().clear();
        ASSERT_TRUE(uikit::StringTable::instance().parse(
            tarvik::test::readHostFile(std::string(TARVIK_SKIN_DIR) + "/multi_language.tsv"),
            L"en_US"));
        uikit::setSkinFileReader([](const std::wstring& name) -> std::optional<std::string> {
            if (name == L"owner.xml") {
                return kOwnerSkin;
            }
            // Skin names may use backslashes, as in the button image paths, and these become
            // slashes to form a host path. A file that reads as empty counts as missing.
            std::string path = platform::encodeUtf8(name);
            std::replace(path.begin(), path.end(), '\\', '/');
            std::string bytes =
                tarvik::test::readHostFile(std::string(TARVIK_SKIN_DIR) + "/" + path);
            return bytes.empty() ? std::nullopt : std::optional(std::move(bytes));
        });
        ASSERT_TRUE(owner_.create(nullptr, L"owner"));
        owner_.host()->move(100, 100);
        owner_.showWindow();
        ASSERT_TRUE(pumpUntil([&] { return owner_.paints > 0; }));
    }
    void TearDown() override {
        // The skin reader is reset after the owner closes, so later tests start without this
        // reader.
        owner_.close();
        uikit::setSkinFileReader(nullptr);
    }

    OwnerWindow owner_;
};

TEST_F(MsgBoxTest, ButtonsInOrderAClickRunsItsActionAndTheOwnerComesBack) {
    const std::wstring text = getText("download_error_tip2");
    int yes = 0;
    int no = 0;
    msg::MessageBoxWindow* box = msg::showQuestionBox(&owner_, text, getText("MSGBox_noice"),
                                                      {getText("Yes"), [&] { ++yes; }, true},
                                                      {getText("No"), [&] { ++no; }});
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(barCaptions(*box), (std::vector<std::wstring>{L"|", L"Yes*", L"No", L"|"}));
    EXPECT_TRUE(box->paintManager().findControl(L"msgiconimage")->isVisible());
    EXPECT_FALSE(isEnabled(owner_));
    saveScreen("question");
    // The same text is not shown twice.
    EXPECT_EQ(msg::showErrorBox(&owner_, text, L"again", msg::makeConfirmButton({})), nullptr);
    // Every window's fonts 0 to 3 now come from the boxes' face.
    EXPECT_EQ(owner_.paintManager().getFont(1).face, L"微软雅黑");
    EXPECT_EQ(owner_.paintManager().getFont(3).size, 18);

    // Given the captions checked above, index 2 is the "No" button: index 0 is a non-button item
    // and index 1 is "Yes".
    clickControl(*box, bottomBar(*box)->getItemAt(2));
    // The box deletes itself once its window is gone, so the test waits on isTextShown and does
    // not touch `box` again.
    ASSERT_TRUE(pumpUntil([&] { return !msg::isTextShown(text); }));
    EXPECT_EQ(no, 1);
    EXPECT_EQ(yes, 0);
    EXPECT_TRUE(isEnabled(owner_));
    // Once the first box has gone, the same text is accepted again.
    EXPECT_NE(msg::showErrorBox(&owner_, text, L"again", msg::makeConfirmButton({})), nullptr);
}

TEST_F(MsgBoxTest, ClosingAChoiceRunsItsCloseActionOnly) {
    const std::wstring text = L"D: is a solid state drive";
    int closed = 0;
    int chosen = 0;
    msg::MessageBoxWindow* box = msg::showChoiceBox(
        &owner_, text, getText("path_noice"), L"", {getText("path_ok"), [&] { ++chosen; }, true},
        {getText("path_not"), [&] { ++chosen; }}, [&] { ++closed; });
    ASSERT_NE(box, nullptr);
    // Without an icon the text takes the icon's room.
    EXPECT_FALSE(box->paintManager().findControl(L"msgiconimage")->isVisible());
    // With the icon hidden, the description label is expected to be 340 pixels wide.
    EXPECT_EQ(box->paintManager().findControl(L"descriptlabel")->getFixedWidth(), 340);
    saveScreen("choice");
    // The close button runs the close action, and neither of the two choice actions runs.
    clickControl(*box, box->paintManager().findControl(L"closebtn"));
    ASSERT_TRUE(pumpUntil([&] { return !msg::isTextShown(text); }));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(chosen, 0);
    EXPECT_TRUE(isEnabled(owner_));
}

TEST_F(MsgBoxTest, ExitConfirmationReplacesAnOpenOneAndKeepsTheOwnerDisabled) {
    // A second exit confirmation replaces the first one, so current() returns a different box, and
    // the owner stays disabled throughout.
    DownloaderBox::showExitConfirm(&owner_);
    DownloaderBox* first = DownloaderBox::current();
    ASSERT_NE(first, nullptr);
    DownloaderBox::showExitConfirm(&owner_);
    DownloaderBox* second = DownloaderBox::current();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_FALSE(isEnabled(owner_));
    uikit::CPaintManagerUI& pm = second->paintManager();
    EXPECT_EQ(pm.findControl(L"descriptlabel")->getText(), getText("MsgBox_exit_tarvikx"));
    EXPECT_EQ(pm.findControl(L"btnLeft")->getText(), getText("Yes"));
    EXPECT_EQ(pm.findControl(L"btnRight")->getText(), getText("No"));
    EXPECT_FALSE(pm.findControl(L"bottombar2")->isVisible());
    saveScreen("exit_confirm");

    clickControl(*second, pm.findControl(L"btnRight"));
    // Clicking "No" ends the confirmation, current() becomes null, and the owner is enabled and
    // visible again.
    ASSERT_TRUE(pumpUntil([&] { return DownloaderBox::current() == nullptr; }));
    EXPECT_TRUE(isEnabled(owner_));
    EXPECT_TRUE(owner_.host()->isVisible());
}

}  // namespace
