/*
 * Drives the installer's real window through whole user journeys, using the InstallerWindow
 * fixture. The fixture writes the served site, starts the installer, clicks controls by name or by
 * position, waits on boxes, log lines and changes in how an area looks, and takes screenshots. One
 * test follows the download to the started emulator, and another closes mid-download with each
 * answer. A third lets the installer fail to start and end on "Download again", and the last
 * checks the start page in several scripts and at double scale. Each journey must end in a normal
 * exit with status zero.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdlib>
#include <string>

#include "tests/support/installer_window.h"

namespace {

using tarvik::test::awaitCondition;
using tarvik::test::InstallerWindow;

TEST_F(InstallerWindow, CampaignCopyFromStartPageToTheStartedEmulator) {
    // Slow package modes and a three-second delay keep the progress and installing pages up long
    // enough to capture and click them.
    writeSite({"--x-mode", "slow", "--9-mode", "slow", "--delay-ms", "3000"});
    start();
    screenshot("01-start");

    // The window list shows the program's icon in every size it carries.
    const auto icon = tarvik::test::runProcess(
        {"/usr/bin/xprop", "-len", "1048576", "-id", window_, "_NET_WM_ICON"});
    for (const char* size : {"16 x 16", "24 x 24", "32 x 32", "48 x 48", "256 x 256"}) {
        EXPECT_NE(icon.out.find(std::string("Icon (") + size + "):"), std::string::npos) << size;
    }

    // Closing on the start page asks first; "No" keeps the installer.
    click("closebtn");
    const std::string confirm = awaitBox();
    ASSERT_FALSE(confirm.empty());
    screenshot("02-exit-confirmation");
    const rapidjson::Document box = layoutOf("downloaderbox.xml");
    // btnRight is located through the box's layout file. Since it answers "No", the installer must
    // still be running afterwards, which is what the empty exit description shows.
    clickControl(confirm, box, "btnRight");
    ASSERT_TRUE(awaitCondition([&] { return awaitBoxGone(); }));
    EXPECT_TRUE(installer_.exitDescription().empty());

    // clickInstall returns how the finish button's area looked before the click, and awaitChange
    // later waits until that area looks different, which marks the finish page.
    const std::string finishArea = clickInstall();
    screenshot("03-progress");
    ASSERT_TRUE(awaitLog("download file success"));

    // The installer runs: closing is not offered.
    ASSERT_TRUE(awaitCondition([&] { return !standins().empty(); }));
    // Clicking close here must not raise a box, and awaitBoxGone checks that once the finish page
    // shows.
    click("closebtn");
    screenshot("04-installing");
    ASSERT_TRUE(awaitChange("tastenowbtn", finishArea)) << log();
    screenshot("05-finish");
    EXPECT_TRUE(awaitBoxGone());

    click("tastenowbtn");
    // The finish click ends the process with status zero, and the started emulator's name must
    // then be recorded.
    ASSERT_TRUE(awaitExit());
    EXPECT_EQ(installer_.exitDescription(), "exited with status 0");
    EXPECT_NE(standins().find("TarvikX.exe"), std::string::npos) << standins();
}

TEST_F(InstallerWindow, ClosingWhileDownloadingOffersTheBrowserAndExitsOnEitherAnswer) {
    // A server that trickles keeps the download going while the window is used.
    writeSite({}, "/fault/drip/16384/100/site");
    // The same journey runs once for each answer, and each pass starts a fresh installer because
    // the previous one has exited.
    for (const bool browser : {false, true}) {
        start();
        const std::string sizeArea = look("downloadProgressLabel");
        click("installnowbtn");
        ASSERT_TRUE(awaitChange("downloadProgressLabel", sizeArea));
        screenshot(browser ? "02-downloading" : "01-downloading");

        // The window follows a drag by its caption while the transfer goes on.
        const auto before = display_.geometry(window_);
        display_.xdotool({"mousemove", "--sync", std::to_string(before.x + 150),
                          std::to_string(before.y + 100)});
        display_.xdotool({"mousedown", "1"});
        display_.xdotool({"mousemove", "--sync", std::to_string(before.x + 250),
                          std::to_string(before.y + 150)});
        display_.xdotool({"mouseup", "1"});
        ASSERT_TRUE(awaitCondition([&] { return display_.geometry(window_).x == before.x + 100; }));
        EXPECT_EQ(display_.geometry(window_).y, before.y + 50);

        click("closebtn");
        const std::string question = awaitBox();
        ASSERT_FALSE(question.empty());
        screenshot(browser ? "04-question" : "03-question");
        const auto box = display_.geometry(question);
        // "Close" on the left, "Download by browser" on the right.
        display_.click(box.x + box.width * (browser ? 68 : 31) / 100, box.y + box.height - 40);
        ASSERT_TRUE(awaitExit());
        EXPECT_EQ(installer_.exitDescription(), "exited with status 0");
        // Only the browser answer opens the package address.
        EXPECT_EQ(opened().empty(), !browser) << opened();
    }
}

TEST_F(InstallerWindow, AnInstallerTheSystemRefusesEndsOnDownloadAgain) {
    // Both packages download but cannot be started, so the finish button becomes "Download again"
    // in place of launching anything.
    writeSite({"--x-mode", "unstartable", "--9-mode", "unstartable"});

    // "Yes" on the start page's exit confirmation ends the program.
    start();
    click("closebtn");
    const std::string confirm = awaitBox();
    ASSERT_FALSE(confirm.empty());
    clickControl(confirm, layoutOf("downloaderbox.xml"), "btnLeft");
    ASSERT_TRUE(awaitExit());
    EXPECT_EQ(installer_.exitDescription(), "exited with status 0");

    // The first start here exited by "Yes", so this second start begins from a clean window state.
    start();
    const std::string finishArea = clickInstall();
    ASSERT_TRUE(awaitChange("tastenowbtn", finishArea)) << log();
    screenshot("01-download-again");
    EXPECT_TRUE(awaitBoxGone());
    // "Download again" sends the user to the home page.
    click("tastenowbtn");
    ASSERT_TRUE(awaitExit());
    EXPECT_EQ(installer_.exitDescription(), "exited with status 0");
    EXPECT_NE(opened().find("https://"), std::string::npos) << opened();
    // Nothing was launched: the emulator's name must be absent.
    EXPECT_EQ(standins().find("TarvikX.exe"), std::string::npos) << standins();
}

TEST_F(InstallerWindow, StartPageInEachScriptAndAtDoubleScale) {
    writeSite({});
    const struct {
        const char* code;
        const char* locale;
        int scale;
    } cases[] = {{"en", "en_US", 1},
                 {"ar", "ar_IL", 1},
                 {"th", "th_TH", 1},
                 {"cn", "zh_CN", 1},
                 {"en", "en_US", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Scale and locale are set on the fixture before start, so screenshots and text() lookups
        // use the matching values.
        scale_ = c.scale;
        locale_ = c.locale;
        setenv("GDK_SCALE", std::to_string(c.scale).c_str(), 1);
        // The copy's name carries the language code, e.g. tarvik9_ar_1234_qv.exe for Arabic.
        start(std::string("tarvik9_") + c.code + "_1234_qv.exe");
        EXPECT_EQ(display_.xdotool({"getwindowname", window_}), text("Title_wndTitle_tarvikx"));
        // The window is 720 pixels wide at scale 1 and twice that at scale 2.
        EXPECT_EQ(display_.geometry(window_).width, 720 * c.scale);
        screenshot(std::string(c.locale) + "-x" + std::to_string(c.scale));

        click("closebtn");
        const std::string confirm = awaitBox();
        ASSERT_FALSE(confirm.empty());
        screenshot(std::string(c.locale) + "-x" + std::to_string(c.scale) + "-exit-confirmation");
        clickControl(confirm, layoutOf("downloaderbox.xml"), "btnLeft");
        ASSERT_TRUE(awaitExit());
        EXPECT_EQ(installer_.exitDescription(), "exited with status 0");
    }
    // Clears the scale so later tests in this process start at scale 1.
    unsetenv("GDK_SCALE");
}

}  // namespace
