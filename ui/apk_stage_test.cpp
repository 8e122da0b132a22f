#include "ui/apk_stage.h"

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/apk_handover.h"
#include "model/downloader_model.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/main_loop.h"
#include "platform/paths.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/process.h"
#include "tests/support/standin_calls.h"
#include "toolkit/string_table.h"
#include "ui/main_frame.h"
#include "ui/test_frame_environment.h"

namespace {

namespace fs = std::filesystem;
using tarvik::test::readHostFile;

// apkFiles appends another backslash to this path, so expected paths below are built as
// kInstallPath plus "\\".
constexpr wchar_t kInstallPath[] = L"C:\\Tarvik\\Tarvik9\\";
// App files are zip archives; the console refuses anything else.
const std::string kApp = "PK\x03\x04";

std::wstring wide(const std::string& text) {
    return *platform::decodeUtf8(text);
}

// The playerHandover cases need no server.
TEST(ApkHandoverTest, FirstAppDecidesWhoFetchesIt) {
    struct Case {
        ApkTask first;
        std::optional<std::wstring> parameters;
    };
    ApkTask store{L"u", L"p", L"n", L"s", L"", L"7", L"", L"", true, false};
    ApkTask game{L"u", L"p", L"n", L"", L"", L"7", L"", L"", false, false};
    ApkTask packageOnly{L"", L"p", L"n", L"", L"", L"", L"", L"", false, false};
    ApkTask withUrl{L"u", L"p", L"n", L"", L"", L"", L"", L"", false, false};
    ApkTask noPackage{L"", L"", L"n", L"", L"", L"", L"", L"", false, false};
    ApkTask hostile{L"", L"p|q\"r", L"n", L"", L"", L"", L"", L"", false, false};
    // store expects the full URL handover, game a game id, and packageOnly a package download.
    // withUrl and noPackage stay with the installer. hostile shows '|' and the quote removed from
    // the package in both places.
    const Case cases[] = {
        {store,
         L"apk=|show=true|package=p|downloadapkurl=u;S.package=p;S.appname=n;S.appicon=s;"
         L"S.appsize=96"},
        {game, L"apk=|show=true|package=p|downloadgameid=7"},
        {packageOnly, L"apk=|show=true|package=p|downloadpackage=p"},
        {withUrl, std::nullopt},
        {noPackage, std::nullopt},
        {hostile, L"apk=|show=true|package=pqr|downloadpackage=pqr"},
    };
    for (const Case& c : cases) {
        // Streaming the package makes a failing case name itself.
        EXPECT_EQ(playerHandover(c.first), c.parameters) << platform::encodeUtf8(c.first.package);
    }
}

// A real server, the real console and emulator stand-ins in the install folder, and the window's
// test environment around them.
class ApkStageTest : public ::testing::Test {
  protected:
    // One server serves every test in the suite. Each app body starts with kApp followed by its
    // own tail, so installed copies can be compared byte for byte; the expansion is 64 KiB and the
    // icon 1 KiB.
    static void SetUpTestSuite() {
        s_server = std::make_unique<tarvik::test::DevServer>();
        s_server->writeFile("apps/alpha.apk", kApp + "alpha");
        s_server->writeFile("apps/beta.xapk", kApp + "beta");
        s_server->writeFile("apps/beta.obb", std::string(65536, 'o'));
        s_server->writeFile("apps/icon.ico", std::string(1024, 'i'));
    }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override {
        s_server->clearRequests();
        fs::create_directories(host(kInstallPath));
        fs::create_directories(host(desktop()));
        for (const char* program : {"emuconsole.exe", "emuhost.exe", "TarvikX.exe"}) {
            fs::copy_file(tarvik::test::builtProgram(std::string("standins/") + program),
                          host(kInstallPath) + "/" + program);
        }
        // The window code reads the install path from the model, so it matches the path the stage
        // tests use.
        model().location.installPath = kInstallPath;
    }

    static std::string host(const std::wstring& path) { return platform::toHostPath(path); }
    static std::wstring desktop() {
        return platform::specialFolderPath(platform::kCsidlDesktopDirectory);
    }
    static std::wstring url(const std::string& path) { return wide(s_server->httpUrl(path)); }
    static DownloaderModel& model() { return *DownloaderModel::instance(); }

    static ApkTask alpha() {
        return {url("/apps/alpha.apk"), L"com.alpha", L"Alpha", L"",  L"1280x720", L"",
                url("/apps/icon.ico"),  L"",          false,    false};
    }
    static ApkTask beta() {
        return {url("/apps/beta.xapk"), L"com.beta",           L"Beta", L"", L"1920x1080", L"",
                url("/apps/icon.ico"),  url("/apps/beta.obb"), false,   true};
    }

    static std::vector<tarvik::test::StandinCall> calls() {
        return tarvik::test::readStandinCalls(host(L"C:\\"));
    }
    static std::vector<std::wstring> consoleCommands() {
        std::vector<std::wstring> commands;
        for (const tarvik::test::StandinCall& call : calls()) {
            if (call.program == "emuconsole.exe") {
                // After the quoted program path.
                const std::wstring line = wide(call.cmdline);
                // For example, a line of the form "\"...\\emuconsole.exe\" modify --index 0 ..."
                // yields "modify --index 0 ...".
                commands.push_back(line.substr(line.find(L"\" ") + 2));
            }
        }
        return commands;
    }
    static size_t requestsFor(const std::string& path) {
        const auto requests = s_server->requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const auto& request) { return request.path == path; });
    }

    // Runs the stage on this thread; the events are recorded in order.
    std::vector<std::wstring> runStage(std::vector<ApkTask> tasks) {
        // The hooks capture events by reference, which holds because run() returns before events
        // leaves scope. progress stays empty, so the stage's check skips it.
        std::vector<std::wstring> events;
        ui::ApkStageEvents hooks;
        hooks.nextApp = [&] { events.push_back(L"next"); };
        hooks.installStarted = [&] { events.push_back(L"install"); };
        hooks.finished = [&](const std::wstring& package) {
            events.push_back(L"finished " + package);
        };
        // A temporary stage: run() executes on this thread and the stage is destroyed right after
        // it.
        ui::ApkStage(std::move(tasks), kInstallPath, std::move(hooks)).run();
        return events;
    }

    ui::test::FrameEnvironment environment_;
    static std::unique_ptr<tarvik::test::DevServer> s_server;
};

std::unique_ptr<tarvik::test::DevServer> ApkStageTest::s_server;

TEST_F(ApkStageTest, TwoAppsAreFetchedLinkedAndInstalledInListOrder) {
    const std::vector<std::wstring> events = runStage({alpha(), beta()});

    // One nextApp per task, one installStarted, and finished with the last task's package.
    EXPECT_EQ(events,
              (std::vector<std::wstring>{L"next", L"next", L"install", L"finished com.beta"}));
    const std::wstring folder = std::wstring(kInstallPath) + L"\\";
    // The resolution comes first and is taken from beta, the last task with one. Only beta has an
    // expansion, so only its command names a package and an .obb.
    EXPECT_EQ(consoleCommands(),
              (std::vector<std::wstring>{
                  L"modify --index 0 --resolution 1920x1080",
                  L"installapk --index 0 --filename \"" + folder + L"Alpha.apk\" --wait --hide",
                  L"installapk --index 0 --filename \"" + folder +
                      L"Beta.xapk\" --packagename com.beta --fileobb \"" + folder +
                      L"com.beta.obb\" --wait --hide"}));
    // The console stand-in copied what it was given beside itself.
    for (const char* file : {"Alpha.apk", "Beta.xapk", "com.beta.obb"}) {
        EXPECT_TRUE(fs::exists(host(kInstallPath) + "/apps/" + file)) << file;
    }
    EXPECT_EQ(readHostFile(host(kInstallPath) + "/Beta.xapk"), kApp + "beta");
    // The app file was moved from its .tmp name, and no .tmp remains.
    EXPECT_FALSE(fs::exists(host(kInstallPath) + "/Beta.xapk.tmp"));
    // A single request for the expansion shows that fetchApp does not fetch it a second time.
    EXPECT_EQ(requestsFor("/apps/beta.obb"), 1u);

    for (const auto& [name, package] : {std::pair{"Alpha", "com.alpha"}, {"Beta", "com.beta"}}) {
        // Each desktop shortcut is read with lnkinfo; the host program, the package argument and
        // the package's icon must all appear in its output.
        const auto info = tarvik::test::runProcess(
            {"/usr/bin/lnkinfo", host(desktop() + L"\\" + wide(name) + L".lnk")});
        ASSERT_EQ(info.exitCode, 0) << info.err;
        EXPECT_NE(info.out.find("emuhost.exe"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(std::string("package=") + package), std::string::npos) << info.out;
        EXPECT_NE(info.out.find(package + std::string(".ico")), std::string::npos) << info.out;
    }
}

// A failed fetch leaves its app out of the console; a failed console run is only logged. The
// emulator is started either way.
TEST_F(ApkStageTest, FailuresSkipOnlyWhatTheyConcern) {
    // Every one of the three entries fails one of its fetches, so none may reach installapk.
    ApkTask missing = alpha();
    missing.url = url("/fault/status/404");
    ApkTask obbRefused = beta();
    obbRefused.obbUrl = url("/fault/status/500");
    ApkTask truncated = alpha();
    truncated.name = L"Gamma";
    truncated.url = url("/fault/drop/bytes/100000");
    // finished still carries the last task's package although that task's fetch failed.
    EXPECT_EQ(runStage({missing, obbRefused, truncated}).back(), L"finished com.alpha");
    for (const std::wstring& command : consoleCommands()) {
        EXPECT_FALSE(command.starts_with(L"installapk")) << platform::encodeUtf8(command);
    }

    // With the console gone, every execute call fails, yet the stage still finishes and the
    // shortcuts are still made.
    fs::remove(host(kInstallPath) + "/emuconsole.exe");
    EXPECT_EQ(runStage({alpha(), beta()}).back(), L"finished com.beta");
    EXPECT_TRUE(fs::exists(host(desktop() + L"\\Beta.lnk")));
}

// Names and packages from descriptions or command lines neither leave the install and desktop
// folders nor add words to a console command line.
TEST_F(ApkStageTest, HostileEntriesStayInTheirFoldersAndCommandLines) {
    std::vector<ApkTask> tasks;
    // Names aimed at parent folders, a reserved device name, a bare "..", and a quote followed by
    // an option. Every task shares a package full of quotes, '|' and option words, and a
    // resolution holding a blank and an option.
    for (const wchar_t* name : {L"..\\..\\..\\evil", L"a/../../b", L"CON", L"..", L"x\" --y"}) {
        ApkTask task = beta();
        task.name = name;
        task.package = L"p\" --fileobb \"C:\\evil.obb|q --hide /../x";
        task.resolution = L"1 --index 5";
        tasks.push_back(task);
    }
    // Two of the expansions come from faulting server paths that answer with redirects instead of
    // the file.
    tasks[1].obbUrl = url("/fault/location/file%3A%2F%2F%2Fetc%2Fpasswd");
    tasks[2].obbUrl = url("/fault/redirect/3/apps/beta.obb");
    const std::string driveC = host(L"C:\\");
    std::set<std::string> before;
    // Snapshot of every existing path on the drive, so only paths created by the run are checked.
    for (const auto& entry : fs::recursive_directory_iterator(driveC)) {
        before.insert(entry.path().string());
    }

    runStage(tasks);

    const auto normal = [](const std::wstring& path) {
        return fs::path(host(path)).lexically_normal().string();
    };
    const std::string allowed[] = {normal(kInstallPath), normal(desktop()),
                                   normal(L"C:\\standins.jsonl"),
                                   normal(platform::specialFolderPath(platform::kCsidlAppData))};
    for (const auto& entry : fs::recursive_directory_iterator(driveC)) {
        const std::string path = entry.path().lexically_normal().string();
        if (!before.contains(entry.path().string()) &&
            std::none_of(std::begin(allowed), std::end(allowed),
                         [&](const std::string& folder) { return path.starts_with(folder); })) {
            ADD_FAILURE() << "written outside: " << path;
        }
    }
    const std::set<std::wstring> options{L"--index", L"--filename", L"--packagename", L"--fileobb",
                                         L"--wait",  L"--hide",     L"--resolution"};
    const std::vector<std::wstring> commands = consoleCommands();
    ASSERT_FALSE(commands.empty());
    for (const std::wstring& command : commands) {
        // A dummy program word is prepended so the split treats the command as arguments. words[1]
        // is the verb; from words[2] on, every word must be a known option followed by its value,
        // except --wait and --hide, which take none.
        const std::vector<std::wstring> words = platform::splitCommandLine(L"x " + command);
        for (size_t i = 2; i < words.size(); ++i) {
            ASSERT_TRUE(options.contains(words[i])) << platform::encodeUtf8(command);
            if (words[i] != L"--wait" && words[i] != L"--hide") {
                ++i;
            }
        }
        EXPECT_TRUE(command.ends_with(L"--wait --hide") || command.starts_with(L"modify"));
        if (command.starts_with(L"installapk")) {
            // The --filename value must start with the install folder and a backslash, so the file
            // stays inside it.
            const size_t file =
                std::find(words.begin(), words.end(), L"--filename") - words.begin();
            ASSERT_LT(file + 1, words.size());
            EXPECT_TRUE(words[file + 1].starts_with(std::wstring(kInstallPath) + L"\\"));
        }
    }
}

// Closing the window while an endless app or icon file streams ends the stage: no event after
// it, no console run.
TEST_F(ApkStageTest, DetachEndsEndlessDownloads) {
    // Both cases use the same endless path, once as the first app file and once as that app's
    // icon.
    const std::string endlessPath = "/fault/drip/1024/50/bytes/1000000000";
    ApkTask endlessApp = alpha();
    endlessApp.url = url(endlessPath);
    ApkTask endlessIcon = alpha();
    endlessIcon.icon = url(endlessPath);
    for (const ApkTask& first : {endlessApp, endlessIcon}) {
        s_server->clearRequests();
        std::atomic<int> events{0};
        ui::ApkStageEvents hooks;
        hooks.nextApp = [&] { ++events; };
        hooks.progress = [&](int64_t, int64_t) { ++events; };
        hooks.installStarted = [&] { ++events; };
        hooks.finished = [&](const std::wstring&) { ++events; };
        // Shared with the thread so the stage outlives whichever side finishes first.
        auto stage = std::make_shared<ui::ApkStage>(std::vector{first, beta()}, kInstallPath,
                                                    std::move(hooks));
        std::thread thread([stage] { stage->run(); });
        // Spins until the server has seen the endless request, so detach lands mid-transfer.
        while (requestsFor(endlessPath) == 0) {
            std::this_thread::yield();
        }
        stage->detach();
        // The count taken when detach returns must not change through join, which proves no event
        // is delivered after detach.
        const int seen = events.load();
        thread.join();
        EXPECT_EQ(events.load(), seen);
        // The stage stops before any install, so the console never runs.
        EXPECT_TRUE(consoleCommands().empty());
    }
}

// Through the window: the finished install shows the app page, and the last app's package
// starts the emulator.
TEST_F(ApkStageTest, WindowShowsTheAppPageAndStartsTheEmulatorOnTheLastApp) {
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->buildLayout());
    model().apkTasks = {alpha(), beta()};
    frame->onInstallFinished(true);
    EXPECT_EQ(frame->currentPage(), CMainFrame::kApkPage);
    // The label names the first app, Alpha, as it is being downloaded.
    EXPECT_EQ(frame->paintManager().findControl(L"apkinstallprogresslabel")->getText(),
              uikit::getText("progress_downloading_label") + L" Alpha");

    const auto emulatorStarted = [] {
        const auto all = calls();
        return std::any_of(all.begin(), all.end(), [](const tarvik::test::StandinCall& call) {
            return call.program == "emuhost.exe";
        });
    };
    while (!emulatorStarted()) {
        platform::pumpMainLoop();
        std::this_thread::yield();
    }
    const std::vector<tarvik::test::StandinCall> all = calls();
    // The host start is the last call, and its command line ends with the last app's package.
    EXPECT_TRUE(all.back().cmdline.ends_with("package=com.beta")) << all.back().cmdline;
    // One resolution change and two installs.
    EXPECT_EQ(consoleCommands().size(), 3u);
}

// An app the emulator fetches itself leaves the installer at once.
TEST_F(ApkStageTest, HandedOverAppIsNotFetched) {
    auto frame = std::make_unique<CMainFrame>();
    ASSERT_TRUE(frame->buildLayout());
    ApkTask store = alpha();
    store.fromAppStore = true;
    model().apkTasks = {store};
    frame->onInstallFinished(true);
    // A store app is handed to the launcher, so the app page is never shown.
    EXPECT_NE(frame->currentPage(), CMainFrame::kApkPage);
    const auto handedOver = [] {
        const auto all = calls();
        return std::any_of(all.begin(), all.end(), [](const tarvik::test::StandinCall& call) {
            return call.program == "TarvikX.exe" &&
                   call.cmdline.find("|downloadapkurl=") != std::string::npos;
        });
    };
    while (!handedOver()) {
        std::this_thread::yield();
    }
    // The handover leaves the download to the emulator: the server sees no request for the app,
    // and the console never runs.
    EXPECT_EQ(requestsFor("/apps/alpha.apk"), 0u);
    EXPECT_TRUE(consoleCommands().empty());
}

}  // namespace
