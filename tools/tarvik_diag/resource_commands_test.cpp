/*
 * Runs the built tarvik-diag against a fresh prefix and checks its unpack and text commands.
 * Unpack is tried on a real 7z archive and on a file that is not one. Text lookups are tried
 * across languages, including an unknown language and an unknown key.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

namespace {

using tarvik::test::builtProgram;
using tarvik::test::readHostFile;
using tarvik::test::runProcess;
using tarvik::test::writeHostFile;

class ResourceCommands : public ::testing::Test {
  protected:
    tarvik::test::ProcessResult diag(const std::vector<std::string>& args) {
        std::vector<std::string> argv{builtProgram("tools/tarvik-diag")};
        argv.insert(argv.end(), args.begin(), args.end());
        // Each run gets TARVIK_PREFIX set to the fixture's prefix.
        return runProcess(argv, {{"TARVIK_PREFIX", prefix.root()}});
    }

    tarvik::test::TempPrefix prefix;
    tarvik::test::TempDir work;
};

TEST_F(ResourceCommands, UnpackEndsWithTheCodeAndSucceedsOnlyOnZero) {
    std::filesystem::create_directories(work.file("src/common"));
    writeHostFile(work.file("src/common/close.png"), "close");
    writeHostFile(work.file("src/mainframe.xml"), "<Window/>");
    // The archive is made with the 7-Zip program at TARVIK_7ZZ, with its normal output and
    // progress turned off.
    const auto made = runProcess(
        {TARVIK_7ZZ, "a", "-t7z", "-bso0", "-bsp0", work.file("skin.7z"), work.file("src/*")});
    ASSERT_EQ(made.exitCode, 0) << made.err;

    // The output folder's name holds a space, which tests the command's path conversion.
    const auto unpacked = diag({"unpack", work.file("skin.7z"), work.file("out dir")});
    EXPECT_EQ(unpacked.exitCode, 0) << unpacked.err;
    EXPECT_EQ(unpacked.out, "code=0\n");
    EXPECT_EQ(readHostFile(work.file("out dir/common/close.png")), "close");
    EXPECT_EQ(readHostFile(work.file("out dir/mainframe.xml")), "<Window/>");

    // An XML file is not an archive: the command still prints its code, then exits with 1.
    const auto refused = diag({"unpack", work.file("src/mainframe.xml"), work.file("other")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.out, "code=1014\n");
}

TEST_F(ResourceCommands, TextComesFromThePackagedTableInTheAskedLanguage) {
    // An unknown key is printed back exactly as it was asked.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"text", "facebook_tip"}, "Facebook\n"},
        {{"text", "path_not"}, "No, thanks\n"},
        {{"text", "path_ok", "--lang", "de_DE"}, "Ja\n"},
        {{"text", "Button_install_back", "--lang", "hi_IN"}, "वापस\n"},
        {{"text", "Button_install_back", "--lang", "xx_XX"}, "返回\n"},
        {{"text", "no_such_key", "--lang", "ru_RU"}, "no_such_key\n"},
    };
    for (const auto& [args, out] : cases) {
        const auto result = diag(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, out) << args.back();
    }
    // Without a key, the command prints usage and exits with 2.
    EXPECT_EQ(diag({"text"}).exitCode, 2);
}

}  // namespace
