#pragma once

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/devserver_fixture.h"
#include "tests/support/process.h"
#include "tests/support/temp_prefix.h"
#include "tests/support/xvfb_display.h"

namespace tarvik::test {

// Polls `done`; the bound only keeps a broken installer from hanging the suite.
bool awaitCondition(const std::function<bool()>& done);

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The installer program on an X server of its own, driven only by xdotool input and read only
// through its log, its screen and what it leaves in the prefix.
class InstallerWindow : public ::testing::Test {
  protected:
    void SetUp() override;

    // Writes the maker's site with `options`, its addresses under `basePath` (a fault path of the
    // server in front of "/site" slows or breaks them).
    void writeSite(const std::vector<std::string>& options, const std::string& basePath = "/site");

    // Starts a campaign copy of the installer with `arguments`; returns once its window is on
    // the screen.
    void start(const std::string& name = "tarvik9_en_1234_qv.exe",
               const std::vector<std::string>& arguments = {});

    // The string table's text for `key` in the window's language.
    std::string text(const char* key) const;

    // Each named control's rectangle in window coordinates, as the toolkit lays the skin out.
    rapidjson::Document layoutOf(const std::string& skinFile) const;
    static Rect rectOf(const rapidjson::Document& layout, const char* name);

    void clickControl(const std::string& window, const rapidjson::Document& layout,
                      const char* name);
    void click(const char* name) { clickControl(window_, controls_, name); }

    // The first visible window of a class, waited for.
    std::string awaitWindow(const std::string& classPattern);
    std::string awaitBox() { return awaitWindow("^(box|MessageBoxWindow)$"); }
    bool awaitBoxGone();

    std::string log() const;
    bool awaitLog(const std::string& text);

    void screenshot(const std::string& name);
    bool awaitExit();

    // A fingerprint of what the window shows inside a control's rectangle.
    std::string look(const char* name);
    // Waits until the control's area differs from `before`.
    bool awaitChange(const char* name, const std::string& before);

    // Clicks the install button and waits for the progress page; returns how the finish page's
    // button area looks there, so its change shows the finish page.
    std::string clickInstall();

    std::string opened() const;
    std::string standins() const;

    // Room for the window at double scale.
    XvfbDisplay display_{"1600x1200x24"};
    int scale_ = 1;
    std::string locale_ = "en_US";
    DevServer server_;
    TempPrefix prefix_;
    TempDir folder_;
    ChildProcess installer_;
    std::string window_;
    rapidjson::Document controls_;
};

}  // namespace tarvik::test
