/*
 * Tests the emulator launch inside a temporary prefix on a POSIX host, where each launched program
 * records its command line and user. Tests set a Windows version or a desktop session as needed,
 * run a launch, and poll the records, since launches don't wait. Root-only cases check that the
 * process runs as the display socket's owner, or falls back to the shell without one. Others cover
 * older Windows, an over-long line and ending emulators by name.
 */
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <rapidjson/document.h>

#include "model/downloader_model.h"
#include "platform/codepage.h"
#include "platform/prefix.h"
#include "platform/process.h"
#include "platform/user_token.h"
#include "tests/support/log_capture.h"
#include "tests/support/process.h"
#include "tests/support/standin_calls.h"
#include "tests/support/temp_prefix.h"
#include "utility/process.h"

namespace {

namespace fs = std::filesystem;
using tarvik::test::builtProgram;
using tarvik::test::LogCapture;
using tarvik::test::readHostFile;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

// The desktop session as the layer finds it: a display socket and the variable that names it.
class DesktopSession {
  public:
    // Binds a Unix socket at path, hands it to owner and names it in WAYLAND_DISPLAY, so the
    // launch finds a desktop owned by that user. The path is cut to fit sun_path.
    explicit DesktopSession(const std::string& path, uid_t owner = geteuid())
        : m_socket(socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        EXPECT_EQ(chown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
        setenv("WAYLAND_DISPLAY", path.c_str(), 1);
    }
    // Unsetting the variable keeps later tests from seeing a session; the socket file stays in the
    // prefix.
    ~DesktopSession() {
        unsetenv("WAYLAND_DISPLAY");
        close(m_socket);
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

  private:
    int m_socket;
};

// Ends a lingering stand-in however the test leaves.
struct EndOnExit {
    platform::ProcessHandle& process;
    ~EndOnExit() {
        // Only a process still running after a zero wait is killed, then waited for.
        if (process.valid() && process.wait(0) == platform::kWaitTimeout) {
            kill(static_cast<pid_t>(process.id()), SIGKILL);
            process.wait(platform::kInfinite);
        }
    }
};

class PlayerLaunch : public ::testing::Test {
  protected:
    void SetUp() override {
        // Both display variables are cleared so only a DesktopSession the test makes counts as a
        // session.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        fs::create_directories(prefix.driveC("Tarvik/TarvikX"));
        fs::copy_file(builtProgram("standins/TarvikX.exe"),
                      prefix.driveC("Tarvik/TarvikX/TarvikX.exe"));
        // The trailing backslash leaves a double backslash in runPlayer's path, which program
        // below expects.
        model.location.installPath = L"C:\\Tarvik\\TarvikX\\";
    }

    void setWindowsVersion(int major, int minor) {
        // Writes, for example, {"windows": {"major": 6, "minor": 1}} and reloads, so currentPrefix
        // reports that version.
        writeHostFile(prefix.root() + "/prefix.json", R"({"windows": {"major": )" +
                                                          std::to_string(major) + R"(, "minor": )" +
                                                          std::to_string(minor) + "}}");
        platform::reloadPrefix();
    }

    // The records of the first `count` stand-in calls, awaited: the launch does not wait.
    std::vector<std::pair<std::string, std::string>> awaitCalls(size_t count) {
        std::vector<std::pair<std::string, std::string>> calls;
        // Polls every 10 ms for at most 6000 turns, about a minute, rereading every record each
        // turn. It stops once count records are in, or returns whatever it found at the end.
        for (int turn = 0; turn < 6000 && calls.size() < count; ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            calls.clear();
            for (const auto& call : tarvik::test::readStandinCalls(prefix.driveC(""))) {
                calls.emplace_back(call.cmdline, call.user);
            }
        }
        return calls;
    }

    TempPrefix prefix;
    LogCapture log;
    DownloaderModel model;
    const std::string program = R"("C:\Tarvik\TarvikX\\TarvikX.exe")";
};

TEST_F(PlayerLaunch, TheEmulatorGetsThePackageAndPlaceItWasAskedFor) {
    DesktopSession desktop(prefix.root() + "/wayland-0");
    struct Case {
        const wchar_t* package;
        const wchar_t* from;
        std::string parameters;
    };
    const Case cases[] = {
        {L"", L"", ""},
        {L"com.tarvik.puzzle", L"", "|package=com.tarvik.puzzle"},
        {L"com.tarvik.puzzle", L"desktop", "|package=com.tarvik.puzzle|pos=desktop"},
        {L"", L"desktop", "|pos=desktop"},
    };
    for (const Case& c : cases) {
        model.launchValues.package = c.package;
        model.launchValues.from = c.from;
        model.runPlayerWithPackage();
    }
    // The launches do not wait, so the records come in any order.
    auto calls = awaitCalls(std::size(cases));
    ASSERT_EQ(calls.size(), std::size(cases));
    std::multiset<std::string> lines;
    for (const auto& [line, user] : calls) {
        lines.insert(line);
        EXPECT_EQ(user, platform::currentUserToken().name);
    }
    std::multiset<std::string> expected;
    for (const Case& c : cases) {
        // One blank after the path even without parameters.
        expected.insert(program + " " + c.parameters);
    }
    EXPECT_EQ(lines, expected);
    // A session exists, so the token path is taken and no error is logged.
    EXPECT_TRUE(log.contains(L"runPlayer no amdin"));
    EXPECT_FALSE(log.contains(L"runPlayer no amdin error"));
}

TEST_F(PlayerLaunch, AsRootTheEmulatorRunsAsTheDesktopUser) {
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody) {
        GTEST_SKIP() << "needs root and the account nobody";
    }
    // The desktop's user reaches the prefix as a user of the machine would reach their own.
    const fs::path root = fs::path(prefix.root()).parent_path();
    // Opening every folder from the prefix's parent down to users lets nobody reach the program.
    for (const fs::path& folder : {root, fs::path(prefix.root()), fs::path(prefix.driveC("")),
                                   fs::path(prefix.driveC("users"))}) {
        fs::permissions(folder, fs::perms::all);
    }
    DesktopSession desktop(prefix.root() + "/wayland-0", nobody->pw_uid);
    model.runPlayer(L"|package=com.x");
    const auto calls = awaitCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::pair(program + " |package=com.x", std::string("nobody")));
    EXPECT_FALSE(log.contains(L"runPlayer no amdin error"));
}

TEST_F(PlayerLaunch, WithoutADesktopSessionRootFallsBackToTheShell) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root looks for the desktop's user";
    }
    model.runPlayer(L"");
    // Without a display socket the token lookup fails, and runPlayer logs findShellToken's status
    // before falling back to the shell.
    EXPECT_TRUE(log.contains(L"runPlayer no amdin error 2"));
    const auto calls = awaitCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, program);
}

TEST_F(PlayerLaunch, OlderWindowsStartsItThroughTheShell) {
    // 6.1 is below 6.2, so runPlayer goes to the shell at once and never logs the token-path line.
    setWindowsVersion(6, 1);
    model.runPlayer(L"|package=com.x");
    EXPECT_TRUE(log.contains(
        L"shell filename = [C:\\Tarvik\\TarvikX\\\\TarvikX.exe], param = [|package=com.x], "
        L"runas = 1, show = 0"));
    EXPECT_FALSE(log.contains(L"runPlayer no amdin"));
    ASSERT_EQ(awaitCalls(1).size(), 1u);
    EXPECT_EQ(awaitCalls(1)[0].first, program + " |package=com.x");

    // 10.0 is newer than 6.2, not older.
    log.clear();
    // As a pair, 10.0 is newer than 6.2, so the token-path line is logged and a second record
    // appears.
    setWindowsVersion(10, 0);
    model.runPlayer(L"");
    EXPECT_TRUE(log.contains(L"runPlayer no amdin"));
    EXPECT_EQ(awaitCalls(2).size(), 2u);
}

TEST_F(PlayerLaunch, ALineTooLongForTheBufferIsStartedWholeThroughTheShell) {
    // 1109 parameter characters plus the quoted program pass the limit, so the line is refused
    // before createProcess and the shell receives it uncut.
    const std::wstring parameters = L"|package=" + std::wstring(1100, L'p');
    model.runPlayer(parameters);
    EXPECT_TRUE(log.contains(L"runPlayer no amdin error 206"));
    const auto calls = awaitCalls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, program + " " + platform::encodeUtf8(parameters));
}

TEST_F(PlayerLaunch, RunningEmulatorsAreEndedByTheirExactName) {
    for (const char* folder : {"Tarvik9", "Other"}) {
        fs::create_directories(prefix.driveC(folder));
    }
    fs::copy_file(builtProgram("standins/emuhost.exe"), prefix.driveC("Tarvik9/emuhost.exe"));
    fs::copy_file(builtProgram("standins/emuhost.exe"), prefix.driveC("Other/EmuHost.exe"));
    // The linger variable keeps the program started next running, so endEmulatorProcesses can find
    // it.
    setenv("TARVIK_STANDIN_LINGER", "1", 1);
    platform::ProcessHandle other =
        utility::process::create(L"C:\\Other\\EmuHost.exe", L"", false, nullptr);
    EndOnExit endOther{other};
    ASSERT_TRUE(other.valid());

    // Only a differently spelt name runs: nothing to end.
    model.endEmulatorProcesses();
    EXPECT_FALSE(log.contains(L"taskkill"));
    EXPECT_EQ(other.wait(0), platform::kWaitTimeout);

    platform::ProcessHandle emulator =
        utility::process::create(L"C:\\Tarvik9\\emuhost.exe", L"", false, nullptr);
    EndOnExit endEmulator{emulator};
    unsetenv("TARVIK_STANDIN_LINGER");
    ASSERT_TRUE(emulator.valid());
    model.endEmulatorProcesses();
    EXPECT_TRUE(log.contains(
        L"createProcess filename = [taskkill], param = [/F /IM emuhost.exe /T], show = 0"));
    EXPECT_EQ(emulator.wait(platform::kInfinite), platform::kWaitObject0);
    // taskkill matches names as Windows does, without case.
    EXPECT_EQ(other.wait(platform::kInfinite), platform::kWaitObject0);
}

}  // namespace
