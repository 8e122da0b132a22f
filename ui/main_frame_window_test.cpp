/*
 * Runs CMainFrame as a real X window and drives it from outside with xdotool subprocesses. It
 * checks that every start page action can be reached by keyboard, that the custom path panel
 * changes both the frame's requested height and the X window's geometry, and that typed and
 * dialog-chosen folders go through the folder check. It also checks the back button by mouse. The
 * GLib loop is pumped after each external command, because the window only reacts while its loop
 * runs. Boxes are recorded by the frame environment rather than shown.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "tests/support/process.h"
#include "toolkit/string_table.h"
#include "ui/main_frame.h"
#include "ui/test_frame_environment.h"

// The main window as a real X window (the test runs under xvfb-run), driven by xdotool.
namespace {

// Runs the loop until `done`; the bound only keeps a broken server from hanging the suite.
bool pumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// A nonzero exit fails the current test, but the output is still returned. Trailing newlines are
// stripped so that window ids compare as plain strings.
std::string xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    const tarvik::test::ProcessResult result = tarvik::test::runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    std::string out = result.out;
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

class MainFrameWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Created with no owner and an empty title.
        ASSERT_TRUE(frame_.create(nullptr, L""));
        frame_.host()->move(100, 100);
        frame_.showWindow();
        // Pumps until the host reports (100, 100). x_ and y_ then hold the origin used for the
        // mouse click at the end.
        ASSERT_TRUE(pumpUntil([&] {
            frame_.host()->position(x_, y_);
            return x_ == 100 && y_ == 100;
        }));
        // Desktop tools find the window by its X class.
        id_ = xdotool({"search", "--sync", "--onlyvisible", "--class", "cmainframe"});
        ASSERT_FALSE(id_.empty());
    }
    void TearDown() override {
        frame_.close();
        pumpUntil([] { return true; });
    }

    std::string focusName() {
        uikit::CControlUI* focus = frame_.paintManager().getFocus();
        return focus ? platform::encodeUtf8(focus->getName()) : "";
    }
    // Presses `key` and waits until the focus changed from what it was.
    std::string pressForFocus(const std::string& key) {
        const std::string before = focusName();
        xdotool({"key", "--window", id_, key});
        // The wait's result is ignored: after 60 seconds without change, the unchanged focus name
        // is returned.
        pumpUntil([&] { return focusName() != before; });
        return focusName();
    }
    int xHeight() {
        const std::string shell = xdotool({"getwindowgeometry", "--shell", id_});
        const size_t at = shell.find("HEIGHT=");
        // Skipping the 7 characters of "HEIGHT=" leaves the number, and stoi stops at the
        // following newline. The value is 0 when the field is absent.
        return at == std::string::npos ? 0 : std::stoi(shell.substr(at + 7));
    }

    ui::test::FrameEnvironment environment_;
    CMainFrame frame_;
    std::string id_;
    int x_ = 0;
    int y_ = 0;
};

TEST_F(MainFrameWindowTest, TitledAndEveryStartPageActionReachableByKeyboard) {
    EXPECT_EQ(xdotool({"getwindowname", id_}),
              platform::encodeUtf8(uikit::getText("Title_wndTitle_tarvikx")));

    // Tab walks the start page's controls, each shown as focused.
    std::vector<std::string> visited;
    // Six Tab presses. The loop below only requires each expected name to appear among them, in
    // any order.
    for (int i = 0; i < 6; ++i) {
        visited.push_back(pressForFocus("Tab"));
        EXPECT_TRUE(frame_.paintManager().isFocusVisible());
    }
    for (const char* name : {"minbtn", "closebtn", "installnowbtn", "acceptprotocolopt",
                             "protocollinkbtn", "userdefinitionBtn"}) {
        EXPECT_NE(std::find(visited.begin(), visited.end(), name), visited.end()) << name;
    }

    // "Setup path" by Enter grows the window; the folder is typed and checked on leaving.
    while (focusName() != "userdefinitionBtn") {
        pressForFocus("Tab");
    }
    xdotool({"key", "--window", id_, "Return"});
    // Two waits: first for the frame's requested height, then for the X server's geometry to
    // follow it.
    ASSERT_TRUE(pumpUntil([&] { return frame_.windowHeight() == CMainFrame::kCustomPathHeight; }));
    EXPECT_TRUE(pumpUntil([&] { return xHeight() == CMainFrame::kCustomPathHeight; }));

    while (focusName() != "pathedit") {
        pressForFocus("Tab");
    }
    xdotool({"key", "--window", id_, "ctrl+a"});
    xdotool({"type", "--window", id_, "D:\\Games"});
    // Leaving the edit by Tab sends its kill-focus, which runs the same folder check as the
    // offscreen test.
    pressForFocus("Tab");
    ASSERT_TRUE(pumpUntil([&] { return !environment_.boxes.empty(); }));
    EXPECT_EQ(environment_.boxes[0].kind, ui::BoxKind::Choice);
    EXPECT_EQ(DownloaderModel::instance()->location.installPath, L"D:\\Games\\Tarvik\\Tarvik9\\");

    // The folder dialog: a confirmed folder goes through the same check.
    const std::string other = platform::toHostPath(L"D:\\Other");
    std::filesystem::create_directories(other);
    while (focusName() != "browsebtn") {
        pressForFocus("Tab");
    }
    xdotool({"key", "--window", id_, "space"});
    // Finds the dialog by its title and returns only the first matching id, or an empty string
    // while none is visible.
    const auto findDialog = [] {
        const std::string found =
            tarvik::test::runProcess({"/usr/bin/xdotool", "search", "--onlyvisible", "--name",
                                      platform::encodeUtf8(uikit::getText("Label_choice_path"))})
                .out;
        return found.substr(0, found.find('\n'));
    };
    std::string dialog;
    ASSERT_TRUE(pumpUntil([&] { return !(dialog = findDialog()).empty(); }));
    xdotool({"windowfocus", "--sync", dialog});
    // In the GTK file chooser, Ctrl+L opens the location entry, where the folder is typed with a
    // trailing slash and confirmed.
    xdotool({"key", "--window", dialog, "ctrl+l"});
    xdotool({"type", "--window", dialog, other + "/"});
    xdotool({"key", "--window", dialog, "Return"});
    // The second box comes from the dialog's folder, and the dialog must be gone before the path
    // is checked.
    ASSERT_TRUE(pumpUntil([&] { return environment_.boxes.size() == 2 && findDialog().empty(); }));
    EXPECT_EQ(DownloaderModel::instance()->location.installPath, L"D:\\Other\\Tarvik\\Tarvik9\\");

    // "Back" by mouse shrinks it again.
    const uikit::UiRect back = frame_.paintManager().findControl(L"backBtn")->getPos();
    // The click lands 10 pixels inside the back button's right edge, at its vertical middle,
    // offset by the window's screen origin.
    xdotool({"mousemove", "--sync", std::to_string(x_ + back.right - 10),
             std::to_string(y_ + (back.top + back.bottom) / 2)});
    xdotool({"click", "1"});
    ASSERT_TRUE(pumpUntil([&] { return frame_.windowHeight() == CMainFrame::kHeight; }));
    EXPECT_TRUE(pumpUntil([&] { return xHeight() == CMainFrame::kHeight; }));
}

}  // namespace
