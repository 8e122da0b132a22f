/*
 * Tests CMainFrame built offscreen in ui::test::FrameEnvironment. Each test drives the frame by
 * sending toolkit notifications to named controls, or by calling the model notifications directly.
 * It then checks control texts and visibility, the current page, the requested height and the
 * message box requests recorded in environment_.boxes. The environment's drives set the outcomes
 * the cases expect: Q: fails the path check, E: fails the space check, and D: passes both.
 */
#include "ui/main_frame.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <functional>
#include <vector>

#include "model/downloader_model.h"
#include "platform/codepage.h"
#include "toolkit/option.h"
#include "toolkit/progress.h"
#include "toolkit/string_table.h"
#include "ui/test_frame_environment.h"

namespace {

using uikit::getText;

// The table's text with its "%s" placeholders replaced in order.
std::wstring fillIn(std::wstring text, const std::wstring& first, const std::wstring& second) {
    // Each placeholder is filled once, first by `first` and then by `second`, and a value with no
    // "%s" left is dropped. For example, "move %s to %s" with D and C becomes "move D to C".
    for (const std::wstring* value : {&first, &second}) {
        if (const size_t at = text.find(L"%s"); at != std::wstring::npos) {
            text.replace(at, 2, *value);
        }
    }
    return text;
}

// Runs the window thread's loop until `done`; the bound only keeps a broken job from
// hanging the suite.
bool pumpUntil(const std::function<bool()>& done) {
    // A 60-second deadline past which the wait reports failure instead of spinning forever.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        // FALSE makes the iteration non-blocking, so done() is checked again after each pass even
        // when no event was pending.
        g_main_context_iteration(nullptr, FALSE);
    }
    return true;
}

// The window built offscreen in its test environment.
class MainFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        frame_ = std::make_unique<CMainFrame>();
        // On failure, the message carries the layout's build error converted to UTF-8.
        ASSERT_TRUE(frame_->buildLayout()) << platform::encodeUtf8(frame_->buildErrorText());
    }
    void TearDown() override { frame_.reset(); }

    uikit::CControlUI* control(const wchar_t* name) {
        return frame_->paintManager().findControl(name);
    }
    void send(const wchar_t* name, const wchar_t* type) {
        frame_->paintManager().sendNotify(control(name), type);
    }
    void setAccepted(bool accepted) {
        dynamic_cast<uikit::COptionUI*>(control(L"acceptprotocolopt"))->selected(accepted, false);
        // The option is set without its own notification, so "selectchanged" is sent by hand to
        // make the frame react as it would to a click.
        send(L"acceptprotocolopt", L"selectchanged");
    }
    int bar(const wchar_t* name) {
        return dynamic_cast<uikit::CProgressUI*>(control(name))->getValue();
    }
    DownloaderModel& model() { return *DownloaderModel::instance(); }
    // Starts the download the way the user does: licence ticked, install clicked.
    void startDownload() {
        setAccepted(true);
        send(L"installnowbtn", L"click");
        // An ASSERT failure in this void helper only returns from the helper, and the calling test
        // continues after it.
        ASSERT_EQ(frame_->currentPage(), CMainFrame::kProgressPage);
    }

    ui::test::FrameEnvironment environment_;
    // Every box the frame asks for is appended here instead of being shown, so tests read kind,
    // text, title and buttons from it.
    std::vector<ui::BoxRequest>& boxes_ = environment_.boxes;
    std::unique_ptr<CMainFrame> frame_;
};

TEST_F(MainFrameTest, StartPageShowsTheModelsFolderAndTheEditionsTexts) {
    // The edit shows the model's default folder, with its trailing backslash.
    EXPECT_EQ(control(L"pathedit")->getText(), L"C:\\Tarvik\\Tarvik9\\");
    EXPECT_TRUE(control(L"logoControl9")->isVisible());
    EXPECT_FALSE(control(L"logoControl")->isVisible());
    EXPECT_EQ(control(L"protocollinkbtn")->getText(),
              L"<u>" + getText("protocol_accept_btn") + L"</u>");
    EXPECT_EQ(control(L"homepageBtn")->getText(), ConfigImp::get().homePageUrl());
    EXPECT_EQ(frame_->currentPage(), CMainFrame::kStartPage);
}

TEST_F(MainFrameTest, LicenceAndPathCheckDecideTheInstallButton) {
    struct Case {
        bool accepted;
        const wchar_t* path;
        bool enabled;
        bool pathError;
    };
    // An unticked licence alone disables Install without the path notice, while a Q: folder
    // disables it and shows the notice whatever the tick.
    const Case cases[] = {
        {true, L"C:\\Tarvik\\Tarvik9\\", true, false},
        {false, L"C:\\Tarvik\\Tarvik9\\", false, false},
        {true, L"Q:\\Tarvik\\Tarvik9\\", false, true},
        {false, L"Q:\\Tarvik\\Tarvik9\\", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::encodeUtf8(c.path) + (c.accepted ? " ticked" : " unticked"));
        // The path is set on the model directly, and the page picks it up when the "selectchanged"
        // below refreshes it.
        model().location.installPath = c.path;
        setAccepted(c.accepted);  // "selectchanged" refreshes the page
        EXPECT_EQ(control(L"installnowbtn")->isEnabled(), c.enabled);
        EXPECT_EQ(control(L"errorpathnoticeui")->isVisible(), c.pathError);
        EXPECT_EQ(control(L"pathedit")->getText(), c.path);
    }
}

TEST_F(MainFrameTest, InstallIsValidatedInOrderAndOnlyThenStarts) {
    struct Case {
        bool accepted;
        const wchar_t* path;
        const char* error;  // null: the download starts
    };
    // The order of checks is the licence first (even with a bad Q: path), then the path, then the
    // space. Only the ticked D: case passes all three.
    const Case cases[] = {
        {false, L"Q:\\Tarvik\\", "MsgBox_accept_protocol"},
        {false, L"E:\\Tarvik\\", "MsgBox_accept_protocol"},
        {true, L"Q:\\Tarvik\\", "MsgBox_error_path"},
        {true, L"E:\\Tarvik\\", "MsgBox_disk_notEnough"},
        {true, L"D:\\Tarvik\\", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::encodeUtf8(c.path));
        // Cleared on each case, so a size of 1 means exactly one box for this case.
        boxes_.clear();
        model().location.installPath = c.path;
        setAccepted(c.accepted);
        send(L"installnowbtn", L"click");
        if (c.error) {
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0].kind, ui::BoxKind::Error);
            EXPECT_EQ(boxes_[0].text, getText(c.error));
            EXPECT_EQ(boxes_[0].title, getText("MsgBox_error"));
            EXPECT_EQ(frame_->currentPage(), CMainFrame::kStartPage);
        } else {
            EXPECT_TRUE(boxes_.empty());
            EXPECT_EQ(frame_->currentPage(), CMainFrame::kProgressPage);
        }
    }
}

TEST_F(MainFrameTest, SetupPathGrowsTheWindowAndBackShrinksIt) {
    EXPECT_EQ(frame_->windowHeight(), CMainFrame::kHeight);
    send(L"userdefinitionBtn", L"click");
    EXPECT_EQ(frame_->windowHeight(), CMainFrame::kCustomPathHeight);
    // The layout's client height follows kCustomPathHeight.
    EXPECT_EQ(frame_->paintManager().getClientSize().cy, 488);
    EXPECT_EQ(control(L"bgImageControl")->getBkImage(), L"tarvikx\\bg_path_define.png");
    EXPECT_EQ(control(L"bgImageControl")->getFixedHeight(), 488);
    EXPECT_TRUE(control(L"userdefinitionsui")->isVisible());
    EXPECT_TRUE(control(L"backLayout")->isVisible());
    EXPECT_FALSE(control(L"userdefinitionLayout")->isVisible());
    EXPECT_EQ(control(L"installnowbtn")->getText(), getText("Button_install_now"));

    send(L"backBtn", L"click");
    EXPECT_EQ(frame_->windowHeight(), CMainFrame::kHeight);
    EXPECT_EQ(control(L"bgImageControl")->getBkImage(), L"tarvikx\\bg.png");
    EXPECT_FALSE(control(L"userdefinitionsui")->isVisible());
    EXPECT_EQ(control(L"installnowbtn")->getText(), getText("Button_install_fast"));

    // Installing from the custom panel returns to the plain height.
    send(L"userdefinitionBtn", L"click");
    startDownload();
    EXPECT_EQ(frame_->windowHeight(), CMainFrame::kHeight);
}

TEST_F(MainFrameTest, ClosingAsksWhatFitsTheState) {
    // On the start page, close asks for an exit confirmation.
    send(L"closebtn", L"click");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].kind, ui::BoxKind::ExitConfirm);

    boxes_.clear();
    // After the download starts, close warns that it is slow and highlights the browser option
    // over closing.
    startDownload();
    send(L"closebtn", L"click");
    ASSERT_EQ(boxes_.size(), 1u);
    const ui::BoxRequest& slow = boxes_[0];
    EXPECT_EQ(slow.kind, ui::BoxKind::Question);
    EXPECT_EQ(slow.text, getText("download_slowtip"));
    EXPECT_EQ(slow.title, getText("MSGBox_noice"));
    EXPECT_EQ(slow.first.text, getText("download_close"));
    EXPECT_FALSE(slow.first.highlighted);
    EXPECT_EQ(slow.second.text, getText("downloadBybrowser"));
    EXPECT_TRUE(slow.second.highlighted);

    // A download that fails offers the browser and leaves the progress page up.
    boxes_.clear();
    frame_->onDownloadFailed();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, getText("download_error_tip2"));
    EXPECT_EQ(boxes_[0].first.text, getText("Yes"));
    EXPECT_TRUE(boxes_[0].first.highlighted);
    EXPECT_EQ(boxes_[0].second.text, getText("No"));
    // An empty std::function: "No" only dismisses the box.
    EXPECT_FALSE(boxes_[0].second.action);
    EXPECT_EQ(frame_->currentPage(), CMainFrame::kProgressPage);

    // Once finished, close ends at once.
    boxes_.clear();
    // Finish mode makes close end at once, so no box is requested.
    frame_->onInstallFinished(true);
    EXPECT_TRUE(frame_->isFinishMode());
    send(L"closebtn", L"click");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainFrameTest, FinishPageStartsTheEmulatorOrOffersDownloadAgain) {
    startDownload();
    frame_->onInstallFinished(true);
    EXPECT_EQ(frame_->currentPage(), CMainFrame::kFinishPage);
    EXPECT_TRUE(frame_->isStartMode());
    EXPECT_EQ(bar(L"installprogressbar"), 100);
    EXPECT_EQ(uikit::resolveReference(control(L"tastenowbtn")->getText()),
              getText("Button_start_player"));
    EXPECT_TRUE(control(L"closebtn")->isEnabled());

    // Assigning a new frame destroys the old one, so the second case starts again from the start
    // page.
    frame_ = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame_->buildLayout());
    startDownload();
    frame_->onInstallFinished(false);
    EXPECT_EQ(frame_->currentPage(), CMainFrame::kFinishPage);
    EXPECT_FALSE(frame_->isStartMode());
    // When no installer started, the bar is not filled to 100.
    EXPECT_NE(bar(L"installprogressbar"), 100);
    EXPECT_EQ(control(L"tastenowbtn")->getText(), getText("reDownload"));
}

TEST_F(MainFrameTest, InstallingLocksTheCloseButtonUntilTheJobReportsBack) {
    // No installer in the folder: the job cannot start one and reports so.
    model().location.compatible9 = true;
    startDownload();
    frame_->onDownloadFinished();
    // Stage 100 marks the download as done and the install as begun.
    EXPECT_EQ(frame_->stage(), 100);
    EXPECT_FALSE(control(L"closebtn")->isEnabled());
    EXPECT_FALSE(control(L"downloadProgressLabel")->isVisible());
    EXPECT_EQ(control(L"loadingprogresslabel")->getText(), getText("Label_installing_waiting"));
    EXPECT_EQ(bar(L"installprogressbar"), 0);
    // The animation moves the bar on while the job runs.
    ASSERT_TRUE(
        pumpUntil([&] { return bar(L"installprogressbar") == 2 || frame_->isFinishMode(); }));

    // The job reports back on its own. The loop is pumped until finish mode, and only then is
    // close enabled again. The wait above accepts finish mode as well, in case the job ends before
    // the bar reaches 2.
    ASSERT_TRUE(pumpUntil([&] { return frame_->isFinishMode(); }));
    EXPECT_TRUE(control(L"closebtn")->isEnabled());
    EXPECT_FALSE(frame_->isStartMode());
    EXPECT_EQ(control(L"tastenowbtn")->getText(), getText("reDownload"));
}

TEST_F(MainFrameTest, DownloadProgressReachesTheProgressPage) {
    startDownload();
    // The byte counts show in units of 1048576: 36909875 gives 35.20 and 537682001 gives 512.77.
    frame_->onNetProgress(42, 36909875, 537682001);
    EXPECT_TRUE(control(L"downloadProgressLabel")->isVisible());
    EXPECT_EQ(control(L"downloadProgressLabel")->getText(), L"35.20M/512.77M");
    EXPECT_EQ(control(L"loadingprogresslabel")->getText(), getText("Label_downloading") + L"(42%)");
    EXPECT_EQ(bar(L"installprogressbar"), 42);
    EXPECT_EQ(frame_->stage(), 42);

    // Curl progress hides the byte label and uses its own percent for the text and bar, but leaves
    // stage() at the last net value.
    frame_->onCurlProgress(1);
    EXPECT_FALSE(control(L"downloadProgressLabel")->isVisible());
    EXPECT_EQ(control(L"loadingprogresslabel")->getText(), getText("Label_downloading") + L"(1%)");
    EXPECT_EQ(bar(L"installprogressbar"), 3);
    EXPECT_EQ(frame_->stage(), 42);
}

TEST_F(MainFrameTest, TypedFoldersAreCheckedOnLeavingTheEdit) {
    // Leaving the edit unchanged asks nothing.
    send(L"pathedit", L"killfocus");
    EXPECT_TRUE(boxes_.empty());

    // A hard disk while an SSD is recommended: the question names both drives.
    control(L"pathedit")->setText(L"D:/Games");
    send(L"pathedit", L"killfocus");
    // "D:/Games" is stored with backslashes and with the default subfolders appended.
    EXPECT_EQ(model().location.installPath, L"D:\\Games\\Tarvik\\Tarvik9\\");
    ASSERT_EQ(boxes_.size(), 1u);
    ui::BoxRequest ssd = boxes_[0];
    EXPECT_EQ(ssd.kind, ui::BoxKind::Choice);
    EXPECT_EQ(ssd.title, getText("path_noice"));
    // The first placeholder is the chosen drive D and the second is the recommended drive C.
    EXPECT_EQ(ssd.text, fillIn(getText("path_ssd"), L"D", L"C"));
    EXPECT_TRUE(ssd.first.highlighted);

    // Accepting moves the install to the recommended folder.
    ssd.first.action();
    EXPECT_EQ(model().location.installPath, L"C:\\Tarvik\\Tarvik9\\");
    EXPECT_EQ(control(L"pathedit")->getText(), L"C:\\Tarvik\\Tarvik9\\");

    // Declining (or closing) goes on to the space check, which D: passes.
    boxes_.clear();
    control(L"pathedit")->setText(L"D:\\Games");
    send(L"pathedit", L"killfocus");
    ASSERT_EQ(boxes_.size(), 1u);
    const ui::BoxRequest closed = boxes_[0];
    // Closing counts as declining, and D: has enough room, so no second box is requested and the
    // typed folder stays.
    closed.onClose();
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(model().location.installPath, L"D:\\Games\\Tarvik\\Tarvik9\\");

    // A drive with little room proposes the recommended one.
    boxes_.clear();
    control(L"pathedit")->setText(L"E:\\Games");
    send(L"pathedit", L"killfocus");
    ASSERT_EQ(boxes_.size(), 1u);
    const ui::BoxRequest declined = boxes_[0];
    // Declining on E: leads to the space question, which fills only the first placeholder with C.
    declined.second.action();  // "No, thanks" on the SSD question
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, fillIn(getText("path_more"), L"C", L""));
    // The space question has no close action, so only its buttons act.
    EXPECT_FALSE(boxes_[1].onClose);
    boxes_[1].first.action();
    EXPECT_EQ(model().location.installPath, L"C:\\Tarvik\\Tarvik9\\");
}

}  // namespace
