/*
 * Table-driven checks of the progress display functions, with no window involved. They cover size
 * texts and status texts for system and libcurl reports, how bar values are raised and capped, the
 * installation climb, throttling of app progress across the tick count's wrap, the app status
 * line, and the app animation from start to finish. Each expected value follows from the rounding,
 * truncation and thresholds of the function it checks.
 */
#include "ui/progress_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int kMiB = 1048576;

TEST(ProgressDisplayTest, SystemDownloadReportsBecomeSizeStatusBarAndStage) {
    struct Case {
        int percent;
        int done;
        int total;
        const wchar_t* language;
        const wchar_t* size;
        const wchar_t* status;
        int bar;
        int stage;
    };
    // "D" stands in for the downloading text, so each status column shows only what
    // netProgressView adds around it.
    const Case cases[] = {
        {42, 36909875, 537682001, L"en", L"35.20M/512.77M", L"D(42%)", 42, 42},
        {0, 512, 300 * kMiB, L"en", L"512.00B/300.00M", L"D(0%)", 3, 1},
        {1, 1536, 300 * kMiB, L"en", L"1.50KB/300.00M", L"D(1%)", 3, 1},
        {2, kMiB, 300 * kMiB, L"en", L"1.00M/300.00M", L"D(2%)", 3, 2},
        // Without a percentage the fraction done shows, once it reaches a hundredth.
        {0, 50 * kMiB, 100 * kMiB, L"en", L"50.00M/100.00M", L"D(0.5%)", 3, 1},
        {0, kMiB, 101 * kMiB, L"en", L"1.00M/101.00M", L"D(0%)", 3, 1},
        // Arabic file names: the bar is not raised and the line ends at the bracket.
        {1, 1023, 2 * kMiB, L"ar", L"1023.00B/2.00M", L"D(", 1, 1},
        {100, 2 * kMiB, 2 * kMiB, L"ar", L"2.00M/2.00M", L"D(", 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        const auto view = ui::netProgressView(c.percent, c.done, c.total, c.language, L"D");
        ASSERT_TRUE(view.has_value());
        EXPECT_EQ(view->sizeText, c.size);
        EXPECT_EQ(view->statusText, c.status);
        EXPECT_EQ(view->barValue, c.bar);
        EXPECT_EQ(view->stage, c.stage);
    }
    // When either byte count is zero, no view is produced.
    EXPECT_FALSE(ui::netProgressView(10, 0, 100, L"en", L"D"));
    EXPECT_FALSE(ui::netProgressView(10, 100, 0, L"en", L"D"));
}

TEST(ProgressDisplayTest, LibcurlReportsShowThePercentageAndRaiseTheBarToThree) {
    EXPECT_EQ(ui::curlStatusText(0, L"Downloading..."), L"Downloading...(0%)");
    EXPECT_EQ(ui::curlStatusText(57, L"Downloading..."), L"Downloading...(57%)");
    EXPECT_EQ(ui::curlBarValue(0), 3);
    EXPECT_EQ(ui::curlBarValue(2), 3);
    EXPECT_EQ(ui::curlBarValue(57), 57);
}

TEST(ProgressDisplayTest, InstallationBarClimbsByTwoAndHoldsAtNinetyNine) {
    std::vector<int> shown;
    int progress = 0;
    // After 53 ticks of 2 the progress reaches 104, but the value shown stops at 99 from tick 50
    // (progress 100) onward.
    for (int tick = 0; tick < 53; ++tick) {
        shown.push_back(ui::installBarValue(progress));
        progress += ui::kInstallBarStep;
    }
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown[1], 2);
    EXPECT_EQ(shown[49], 98);
    EXPECT_EQ(shown[50], 99);
    EXPECT_EQ(shown.back(), 99);
}

TEST(ProgressDisplayTest, AppProgressIsForwardedOncePerSecondButNeverLosesTheFinalReport) {
    uint32_t last = 0;
    EXPECT_TRUE(ui::forwardApkProgress(5000, last, 10, 100));
    EXPECT_EQ(last, 5000u);
    EXPECT_FALSE(ui::forwardApkProgress(5999, last, 20, 100));
    // The final report passes within the second and moves `last` to 5999, so 6999 is exactly 1000
    // later and is forwarded too.
    EXPECT_TRUE(ui::forwardApkProgress(5999, last, 100, 100));
    EXPECT_TRUE(ui::forwardApkProgress(6999, last, 30, 100));
    // Across the tick count's wrap.
    last = 0xFFFFFF00u;
    EXPECT_FALSE(ui::forwardApkProgress(0x100, last, 1, 100));
    EXPECT_TRUE(ui::forwardApkProgress(0x400, last, 1, 100));
}

TEST(ProgressDisplayTest, AppStatusLineNamesTheFileItsPlaceAndColouredPercentage) {
    EXPECT_EQ(ui::apkProgressText(L"Downloading", L"game.apk", 1, 2, 12 * int64_t{kMiB},
                                  96 * int64_t{kMiB}),
              L"Downloading game.apk (1/2)\uFF1A12M / 96M (<c #268fd6>12%</c>)");
    EXPECT_EQ(
        ui::apkProgressText(L"Downloading", L"game.apk", 1, 1, 512 * 1024, 96 * int64_t{kMiB}),
        L"Downloading game.apk\uFF1A512KB / 96M (<c #268fd6>0%</c>)");
    // With nothing done and a total of zero, both sizes show as zero and apkPercent returns 0.
    EXPECT_EQ(ui::apkProgressText(L"D", L"a", 2, 2, 0, 0),
              L"D a (2/2)\uFF1A0KB / 0M (<c #268fd6>0%</c>)");
}

TEST(ProgressDisplayTest, AppBarsKeepOffTheEnds) {
    const std::pair<int, int> bar[] = {{0, 0},   {1, 3},   {2, 3},    {3, 3},
                                       {50, 50}, {99, 99}, {100, 99}, {140, 99}};
    for (const auto& [percent, value] : bar) {
        EXPECT_EQ(ui::apkBarValue(percent), value) << percent;
    }
    std::vector<int> shown;
    int value = 0;
    for (;;) {
        const ui::ApkAnimationStep step = ui::nextApkAnimationStep(value);
        value = step.value;
        shown.push_back(value);
        if (step.finished) {
            break;
        }
    }
    // The animation shows every value from 3 through 98, which is 96 values.
    ASSERT_EQ(shown.size(), 96u);
    EXPECT_EQ(shown.front(), 3);
    EXPECT_EQ(shown[1], 4);
    EXPECT_EQ(shown[shown.size() - 2], 97);
    EXPECT_EQ(shown.back(), 98);
}

}  // namespace
