#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/installer_window.h"

// What the progress page tells the user while the packages download, read from the installer's
// log, and the boxes a slow or failing download brings.
namespace {

namespace fs = std::filesystem;
using tarvik::test::awaitCondition;

// The log lines that end in `marker` and what follows it.
std::vector<std::string> linesAfter(const std::string& log, const std::string& marker) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.ends_with('\r')) {
            line.pop_back();
        }
        if (const size_t at = line.find(marker); at != std::string::npos) {
            found.push_back(line.substr(at + marker.size()));
        }
    }
    return found;
}

class WindowProgress : public tarvik::test::InstallerWindow {
  protected:
    // Waits for the log to name `text` as the latest box of that kind.
    bool awaitLatestBox(const std::string& kind, const std::string& text) {
        return awaitCondition([&] {
            const auto boxes = linesAfter(log(), "box " + kind + ": ");
            return !boxes.empty() && boxes.back() == text;
        });
    }

    // Answers a two-button box: the left or the right button.
    void answer(const std::string& box, bool left) {
        const auto at = display_.geometry(box);
        display_.click(at.x + at.width * (left ? 31 : 68) / 100, at.y + at.height - 40);
    }

    std::string packageSizeText(const char* name) const {
        const auto bytes = fs::file_size(server_.rootDir() + "/site/packages/primary/" + name);
        char sizeText[32];
        std::snprintf(sizeText, sizeof sizeText, "%.2fM", static_cast<double>(bytes) / 1048576);
        return sizeText;
    }
};

TEST_F(WindowProgress, ThrottledDownloadShowsPercentAndSizesAndClosingOffersTheBrowser) {
    // About 5 MiB a second: a few reports for each package.
    writeSite({}, "/fault/drip/524288/100/site");
    start();
    const std::string finishArea = clickInstall();
    const std::string downloading = text("Label_downloading");
    ASSERT_TRUE(awaitLog("progress " + downloading));

    // Closing while the download crawls offers the browser; the box's own close button keeps
    // the download going.
    click("closebtn");
    const std::string question = awaitBox();
    ASSERT_FALSE(question.empty());
    screenshot("01-slow-download-question");
    EXPECT_TRUE(awaitLatestBox("question", text("download_slowtip")));
    const size_t reportsBefore = linesAfter(log(), "progress ").size();
    clickControl(question, layoutOf("common/xml_messagebox.xml"), "closebtn");
    ASSERT_TRUE(awaitCondition([&] { return awaitBoxGone(); }));
    // The finish page comes after every report the download posted.
    ASSERT_TRUE(awaitChange("tastenowbtn", finishArea)) << log();
    EXPECT_GT(linesAfter(log(), "progress ").size(), reportsBefore);

    // "Downloading...(P%) D/TM": T the package's size, D the bytes so far in B, KB or M, P the
    // package's share of the whole bar (TarvikX the first fifth, Tarvik9 the rest).
    const std::string xTotal = packageSizeText("tarvikx_setup.exe");
    const std::string nineTotal = packageSizeText("tarvik9_setup.exe");
    const std::regex report("\\((\\d+(?:\\.\\d)?)%\\) (\\d+\\.\\d\\d)(B|KB|M)/(\\d+\\.\\d\\dM)");
    int lastPercent = 0;
    bool sawTarvikX = false;
    bool sawTarvik9 = false;
    for (const std::string& line : linesAfter(log(), "progress " + downloading)) {
        SCOPED_TRACE(line);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, report));
        const std::string total = parts[4];
        EXPECT_TRUE(total == xTotal || total == nineTotal);
        const double unit = parts[3] == "B" ? 1.0 / 1048576 : parts[3] == "KB" ? 1.0 / 1024 : 1.0;
        const double share = std::stod(parts[2]) * unit / std::stod(total) * 100;
        const double percent = std::stod(parts[1]);
        if (percent == 0) {
            // Below one percent of the bar the status shows the bare ratio.
            EXPECT_LT(share, 5);
            EXPECT_TRUE(parts[1] == "0" || parts[1] == "0.0");
            continue;
        }
        EXPECT_EQ(parts[1].str().find('.'), std::string::npos);
        const bool nine = percent > 20 || (percent == 20 && share < 50);
        // Each mapping truncates twice.
        EXPECT_NEAR(percent, nine ? 20 + share * 0.8 : share * 0.2, 2);
        EXPECT_GE(percent, lastPercent);
        lastPercent = static_cast<int>(percent);
        (nine ? sawTarvik9 : sawTarvikX) = true;
    }
    EXPECT_TRUE(sawTarvikX && sawTarvik9) << log();
}

TEST_F(WindowProgress, SecondLayerReportsWholePercentsForBothPackages) {
    // Each package address fails once: both system HTTP attempts fail, libcurl's first succeeds.
    writeSite({"--package-base", server_.httpsUrl("/fault/after/1/site")});
    start();
    const std::string finishArea = clickInstall();
    ASSERT_TRUE(awaitChange("tastenowbtn", finishArea)) << log();
    ASSERT_NE(log().find("download by qvcurl"), std::string::npos);

    // No size line and no fractions; each package reports at once, TarvikX below a fifth of the
    // bar and Tarvik9 above it, and a finished transfer reports nothing.
    const std::string downloading = text("Label_downloading");
    const std::regex percentOnly("\\((\\d+)%\\)");
    int lastPercent = 0;
    bool sawTarvikX = false;
    bool sawTarvik9 = false;
    for (const std::string& line : linesAfter(log(), "progress ")) {
        SCOPED_TRACE(line);
        std::smatch parts;
        const std::string rest = line.substr(std::min(line.size(), downloading.size()));
        ASSERT_TRUE(line.starts_with(downloading) && std::regex_match(rest, parts, percentOnly));
        const int percent = std::stoi(parts[1]);
        EXPECT_LT(percent, 100);
        EXPECT_GE(percent, lastPercent);
        lastPercent = percent;
        (percent < 20 ? sawTarvikX : sawTarvik9) = true;
    }
    EXPECT_TRUE(sawTarvikX && sawTarvik9) << log();
}

TEST_F(WindowProgress, FailedPackagesShowTheFailureBoxAndKeepTheProgressPage) {
    // The documents load; every package address of both layers fails.
    writeSite({"--package-base", server_.httpsUrl("/fault/status/404/site")});
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        start();
        // Where the progress page shows its bar, the other pages show the background.
        const std::string noBar = look("installprogressbar");
        clickInstall();
        const std::string box = awaitBox();
        ASSERT_FALSE(box.empty()) << log();
        EXPECT_TRUE(awaitLatestBox("question", text("download_error_tip2")));
        screenshot(yes ? "02-download-failed" : "01-download-failed");
        // No compositor runs: the box is cut to what it paints, without its shadow's margin.
        const auto shape = tarvik::test::runProcess({"/usr/bin/xwininfo", "-shape", "-id", box});
        std::smatch extents;
        ASSERT_TRUE(
            std::regex_search(shape.out, extents,
                              std::regex("Window shape extents: +(\\d+)x(\\d+)\\+(\\d+)\\+(\\d+)")))
            << shape.out;
        const auto boxAt = display_.geometry(box);
        EXPECT_GT(std::stoi(extents[3]), 0);
        EXPECT_EQ(std::stoi(extents[1]) + 2 * std::stoi(extents[3]), boxAt.width);
        // "Yes" on the left opens the package in the browser, "No" does nothing.
        answer(box, yes);
        ASSERT_TRUE(awaitCondition([&] { return awaitBoxGone(); }));
        EXPECT_EQ(opened().find("/packages/primary/tarvik9_setup.exe") != std::string::npos, yes)
            << opened();

        // Still the downloading state: the progress page, and closing offers the browser.
        EXPECT_TRUE(installer_.exitDescription().empty());
        EXPECT_NE(look("installprogressbar"), noBar);
        click("closebtn");
        const std::string question = awaitBox();
        ASSERT_FALSE(question.empty());
        EXPECT_TRUE(awaitLatestBox("question", text("download_slowtip")));
        answer(question, true);
        ASSERT_TRUE(awaitExit());
        EXPECT_EQ(installer_.exitDescription(), "exited with status 0");
    }
}

}  // namespace
