/*
 * Runs the built installer in an empty prefix and checks only its exit status, its stderr and the
 * log it leaves. A normal run, made twice, must add one banner entry per run. A prefix that cannot
 * be used, with no display, must still end with status zero and one error line.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/prefix.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

namespace {

using tarvik::test::builtProgram;
using tarvik::test::readHostFile;
using tarvik::test::runProcess;

std::string installerLog(const tarvik::test::TempPrefix& prefix) {
    return readHostFile(prefix.driveC("users/" + platform::currentPrefix().userName +
                                      "/AppData/Roaming/qvdownloader_tarvikx/downloader.log"));
}

TEST(InstallerStart, EveryRunStartsWithTheBannerAndEndsOnItsOwn) {
    tarvik::test::TempPrefix prefix;
    const std::map<std::string, std::string> env = {{"TARVIK_PREFIX", prefix.root()}};
    for (int run = 0; run < 2; ++run) {
        const auto result = runProcess({builtProgram("app/tarvik-installer")}, env);
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    const std::string log = installerLog(prefix);
    // The banner is a date, a millisecond time, a thread id of at least four digits and the
    // function with its source line, then "start run" between CRLFs; counting matches over the
    // whole log proves each run wrote exactly one.
    const std::regex banner(
        R"(\d{2}-\d{2}\t\d{2}:\d{2}:\d{2}\.\d{3}\t\d{4,}\twWinMain\t\(38\):\r\n\r\n start run\r\n)");
    const auto runs =
        std::distance(std::sregex_iterator(log.begin(), log.end(), banner), std::sregex_iterator());
    EXPECT_EQ(runs, 2) << log;
    // Without the multiline flag "^" anchors at the start of the log, so the file must begin with
    // a dated entry.
    EXPECT_TRUE(std::regex_search(log, std::regex("^" + std::string(R"(\d{2}-\d{2}\t)")))) << log;
}

TEST(InstallerStart, AnUnusableEnvironmentShowsTheErrorBoxAndExitsZero) {
    // The prefix path lies beneath a regular file, so it can never be created, and the empty
    // DISPLAY leaves no X server to open.
    const auto result = runProcess({builtProgram("app/tarvik-installer")},
                                   {{"TARVIK_PREFIX", "/etc/hostname/prefix"}, {"DISPLAY", ""}});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "error1: error\n");
}

}  // namespace
