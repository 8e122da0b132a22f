/*
 * Drives the built installer on a test display, clicking controls at coordinates taken from
 * tarvik-diag layouts. SetUp points the environment at the fixture's display and private folders.
 * writeSite publishes a maker site on the devserver and sets TARVIK_DEPLOYMENT, so it belongs
 * before start, which copies the installer into drive C, launches it, waits for its main window
 * and loads that window's layout. The waiting helpers poll through awaitCondition: xdotool
 * searches, the installer log, image hashes of controls, or the process exit.
 */
#include "tests/support/installer_window.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "tests/support/maker_site.h"

namespace tarvik::test {

namespace fs = std::filesystem;

// Polls every 20 ms and gives up with false after three minutes.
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

void InstallerWindow::SetUp() {
    setenv("DISPLAY", display_.name().c_str(), 1);
    // The accessibility bridge wants a session bus the installer has not got (and leaks).
    setenv("NO_AT_BRIDGE", "1", 1);
    // Settings the file chooser saves would go to dconf, which wants that bus too.
    setenv("GSETTINGS_BACKEND", "memory", 1);
    // The installer allows one instance per session; each test is a session of its own.
    const std::string runtime = folder_.file("runtime");
    // A private runtime folder per test, with owner-only permissions, gives each test a session of
    // its own.
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // Pages the installer opens are recorded instead of shown.
    const std::string opener = folder_.file("opener");
    // The opener script appends its first argument as a line to "opened", which opened() reads
    // back.
    writeHostFile(opener, "#!/bin/sh\necho \"$1\" >> " + folder_.file("opened") + "\n");
    // owner_all includes the execute bit, so the script can be run.
    fs::permissions(opener, fs::perms::owner_all);
    setenv("TARVIK_OPENER", opener.c_str(), 1);
    setenv("TARVIK_BROWSER", opener.c_str(), 1);
}

void InstallerWindow::writeSite(const std::vector<std::string>& options,
                                const std::string& basePath) {
    // The config, description and package servers share the base URL. The collection, analytics
    // and licence entries use the server root. ca_file lets the installer trust the devserver's
    // certificates. The JSON is built by concatenation, so the URLs and paths must contain no
    // quotes or backslashes.
    const std::string base = server_.httpsUrl(basePath);
    writeMakerSite(server_.rootDir() + "/site", base, options);
    const std::string root = server_.httpsUrl("");
    const std::string deployment = folder_.file("deployment.json");
    writeHostFile(deployment,
                  "{\"config_server\": \"" + base + "\", \"description_server\": \"" + base +
                      "\", \"package_server\": \"" + base + "\", \"collection_server\": \"" + root +
                      "\", \"analytics_server\": \"" + root + "\", \"licence_site\": \"" + root +
                      "\", \"ca_file\": \"" + server_.caFile() + "\"}");
    setenv("TARVIK_DEPLOYMENT", deployment.c_str(), 1);
}

void InstallerWindow::start(const std::string& name, const std::vector<std::string>& arguments) {
    // Runs a copy placed in drive C under the given name, replacing any earlier copy.
    const std::string copy = prefix_.driveC(name);
    fs::copy_file(builtProgram("app/tarvik-installer"), copy, fs::copy_options::overwrite_existing);
    std::vector<std::string> argv{copy};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    installer_ = ChildProcess(argv, true);
    window_ = awaitWindow("^cmainframe$");
    // window_ is empty when no matching window appeared within the wait, and the message then
    // shows how the installer exited.
    ASSERT_FALSE(window_.empty()) << installer_.exitDescription();
    controls_ = layoutOf("mainframe.xml");
}

std::string InstallerWindow::text(const char* key) const {
    // Keeps only the first line of the text tool's output for the key in locale_.
    const auto result =
        runProcess({builtProgram("tools/tarvik-diag"), "text", key, "--lang", locale_});
    return result.out.substr(0, result.out.find('\n'));
}

rapidjson::Document InstallerWindow::layoutOf(const std::string& skinFile) const {
    const auto result =
        runProcess({builtProgram("tools/tarvik-diag"), "layout", skinFile, "--lang", locale_});
    rapidjson::Document layout;
    layout.Parse(result.out.c_str());
    // Uses EXPECT, not ASSERT, so a bad layout is still returned; rectOf then reports the missing
    // control.
    EXPECT_TRUE(layout.IsObject()) << result.out << result.err;
    return layout;
}

// Returns a default Rect and records a failure when the layout is unusable or lacks the control.
Rect InstallerWindow::rectOf(const rapidjson::Document& layout, const char* name) {
    Rect rect;
    if (!layout.IsObject() || !layout.HasMember(name)) {
        ADD_FAILURE() << "no control " << name;
        return rect;
    }
    const auto& r = layout[name]["rect"];
    return {r[0].GetInt(), r[1].GetInt(), r[2].GetInt(), r[3].GetInt()};
}

void InstallerWindow::clickControl(const std::string& window, const rapidjson::Document& layout,
                                   const char* name) {
    const auto at = display_.geometry(window);
    const Rect rect = rectOf(layout, name);
    // Clicks the rect's centre scaled by scale_. For rect {20, 60, 120, 100} at scale 2 in a
    // window at (100, 100), the click lands at (100 + 2*140/2, 100 + 2*160/2) = (240, 260).
    display_.click(at.x + scale_ * (rect.left + rect.right) / 2,
                   at.y + scale_ * (rect.top + rect.bottom) / 2);
}

// Returns the first window id xdotool prints, or an empty string if none appears within the wait.
std::string InstallerWindow::awaitWindow(const std::string& classPattern) {
    std::string found;
    awaitCondition([&] {
        const auto search =
            runProcess({"/usr/bin/xdotool", "search", "--onlyvisible", "--class", classPattern});
        found = search.out.substr(0, search.out.find('\n'));
        return !found.empty();
    });
    return found;
}

bool InstallerWindow::awaitBoxGone() {
    // A single search: true when no visible window has class box or MessageBoxWindow.
    const auto found = runProcess(
        {"/usr/bin/xdotool", "search", "--onlyvisible", "--class", "^(box|MessageBoxWindow)$"});
    return found.out.empty();
}

std::string InstallerWindow::log() const {
    const std::string users = prefix_.driveC("users");
    // Returns the first user folder's log that exists, and an empty string when none does.
    for (const auto& user : fs::directory_iterator(users)) {
        const fs::path path = user.path() / "AppData/Roaming/qvdownloader_tarvikx/downloader.log";
        if (fs::exists(path)) {
            return readHostFile(path);
        }
    }
    return {};
}

bool InstallerWindow::awaitLog(const std::string& text) {
    return awaitCondition([&] { return log().find(text) != std::string::npos; });
}

void InstallerWindow::screenshot(const std::string& name) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The image is saved as artifacts/gui/<test name>/<name>.png under the build tree.
    display_.screenshot(builtProgram("artifacts/gui/") + test->name() + "/" + name + ".png");
}

bool InstallerWindow::awaitExit() {
    return awaitCondition([&] { return !installer_.exitDescription().empty(); });
}

std::string InstallerWindow::look(const char* name) {
    const Rect rect = rectOf(controls_, name);
    // Crops the window to the control's layout rect and prints ImageMagick's "%#" pixel signature,
    // so two equal results mean identical pixels.
    const auto result = runProcess({"/usr/bin/import", "-window", window_, "-crop",
                                    std::to_string(rect.right - rect.left) + "x" +
                                        std::to_string(rect.bottom - rect.top) + "+" +
                                        std::to_string(rect.left) + "+" + std::to_string(rect.top),
                                    "+repage", "-format", "%#", "info:"});
    return result.out;
}

bool InstallerWindow::awaitChange(const char* name, const std::string& before) {
    return awaitCondition([&] { return look(name) != before; });
}

std::string InstallerWindow::clickInstall() {
    // Snapshots the bar, clicks, and waits until its pixels change, then returns the look of
    // tastenowbtn for later comparison.
    const std::string startBar = look("installprogressbar");
    click("installnowbtn");
    EXPECT_TRUE(awaitChange("installprogressbar", startBar));
    return look("tastenowbtn");
}

std::string InstallerWindow::opened() const {
    const std::string path = folder_.file("opened");
    // An empty string means the installer has opened no page yet.
    return fs::exists(path) ? readHostFile(path) : std::string();
}

std::string InstallerWindow::standins() const {
    const std::string path = prefix_.driveC("standins.jsonl");
    return fs::exists(path) ? readHostFile(path) : std::string();
}

}  // namespace tarvik::test
