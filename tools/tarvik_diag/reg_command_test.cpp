/*
 * Runs the built tarvik-diag as a child process and checks its reg command end to end. It checks
 * the exit status, the exact stdout and stderr text, and that what the tool writes can be read
 * back through the platform registry layer the program uses. runDiag spawns the tool with both
 * streams sent to files and reads the files back after the child exits. Each test gets its own
 * TempPrefix, which the child inherits through $TARVIK_PREFIX.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/registry.h"
#include "tests/support/temp_prefix.h"

extern char** environ;

namespace diag {
namespace {

using tarvik::test::readHostFile;
using tarvik::test::TempDir;
using tarvik::test::TempPrefix;

// exitCode stays -1 when the spawn fails or the child does not exit normally.
struct DiagRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs the built tarvik-diag with its output in files; the child inherits $TARVIK_PREFIX.
DiagRun runDiag(std::vector<std::string> args) {
    // TARVIK_BUILD_DIR points at the build tree; without it, the program is looked up relative to
    // the working directory.
    const char* buildDir = std::getenv("TARVIK_BUILD_DIR");
    std::string program = std::string(buildDir ? buildDir : ".") + "/tools/tarvik-diag";
    TempDir folder;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The file actions open the output files as the child's descriptors 1 and 2 before it runs,
    // truncating any earlier content.
    posix_spawn_file_actions_addopen(&actions, 1, folder.file("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, folder.file("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv needs non-const char pointers, which is why args is taken by value: its strings are
    // owned here and outlive the spawn.
    std::vector<char*> argv{program.data()};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    DiagRun run;
    pid_t pid = -1;
    int status = 0;
    // Only a normal exit fills in exitCode, but the output files are read in every case.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0 &&
        waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = readHostFile(folder.file("out"));
    run.err = readHostFile(folder.file("err"));
    return run;
}

class RegCommandTest : public ::testing::Test {
  protected:
    // Each test gets its own prefix, which the spawned tool inherits.
    TempPrefix m_prefix;
};

TEST_F(RegCommandTest, AddQueryDeleteAsReg) {
    const std::string key = "HKCU\\Software\\Morvent\\TarvikX";
    DiagRun run = runDiag(
        {"reg", "add", key, "/v", "InstallDir", "/t", "REG_SZ", "/d", "D:\\Tarvik \u00e9\\", "/f"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "The operation completed successfully.\n");
    run = runDiag({"reg", "add", key, "/v", "Version", "/t", "REG_DWORD", "/d", "255"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // With no value name, only the sub-key is created; it later shows in the query's sub-key list.
    run = runDiag({"reg", "add", key + "\\Child"});
    EXPECT_EQ(run.exitCode, 0) << run.err;

    // What the tool wrote is what the program reads.
    platform::RegKeyHandle handle;
    // The path is in lower case and the value name in upper case, because lookups ignore case as
    // reg's do.
    ASSERT_EQ(platform::regOpenKey(platform::kHkeyCurrentUser, L"software\\morvent\\tarvikx",
                                   platform::kKeyAllAccess, handle.receive()),
              0u);
    platform::RegValue value;
    ASSERT_EQ(platform::regGetValue(handle.get(), L"INSTALLDIR", &value), 0u);
    EXPECT_EQ(value.type, platform::kRegSz);
    // REG_SZ data is stored as UTF-16LE followed by a two-byte terminator.
    EXPECT_EQ(value.data, platform::encodeUtf16Le(L"D:\\Tarvik \u00e9\\") + std::string(2, '\0'));
    // Writes the default value directly, so the query must show it as (Default) with hex bytes.
    ASSERT_EQ(platform::regSetValue(handle.get(), L"", platform::kRegBinary, "\x01\xab", 2), 0u);

    run = runDiag({"reg", "query", "hkey_current_user\\Software\\Morvent\\TarvikX"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The values appear in the order they were written, then a blank line, then the sub-keys with
    // full paths. The root is spelled out in full even though it was typed in lower case.
    EXPECT_EQ(run.out,
              "\nHKEY_CURRENT_USER\\Software\\Morvent\\TarvikX\n"
              "    InstallDir    REG_SZ    D:\\Tarvik \u00e9\\\n"
              "    Version    REG_DWORD    0xff\n"
              "    (Default)    REG_BINARY    01AB\n"
              "\n"
              "HKEY_CURRENT_USER\\Software\\Morvent\\TarvikX\\Child\n");
    // The name is looked up in lower case but printed as it was stored.
    run = runDiag({"reg", "query", key, "/v", "version"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "\nHKEY_CURRENT_USER\\Software\\Morvent\\TarvikX\n"
              "    Version    REG_DWORD    0xff\n\n");

    run = runDiag({"reg", "delete", key, "/v", "Version", "/f"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "The operation completed successfully.\n");
    // The handle opened before the delete no longer finds the value.
    EXPECT_EQ(platform::regGetValue(handle.get(), L"Version", &value),
              platform::kErrorFileNotFound);
}

TEST_F(RegCommandTest, FailuresExitWithOneAndAnError) {
    const std::string notFound =
        "ERROR: The system was unable to find the specified registry key or value.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The double backslash gets past the parser and is refused by the registry, so its error has
    // no usage hint. The bad DWORD is caught by the parser, so its error has one.
    const Case cases[] = {
        {{"reg", "query", "HKLM\\Software\\Nobody"}, notFound},
        {{"reg", "query", "HKCU", "/v", "Nothing"}, notFound},
        {{"reg", "delete", "HKCU", "/v", "Nothing", "/f"}, notFound},
        {{"reg", "delete", "HKCU\\Nobody", "/v", "Nothing", "/f"}, notFound},
        {{"reg", "add", "HKCU\\\\Double", "/v", "x"}, "ERROR: Invalid key name.\n"},
        {{"reg", "add", "HKCU\\K", "/t", "REG_DWORD", "/v", "x", "/d", "ten"},
         "ERROR: Invalid syntax.\nType \"REG ADD /?\" for usage.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const DiagRun run = runDiag(c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, c.err);
        // On failure, nothing reaches stdout.
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace diag
