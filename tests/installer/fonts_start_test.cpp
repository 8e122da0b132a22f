/*
 * Runs the built installer on a temporary prefix and reads its roaming work folder. Every start
 * writes both bundled fonts there and logs the Noto Sans loading line. A copy named with "th"
 * still writes the fonts but logs no such line.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/prefix.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"

namespace {

using tarvik::test::builtProgram;
using tarvik::test::readHostFile;
using tarvik::test::runProcess;

// The fixed part of the log line; the load result and error follow it, for example "1  error:0".
const char kFontLine[] = "\tDownloadImpl::entrance\t(47):load Noto Sans fonts ret:";

class InstallerFonts : public ::testing::Test {
  protected:
    std::string work(const std::string& relative) const {
        // Resolves under the prefix's current user, which is where the installer keeps its fonts
        // and downloader.log.
        return prefix.driveC("users/" + platform::currentPrefix().userName +
                             "/AppData/Roaming/qvdownloader_tarvikx/" + relative);
    }
    // The installer under another name, which sets its language.
    std::string installerNamed(const std::string& name) {
        const std::string copy = folder.file(name);
        // copy_file throws if the copy already exists, so each name can be made only once per
        // fixture.
        std::filesystem::copy_file(builtProgram("app/tarvik-installer"), copy);
        return copy;
    }
    void run(const std::string& program) {
        // TARVIK_PREFIX puts the installer on this test's prefix rather than the default one.
        const auto result = runProcess({program}, {{"TARVIK_PREFIX", prefix.root()}});
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }

    tarvik::test::TempPrefix prefix;
    tarvik::test::TempDir folder;
};

TEST_F(InstallerFonts, EveryStartExtractsBothFontsAndRegistersTheLanguagesOne) {
    run(builtProgram("app/tarvik-installer"));
    const std::string roboto = readHostFile(work("fonts/Roboto-Regular.otf"));
    EXPECT_EQ(roboto, readHostFile(TARVIK_ROBOTO_FONT));
    EXPECT_EQ(readHostFile(work("fonts/NotoSans-Regular.otf")),
              readHostFile(TARVIK_NOTO_SANS_FONT));
    EXPECT_NE(readHostFile(work("downloader.log")).find(std::string(kFontLine) + "1  error:0\r\n"),
              std::string::npos);

    // Overwriting a font and starting again shows that a start rewrites the file instead of
    // keeping whatever is there.
    tarvik::test::writeHostFile(work("fonts/Roboto-Regular.otf"), "damaged by someone");
    run(builtProgram("app/tarvik-installer"));
    EXPECT_EQ(readHostFile(work("fonts/Roboto-Regular.otf")), roboto);
}

TEST_F(InstallerFonts, ThaiRegistersNoFont) {
    run(installerNamed("tarvikx_th_1234_x"));
    EXPECT_TRUE(std::filesystem::exists(work("fonts/Roboto-Regular.otf")));
    // find on the whole log, so not even a failed load of that font may be logged.
    EXPECT_EQ(readHostFile(work("downloader.log")).find(kFontLine), std::string::npos);
}

}  // namespace
