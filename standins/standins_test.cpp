#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <set>
#include <sstream>

#include <rapidjson/document.h>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/user_token.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/maker_site.h"
#include "tests/support/process.h"
#include "tests/support/standin_calls.h"
#include "tests/support/temp_prefix.h"
#include "utility/process.h"
#include "utility/shortcut_resolver.h"
#include "utility/usystem.h"

namespace {

namespace fs = std::filesystem;
using tarvik::test::builtProgram;
using tarvik::test::readHostFile;
using tarvik::test::readStandinCalls;
using tarvik::test::runProcess;
using tarvik::test::StandinCall;
using tarvik::test::TempDir;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

// The path ends in a back slash, and the installer stores it unchanged, so the InstallDir check
// expects that trailing back slash too.
const std::wstring kXLine = LR"(from=install|path=C:\Tarvik\TarvikX\|openid=1234|language=en)";
// The quoted path ends in a back slash just before its closing quote; the Tarvik9 installer reads
// the value up to that quote and keeps the back slash.
const std::wstring kNineLine =
    LR"(-silence -downloader -openid=123400 -language=en -path="C:\Tarvik\Tarvik9\")";

class StandIns : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        site = new TempDir;
        tarvik::test::writeMakerSite(site->path(), "https://127.0.0.1:1",
                                     {"--emuhost-version", "9.0.67.0"});
    }
    static void TearDownTestSuite() {
        delete site;
        site = nullptr;
    }

    // A package as the installer downloads it: into the install folder, without execute bits.
    void download(const std::string& package, const std::string& windowsFolder,
                  const std::string& name) {
        fs::create_directories(prefix.driveC(windowsFolder));
        fs::copy_file(site->file("packages/primary/" + package),
                      prefix.driveC(windowsFolder + "/" + name));
        // Only owner read and write remain, so each test starts an installer file that has no
        // execute bits.
        fs::permissions(prefix.driveC(windowsFolder + "/" + name),
                        fs::perms::owner_read | fs::perms::owner_write);
    }

    static uint32_t run(const std::wstring& program, const std::wstring& parameters) {
        platform::ProcessHandle child =
            utility::process::create(program, parameters, true, nullptr);
        EXPECT_TRUE(child.valid()) << platform::getLastError();
        uint32_t code = platform::kStillActive;
        // The wait has no limit, so a child that hangs would hang the test; the hang cases use
        // their own short waits instead.
        EXPECT_EQ(child.wait(platform::kInfinite), platform::kWaitObject0);
        child.exitCode(code);
        return code;
    }

    // Reads every record the programs appended to C:\standins.jsonl in this test's prefix.
    std::vector<StandinCall> calls() const { return readStandinCalls(prefix.driveC("")); }

    static std::wstring installDir(const wchar_t* key) {
        platform::RegKeyHandle handle;
        if (platform::regOpenKey(platform::kHkeyCurrentUser, std::wstring_view(key),
                                 platform::kKeyRead, handle.receive()) != 0) {
            // Failures come back as marker strings, so a mismatch shows in the expectation's
            // output which step failed.
            return L"<no key>";
        }
        platform::RegValue value;
        if (platform::regGetValue(handle.get(), L"InstallDir", &value) != 0) {
            return L"<no value>";
        }
        std::wstring text = platform::decodeUtf16Le(value.data);
        // The stored text is UTF-16LE and may carry its terminating NUL, which is cut off here.
        return text.substr(0, text.find(L'\0'));
    }

    static std::wstring shortcutTarget(const std::wstring& name) {
        std::wstring target;
        const uint32_t status = utility::usystem::resolveShortcutFromFile(
            platform::specialFolderPath(platform::kCsidlDesktopDirectory) + L"\\" + name, target);
        // A non-zero status comes back as "<status N>" text, for the same reason as installDir's
        // markers.
        return status == 0 ? target : L"<status " + std::to_wstring(status) + L">";
    }

    // Shared by all tests and freed in TearDownTestSuite, while each test gets a fresh prefix of
    // its own.
    static TempDir* site;
    TempPrefix prefix;
    const std::string user = platform::currentUserToken().name;
};

TempDir* StandIns::site = nullptr;

TEST_F(StandIns, TheTarvikXInstallerInstallsIntoTheGivenFolder) {
    download("tarvikx_setup.exe", "Tarvik/TarvikX", "inst_X.exe");
    // The doubled back slash before inst_X.exe is kept as given and shows up in the recorded
    // command line below.
    EXPECT_EQ(run(L"C:\\Tarvik\\TarvikX\\\\inst_X.exe", kXLine), 0u);
    for (const char* file : {"TarvikX.exe", "emuhost.exe", "emuconsole.exe"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix.driveC("Tarvik/TarvikX/") + file)) << file;
    }
    EXPECT_EQ(installDir(L"Software\\Morvent\\TarvikX"), L"C:\\Tarvik\\TarvikX\\");
    EXPECT_EQ(shortcutTarget(L"TarvikX.lnk"), L"C:\\Tarvik\\TarvikX\\TarvikX.exe");
    const auto recorded = calls();
    // Only the installer itself is recorded; none of the programs it installed was run.
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].program, "inst_X.exe");
    // The record holds the quoted program path, one space, then the parameters exactly as they
    // were passed.
    EXPECT_EQ(recorded[0].cmdline,
              platform::encodeUtf8(L"\"C:\\Tarvik\\TarvikX\\\\inst_X.exe\" " + kXLine));
    EXPECT_EQ(recorded[0].user, user);
}

TEST_F(StandIns, TheTarvik9InstallerInstallsSilentlyUnderItsEditionKey) {
    struct Case {
        const char* name;
        const wchar_t* language;
        const wchar_t* key;
    };
    for (const Case& c : {Case{"Tarvik.exe", L"en", L"Software\\Morvent\\Tarvik9"},
                          Case{"qvinst.exe", L"cn", L"Software\\brisca\\Tarvik9"}}) {
        // Both installers are placed in the TarvikX folder, yet they install into the Tarvik9
        // folder named by -path.
        download("tarvik9_setup.exe", "Tarvik/TarvikX", c.name);
        const std::wstring program =
            L"C:\\Tarvik\\TarvikX\\" + platform::decodeUtf8(c.name).value();
        std::wstring line = kNineLine;
        // Twelve characters is the length of "-language=en", which is replaced by the case's
        // language; "cn" selects the other registry key.
        line.replace(line.find(L"-language=en"), 12, L"-language=" + std::wstring(c.language));
        EXPECT_EQ(run(program, line), 0u) << c.name;
        EXPECT_EQ(installDir(c.key), L"C:\\Tarvik\\Tarvik9\\");
        std::string version;
        utility::usystem::getFileVersion(L"C:\\Tarvik\\Tarvik9\\emuhost.exe", version);
        EXPECT_EQ(version, "9.0.67.0");
        EXPECT_EQ(shortcutTarget(L"Tarvik9.lnk"), L"C:\\Tarvik\\Tarvik9\\emuhost.exe");
        // Records pile up across both cases, so only the last one belongs to this run.
        EXPECT_EQ(calls().back().program, c.name);
        EXPECT_EQ(calls().back().cmdline, platform::encodeUtf8(L"\"" + program + L"\" " + line));
    }
    // Anything but the contract's forms installs nothing.
    fs::remove_all(prefix.driveC("Tarvik/Tarvik9"));
    download("tarvikx_setup.exe", "Tarvik/TarvikX", "inst_X.exe");
    // Without -silence, the Tarvik9 installer refuses with exit code 2 before extracting anything.
    EXPECT_EQ(run(L"C:\\Tarvik\\TarvikX\\Tarvik.exe", LR"(-path="C:\Tarvik\Tarvik9\")"), 2u);
    // Without from=install, the TarvikX installer also refuses with exit code 2.
    EXPECT_EQ(run(L"C:\\Tarvik\\TarvikX\\inst_X.exe", L"path=C:\\Tarvik\\Tarvik9\\"), 2u);
    EXPECT_FALSE(fs::exists(prefix.driveC("Tarvik/Tarvik9")));
}

TEST_F(StandIns, APayloadCanMakeTheInstallerHangFailOrTakeLong) {
    download("tarvikx_setup.exe", "Tarvik/TarvikX", "inst_X.exe");
    const std::string installer = prefix.driveC("Tarvik/TarvikX/inst_X.exe");
    // Replaces resource 1, the manifest, of the downloaded installer using tools/tarvik-stamp.
    // File id 2 must be a resource the package already carries, as the TarvikX.exe installed in
    // the slow case shows.
    const auto restamp = [&](const std::string& manifest) {
        writeHostFile(prefix.driveC("manifest.json"), manifest);
        ASSERT_EQ(runProcess({builtProgram("tools/tarvik-stamp"), installer, "--resource",
                              "STANDIN", "1", prefix.driveC("manifest.json")})
                      .exitCode,
                  0);
    };
    const std::wstring program = L"C:\\Tarvik\\TarvikX\\inst_X.exe";

    restamp(R"({"mode": "hang", "files": {"TarvikX.exe": 2}})");
    platform::ProcessHandle hung = utility::process::create(program, kXLine, true, nullptr);
    ASSERT_TRUE(hung.valid());
    // A 50 ms timeout shows the installer is still blocked; SIGKILL ends it, and the unlimited
    // wait reaps it.
    EXPECT_EQ(hung.wait(50), platform::kWaitTimeout);
    kill(static_cast<pid_t>(hung.id()), SIGKILL);
    hung.wait(platform::kInfinite);

    restamp(R"({"mode": "fail", "files": {"TarvikX.exe": 2}})");
    EXPECT_EQ(run(program, kXLine), 1u);
    // The fail mode exits before extraction, so no file appears.
    EXPECT_FALSE(fs::exists(prefix.driveC("Tarvik/TarvikX/TarvikX.exe")));

    restamp(R"({"mode": "slow", "delay_ms": 100, "files": {"TarvikX.exe": 2}})");
    // A 100 ms delay only slows the install; it still returns 0.
    EXPECT_EQ(run(program, kXLine), 0u);
    EXPECT_TRUE(fs::exists(prefix.driveC("Tarvik/TarvikX/TarvikX.exe")));

    // A payload that would write outside the folder is refused whole.
    restamp(R"({"files": {"..": 2}})");
    // Exit code 3 is what the installers return when their payload is missing or refused.
    EXPECT_EQ(run(program, kXLine), 3u);
}

TEST_F(StandIns, TheSiteCanServeAnInstallerThatCannotStart) {
    TempDir other;
    // This site's TarvikX download cannot be started, and its Tarvik9 download hangs.
    tarvik::test::writeMakerSite(other.path(), "https://127.0.0.1:1",
                                 {"--x-mode", "unstartable", "--9-mode", "hang"});
    fs::create_directories(prefix.driveC("Tarvik"));
    fs::copy_file(other.file("TarvikX/download/tarvikx_1.0.0.exe"),
                  prefix.driveC("Tarvik/inst_X.exe"));
    // The file is as large as a real package, yet starting it fails with kErrorBadExeFormat.
    EXPECT_GT(fs::file_size(prefix.driveC("Tarvik/inst_X.exe")), 10u * 1024 * 1024);
    EXPECT_FALSE(
        utility::process::create(L"C:\\Tarvik\\inst_X.exe", kXLine, true, nullptr).valid());
    EXPECT_EQ(platform::getLastError(), platform::kErrorBadExeFormat);
    fs::copy_file(other.file("download/package/Tarvik9.0.exe"), prefix.driveC("Tarvik/Tarvik.exe"));
    platform::ProcessHandle hung =
        utility::process::create(L"C:\\Tarvik\\Tarvik.exe", kNineLine, true, nullptr);
    ASSERT_TRUE(hung.valid());
    EXPECT_EQ(hung.wait(50), platform::kWaitTimeout);
    kill(static_cast<pid_t>(hung.id()), SIGKILL);
    hung.wait(platform::kInfinite);
}

TEST_F(StandIns, EveryCallIsOneWholeLineEvenWhenManyRunAtOnce) {
    fs::create_directories(prefix.driveC("emu"));
    fs::copy_file(builtProgram("standins/TarvikX.exe"), prefix.driveC("emu/TarvikX.exe"));
    std::vector<platform::ProcessHandle> running;
    // Eight emulators start at once, each with a distinct package name, and all of them append to
    // the same log.
    for (int i = 0; i < 8; ++i) {
        running.push_back(utility::process::create(
            L"C:\\emu\\TarvikX.exe", L"|package=com.x" + std::to_wstring(i) + L"|pos=\"ad\"", true,
            nullptr));
    }
    for (auto& child : running) {
        child.wait(platform::kInfinite);
    }
    const auto recorded = calls();
    ASSERT_EQ(recorded.size(), 8u);
    std::set<std::string> lines;
    for (const StandinCall& call : recorded) {
        EXPECT_EQ(call.program, "TarvikX.exe");
        lines.insert(call.cmdline);
    }
    // Eight distinct command lines from eight records show that no line was lost, merged or split.
    EXPECT_EQ(lines.size(), 8u);
    // The entry for i == 3, with its quotes recorded as they were passed.
    EXPECT_TRUE(lines.contains(R"("C:\emu\TarvikX.exe" |package=com.x3|pos="ad")"));
}

TEST_F(StandIns, TheConsoleInstallsAppFilesAndSetsTheResolution) {
    fs::create_directories(prefix.driveC("Tarvik/TarvikX"));
    fs::copy_file(builtProgram("standins/emuconsole.exe"),
                  prefix.driveC("Tarvik/TarvikX/emuconsole.exe"));
    fs::create_directories(prefix.driveC("apps"));
    // Only game.apk begins with the zip signature "PK\x03\x04"; page.apk holds HTML and must be
    // refused.
    writeHostFile(prefix.driveC("apps/game.apk"), std::string("PK\x03\x04") + "apk");
    writeHostFile(prefix.driveC("apps/page.apk"), "<html>Not found</html>");
    writeHostFile(prefix.driveC("apps/game.obb"), "obb");
    const std::wstring console = L"C:\\Tarvik\\TarvikX\\emuconsole.exe";
    struct Case {
        const wchar_t* parameters;
        uint32_t code;
    };
    // The cases run in order: the resolution and both installs succeed, a missing or non-zip file
    // gives 1, and a wrong index or an unknown command word gives 2.
    const Case cases[] = {
        {L"modify --index 0 --resolution 1280x720", 0},
        {LR"(installapk --index 0 --filename "C:\apps\game.apk" --wait --hide)", 0},
        {LR"(installapk --index 0 --filename "C:\apps\game.apk" --packagename com.x --fileobb "C:\apps\game.obb" --wait --hide)",
         0},
        {LR"(installapk --index 0 --filename "C:\apps\missing.apk" --wait --hide)", 1},
        {LR"(installapk --index 0 --filename "C:\apps\page.apk" --wait --hide)", 1},
        {L"modify --index 1 --resolution 1280x720", 2},
        {L"launch --index 0", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(console, c.parameters), c.code) << std::wstring(c.parameters);
    }
    // Copies land in the apps folder beside emuconsole.exe, not in C:\apps where the sources lie.
    EXPECT_EQ(readHostFile(prefix.driveC("Tarvik/TarvikX/apps/game.obb")), "obb");
    EXPECT_EQ(readHostFile(prefix.driveC("Tarvik/TarvikX/apps/game.apk")),
              std::string("PK\x03\x04") + "apk");
    // The refused page is never copied.
    EXPECT_FALSE(fs::exists(prefix.driveC("Tarvik/TarvikX/apps/page.apk")));
}

TEST(MakerSite, TheDevserverServesTheSiteOnItsBaseAddress) {
    tarvik::test::DevServer server;
    const std::string base = server.httpUrl("");
    tarvik::test::writeMakerSite(server.rootDir(), base);
    TempDir downloads;
    const auto fetch = [&](const std::string& url, const std::string& name) {
        EXPECT_EQ(runProcess({"/usr/bin/curl", "-sf", "-o", downloads.file(name), url}).exitCode, 0)
            << url;
        return readHostFile(downloads.file(name));
    };
    rapidjson::Document config;
    // The config lists a tarvikx entry and a dad9x entry, each with url, url_spare and md5.
    config.Parse(fetch(base + "/player_files/en/brisca", "config").c_str());
    ASSERT_TRUE(config.IsObject());
    for (const char* member : {"tarvikx", "dad9x"}) {
        const auto& entry = config[member];
        const std::string package = fetch(entry["url"].GetString(), member);
        EXPECT_GT(package.size(), 10u * 1024 * 1024) << member;
        // The spare address must serve the same bytes as the main one.
        EXPECT_EQ(fetch(entry["url_spare"].GetString(), std::string(member) + ".spare"), package);
        const auto sums = runProcess({"/usr/bin/md5sum", downloads.file(member)});
        // The first 32 characters of md5sum's output are the hex digest that is compared with the
        // config's md5.
        EXPECT_EQ(sums.out.substr(0, 32), entry["md5"].GetString()) << member;
    }
    for (const char* openid : {"1234", "12345"}) {
        rapidjson::Document description;
        description.Parse(
            fetch(base + "/player_files/openidconfig/" + openid + ".data", openid).c_str());
        ASSERT_TRUE(description.IsObject()) << openid;
        // Openid 1234 lists no apps and 12345 lists two, and each listed app must download
        // non-empty.
        EXPECT_EQ(description["result"].Size(), std::string(openid) == "1234" ? 0u : 2u);
        for (const char* image : {"launch_h", "launch_V", "shortcuturl"}) {
            EXPECT_FALSE(fetch(description[image].GetString(), "image").empty()) << image;
        }
        for (const auto& app : description["result"].GetArray()) {
            EXPECT_FALSE(fetch(app["app_download_url"].GetString(), "app").empty());
        }
    }
    // The installer's built-in package addresses answer too.
    EXPECT_GT(fetch(base + "/TarvikX/download/tarvikx_1.0.0.exe", "x").size(), 10u << 20);
    EXPECT_GT(fetch(base + "/download/package/Tarvik9.0.exe", "9").size(), 10u << 20);
}

}  // namespace
