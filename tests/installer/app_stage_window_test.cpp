#include <gtest/gtest.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/paths.h"
#include "tests/support/installer_window.h"
#include "tests/support/lnk_fields.h"
#include "tests/support/standin_calls.h"

// Installers that end in their app stage: the apps fetched, installed through the console
// stand-in and linked on the desktop, then the emulator started on the last one. Driven by
// xdotool, read through the stand-ins' record, the log, the screen and the prefix.
namespace {

namespace fs = std::filesystem;
using tarvik::test::awaitCondition;
using tarvik::test::InstallerWindow;
using tarvik::test::readHostFile;
using tarvik::test::StandinCall;

std::string utf8(const std::wstring& text) {
    return platform::encodeUtf8(text);
}
std::wstring wide(const std::string& text) {
    return platform::decodeUtf8(text).value_or(L"");
}
std::string host(const std::string& windowsPath) {
    return platform::toHostPath(wide(windowsPath));
}
std::string desktop() {
    return utf8(platform::specialFolderPath(platform::kCsidlDesktopDirectory));
}

// The value after `key` in a command line, up to `end`.
std::string valueAfter(const std::string& line, const std::string& key, char end) {
    const size_t at = line.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const size_t from = at + key.size();
    return line.substr(from, line.find(end, from) - from);
}

// A console call is one of its two commands with every value in its place: app files right in
// the install folder, the package and the resolution one word each, nothing after "--hide".
::testing::AssertionResult soundConsoleCall(const std::string& line, const std::string& folder) {
    std::vector<std::string> words;
    for (const std::wstring& word : platform::splitCommandLine(wide(line))) {
        words.push_back(utf8(word));
    }
    const auto inFolder = [&](const std::string& file) {
        return file.starts_with(folder + "\\") &&
               file.find('\\', folder.size() + 1) == std::string::npos;
    };
    const auto plain = [](const std::string& word) {
        return !word.empty() && !word.starts_with("-") && word.find_first_of("\"| ") == word.npos;
    };
    const std::string console = "\"" + folder + "\\emuconsole.exe\" ";
    std::string rebuilt;
    if (words.size() == 6 && words[1] == "modify" && plain(words[5])) {
        rebuilt = console + "modify --index 0 --resolution " + words[5];
    } else if (words.size() == 8 && inFolder(words[5])) {
        rebuilt = console + "installapk --index 0 --filename \"" + words[5] + "\" --wait --hide";
    } else if (words.size() == 12 && inFolder(words[5]) && plain(words[7]) && inFolder(words[9])) {
        rebuilt = console + "installapk --index 0 --filename \"" + words[5] + "\" --packagename " +
                  words[7] + " --fileobb \"" + words[9] + "\" --wait --hide";
    }
    if (rebuilt != line) {
        return ::testing::AssertionFailure() << "unsound console call: " << line;
    }
    return ::testing::AssertionSuccess();
}

// One app of a package description.
struct App {
    std::string name;
    std::string package;
    std::string url;
    std::string obb = {};
    std::string resolution = {};
};

class AppStageWindow : public InstallerWindow {
  protected:
    void SetUp() override {
        InstallerWindow::SetUp();
        writeSite({});
    }

    std::string siteUrl(const std::string& path) const { return server_.httpsUrl("/site" + path); }
    std::string faultUrl(const std::string& path) const {
        return server_.httpsUrl("/fault" + path);
    }

    // Campaign `openid` on the site: the settings of campaign 12345 with `apps` for its list,
    // each with the puzzle's icon.
    void writeCampaign(const std::string& openid, const std::vector<App>& apps) {
        const std::string folder = server_.rootDir() + "/site/player_files/openidconfig/";
        rapidjson::Document description;
        description.Parse(readHostFile(folder + "12345.data").c_str());
        ASSERT_TRUE(description.IsObject());
        auto& allocator = description.GetAllocator();
        rapidjson::Value list(rapidjson::kArrayType);
        for (const App& app : apps) {
            rapidjson::Value entry(rapidjson::kObjectType);
            const auto add = [&](const char* key, const std::string& value) {
                entry.AddMember(rapidjson::StringRef(key),
                                rapidjson::Value(value.c_str(), allocator), allocator);
            };
            add("app_download_url", app.url);
            add("app_package_name", app.package);
            add("gamename", app.name);
            add("game_slt_url", siteUrl("/apps/com.tarvik.puzzle.png"));
            add("resolution", app.resolution);
            add("gameid", "");
            add("app_icon", siteUrl("/apps/com.tarvik.puzzle.ico"));
            add("app_obb", app.obb);
            add("from_appstore", "0");
            add("xapk", "0");
            list.PushBack(entry, allocator);
        }
        description["result"] = list;
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> writer(text);
        description.Accept(writer);
        server_.writeFile("site/player_files/openidconfig/" + openid + ".data", text.GetString());
    }

    // Starts the campaign copy `name`, installs and waits until the installer ends by itself.
    void installToTheEnd(const std::string& name, const std::vector<std::string>& arguments = {}) {
        start(name, arguments);
        clickInstall();
        ASSERT_TRUE(awaitExit()) << log();
        EXPECT_EQ(installer_.exitDescription(), "exited with status 0") << log();
    }

    // Waits until the app file `name` is being fetched into the install folder.
    void awaitFetching(const std::string& name) {
        ASSERT_TRUE(awaitCondition([&] {
            const std::string folder = installPath();
            return !folder.empty() && fs::exists(host(folder + "\\" + name + ".tmp"));
        }));
    }

    std::vector<StandinCall> calls() const {
        return tarvik::test::readStandinCalls(prefix_.driveC(""));
    }

    std::vector<std::string> consoleCalls(size_t from = 0) const {
        std::vector<std::string> lines;
        const std::vector<StandinCall> all = calls();
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].program == "emuconsole.exe") {
                lines.push_back(all[i].cmdline);
            }
        }
        return lines;
    }

    // The install folder the emulator's installer was given, with its closing separator.
    std::string installPath() const {
        for (const StandinCall& call : calls()) {
            if (call.program == "inst_X.exe") {
                return valueAfter(call.cmdline, "|path=", '|');
            }
        }
        return {};
    }
};

TEST_F(AppStageWindow, CampaignAppsAndACommandLineAppEndInTheConsoleAndTheEmulator) {
    installToTheEnd("tarvik9_en_12345_qv.exe");
    const std::string p = installPath();
    ASSERT_FALSE(p.empty());
    const std::string console = "\"" + p + "\\emuconsole.exe\" ";
    EXPECT_EQ(consoleCalls(), (std::vector<std::string>{
                                  console + "modify --index 0 --resolution 1920x1080",
                                  console + "installapk --index 0 --filename \"" + p +
                                      "\\Puzzle Garden.apk\" --wait --hide",
                                  console + "installapk --index 0 --filename \"" + p +
                                      "\\Racer.apk\" --packagename com.tarvik.racer --fileobb \"" +
                                      p + "\\com.tarvik.racer.obb\" --wait --hide"}));
    EXPECT_EQ(calls().back().program, "emuhost.exe");
    EXPECT_EQ(calls().back().cmdline, "\"" + p + "\\emuhost.exe\" package=com.tarvik.racer");
    // The app page's status line counted the apps as they came.
    const std::string status =
        "progress " + text("progress_downloading_label2") + " Puzzle Garden (";
    const size_t first = log().find(status + "1/2)：");
    EXPECT_NE(first, std::string::npos) << log();
    EXPECT_NE(log().find(status + "2/2)：", first), std::string::npos) << log();
    // The console stand-in holds what the site served.
    const std::string site = server_.rootDir() + "/site/apps/";
    EXPECT_EQ(readHostFile(host(p + "apps\\Puzzle Garden.apk")),
              readHostFile(site + "com.tarvik.puzzle.apk"));
    EXPECT_EQ(readHostFile(host(p + "apps\\com.tarvik.racer.obb")),
              readHostFile(site + "main.1.com.tarvik.racer.obb"));
    for (const auto& [name, package] :
         {std::pair{"Puzzle Garden", "com.tarvik.puzzle"}, {"Racer", "com.tarvik.racer"}}) {
        auto link = tarvik::test::lnkFields(host(desktop() + "\\" + name + ".lnk"));
        EXPECT_EQ(link["Local path"], p + "emuhost.exe") << name;
        EXPECT_EQ(link["Command line arguments"], std::string("package=") + package);
        EXPECT_EQ(link["Icon location"], p + "\\" + package + ".ico");
    }

    // A command line naming one app: no description is fetched, no resolution set. Its icon is
    // the one the campaign left in the install folder, so it gets a link too.
    const size_t before = calls().size();
    installToTheEnd("tarvik9_en_1234_qv.exe",
                    {"name=Racer Deluxe|package=com.tarvik.racer|apkurl=" +
                     siteUrl("/apps/com.tarvik.racer.apk")});
    EXPECT_EQ(consoleCalls(before),
              std::vector<std::string>{console + "installapk --index 0 --filename \"" + p +
                                       "\\Racer Deluxe.apk\" --wait --hide"});
    EXPECT_EQ(calls().back().cmdline, "\"" + p + "\\emuhost.exe\" package=com.tarvik.racer");
    EXPECT_EQ(tarvik::test::lnkFields(host(desktop() + "\\Racer Deluxe.lnk"))["Local path"],
              p + "emuhost.exe");
}

// A failed download leaves its app out of the console, a failed console run is only logged;
// the window goes on without a box and the emulator starts on the last app.
TEST_F(AppStageWindow, AFailedDownloadAndAFailedConsoleRunLeaveTheOtherAppsGoing) {
    server_.writeFile("site/apps/broken.apk", "<html>Not found</html>");
    server_.writeFile("site/apps/slow.apk", "PK\x03\x04" + std::string(160 * 1024, 's'));
    writeCampaign("77701",
                  {{"Missing", "com.tarvik.missing", faultUrl("/status/404")},
                   {"Broken", "com.tarvik.broken", siteUrl("/apps/broken.apk")},
                   {"Slow", "com.tarvik.slow", faultUrl("/drip/8192/250/site/apps/slow.apk")}});
    start("tarvik9_en_77701_qv.exe");
    clickInstall();

    // The last app trickles in on the app page.
    awaitFetching("Slow.apk");
    const std::string bar = look("apkinstallprogressbar");
    EXPECT_TRUE(awaitChange("apkinstallprogressbar", bar));
    // The status line keeps the first app's name and counts which app is coming.
    EXPECT_TRUE(awaitLog("progress " + text("progress_downloading_label2") + " Missing (3/3)："));
    screenshot("app-page");
    EXPECT_TRUE(awaitBoxGone());
    ASSERT_TRUE(awaitExit()) << log();
    EXPECT_EQ(installer_.exitDescription(), "exited with status 0");

    const std::string p = installPath();
    const std::string console = "\"" + p + "\\emuconsole.exe\" installapk --index 0 --filename \"";
    EXPECT_EQ(consoleCalls(),
              (std::vector<std::string>{console + p + "\\Broken.apk\" --wait --hide",
                                        console + p + "\\Slow.apk\" --wait --hide"}));
    EXPECT_NE(log().find("execute exitcode = 1"), std::string::npos);
    EXPECT_EQ(calls().back().cmdline, "\"" + p + "\\emuhost.exe\" package=com.tarvik.slow");
    for (const char* name : {"Missing", "Broken", "Slow"}) {
        EXPECT_TRUE(fs::exists(host(desktop() + "\\" + name + ".lnk"))) << name;
    }
}

// Every file under drive C:, relative to it.
std::set<std::string> filesOfDriveC(const std::string& driveC) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(driveC)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), driveC).string());
        }
    }
    return files;
}

// Names and packages that try to leave their folders or their command-line words, expansion
// files sent elsewhere and a file that announces a terabyte: what is written stays in the
// install and desktop folders, every console call keeps its shape, and the run ends.
TEST_F(AppStageWindow, HostileEntriesStayInTheirFoldersAndCommandLines) {
    const auto escaped = [](std::string url) {
        std::string text;
        for (const char c : url) {
            text += c == ':' ? "%3A" : c == '/' ? "%2F" : std::string(1, c);
        }
        return text;
    };
    const std::string obb = "/apps/main.1.com.tarvik.racer.obb";
    const std::string puzzle = siteUrl("/apps/com.tarvik.puzzle.apk");
    const std::string racer = siteUrl("/apps/com.tarvik.racer.apk");
    writeCampaign(
        "77702",
        {{"..\\..\\..\\evil1", "com.evil1\" --fileobb \"C:\\evil1.obb", puzzle, "",
          "1280x720 --index 5"},
         {"a/../../evil2", "com.evil2|x=1 --hide", puzzle,
          faultUrl("/location/" + escaped("file:///etc/passwd"))},
         {"CON", "..", puzzle, faultUrl("/location/" + escaped(server_.httpUrl("/site" + obb)))},
         {"evil4\" --wait", "com.evil4",
          faultUrl("/length/1000000000000/site/apps/com.tarvik.racer.apk")},
         {"..", "com.tarvik.racer\"|evil5 --hide", racer, siteUrl(obb), "1920x1080\" --index 3"}});
    start("tarvik9_en_77702_qv.exe");
    const std::set<std::string> before = filesOfDriveC(prefix_.driveC(""));
    clickInstall();
    ASSERT_TRUE(awaitExit()) << log();
    EXPECT_EQ(installer_.exitDescription(), "exited with status 0");

    const std::string p = installPath();
    std::string nine;
    for (const StandinCall& call : calls()) {
        if (call.program == "Tarvik.exe") {
            nine = valueAfter(call.cmdline, "-path=\"", '"');
        }
    }
    // Folders on C: as paths under the host's drive_c.
    const auto underC = [](std::string folder) {
        std::replace(folder.begin(), folder.end(), '\\', '/');
        folder = folder.substr(3);
        return folder.ends_with("/") ? folder : folder + "/";
    };
    const std::string allowed[] = {
        underC(p), underC(nine), underC(desktop()),
        underC(utf8(platform::specialFolderPath(platform::kCsidlAppData))), "standins.jsonl"};
    for (const std::string& file : filesOfDriveC(prefix_.driveC(""))) {
        EXPECT_TRUE(before.contains(file) || std::any_of(std::begin(allowed), std::end(allowed),
                                                         [&](const std::string& folder) {
                                                             return file.starts_with(folder);
                                                         }))
            << "written outside: " << file;
    }
    // Only the expansion fetched from the site arrived.
    size_t expansions = 0;
    for (const auto& entry : fs::directory_iterator(host(p))) {
        expansions += entry.path().extension() == ".obb" ? 1 : 0;
    }
    EXPECT_EQ(expansions, 1u);

    const std::vector<std::string> console = consoleCalls();
    EXPECT_EQ(console.size(), 3u);  // the resolution and the two apps that arrived whole
    for (const std::string& line : console) {
        EXPECT_TRUE(soundConsoleCall(line, p));
    }
    // The emulator's parameter text keeps its one pair.
    EXPECT_EQ(calls().back().program, "emuhost.exe");
    const std::wstring launch = platform::commandLineTail(wide(calls().back().cmdline));
    EXPECT_TRUE(launch.starts_with(L"package=com.tarvik.racer")) << calls().back().cmdline;
    EXPECT_EQ(launch.find_first_of(L"\"|"), std::wstring::npos) << calls().back().cmdline;
}

// An app file that never ends keeps the app page up; the window still answers: its close
// button asks, "Yes" ends the installer, and nothing reaches the console or the emulator.
TEST_F(AppStageWindow, AnEndlessAppFileLeavesTheWindowAnswering) {
    const std::string endless = "/fault/drip/4096/200/bytes/1000000000000";
    writeCampaign("77703", {{"Endless", "com.tarvik.endless", server_.httpsUrl(endless)},
                            {"Racer", "com.tarvik.racer", siteUrl("/apps/com.tarvik.racer.apk")}});
    start("tarvik9_en_77703_qv.exe");
    clickInstall();
    awaitFetching("Endless.apk");
    // Its status line counts what arrived.
    const std::string status = look("apkinstallprogresslabel");
    EXPECT_TRUE(awaitChange("apkinstallprogresslabel", status));

    click("closebtn");
    const std::string confirm = awaitBox();
    ASSERT_FALSE(confirm.empty());
    screenshot("exit-confirmation");
    clickControl(confirm, layoutOf("downloaderbox.xml"), "btnLeft");
    ASSERT_TRUE(awaitExit());
    EXPECT_EQ(installer_.exitDescription(), "exited with status 0") << log();
    EXPECT_TRUE(consoleCalls().empty());
    EXPECT_NE(calls().back().program, "emuhost.exe");
}

}  // namespace
