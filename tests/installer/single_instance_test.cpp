#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/prefix.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

// Real installers on the X server the test runs under (xvfb-run), sharing one prefix and one
// runtime folder as two starts by the same user do.
namespace {

using tarvik::test::readHostFile;
using tarvik::test::runProcess;

// Waits for a condition of other processes; the bound only keeps a broken run from hanging.
bool awaitCondition(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Top-level windows, top-most first, as "id name" lines.
std::vector<std::string> stackingOrder() {
    const auto result = runProcess({"/usr/bin/xwininfo", "-root", "-children"});
    std::vector<std::string> windows;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("     0x", 0) == 0) {
            windows.push_back(line.substr(5));
        }
    }
    return windows;
}

// Where the first window of that X class or title stands in the stacking order; -1 if absent.
int stackIndex(const std::string& marker) {
    const std::vector<std::string> windows = stackingOrder();
    for (size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].find(marker) != std::string::npos) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int countWindows(const std::string& marker) {
    int count = 0;
    for (const std::string& window : stackingOrder()) {
        count += window.find(marker) != std::string::npos ? 1 : 0;
    }
    return count;
}

constexpr const char* kMainWindow = "(\"cmainframe\" \"cmainframe\")";

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
        setenv("TARVIK_PREFIX", prefix_.root().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        platform::reloadPrefix();
    }

    std::string log() const {
        return readHostFile(prefix_.driveC("users/" + platform::currentPrefix().userName +
                                           "/AppData/Roaming/qvdownloader_tarvikx/downloader.log"));
    }
    // A line of the log written by one process (its first thread's id is its pid).
    bool logged(pid_t pid, const std::string& function, const std::string& text) const {
        char id[16];
        std::snprintf(id, sizeof id, "\t%04d\t", static_cast<int>(pid));
        return std::regex_search(log(),
                                 std::regex(std::string(id) + function + "\\t\\(\\d+\\):" + text));
    }
    // Starts an installer and waits until a second start could reach it.
    tarvik::test::ChildProcess startFirst() {
        tarvik::test::ChildProcess first({TARVIK_INSTALLER}, true);
        const pid_t pid = first.pid();
        EXPECT_TRUE(awaitCondition([&] {
            return logged(pid, "DownloadImpl::entrance", "it is new Player") &&
                   countWindows(kMainWindow) == 1;
        })) << log();
        return first;
    }

    tarvik::test::TempPrefix prefix_;
    tarvik::test::TempDir runtime_;
};

TEST_F(SingleInstanceTest, ASecondStartRaisesTheFirstWindowAndEnds) {
    tarvik::test::ChildProcess first = startFirst();
    // A window of ours over the installer's, so raising it shows in the stacking order.
    GtkWidget* cover = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(cover), "cover");
    gtk_window_set_default_size(GTK_WINDOW(cover), 1024, 768);
    gtk_widget_show(cover);
    ASSERT_TRUE(awaitCondition([] {
        const int installer = stackIndex(kMainWindow);
        const int ours = stackIndex("\"cover\"");
        return installer >= 0 && ours >= 0 && ours < installer;
    }));

    const auto second = runProcess({TARVIK_INSTALLER});
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(awaitCondition([] { return stackIndex(kMainWindow) < stackIndex("\"cover\""); }));
    EXPECT_EQ(countWindows(kMainWindow), 1);
    // The log is written by its own thread, a moment after the window rose.
    EXPECT_TRUE(awaitCondition([&] {
        return logged(first.pid(), "DownloadImpl::onHandleWindowIPC",
                      "onHandleWindowIPC, msg = 11123");
    })) << log();
    EXPECT_NE(log().find("DownloaderModel::popupExistPwnd\t(286):wnd exist"), std::string::npos);
    EXPECT_EQ(first.exitDescription(), "");
    gtk_widget_destroy(cover);
}

TEST_F(SingleInstanceTest, AKilledFirstInstanceLeavesNothingThatBlocksTheNextStart) {
    {
        tarvik::test::ChildProcess crashed = startFirst();
        ASSERT_EQ(kill(crashed.pid(), SIGKILL), 0);
        ASSERT_TRUE(awaitCondition([&] { return !crashed.exitDescription().empty(); }));
    }
    tarvik::test::ChildProcess next = startFirst();
    EXPECT_TRUE(logged(next.pid(), "DownloaderModel::popupExistPwnd", "wnd not exist")) << log();
    // Its IPC window replaced the dead one's: a third start reaches it.
    const auto third = runProcess({TARVIK_INSTALLER});
    EXPECT_EQ(third.exitCode, 0) << third.err;
    EXPECT_TRUE(awaitCondition([&] {
        return logged(next.pid(), "DownloadImpl::onHandleWindowIPC",
                      "onHandleWindowIPC, msg = 11123");
    })) << log();
    EXPECT_EQ(countWindows(kMainWindow), 1);
}

}  // namespace
