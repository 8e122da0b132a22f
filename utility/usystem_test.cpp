/*
 * Tests usystem against temporary prefixes, real getrandom output, mutex files under the runtime
 * folder, a child process and shell scripts that record their arguments. Prefix-dependent tests
 * write prefix.json and call platform::reloadPrefix, so each case sees fresh version data. The
 * cross-process mutex test runs this same binary again, filtered to a disabled holder test. The
 * opener tests steer the platform through the TARVIK_OPENER and TARVIK_BROWSER environment
 * variables, which RecordingOpeners removes again when it goes out of scope.
 */
#include "utility/usystem.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "tests/support/temp_prefix.h"

// Passed to posix_spawn so that the child gets the whole current environment, including the
// variables set just before the spawn.
extern char** environ;

namespace utility::usystem {
namespace {

namespace fs = std::filesystem;
using tarvik::test::readHostFile;
using tarvik::test::TempDir;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

// 500 GUIDs must match the layout and all differ, and at least one must show a lower-case letter
// at offset 14, the third group, proving that group uses %04x.
TEST(Usystem, GuidsHaveTheInstallersShapeAndDiffer) {
    const std::wregex shape(L"[0-9A-F]{8}_[0-9A-F]{4}_[0-9a-f]{4}_[0-9A-F]{4}_[0-9A-F]{12}");
    std::set<std::wstring> seen;
    bool thirdGroupHadLetters = false;
    for (int i = 0; i < 500; ++i) {
        const std::wstring guid = newGuidString();
        ASSERT_TRUE(std::regex_match(guid, shape)) << platform::encodeUtf8(guid);
        thirdGroupHadLetters |= guid.substr(14, 4).find_first_of(L"abcdef") != std::wstring::npos;
        seen.insert(guid);
    }
    EXPECT_EQ(seen.size(), 500u);
    EXPECT_TRUE(thirdGroupHadLetters);
}

// The process id plus a fresh GUID keeps names apart from other runs that share the mutex
// namespace.
std::wstring uniqueName(const std::wstring& stem) {
    return stem + L"-" + std::to_wstring(getpid()) + L"-" + newGuidString();
}

// Follows one name through its life. The first creation succeeds with last error 0, and a second
// fail-if-exists call is refused with already-exists. A call that does not fail gets a second
// valid handle. The name becomes free only after both handles are closed.
TEST(Usystem, NamedMutexIsHeldWhileAnyHandleIsOpen) {
    const TempPrefix session;  // the mutex files go with its session folder
    const std::wstring name = uniqueName(L"{2266E930-7040-4A6B-B7C8-E44663785cdd}");
    platform::MutexHandle first = createNamedMutex(name, false, true);
    ASSERT_TRUE(first.valid());
    EXPECT_EQ(platform::getLastError(), 0u);

    EXPECT_FALSE(createNamedMutex(name, false, true).valid());
    EXPECT_EQ(platform::getLastError(), platform::kErrorAlreadyExists);

    platform::MutexHandle second = createNamedMutex(name, false, false);
    EXPECT_TRUE(second.valid()) << "an existing mutex's handle when failing is not asked for";
    EXPECT_EQ(platform::getLastError(), platform::kErrorAlreadyExists);

    first.close();
    EXPECT_FALSE(createNamedMutex(name, false, true).valid()) << "the second handle holds it";
    second.close();
    // Here initialOwner is true, which shows the parameter changes nothing.
    EXPECT_TRUE(createNamedMutex(name, true, true).valid()) << "free once every handle is closed";
    EXPECT_EQ(platform::getLastError(), 0u);
}

// Points XDG_RUNTIME_DIR at a private folder and creates four mutexes: one name contains slashes
// and "..", one an encoded slash, and two share a 300-character prefix. All must succeed and end
// up as exactly four "mutex."-prefixed files in a "tarvik" subfolder, with nothing else in the
// runtime folder.
TEST(Usystem, MutexNamesStayApartAndInsideTheRuntimeFolder) {
    TempDir runtime;
    ASSERT_EQ(chmod(runtime.path().c_str(), 0700), 0);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    const std::string saved = previous ? previous : "";
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::wstring stem = uniqueName(L"n");
    const platform::MutexHandle slash = createNamedMutex(stem + L"/../a", false, true);
    const platform::MutexHandle encoded = createNamedMutex(stem + L"%2F..%2Fa", false, true);
    // The two long names differ only at the end, so they must still map to different files.
    const platform::MutexHandle longName =
        createNamedMutex(std::wstring(300, L'x') + stem, false, true);
    const platform::MutexHandle longOther =
        createNamedMutex(std::wstring(300, L'x') + stem + L"2", false, true);
    EXPECT_TRUE(slash.valid() && encoded.valid() && longName.valid() && longOther.valid());
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(runtime.path() + "/tarvik")) {
        EXPECT_EQ(entry.path().filename().string().rfind("mutex.", 0), 0u) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 4u);
    EXPECT_EQ(fs::directory_iterator(runtime.path())->path().filename(), "tarvik");
    // Restores the caller's earlier value, or unsets the variable when there was none.
    previous ? setenv("XDG_RUNTIME_DIR", saved.c_str(), 1) : unsetenv("XDG_RUNTIME_DIR");
}

// Runs only as the child of the next test: it takes the mutex named in TARVIK_TEST_MUTEX, writes
// the ready file and then blocks in pause until it is killed. The DISABLED_ prefix keeps it out of
// normal runs.
TEST(Usystem, DISABLED_HoldMutexUntilKilled) {
    const platform::MutexHandle held = createNamedMutex(
        platform::decodeUtf8(std::getenv("TARVIK_TEST_MUTEX")).value(), false, true);
    ASSERT_TRUE(held.valid());
    writeHostFile(std::getenv("TARVIK_TEST_READY"), "ready");
    pause();
}

// Spawns this binary running only the holder test and waits up to about ten seconds (1000 x 10 ms)
// for its ready file. It then checks that the name is taken, kills the child with SIGKILL and
// expects the name to be free even though the holder never cleaned up.
TEST(Usystem, MutexHeldByAnotherProcessIsFreedWhenItEnds) {
    const TempPrefix session;  // the holder inherits its session folder
    TempDir dir;
    const std::wstring name = uniqueName(L"cross-process");
    setenv("TARVIK_TEST_MUTEX", platform::encodeUtf8(name).c_str(), 1);
    setenv("TARVIK_TEST_READY", dir.file("ready").c_str(), 1);
    std::string self = "/proc/self/exe";
    std::string filter = "--gtest_filter=Usystem.DISABLED_HoldMutexUntilKilled";
    std::string disabled = "--gtest_also_run_disabled_tests";
    char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 1000 && !fs::exists(dir.file("ready")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(fs::exists(dir.file("ready")));

    EXPECT_FALSE(createNamedMutex(name, false, true).valid());
    EXPECT_EQ(platform::getLastError(), platform::kErrorAlreadyExists);
    kill(child, SIGKILL);
    // The child is reaped before the retry, so it has fully exited when the name is checked again.
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(createNamedMutex(name, false, true).valid()) << "a dead holder frees the name";
}

// Replaces the prefix's windows settings and reloads them, so currentPrefix answers from the new
// JSON at once.
void writeWindowsSettings(const TempPrefix& prefix, const std::string& windows) {
    writeHostFile(prefix.root() + "/prefix.json", "{\"windows\": " + windows + "}");
    platform::reloadPrefix();
}

// Each case sets the major version and the architecture. vista follows major > 5 alone, and is64
// holds only for x64 and ia64, so x86 and arm give false.
TEST(Usystem, VersionAndArchitectureComeFromThePrefix) {
    struct Case {
        const char* windows;
        bool vista;
        bool is64;
    };
    const Case cases[] = {
        {R"({"major": 5, "minor": 1, "architecture": "x86"})", false, false},
        {R"({"major": 6, "minor": 2, "architecture": "x64"})", true, true},
        {R"({"major": 6, "minor": 0, "architecture": "ia64"})", true, true},
        {R"({"major": 10, "minor": 0, "architecture": "x86"})", true, false},
        {R"({"major": 6, "minor": 2, "architecture": "arm"})", true, false},
    };
    TempPrefix prefix;
    EXPECT_TRUE(isVistaOrLater() && is64BitOS()) << "a new prefix is 64-bit Windows 10";
    for (const Case& c : cases) {
        writeWindowsSettings(prefix, c.windows);
        EXPECT_EQ(isVistaOrLater(), c.vista) << c.windows;
        EXPECT_EQ(is64BitOS(), c.is64) << c.windows;
    }
}

// Writes CurrentBuild as a string value, creating the key when it does not exist.
void setCurrentBuild(const std::wstring& build) {
    platform::RegKeyHandle key;
    ASSERT_EQ(platform::regCreateKey(
                  platform::kHkeyLocalMachine,
                  std::wstring_view(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion"),
                  platform::kKeyWrite, key.receive()),
              0u);
    ASSERT_EQ(platform::regSetString(key.get(), L"CurrentBuild", build), 0u);
}

// Rows vary the prefix version data and the registry build; only 6.2 with true major 10 and a
// parsed build of at least 22000 passes. Parsing follows _wtoi: a leading blank and trailing junk
// are accepted, a leading letter gives 0, and an over-long digit run is clamped to INT_MAX. A
// prefix without trueMajor derives it from its build, so 22631 counts and 9200 does not.
TEST(Usystem, Windows11IsTheTrueVersion10FromBuild22000) {
    struct Case {
        const char* windows;
        const wchar_t* currentBuild;  // null: no value
        bool windows11;
    };
    const char* const kWindows8Line = R"({"major": 6, "minor": 2, "build": 9600, "trueMajor": 6})";
    const char* const kWindows10Line =
        R"({"major": 6, "minor": 2, "build": 22631, "trueMajor": 10})";
    const Case cases[] = {
        {kWindows10Line, L"21999", false},
        {kWindows10Line, L"22000", true},
        {kWindows10Line, L"22631", true},
        {kWindows10Line, L" 22631", true},
        {kWindows10Line, L"22631x", true},
        {kWindows10Line, L"x22631", false},
        {kWindows10Line, L"999999999999999", true},  // clamped, as _wtoi does
        {kWindows10Line, L"", false},
        {kWindows10Line, L"2263100000000000000000", false},  // longer than the 32-byte buffer
        {kWindows10Line, nullptr, false},
        {kWindows8Line, L"22631", false},
        {R"({"major": 6, "minor": 3, "build": 22631, "trueMajor": 10})", L"22631", false},
        {R"({"major": 10, "minor": 0, "build": 22631, "trueMajor": 10})", L"22631", false},
        {R"({"major": 6, "minor": 2, "build": 22631})", L"22631",
         true},  // true major from the build
        {R"({"major": 6, "minor": 2, "build": 9200})", L"22631", false},
    };
    // Each row gets a new TempPrefix, so a build written for one row cannot reach the next,
    // including the row that writes no value.
    for (const Case& c : cases) {
        TempPrefix prefix;
        writeWindowsSettings(prefix, c.windows);
        if (c.currentBuild) {
            setCurrentBuild(c.currentBuild);
        }
        EXPECT_EQ(checkWindows11(), c.windows11)
            << c.windows << " " << (c.currentBuild ? platform::encodeUtf8(c.currentBuild) : "none");
    }
}

// An earlier test in this process may already have fixed the cache, so the registry is switched to
// whichever build gives the opposite answer. The second call must still match the first.
TEST(Usystem, Windows11IsDecidedOnce) {
    TempPrefix prefix;
    writeWindowsSettings(prefix, R"({"major": 6, "minor": 2, "build": 22631, "trueMajor": 10})");
    setCurrentBuild(L"22631");
    const bool first = isWindows11();
    setCurrentBuild(first ? L"19045" : L"22631");
    EXPECT_EQ(isWindows11(), first);
}

// Points the opener and the browser at scripts that record what they were given and end with
// the given exit codes (-1: no such program).
class RecordingOpeners {
  public:
    // The variables are set even when no script is written, so an exit code of -1 leaves them
    // naming a program that does not exist.
    RecordingOpeners(int openerExit, int browserExit) {
        setenv("TARVIK_OPENER", script("opener", openerExit).c_str(), 1);
        setenv("TARVIK_BROWSER", script("browser", browserExit).c_str(), 1);
    }
    ~RecordingOpeners() {
        unsetenv("TARVIK_OPENER");
        unsetenv("TARVIK_BROWSER");
    }
    std::string opened(const std::string& name) const {
        // Empty when the script never ran or was never written.
        return fs::exists(m_dir.file(name + ".log")) ? readHostFile(m_dir.file(name + ".log")) : "";
    }

  private:
    // Writes a shell script that appends each argument plus '|' to name.log and exits with
    // exitCode; owner_all makes it executable.
    std::string script(const std::string& name, int exitCode) {
        const std::string path = m_dir.file(name);
        if (exitCode >= 0) {
            writeHostFile(path, "#!/bin/sh\nprintf '%s|' \"$@\" >> '" + m_dir.file(name + ".log") +
                                    "'\nexit " + std::to_string(exitCode) + "\n");
            fs::permissions(path, fs::perms::owner_all);
        }
        return path;
    }
    TempDir m_dir;
};

// When the opener exits 0, the call succeeds without asking the browser. A failing or missing
// opener falls back to the browser, and the result is non-zero only when the browser exits 0. The
// URL holds a space, an ampersand and "-f", so each script must receive it as one unchanged
// argument.
TEST(Usystem, OpenUrlFallsBackToTheBrowserAndReportsOnlySuccess) {
    struct Case {
        int openerExit;
        int browserExit;
        bool opened;
        bool browserAsked;
    };
    const Case cases[] = {
        {0, 0, true, false}, {4, 0, true, true},    {-1, 0, true, true},
        {4, 1, false, true}, {-1, -1, false, true},
    };
    const std::string url = "https://example.invalid/a?b=c d&e=-f";
    for (const Case& c : cases) {
        const RecordingOpeners openers(c.openerExit, c.browserExit);
        EXPECT_EQ(openUrl(platform::decodeUtf8(url).value()) != 0, c.opened)
            << c.openerExit << " " << c.browserExit;
        if (c.openerExit >= 0) {
            EXPECT_EQ(openers.opened("opener"), url + "|");
        }
        EXPECT_EQ(openers.opened("browser"), c.browserAsked && c.browserExit >= 0 ? url + "|" : "");
    }
    // An address that is no URL never reaches the browser, where it could pass as an option.
    const RecordingOpeners openers(4, 0);
    EXPECT_EQ(openUrl(L"--new-window"), 0);
    EXPECT_EQ(openers.opened("browser"), "");
}

// URLs reach the opener unchanged and Windows paths are mapped to host paths. Text starting with
// '-' becomes a path under the working folder, so the opener never sees it as an option.
TEST(Usystem, ShellOpenHandsTheOpenerAUrlOrARootedPathOnly) {
    TempPrefix prefix;
    const std::string working = fs::current_path().string();
    struct Case {
        const wchar_t* target;
        std::string argument;
    };
    const Case cases[] = {
        {L"https://example.invalid/x", "https://example.invalid/x"},
        {L"C:\\readme.txt", prefix.driveC("readme.txt")},
        {L"--version", working + "/--version"},
        {L"-x\\y.txt", working + "/-x/y.txt"},
    };
    for (const Case& c : cases) {
        const RecordingOpeners openers(0, 0);
        // Above 32 is the shell success range also used by openUrl.
        EXPECT_GT(platform::shellOpen(c.target), 32u);
        EXPECT_EQ(openers.opened("opener"), c.argument + "|");
    }
}

// Copies a PE file into drive C and reads its version through a Windows path written in other
// case; a missing file and an unmapped drive must both clear the earlier value to empty.
TEST(Usystem, FileVersionOfWindowsPaths) {
    TempPrefix prefix;
    fs::create_directories(prefix.driveC("Tarvik"));
    fs::copy_file("/usr/share/win32/win32-loader.exe", prefix.driveC("Tarvik/emuhost.exe"));
    // It starts non-empty to show that getFileVersion replaces the string rather than leaving it
    // or appending to it.
    std::string version = "stale";
    getFileVersion(L"C:\\Tarvik\\EMUHOST.exe", version);
    EXPECT_EQ(version, "2022.3.21.2258");
    getFileVersion(L"C:\\Tarvik\\missing.exe", version);
    EXPECT_EQ(version, "");
    getFileVersion(L"Q:\\unmapped.exe", version);
    EXPECT_EQ(version, "");
}

}  // namespace
}  // namespace utility::usystem
