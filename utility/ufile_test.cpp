/*
 * Checks the ufile helpers against a temporary prefix, with a log capture that records every
 * writeLog line. Fixture tests create files on the host through prefix.driveC and then call the
 * helpers with Windows paths. This exercises case-insensitive lookup, mixed separators and the
 * error numbers of the path mapping along with the helpers' own logic. Failure tests compare the
 * exact log text, so editing the format strings in ufile.cpp breaks them.
 */
#include "utility/ufile.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/prefix.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_prefix.h"

namespace {

using tarvik::test::readHostFile;
using tarvik::test::writeHostFile;

// gtest builds a new fixture for each test, so each test gets its own prefix and log capture and
// no files or log lines carry over.
class Files : public ::testing::Test {
  protected:
    tarvik::test::TempPrefix prefix;
    tarvik::test::LogCapture log;
};

TEST_F(Files, MakeDirCreatesTheChainAndAcceptsAnExistingFolderSilently) {
    EXPECT_TRUE(utility::ufile::makeDir(L"C:\\a\\b\\c"));
    EXPECT_TRUE(std::filesystem::is_directory(prefix.driveC("a/b/c")));
    // The same folder again, in lower case, with forward slashes and a trailing separator, must
    // succeed and, like the first call, log nothing.
    EXPECT_TRUE(utility::ufile::makeDir(L"c:/A/B/C/"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(Files, MakeDirUnderAFileFailsWithOneLine) {
    writeHostFile(prefix.driveC("plain"), "x");
    // A folder cannot be created beneath a plain file; exactly one makeDir line is expected.
    EXPECT_FALSE(utility::ufile::makeDir(L"C:\\plain\\sub"));
    EXPECT_EQ(log.messages("utility::ufile::makeDir").size(), 1u);
}

TEST_F(Files, MoveReplacesAnExistingTargetAndReportsFailures) {
    writeHostFile(prefix.driveC("from.txt"), "new");
    writeHostFile(prefix.driveC("to.txt"), "old");
    EXPECT_TRUE(utility::ufile::moveFile(L"C:\\from.txt", L"C:\\to.txt", 3));
    EXPECT_EQ(readHostFile(prefix.driveC("to.txt")), "new");
    EXPECT_FALSE(utility::ufile::exists(L"C:\\from.txt"));

    // The logged error number is the platform's last error after the failed move of a missing
    // source.
    EXPECT_FALSE(utility::ufile::moveFile(L"C:\\missing.txt", L"C:\\to.txt", 3));
    EXPECT_EQ(log.messages("utility::ufile::moveFile"),
              std::vector<std::wstring>{L"move file from [ C:\\missing.txt ] to [ C:\\to.txt ] "
                                        L"flag = 3 failed! error = 2."});
    EXPECT_FALSE(utility::ufile::removeFile(L"C:\\missing.txt"));
    EXPECT_EQ(log.messages("utility::ufile::removeFile"),
              std::vector<std::wstring>{L"removeFile file from [ C:\\missing.txt ] error = 2."});
    // Cleared so that the next comparison sees only the line for the unmapped drive.
    log.clear();
    // A drive with no mapping has no such path at all.
    EXPECT_FALSE(utility::ufile::removeFile(L"Q:\\x"));
    EXPECT_EQ(log.messages("utility::ufile::removeFile"),
              std::vector<std::wstring>{L"removeFile file from [ Q:\\x ] error = 3."});
}

TEST_F(Files, SizeOfFilesAndFolders) {
    writeHostFile(prefix.driveC("five"), "12345");
    int64_t size = -1;
    EXPECT_TRUE(utility::ufile::getFileSize(L"C:\\five", size));
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(utility::ufile::getFileSize(L"C:\\none", size));
    // The failed lookup must leave the earlier value untouched.
    EXPECT_EQ(size, 5);
}

// Each row gives the expected directory, name with and without extension, and extension of one
// path. The rows cover a trailing separator, forward and mixed separators, no separator, a single
// character and empty input; "bare.exe" shows that getExtension still finds the dot where
// getFileName finds nothing.
TEST(PathParts, DirectoryNameAndExtension) {
    struct Case {
        std::wstring path, directory, name, stem, extension;
    };
    const Case cases[] = {
        {L"C:\\a\\b\\setup.tar.gz", L"C:\\a\\b\\", L"setup.tar.gz", L"setup.tar", L".gz"},
        {L"C:\\a\\b\\", L"C:\\a\\", L"", L"", L""},
        {L"C:/a/b", L"C:/a/", L"b", L"b", L""},
        {L"mixed\\a/b.exe", L"mixed\\", L"a/b.exe", L"a/b", L".exe"},  // back slashes first
        {L"bare.exe", L"", L"", L"", L".exe"},
        {L"x", L"", L"", L"", L""},
        {L"", L"", L"", L"", L""},
    };
    for (const Case& c : cases) {
        // Narrowing each wchar_t to char is enough to label failures for these ASCII paths.
        const std::string label(c.path.begin(), c.path.end());
        EXPECT_EQ(utility::ufile::getDirectory(c.path), c.directory) << label;
        EXPECT_EQ(utility::ufile::getFileName(c.path, true), c.name) << label;
        EXPECT_EQ(utility::ufile::getFileName(c.path, false), c.stem) << label;
        EXPECT_EQ(utility::ufile::getExtension(c.path), c.extension) << label;
    }
}

// One File object is reused: after each close it can open again, and closing an already closed
// File is harmless, as the double close below shows.
TEST_F(Files, FileHandleOpensCreatesAndSeeks) {
    utility::ufile::File file;
    EXPECT_FALSE(file.openRead(L"C:\\absent"));
    EXPECT_FALSE(file.openReadWrite(L"C:\\absent", false));
    // Open-always creates the missing file, which then starts empty.
    ASSERT_TRUE(file.openReadWrite(L"C:\\absent", true));
    EXPECT_FALSE(file.seekEnd()) << "an empty file ends at 0";
    EXPECT_TRUE(file.write("abc", 3));
    file.close();
    ASSERT_TRUE(file.openReadWrite(L"C:\\absent", false));
    // Reopened without open-always, the earlier three bytes are kept, so seekEnd lands at 3 and
    // the write appends.
    EXPECT_TRUE(file.seekEnd());
    EXPECT_TRUE(file.write("def", 3));
    file.close();
    // The upper-case name opens the file that was created in lower case.
    ASSERT_TRUE(file.openRead(L"C:\\ABSENT"));
    char buffer[16] = {};
    EXPECT_EQ(file.read(buffer, sizeof buffer), 6u);
    EXPECT_STREQ(buffer, "abcdef");
    file.close();
    file.close();
    // create cuts the six bytes back to an empty file.
    ASSERT_TRUE(file.create(L"C:\\absent"));
    file.close();
    EXPECT_EQ(readHostFile(prefix.driveC("absent")), "");
}

TEST_F(Files, ModuleAndAppDataFolders) {
    // The expected application-data folder is built from the prefix's user name; the module folder
    // is expected on drive Z: with a trailing separator.
    const std::string& user = platform::currentPrefix().userName;
    EXPECT_EQ(utility::ufile::getAppDataDir(),
              L"C:\\users\\" + std::wstring(user.begin(), user.end()) + L"\\AppData\\Roaming");
    EXPECT_TRUE(utility::ufile::exists(utility::ufile::getAppDataDir()));
    const std::wstring module = utility::ufile::getModuleDir();
    EXPECT_TRUE(module.starts_with(L"Z:\\")) << std::string(module.begin(), module.end());
    EXPECT_TRUE(module.ends_with(L"\\"));
}

}  // namespace
