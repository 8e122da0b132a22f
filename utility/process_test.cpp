/*
 * Tests utility::process against scripts placed under a temporary C: drive. The fixture writes a
 * script that exits with its first argument, a script that records its command line and arguments,
 * and a copy of sleep. The tests check the exit-code rule of execute, exact command-line
 * splitting, timeouts that leave the child running, that descriptors are not inherited, the error
 * codes of failed starts, the bare-name search path, the first-of-each-name process table, ending
 * processes by image name, and shell. Log lines are read through LogCapture.
 */
#include "utility/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_prefix.h"

namespace {

using tarvik::test::LogCapture;
using tarvik::test::readHostFile;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;
namespace process = utility::process;

class Processes : public ::testing::Test {
  protected:
    void SetUp() override {
        // driveC gives the host path that stands for a C: path.
        std::filesystem::create_directories(prefix.driveC("tools"));
        // Written without execute bits, as a download would be.
        writeHostFile(prefix.driveC("tools/exit.exe"), "#!/bin/sh\nexit \"$1\"\n");
        // Writes the command line the child sees in TARVIK_CMDLINE, then each argument in
        // brackets, to a file named after itself plus ".out".
        writeHostFile(prefix.driveC("tools/rec.exe"),
                      "#!/bin/sh\n{ printf '%s\\n' \"$TARVIK_CMDLINE\"; for a in \"$@\"; do "
                      "printf '[%s]\\n' \"$a\"; done; } > \"$0.out\"\n");
        // Sleeps for the number of seconds given, so a child can be kept running.
        std::filesystem::copy_file("/bin/sleep", prefix.driveC("tools/sleeper.exe"));
    }

    // Ends a process the test left running, by its id.
    static void end(platform::ProcessHandle& handle) {
        // SIGKILL followed by a wait that reaps the child; AWaitThatRunsOutLeavesTheProcessRunning
        // then expects exit code 1.
        kill(static_cast<pid_t>(handle.id()), SIGKILL);
        handle.wait(platform::kInfinite);
    }

    TempPrefix prefix;
    LogCapture log;
};

TEST_F(Processes, ExecuteSucceedsOnlyForExitCodeZero) {
    struct Case {
        const wchar_t* code;
        bool result;
    };
    for (const Case& c : {Case{L"0", true}, Case{L"1", false}, Case{L"255", false}}) {
        // Cleared for each case so that exactly one line from execute is present.
        log.clear();
        EXPECT_EQ(process::execute(L"C:\\tools\\exit.exe", c.code, false, 60000), c.result);
        const auto lines = log.messages("utility::process::execute");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], L"execute exitcode = " + std::wstring(c.code) + L" lastError = 0");
    }
    // No wait: the child's own failure is not seen.
    EXPECT_TRUE(process::execute(L"C:\\tools\\exit.exe", L"1", false, 0));
}

TEST_F(Processes, TheCommandLineReachesTheChildExactly) {
    struct Case {
        std::wstring parameters;
        std::wstring line;
        std::vector<std::string> argv;
    };
    const std::wstring program = L"C:\\tools\\rec.exe";
    // Empty parameters give only the quoted program and no arguments. Pipes and backslashes
    // without quotes stay one argument. In the third case \" is a literal quote inside the quoted
    // span that -path=" opens, so "C:\Tarvik\Tarvik9" a" ends at the blank after a. The next quote
    // then starts a span that keeps "  ü" with b.
    const Case cases[] = {
        {L"", L"\"C:\\tools\\rec.exe\"", {}},
        {LR"(from=install|path=C:\Tarvik\TarvikX\|openid=1234|language=en)",
         LR"("C:\tools\rec.exe" from=install|path=C:\Tarvik\TarvikX\|openid=1234|language=en)",
         {R"(from=install|path=C:\Tarvik\TarvikX\|openid=1234|language=en)"}},
        {LR"(-silence -openid=123400 -path="C:\Tarvik\Tarvik9\" "a b"  ü)",
         LR"("C:\tools\rec.exe" -silence -openid=123400 -path="C:\Tarvik\Tarvik9\" "a b"  ü)",
         {"-silence", "-openid=123400", R"(-path=C:\Tarvik\Tarvik9" a)", "b  ü"}},
        // A Latin-1 name, as a host folder may carry it, reaches the child byte for byte.
        {platform::decodeHostText("caf\xE9"),
         L"\"C:\\tools\\rec.exe\" " + platform::decodeHostText("caf\xE9"),
         {"caf\xE9"}},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        platform::ProcessHandle child = process::create(program, c.parameters, false, &id);
        ASSERT_TRUE(child.valid());
        EXPECT_EQ(id, child.id());
        // The child must exit before its output file is read; each case overwrites the same file.
        ASSERT_EQ(child.wait(platform::kInfinite), platform::kWaitObject0);
        std::string expected = platform::encodeHostText(c.line) + "\n";
        for (const std::string& argument : c.argv) {
            expected += "[" + argument + "]\n";
        }
        EXPECT_EQ(readHostFile(prefix.driveC("tools/rec.exe.out")), expected);
    }
    // Empty parameters appear in the log as [].
    EXPECT_TRUE(
        log.contains(L"createProcess filename = [C:\\tools\\rec.exe], param = [], show = 0"));
}

TEST_F(Processes, AWaitThatRunsOutLeavesTheProcessRunning) {
    platform::ProcessHandle child =
        process::create(L"C:\\tools\\sleeper.exe", L"600", false, nullptr);
    ASSERT_TRUE(child.valid());
    // A 20 ms wait runs out while the child keeps running and reports the still-active code.
    EXPECT_EQ(child.wait(20), platform::kWaitTimeout);
    uint32_t code = 0;
    ASSERT_TRUE(child.exitCode(code));
    EXPECT_EQ(code, platform::kStillActive);
    end(child);
    ASSERT_TRUE(child.exitCode(code));
    EXPECT_EQ(code, 1u);  // a forced end

    // execute also reports false on a timeout, and its child is left running; it is found by name
    // in the table and killed.
    EXPECT_FALSE(process::execute(L"C:\\tools\\sleeper.exe", L"600", false, 20));
    EXPECT_TRUE(log.contains(L"execute timeout!!!"));
    const auto table = process::enumProcesses();
    const auto left = table.find(L"sleeper.exe");
    ASSERT_NE(left, table.end());
    kill(static_cast<pid_t>(left->second), SIGKILL);
}

TEST_F(Processes, ChildrenInheritNoHandleOfOurs) {
    writeHostFile(prefix.driveC("tools/fds.exe"),
                  "#!/bin/sh\n[ -e /proc/$$/fd/100 ] && exit 1\nexit 0\n");
    // Opened as a lock or log would be, without close-on-exec.
    const int open = ::open("/dev/null", O_RDONLY);
    ASSERT_EQ(dup2(open, 100), 100);
    EXPECT_TRUE(process::execute(L"C:\\tools\\fds.exe", L"", false, platform::kInfinite));
    close(100);
    close(open);
}

TEST_F(Processes, ProgramsThatCannotStartAreReported) {
    writeHostFile(prefix.driveC("tools/notes.exe"), "not a program");
    struct Case {
        const wchar_t* file;
        uint32_t error;
    };
    // A missing file, a file that is no program, and a directory each fail with the listed last
    // error.
    for (const Case& c : {Case{L"C:\\tools\\missing.exe", platform::kErrorFileNotFound},
                          Case{L"C:\\tools\\notes.exe", platform::kErrorBadExeFormat},
                          Case{L"C:\\tools", platform::kErrorFileNotFound}}) {
        log.clear();
        EXPECT_FALSE(process::create(c.file, L"", false, nullptr).valid());
        EXPECT_EQ(platform::getLastError(), c.error) << std::wstring(c.file);
        EXPECT_FALSE(process::execute(c.file, L"", false, 1000));
        // Only the last of execute's lines is checked, because create logs its own failure line
        // first.
        EXPECT_EQ(log.messages("utility::process::execute").back(),
                  L"execute failed!!! last error = " + std::to_wstring(c.error));
    }
}

TEST_F(Processes, ABareNameIsFoundOnlyInTheSystemFolder) {
    const std::string cwd = std::filesystem::current_path().string();
    // The working directory holds exit.exe, yet the bare name is not found there.
    std::filesystem::current_path(prefix.driveC("tools"));
    EXPECT_FALSE(process::execute(L"exit", L"0", false, 60000));
    std::filesystem::copy_file(prefix.driveC("tools/exit.exe"),
                               prefix.driveC("windows/system32/exit.exe"));
    EXPECT_TRUE(process::execute(L"exit", L"0", false, 60000));
    // Once it is in windows/system32, the bare name is found, also with other letter case and with
    // the .exe suffix.
    EXPECT_TRUE(process::execute(L"EXIT.exe", L"0", false, 60000));
    std::filesystem::current_path(cwd);
}

TEST_F(Processes, TheTableKeepsTheFirstProcessOfEachName) {
    platform::ProcessHandle first =
        process::create(L"C:\\tools\\sleeper.exe", L"600", false, nullptr);
    platform::ProcessHandle second =
        process::create(L"C:\\tools\\sleeper.exe", L"600", false, nullptr);
    ASSERT_TRUE(first.valid() && second.valid());
    const auto table = process::enumProcesses();
    ASSERT_TRUE(table.contains(L"sleeper.exe"));
    // Two sleepers run under one name, and the table must hold the smaller id. Keys are compared
    // exactly, so "Sleeper.exe" is absent.
    EXPECT_EQ(table.at(L"sleeper.exe"), std::min(first.id(), second.id()));
    EXPECT_FALSE(table.contains(L"Sleeper.exe"));
    end(first);
    end(second);
}

TEST_F(Processes, TaskkillEndsProcessesByImageName) {
    std::filesystem::copy_file("/bin/sleep", prefix.driveC("tools/emuhost.exe"));
    platform::ProcessHandle emulator =
        process::create(L"C:\\tools\\emuhost.exe", L"600", false, nullptr);
    platform::ProcessHandle bystander =
        process::create(L"C:\\tools\\sleeper.exe", L"600", false, nullptr);
    ASSERT_TRUE(emulator.valid());
    // The image name differs in case from the file and still matches; the bystander under another
    // name keeps running.
    EXPECT_TRUE(process::execute(L"taskkill", L"/F /IM EmuHost.exe /T", false, 2000));
    EXPECT_EQ(emulator.wait(platform::kInfinite), platform::kWaitObject0);
    EXPECT_EQ(bystander.wait(0), platform::kWaitTimeout);
    // Nothing of that name is left.
    EXPECT_FALSE(process::execute(L"taskkill", L"/F /IM emuhost.exe /T", false, 2000));
    end(bystander);
}

TEST_F(Processes, ShellStartsProgramsAndRefusesMissingFiles) {
    // runAs is true, and the log records "runas = 1".
    EXPECT_TRUE(process::shell(L"C:\\tools\\rec.exe", L"package=com.x|pos=ad", true, false));
    EXPECT_TRUE(
        log.contains(L"shell filename = [C:\\tools\\rec.exe], param = [package=com.x|pos=ad], "
                     L"runas = 1, show = 0"));
    EXPECT_FALSE(process::shell(L"C:\\tools\\missing.exe", L"", false, false));
    // A missing file makes shell return false and log the last error.
    EXPECT_TRUE(log.contains(L"shellEx failed!!! lastError = 2"));
}

}  // namespace
