/*
 * Runs real installers under the test's X server and reads their state from the outside. The
 * stacking order comes from xwininfo, the log from the shared prefix, and the reported events from
 * a local devserver. SingleInstanceTest gives each test a fresh prefix and an owner-only runtime
 * folder, then checks that a second start raises the first window and ends. This holds even after
 * the first instance was killed. OsCheckTest rewrites the prefix's reported Windows version and
 * architecture before each start. It checks which error box appears, what its buttons do, and the
 * "failure_reason" sent to the collection endpoint.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>

#include "platform/prefix.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

// Real installers on the X server the test runs under (xvfb-run), sharing one prefix and one
// runtime folder as starts by the same user do, driven by xdotool.
namespace {

using tarvik::test::readHostFile;
using tarvik::test::runProcess;

// Waits for a condition of other processes; the bound only keeps a broken run from hanging.
bool awaitCondition(const std::function<bool()>& done) {
    // A 60-second bound; false means the condition never held.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        // Dispatches one pending GLib event without blocking, so the test's own GTK windows get
        // mapped and restacked while it waits.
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
        // xwininfo indents each child window line and starts it with its id; substr(5) drops the
        // indentation and keeps the id and the quoted name and class.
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
        // A substring match, so a quoted title like "\"cover\"" and the class pair in kMainWindow
        // both work as markers.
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

// The class and instance pair exactly as xwininfo prints it for the installer's main window.
constexpr const char* kMainWindow = "(\"cmainframe\" \"cmainframe\")";

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Fails without a reachable display, which stops the test before any installer starts.
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        // The runtime folder is made owner-only, as XDG_RUNTIME_DIR is expected to be.
        ASSERT_EQ(chmod(runtime_.path().c_str(), 0700), 0);
        setenv("TARVIK_PREFIX", prefix_.root().c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        // Rereads the prefix settings after TARVIK_PREFIX changed, so log() resolves the user name
        // of this test's prefix.
        platform::reloadPrefix();
    }

    std::string log() const {
        return readHostFile(prefix_.driveC("users/" + platform::currentPrefix().userName +
                                           "/AppData/Roaming/qvdownloader_tarvikx/downloader.log"));
    }
    // A line of the log written by one process (its first thread's id is its pid).
    bool logged(pid_t pid, const std::string& function, const std::string& text) const {
        char id[16];
        // The pid is padded to at least four digits between tabs, matching how the log prints
        // thread ids.
        std::snprintf(id, sizeof id, "\t%04d\t", static_cast<int>(pid));
        // `text` becomes part of the regex, so callers must escape regex characters (see the
        // doubled backslashes in the install path check).
        return std::regex_search(log(),
                                 std::regex(std::string(id) + function + "\\t\\(\\d+\\):" + text));
    }
    // Starts an installer and waits until a second start could reach it.
    tarvik::test::ChildProcess startFirst() {
        tarvik::test::ChildProcess first({TARVIK_INSTALLER}, true);
        const pid_t pid = first.pid();
        // Waits for both the log line and exactly one main window, so a second start has a window
        // to raise.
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
    // A lower index is higher in the stack; the wait ends once the cover is above the installer.
    ASSERT_TRUE(awaitCondition([] {
        const int installer = stackIndex(kMainWindow);
        const int ours = stackIndex("\"cover\"");
        return installer >= 0 && ours >= 0 && ours < installer;
    }));

    // runProcess waits for the second start to end, so its exit code can be checked directly.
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
    // An empty description means the first installer is still running.
    EXPECT_EQ(first.exitDescription(), "");
    gtk_widget_destroy(cover);
}

TEST_F(SingleInstanceTest, AKilledFirstInstanceLeavesNothingThatBlocksTheNextStart) {
    {
        // The inner block ends the killed child's handle before the next start, leaving only what
        // the dead process left behind.
        tarvik::test::ChildProcess crashed = startFirst();
        ASSERT_EQ(kill(crashed.pid(), SIGKILL), 0);
        ASSERT_TRUE(awaitCondition([&] { return !crashed.exitDescription().empty(); }));
    }
    tarvik::test::ChildProcess next = startFirst();
    // Shows the next start found no live window from the killed one and became the first instance.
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

// Presses Tab `tabs` times and then Enter in the box titled `title`, with the pointer over it (no
// window manager: the keyboard goes where the pointer is).
void answerBox(const std::string& title, int tabs) {
    const auto found =
        runProcess({"/usr/bin/xdotool", "search", "--sync", "--name", "^" + title + "$"});
    ASSERT_EQ(found.exitCode, 0) << found.err;
    // Keeps only the first id if several windows match.
    const std::string window = found.out.substr(0, found.out.find('\n'));
    // --shell prints KEY=value lines, parsed into `values` below.
    const auto geometry = runProcess({"/usr/bin/xdotool", "getwindowgeometry", "--shell", window});
    std::map<std::string, int> values;
    std::istringstream lines(geometry.out);
    for (std::string line; std::getline(lines, line);) {
        if (const size_t eq = line.find('='); eq != std::string::npos) {
            values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        }
    }
    // The pointer goes to the middle of the width and a third of the height. For example, X=100,
    // WIDTH=300, Y=50, HEIGHT=150 gives 250,100.
    std::vector<std::string> argv{"/usr/bin/xdotool",
                                  "mousemove",
                                  "--sync",
                                  std::to_string(values["X"] + values["WIDTH"] / 2),
                                  std::to_string(values["Y"] + values["HEIGHT"] / 3),
                                  "key"};
    // Each "Tab" is a separate key argument to xdotool, pressed in order before Return.
    argv.insert(argv.end(), static_cast<size_t>(tabs), "Tab");
    argv.push_back("Return");
    const auto pressed = runProcess(argv);
    ASSERT_EQ(pressed.exitCode, 0) << pressed.err;
}

// A campaign copy of the installer on a prefix that reports the given Windows, against the local
// maker server (whose collection endpoint shows the events).
class OsCheckTest : public SingleInstanceTest {
  protected:
    tarvik::test::ChildProcess start(const std::string& name, int major, int minor,
                                     const std::string& architecture) {
        const std::string https = server_.httpsUrl("");
        const std::string deployment = folder_.file("deployment.json");
        // Points every server, including config, at the local devserver with its CA, for this
        // start and any later one in the test.
        tarvik::test::writeHostFile(
            deployment, "{\"config_server\": \"" + https + "\", \"collection_server\": \"" + https +
                            "\", \"analytics_server\": \"" + https + "\", \"ca_file\": \"" +
                            server_.caFile() + "\"}");
        setenv("TARVIK_DEPLOYMENT", deployment.c_str(), 1);
        const std::string settings = prefix_.root() + "/prefix.json";
        rapidjson::Document prefix;
        prefix.Parse(readHostFile(settings).c_str());
        auto& windows = prefix["windows"];
        windows["major"].SetInt(major);
        windows["minor"].SetInt(minor);
        // The build follows the major version: one value for 10 and up, one for 6 to 9, another
        // below 6.
        windows["build"].SetInt(major >= 10 ? 19045 : major >= 6 ? 7601 : 2600);
        windows["trueMajor"].SetInt(major);
        windows["architecture"].SetString(architecture.c_str(), prefix.GetAllocator());
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        prefix.Accept(writer);
        tarvik::test::writeHostFile(settings, text.GetString());
        // The installer runs from drive C under the campaign name given, so the name is part of
        // what it sees.
        const std::string copy = prefix_.driveC(name);
        std::filesystem::copy_file(TARVIK_INSTALLER, copy);
        return tarvik::test::ChildProcess({copy}, true);
    }
    // The "failure_reason" of every "download_fail" event the endpoint received.
    std::vector<std::string> failReasons() const {
        std::vector<std::string> reasons;
        // Each batch body is a JSON array of events; only "download_fail" events contribute their
        // reason.
        for (const auto& batch : server_.collectionBatches()) {
            rapidjson::Document events;
            events.Parse(batch.body.c_str());
            for (const auto& event : events.GetArray()) {
                if (std::string(event["eventKey"].GetString()) == "download_fail") {
                    reasons.push_back(event["properties"]["failure_reason"].GetString());
                }
            }
        }
        return reasons;
    }
    bool ended(tarvik::test::ChildProcess& installer) {
        // A non-empty exit description means the process ended.
        return awaitCondition([&] { return !installer.exitDescription().empty(); });
    }

    tarvik::test::DevServer server_;
    tarvik::test::TempDir folder_;
};

TEST_F(OsCheckTest, WindowsXpShowsItsBoxAndSureEndsTheInstaller) {
    tarvik::test::ChildProcess installer = start("tarvik9_en_1234_qv.exe", 5, 1, "x86");
    // Two Tabs then Enter reach the button that ends the installer, while
    // ThirtyTwoBitsWithTarvik9SwitchesToTarvik4OnDownload uses three to reach the one that carries
    // on.
    answerBox("Error", 2);
    ASSERT_TRUE(ended(installer));
    EXPECT_EQ(installer.exitDescription(), "exited with status 0");
    EXPECT_EQ(failReasons(), std::vector<std::string>{"xp"});
}

TEST_F(OsCheckTest, ThirtyTwoBitsWithTarvik9ExitsOnExitAndReportsIt) {
    tarvik::test::ChildProcess installer = start("tarvik9_en_1234_qv.exe", 6, 1, "x86");
    answerBox("Error", 2);
    ASSERT_TRUE(ended(installer));
    EXPECT_EQ(failReasons(), std::vector<std::string>{"system32"});
    EXPECT_NE(log().find("DownloadImpl::showMainFrame\t(113):32 system!!!"), std::string::npos);
}

TEST_F(OsCheckTest, ThirtyTwoBitsWithTarvik9SwitchesToTarvik4OnDownload) {
    tarvik::test::ChildProcess installer = start("tarvik9_en_1234_qv.exe", 6, 1, "x86");
    answerBox("Error", 3);
    const pid_t pid = installer.pid();
    ASSERT_TRUE(awaitCondition([&] {
        return logged(pid, "ConfigImp::setPlayer4", "player is 4") &&
               logged(pid, "DownloaderModel::_calcTarvikXPath",
                      "get install path from MaxFreeSpace: C:\\\\Tarvik\\\\TarvikX\\\\");
    })) << log();
    // The box is gone and the installer goes on with its window.
    EXPECT_TRUE(awaitCondition([] { return stackIndex("\"Error\"") < 0; }));
    EXPECT_EQ(countWindows(kMainWindow), 1);
    EXPECT_EQ(installer.exitDescription(), "");
}

TEST_F(OsCheckTest, Tarvik4On32BitsAndTarvik9On64BitsShowNothing) {
    for (const auto& [name, architecture] :
         {std::pair{"tarvik4_en_1234_qv.exe", "x86"}, std::pair{"tarvik9_en_1234_qv.exe", "x64"}}) {
        SCOPED_TRACE(name + std::string(" on ") + architecture);
        // The earlier pass left its copy, and copy_file would fail on it.
        std::filesystem::remove(prefix_.driveC(name));
        tarvik::test::ChildProcess installer = start(name, 10, 0, architecture);
        const pid_t pid = installer.pid();
        ASSERT_TRUE(awaitCondition([&] {
            return logged(pid, "DownloadImpl::entrance", "it is new Player");
        })) << log();
        EXPECT_EQ(stackIndex("\"Error\""), -1);
        EXPECT_EQ(countWindows(kMainWindow), 1);
        // Stopped before the next pass, so the next start is a new first instance rather than one
        // that raises this window and ends.
        installer.stop();
    }
}

}  // namespace
