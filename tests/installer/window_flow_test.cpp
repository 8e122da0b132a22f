#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/devserver_fixture.h"
#include "tests/support/maker_site.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"
#include "tests/support/xvfb_display.h"

// The installer program on an X server of its own, driven only by xdotool input and read only
// through its log, its screen and what it leaves in the prefix.
namespace {

namespace fs = std::filesystem;
using tarvik::test::builtProgram;
using tarvik::test::readHostFile;

// Polls `done`; the bound only keeps a broken installer from hanging the suite.
bool awaitCondition(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class InstallerWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("DISPLAY", display_.name().c_str(), 1);
        // The accessibility bridge wants a session bus the installer has not got (and leaks).
        setenv("NO_AT_BRIDGE", "1", 1);
        // The installer allows one instance per session; each test is a session of its own.
        const std::string runtime = folder_.file("runtime");
        fs::create_directory(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // Pages the installer opens are recorded instead of shown.
        const std::string opener = folder_.file("opener");
        tarvik::test::writeHostFile(opener,
                                    "#!/bin/sh\necho \"$1\" >> " + folder_.file("opened") + "\n");
        fs::permissions(opener, fs::perms::owner_all);
        setenv("TARVIK_OPENER", opener.c_str(), 1);
        setenv("TARVIK_BROWSER", opener.c_str(), 1);
    }

    // Writes the maker's site with `options`, its addresses under `basePath` (a fault path of the
    // server in front of "/site" slows or breaks them).
    void writeSite(const std::vector<std::string>& options, const std::string& basePath = "/site") {
        const std::string base = server_.httpsUrl(basePath);
        tarvik::test::writeMakerSite(server_.rootDir() + "/site", base, options);
        const std::string root = server_.httpsUrl("");
        const std::string deployment = folder_.file("deployment.json");
        tarvik::test::writeHostFile(
            deployment, "{\"config_server\": \"" + base + "\", \"description_server\": \"" + base +
                            "\", \"package_server\": \"" + base + "\", \"collection_server\": \"" +
                            root + "\", \"analytics_server\": \"" + root +
                            "\", \"licence_site\": \"" + root + "\", \"ca_file\": \"" +
                            server_.caFile() + "\"}");
        setenv("TARVIK_DEPLOYMENT", deployment.c_str(), 1);
    }

    // Starts a campaign copy of the installer; returns once its window is on the screen.
    void start(const std::string& name = "tarvik9_en_1234_qv.exe") {
        const std::string copy = prefix_.driveC(name);
        fs::copy_file(builtProgram("app/tarvik-installer"), copy,
                      fs::copy_options::overwrite_existing);
        installer_ = tarvik::test::ChildProcess({copy}, true);
        window_ = awaitWindow("^cmainframe$");
        ASSERT_FALSE(window_.empty()) << installer_.exitDescription();
        controls_ = layoutOf("mainframe.xml");
    }

    // Each named control's rectangle in window coordinates, as the toolkit lays the skin out.
    rapidjson::Document layoutOf(const std::string& skinFile) const {
        const auto result = tarvik::test::runProcess(
            {builtProgram("tools/tarvik-diag"), "layout", skinFile, "--lang", locale_});
        rapidjson::Document layout;
        layout.Parse(result.out.c_str());
        EXPECT_TRUE(layout.IsObject()) << result.out << result.err;
        return layout;
    }

    static Rect rectOf(const rapidjson::Document& layout, const char* name) {
        Rect rect;
        if (!layout.IsObject() || !layout.HasMember(name)) {
            ADD_FAILURE() << "no control " << name;
            return rect;
        }
        const auto& r = layout[name]["rect"];
        return {r[0].GetInt(), r[1].GetInt(), r[2].GetInt(), r[3].GetInt()};
    }

    void clickControl(const std::string& window, const rapidjson::Document& layout,
                      const char* name) {
        const auto at = display_.geometry(window);
        const Rect rect = rectOf(layout, name);
        display_.click(at.x + scale_ * (rect.left + rect.right) / 2,
                       at.y + scale_ * (rect.top + rect.bottom) / 2);
    }
    void click(const char* name) { clickControl(window_, controls_, name); }

    // The first visible window of a class, waited for.
    std::string awaitWindow(const std::string& classPattern) {
        std::string found;
        awaitCondition([&] {
            const auto search = tarvik::test::runProcess(
                {"/usr/bin/xdotool", "search", "--onlyvisible", "--class", classPattern});
            found = search.out.substr(0, search.out.find('\n'));
            return !found.empty();
        });
        return found;
    }
    std::string awaitBox() { return awaitWindow("^(box|MessageBoxWindow)$"); }

    bool awaitBoxGone() {
        const auto found = tarvik::test::runProcess(
            {"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "^(box|MessageBoxWindow)$"});
        return found.out.empty();
    }

    std::string log() const {
        const std::string users = prefix_.driveC("users");
        for (const auto& user : fs::directory_iterator(users)) {
            const fs::path path =
                user.path() / "AppData/Roaming/qvdownloader_tarvikx/downloader.log";
            if (fs::exists(path)) {
                return readHostFile(path);
            }
        }
        return {};
    }
    bool awaitLog(const std::string& text) {
        return awaitCondition([&] { return log().find(text) != std::string::npos; });
    }

    void screenshot(const std::string& name) {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        display_.screenshot(builtProgram("artifacts/gui/") + test->name() + "/" + name + ".png");
    }

    bool awaitExit() {
        return awaitCondition([&] { return !installer_.exitDescription().empty(); });
    }

    // A fingerprint of what the window shows inside a control's rectangle.
    std::string look(const char* name) {
        const Rect rect = rectOf(controls_, name);
        const auto result = tarvik::test::runProcess(
            {"/usr/bin/import", "-window", window_, "-crop",
             std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top) +
                 "+" + std::to_string(rect.left) + "+" + std::to_string(rect.top),
             "+repage", "-format", "%#", "info:"});
        return result.out;
    }
    // Waits until the control's area differs from `before`.
    bool awaitChange(const char* name, const std::string& before) {
        return awaitCondition([&] { return look(name) != before; });
    }

    // Clicks the install button and waits for the progress page; returns how the finish page's
    // button area looks there, so its change shows the finish page.
    std::string clickInstall() {
        const std::string startBar = look("installprogressbar");
        click("installnowbtn");
        EXPECT_TRUE(awaitChange("installprogressbar", startBar));
        return look("tastenowbtn");
    }

    std::string opened() const {
        const std::string path = folder_.file("opened");
        return fs::exists(path) ? readHostFile(path) : std::string();
    }

    std::string standins() const {
        const std::string path = prefix_.driveC("standins.jsonl");
        return fs::exists(path) ? readHostFile(path) : std::string();
    }

    // Room for the window at double scale.
    tarvik::test::XvfbDisplay display_{"1600x1200x24"};
    int scale_ = 1;
    std::string locale_ = "en_US";
    tarvik::test::DevServer server_;
    tarvik::test::TempPrefix prefix_;
    tarvik::test::TempDir folder_;
    tarvik::test::ChildProcess installer_;
    std::string window_;
    rapidjson::Document controls_;
};

TEST_F(InstallerWindow, CampaignCopyFromStartPageToTheStartedEmulator) {
    writeSite({"--x-mode", "slow", "--9-mode", "slow", "--delay-ms", "3000"});
    start();
    screenshot("01-start");

    // Closing on the start page asks first; "No" keeps the installer.
    click("closebtn");
    const std::string confirm = awaitBox();
    ASSERT_FALSE(confirm.empty());
    screenshot("02-exit-confirmation");
    const rapidjson::Document box = layoutOf("downloaderbox.xml");
    clickControl(confirm, box, "btnRight");
    ASSERT_TRUE(awaitCondition([&] { return awaitBoxGone(); }));
    EXPECT_TRUE(installer_.exitDescription().empty());

    const std::string finishArea = clickInstall();
    screenshot("03-progress");
    ASSERT_TRUE(awaitLog("download file success"));

    // The installer runs: closing is not offered.
    ASSERT_TRUE(awaitCondition([&] { return !standins().empty(); }));
    click("closebtn");
    screenshot("04-installing");
    ASSERT_TRUE(awaitChange("tastenowbtn", finishArea)) << log();
    screenshot("05-finish");
    EXPECT_TRUE(awaitBoxGone());

    click("tastenowbtn");
    ASSERT_TRUE(awaitExit());
    EXPECT_EQ(installer_.exitDescription(), "exited with status 0");
    EXPECT_NE(standins().find("TarvikX.exe"), std::string::npos) << standins();
}

TEST_F(InstallerWindow, ClosingWhileDownloadingOffersTheBrowserAndExitsOnEitherAnswer) {
    // A server that trickles keeps the download going while the window is used.
    writeSite({}, "/fault/drip/16384/100/site");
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
    writeSite({"--x-mode", "unstartable", "--9-mode", "unstartable"});

    // "Yes" on the start page's exit confirmation ends the program.
    start();
    click("closebtn");
    const std::string confirm = awaitBox();
    ASSERT_FALSE(confirm.empty());
    clickControl(confirm, layoutOf("downloaderbox.xml"), "btnLeft");
    ASSERT_TRUE(awaitExit());
    EXPECT_EQ(installer_.exitDescription(), "exited with status 0");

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
        scale_ = c.scale;
        locale_ = c.locale;
        setenv("GDK_SCALE", std::to_string(c.scale).c_str(), 1);
        start(std::string("tarvik9_") + c.code + "_1234_qv.exe");
        const auto title = tarvik::test::runProcess({builtProgram("tools/tarvik-diag"), "text",
                                                     "Title_wndTitle_tarvikx", "--lang", c.locale});
        EXPECT_EQ(display_.xdotool({"getwindowname", window_}) + "\n", title.out);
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
    unsetenv("GDK_SCALE");
}

}  // namespace
