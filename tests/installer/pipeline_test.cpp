/*
 * End-to-end tests that run the built pipeline tool or a copy of the installer inside a temporary
 * prefix, against one HTTPS development server shared by the whole suite. They then check what
 * each run left behind: its stdout notifications, its log, the recorded program launches, the
 * server's request list and its telemetry. PipelineTest holds the suite-wide server and default
 * site, plus a per-test prefix and scratch folder. Every run first writes a deployment file naming
 * the server URLs, then launches and splits stdout into m_lines. Tests that loop over cases
 * replace m_prefix before each case. log(), installPath() and standinCalls() read whatever prefix
 * is current, and the server helpers see every request since the last clear.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/silent_install.h"
#include "model/single_instance.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/ipc_window.h"
#include "platform/main_loop.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/maker_site.h"
#include "tests/support/process.h"
#include "tests/support/standin_calls.h"
#include "tests/support/temp_prefix.h"
#include "utility/shortcut_resolver.h"

namespace {

namespace fs = std::filesystem;
using tarvik::test::builtProgram;
using tarvik::test::ChildProcess;
using tarvik::test::DevServer;
using tarvik::test::ProcessResult;
using tarvik::test::readHostFile;
using tarvik::test::StandinCall;
using tarvik::test::TempDir;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;

// Splits on '\n' with getline, so a trailing newline adds no empty last element and any '\r' stays
// in the line; empty text gives an empty vector.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Whole-line equality, not a substring search; logHas below is the substring form.
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// An environment variable set (or, for null, removed) for the life of the object.
class ScopedVariable {
  public:
    // Saves the previous value before changing anything, so the destructor can put it back; m_name
    // keeps the caller's pointer, not a copy, so the name string must outlive the object (both
    // callers pass literals).
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // Restores the saved value, or unsets the variable when it was absent before construction.
    ~ScopedVariable() {
        if (m_old) {
            setenv(m_name, m_old->c_str(), 1);
        } else {
            unsetenv(m_name);
        }
    }
    // Copying is disabled: two objects would each restore the same variable on destruction.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* m_name;
    // Empty when the variable did not exist at construction.
    std::optional<std::string> m_old;
};

// One server with the maker's site for the whole suite; sites of misbehaving installers are
// written on first use.
class PipelineTest : public ::testing::Test {
  protected:
    // The server and the default "site" are created once; every later site("site", {}) call finds
    // the folder present and only returns its URL.
    static void SetUpTestSuite() {
        s_server = std::make_unique<DevServer>();
        site("site", {});
    }
    // Destroying the server ends it after the last test of the suite.
    static void TearDownTestSuite() { s_server.reset(); }

    // The base URL of a maker site under the server's root, written with `options` once.
    static std::string site(const std::string& name, const std::vector<std::string>& options) {
        // The URL is computed whether or not the site exists yet.
        const std::string base = s_server->httpsUrl("/" + name);
        // Options only take effect on the first write of a name: a later call with the same name
        // and different options gets the earlier site unchanged.
        if (!fs::exists(s_server->rootDir() + "/" + name)) {
            tarvik::test::writeMakerSite(s_server->rootDir() + "/" + name, base, options);
        }
        return base;
    }

    // Builds the JSON by plain concatenation with no escaping, so the URLs must contain no quotes
    // or backslashes. Description and package servers both get `siteBase`, collection and
    // analytics both get the server root, and the CA file lets the run trust the server's
    // certificate. Each call overwrites the same file in m_folder.
    std::string writeDeployment(const std::string& configServer, const std::string& siteBase) {
        const std::string root = s_server->httpsUrl("");
        const std::string deployment = m_folder.file("deployment.json");
        writeHostFile(deployment,
                      "{\"config_server\": \"" + configServer + "\", \"description_server\": \"" +
                          siteBase + "\", \"package_server\": \"" + siteBase +
                          "\", \"collection_server\": \"" + root + "\", \"analytics_server\": \"" +
                          root + "\", \"ca_file\": \"" + s_server->caFile() + "\"}");
        return deployment;
    }

    // Runs the pipeline with the configuration document at `configServer` and everything else
    // on `siteBase`.
    ProcessResult run(const std::string& name, const std::string& configServer,
                      const std::string& siteBase, const std::vector<std::string>& options = {},
                      const std::string& commandLine = "") {
        // The deployment is written first and then the request and telemetry logs are cleared, so
        // the helpers below see only this run's traffic.
        const std::string deployment = writeDeployment(configServer, siteBase);
        s_server->clearRequests();
        s_server->clearTelemetry();
        // Options go before the name, and the optional command line after it, as the tool's
        // arguments.
        std::vector<std::string> argv{builtProgram("tools/tarvik-diag"), "run-pipeline"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(name);
        if (!commandLine.empty()) {
            argv.push_back(commandLine);
        }
        // The prefix and deployment reach the child through its environment, not its arguments.
        ProcessResult result = tarvik::test::runProcess(
            argv, {{"TARVIK_PREFIX", m_prefix->root()}, {"TARVIK_DEPLOYMENT", deployment}});
        // Replaces the previous run's lines, so tests read only the latest output.
        m_lines = linesOf(result.out);
        return result;
    }

    // The installer itself, copied as `name` into the prefix.
    std::string installerCopy(const std::string& name) const {
        // skip_existing keeps the first copy when the same name is copied again into the same
        // prefix, as repeated silent runs do.
        const std::string copy = m_prefix->driveC(name);
        fs::copy_file(builtProgram("app/tarvik-installer"), copy, fs::copy_options::skip_existing);
        return copy;
    }

    // The installer copied as `name`, with "silent=1" and no display.
    ProcessResult runSilent(const std::string& name, const std::string& configServer,
                            const std::string& siteBase) {
        // Unlike run(), this does not clear the server's requests or telemetry; callers that count
        // requests clear them themselves beforehand.
        const std::string deployment = writeDeployment(configServer, siteBase);
        // DISPLAY is set to an empty string here, whereas startSilent removes it entirely.
        ProcessResult result = tarvik::test::runProcess({installerCopy(name), "silent=1"},
                                                        {{"TARVIK_PREFIX", m_prefix->root()},
                                                         {"TARVIK_DEPLOYMENT", deployment},
                                                         {"DISPLAY", ""}});
        m_lines = linesOf(result.out);
        return result;
    }

    // The same, left running: a test can kill it or wait for it.
    ChildProcess startSilent(const std::string& name, const std::string& configServer,
                             const std::string& siteBase) {
        // The installer copy is made before the environment changes; only TARVIK_DEPLOYMENT and
        // DISPLAY are altered for the child.
        const std::string copy = installerCopy(name);
        const std::string deployment = writeDeployment(configServer, siteBase);
        // The child takes the environment as it is when it starts.
        const ScopedVariable deploymentVariable("TARVIK_DEPLOYMENT", deployment.c_str());
        const ScopedVariable display("DISPLAY", nullptr);
        return ChildProcess({copy, "silent=1"}, true);
    }

    // The log sits under the prefix's AppData folder; the Windows-style path is converted to a
    // host path before reading.
    std::string log() const {
        return readHostFile(
            platform::toHostPath(platform::specialFolderPath(platform::kCsidlAppData) +
                                 L"\\qvdownloader_tarvikx\\downloader.log"));
    }

    // The install folder the run chose, from its log.
    std::wstring installPath() const {
        // Takes the first occurrence of the marker and returns the rest of that line; an empty
        // result means the run has not logged its choice yet, which the polling in the resume test
        // relies on.
        const std::string text = log();
        const std::string marker = "get install path from MaxFreeSpace: ";
        const size_t at = text.find(marker);
        if (at == std::string::npos) {
            return {};
        }
        // With no line end after the marker, `end` is npos and the length overflows to a huge
        // value, so substr takes the remainder of the text.
        const size_t end = text.find_first_of("\r\n", at);
        return *platform::decodeUtf8(text.substr(at + marker.size(), end - at - marker.size()));
    }

    // Launches are read from a record kept at the root of drive C:, which the hostile-description
    // test allows as "standins.jsonl".
    std::vector<StandinCall> standinCalls() const {
        return tarvik::test::readStandinCalls(m_prefix->driveC(""));
    }

    // Requests for files under a site, in order, without the site's folder.
    static std::vector<std::string> siteRequests(const std::string& siteName) {
        // Covers all requests since the last clear, in arrival order.
        std::vector<std::string> paths;
        const std::string prefix = "/" + siteName + "/";
        for (const auto& request : s_server->requests()) {
            if (request.path.starts_with(prefix)) {
                // Cutting at prefix.size() - 1 keeps the leading slash:
                // "/site/packages/primary/a.exe" becomes "/packages/primary/a.exe".
                paths.push_back(request.path.substr(prefix.size() - 1));
            }
        }
        return paths;
    }

    // Counts exact path matches only; a path with a query or under another prefix is not counted.
    static size_t requestsFor(const std::string& path) {
        const auto requests = s_server->requests();
        return std::count_if(requests.begin(), requests.end(),
                             [&](const auto& request) { return request.path == path; });
    }

    // "key" or "key/failure_reason" of every collection event, in order.
    static std::vector<std::string> collectionEvents() {
        // Batches are walked in arrival order and each batch's events in array order, so the
        // result is the overall send order; each body is expected to be a JSON array.
        std::vector<std::string> keys;
        for (const auto& batch : s_server->collectionBatches()) {
            rapidjson::Document events;
            events.Parse(batch.body.c_str());
            for (const auto& event : events.GetArray()) {
                std::string key = event["eventKey"].GetString();
                const auto& properties = event["properties"];
                if (properties.HasMember("failure_reason")) {
                    // A failure reason turns "install_fail" into, for example,
                    // "install_fail/package_error".
                    key += std::string("/") + properties["failure_reason"].GetString();
                }
                keys.push_back(key);
            }
        }
        return keys;
    }

    // A set: repeated events collapse and order is lost, and only the first event of each body is
    // read, as "name=event_label".
    static std::set<std::string> analyticsEvents() {
        std::set<std::string> names;
        for (const auto& event : s_server->analyticsEvents()) {
            rapidjson::Document body;
            body.Parse(event.body.c_str());
            names.insert(std::string(body["events"][0]["name"].GetString()) + "=" +
                         body["events"][0]["params"]["event_label"].GetString());
        }
        return names;
    }

    // An earlier Tarvik9 whose emuhost.exe has `version`.
    void installTarvik9(const std::string& version) {
        // Fixed folder on C: whose path is also stored in the registry value below.
        const std::wstring folder = L"C:\\Old\\Tarvik9\\";
        platform::createDirectoryTree(folder);
        const std::string host = platform::toHostPath(folder + L"emuhost.exe");
        // copy_file without options fails if the file exists, so each case needs a fresh prefix
        // before calling this.
        fs::copy_file(builtProgram("standins/emuhost.exe"), host);
        // The separate stamping tool writes `version` into the copied executable.
        const auto stamped = tarvik::test::runProcess(
            {builtProgram("tools/tarvik-stamp"), host, "--version", version});
        // ASSERT in a void helper only returns from the helper; the calling test carries on.
        ASSERT_EQ(stamped.exitCode, 0) << stamped.err;
        platform::RegKeyHandle key;
        ASSERT_EQ(platform::regCreateKey(platform::kHkeyCurrentUser,
                                         std::wstring_view(L"Software\\Morvent\\Tarvik9"),
                                         platform::kKeyAllAccess, key.receive()),
                  0u);
        // InstallDir under the current user's key points at the folder above.
        platform::regSetString(key.get(), L"InstallDir", folder);
    }

    // Static so one server outlives every test in the suite.
    static inline std::unique_ptr<DevServer> s_server;
    // A pointer so a test can replace the prefix between cases; the old one is destroyed first by
    // reset().
    std::unique_ptr<TempPrefix> m_prefix = std::make_unique<TempPrefix>();
    TempDir m_folder;
    // Stdout of the most recent run() or runSilent(), split into lines.
    std::vector<std::string> m_lines;
};

// Full successful pipeline for a campaign name carrying openid 12346 and language "en", both seen
// later in the launch command lines.
TEST_F(PipelineTest, ACampaignCopyEndsWithTheEmulatorStartedOnItsFirstApp) {
    const std::string base = site("site", {});
    const ProcessResult result = run("tarvik9_en_12346_qv.exe", base, base);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    const std::wstring path = installPath();
    // The drive letter is left open: only the tail of the chosen folder is checked.
    ASSERT_TRUE(path.ends_with(L":\\Tarvik\\TarvikX\\")) << result.out;
    const std::string p = platform::encodeUtf8(path);
    // Removes the last folder component, for example "D:\\Tarvik\\TarvikX\\" becomes
    // "D:\\Tarvik\\", which the second launch's -path argument builds on.
    const std::string parent = p.substr(0, p.size() - std::string("TarvikX\\").size());

    // Notifications in order, progress once per percent and climbing to the end.
    ASSERT_GE(m_lines.size(), 6u) << result.out;
    EXPECT_EQ(m_lines[0], "init");
    EXPECT_EQ(m_lines[1], "startDownloadPlayer");
    std::vector<int> percents;
    for (const std::string& line : m_lines) {
        if (line.starts_with("onDownloadProgress ")) {
            // 19 is the length of "onDownloadProgress ", so the rest of the line is the percent.
            percents.push_back(std::stoi(line.substr(19)));
        }
    }
    // adjacent_find returning end means no percent was reported twice in a row.
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end());
    EXPECT_TRUE(contains(m_lines, "onDownloadFinished"));
    EXPECT_TRUE(contains(m_lines, "onInstallFinished 1"));
    // The emulator start must be the last notification.
    EXPECT_EQ(m_lines.back(), "emulatorStarted 1");

    // Launches in order: the first package's installer, then the second package's, and the
    // emulator last.
    const auto calls = standinCalls();
    ASSERT_GE(calls.size(), 3u) << result.out;
    EXPECT_EQ(calls[0].program, "inst_X.exe");
    // Installer arguments are '|'-separated key=value pairs, with the install folder both quoted
    // as the program and passed as path.
    EXPECT_EQ(calls[0].cmdline,
              "\"" + p + "\\inst_X.exe\" from=install|path=" + p + "|openid=12346|language=en");
    EXPECT_EQ(calls[1].program, "Tarvik.exe");
    EXPECT_EQ(calls[1].cmdline, "\"" + p +
                                    "\\Tarvik.exe\" -silence -downloader -openid=1234600 "
                                    "-language=en -path=\"" +
                                    parent + "Tarvik9\\\"");
    EXPECT_EQ(calls.back().program, "TarvikX.exe");
    // Only the tail is checked, since the emulator's folder prefix is already covered above.
    EXPECT_TRUE(calls.back().cmdline.ends_with(
        "TarvikX.exe\" apk=|show=true|package=com.tarvik.puzzle|downloadgameid=1001"))
        << calls.back().cmdline;

    // The campaign's settings, images and shortcut.
    const std::wstring ini = path + L"\\data\\data.ini";
    // The exact key count below, together with each value, means no extra or missing key passes;
    // "?" as default makes an absent key fail.
    const std::map<std::wstring, std::wstring> expected{{L"adshow", L"0"},
                                                        {L"cleanmodel", L"1"},
                                                        {L"useroot", L"0"},
                                                        {L"runappstore", L"0"},
                                                        {L"title", L"Tarvik Spiele · ゲーム"},
                                                        {L"heapsize", L"1024"},
                                                        {L"runapp", L"com.tarvik.puzzle"}};
    const auto keys = platform::getPrivateProfileKeyNames(L"setting", ini);
    EXPECT_EQ(keys.size(), expected.size());
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(platform::getPrivateProfileString(L"setting", key, L"?", ini), value) << key;
    }
    EXPECT_TRUE(platform::pathExists(path + L"\\data\\launch_1920.jpg"));
    EXPECT_TRUE(platform::pathExists(path + L"\\data\\launch_1080.jpg"));
    std::wstring target;
    // A zero return is expected from the resolver on success.
    EXPECT_EQ(
        utility::usystem::resolveShortcutFromFile(
            platform::specialFolderPath(platform::kCsidlDesktopDirectory) + L"\\Tarvik Games.lnk",
            target),
        0u);
    // The link keeps the target with one separator.
    EXPECT_EQ(target, path + L"emuhost.exe");

    // What the server received, in order.
    EXPECT_EQ(siteRequests("site"),
              (std::vector<std::string>{
                  "/player_files/en/brisca", "/player_files/openidconfig/12346.data",
                  "/packages/primary/tarvikx_setup.exe", "/packages/primary/tarvik9_setup.exe",
                  "/campaign/12346/launch_1920.jpg", "/campaign/12346/launch_1080.jpg",
                  "/campaign/12346/icon.ico"}));
    // The whole collection sequence, including the repeated install_success and
    // downloader_full_duration pair.
    EXPECT_EQ(collectionEvents(),
              (std::vector<std::string>{"run_downloader", "start_downloader", "download_success",
                                        "download_duration", "install_success",
                                        "downloader_full_duration", "install_success",
                                        "downloader_full_duration"}));
}

TEST_F(PipelineTest, AnInstalledTarvik9DecidesWhetherItsPackageIsFetched) {
    struct Case {
        std::string version;
        bool nineFetched;
    };
    for (const Case& c : {Case{"9.0.70.2", false}, Case{"9.0.67.0", true}}) {
        // A fresh prefix per case, so the previous case's earlier install and files are gone
        // before installTarvik9 writes them again.
        m_prefix.reset();
        m_prefix = std::make_unique<TempPrefix>();
        installTarvik9(c.version);
        const std::string base = site("site", {});
        const ProcessResult result = run("tarvik9_en_1234_qv.exe", base, base);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        const auto requests = siteRequests("site");
        EXPECT_EQ(
            std::count(requests.begin(), requests.end(), "/packages/primary/tarvik9_setup.exe"),
            c.nineFetched ? 1 : 0)
            << c.version;
        const auto calls = standinCalls();
        EXPECT_EQ(
            std::count_if(calls.begin(), calls.end(),
                          [](const StandinCall& call) { return call.program == "Tarvik.exe"; }),
            c.nineFetched ? 1 : 0)
            << c.version;
    }
}

}  // namespace

namespace {

// Substring search over the whole log text.
bool logHas(const std::string& log, const std::string& text) {
    return log.find(text) != std::string::npos;
}

// Each case points the configuration server at a different path and checks how many times the
// document was requested, the last fallback's log line, and whether the built-in package addresses
// were used.
TEST_F(PipelineTest, EachConfigurationFallbackIsTakenWhenThePathBeforeItFails) {
    struct Case {
        std::string configPath;  // under the server, before "/player_files/en/brisca"
        size_t attempts;
        const char* lastLogLine;
        bool defaults;  // the built-in package addresses were used
        std::vector<std::string> options;
    };
    // `attempts` is the request count at the configuration path. When `defaults` is set, the x
    // package comes from its built-in address and a download_defaultUrl analytics event is
    // expected.
    const Case cases[] = {
        {"/fault/after/1/site", 2, "try is sucess? 1", false, {}},
        {"/fault/after/2/site", 3, "use curl", false, {}},
        {"/fault/after/3/site", 4, "use curl 2", false, {}},
        // An error page reaches the parser through libcurl, which does not look at statuses.
        {"/fault/status/500", 4, "error parse", true, {}},
        {"/fault/drop/site", 4, "get play uer is error!", true, {}},
        // Past the memory cap of both layers.
        {"/huge", 4, "get play uer is error!", true, {}},
        // A server slower than the deferred start: the download goes ahead without it.
        {"/fault/stall/60000/site",
         1,
         "start downloader. bug getting player url",
         true,
         {"--confirm-at-once"}},
    };
    // Packages always come from the default site, so only the configuration source varies.
    const std::string base = site("site", {});
    // 17 << 20 is 17 MiB of spaces, served as the "/huge" configuration document.
    s_server->writeFile("huge/player_files/en/brisca", std::string(17 << 20, ' '));
    for (const Case& c : cases) {
        m_prefix.reset();
        m_prefix = std::make_unique<TempPrefix>();
        installTarvik9("9.0.70.2");
        // Each case reads the configuration document from its own faulty path.
        const ProcessResult result =
            run("tarvik9_en_1234_qv.exe", s_server->httpsUrl(c.configPath), base, c.options);
        EXPECT_EQ(result.exitCode, 0) << c.configPath << "\n" << result.out << result.err;
        EXPECT_EQ(requestsFor(c.configPath + "/player_files/en/brisca"), c.attempts)
            << c.configPath;
        const std::string text = log();
        EXPECT_TRUE(logHas(text, c.lastLogLine)) << c.configPath;
        const auto requests = siteRequests("site");
        // Built-in addresses resolve to a different file name under the same site, so the package
        // request tells the two apart.
        const std::string xPackage = c.defaults ? "/TarvikX/download/tarvikx_1.0.0.exe"
                                                : "/packages/primary/tarvikx_setup.exe";
        EXPECT_EQ(std::count(requests.begin(), requests.end(), xPackage), 1) << c.configPath;
        EXPECT_EQ(analyticsEvents().contains("download_defaultUrl=1234"), c.defaults)
            << c.configPath;
        const auto events = collectionEvents();
        // The address-failure event is expected only when every one of the four attempts failed;
        // the stalled case also uses the defaults after one attempt and must not report it.
        EXPECT_EQ(std::count(events.begin(), events.end(), "download_address_fail"),
                  c.defaults && c.attempts == 4 ? 1 : 0)
            << c.configPath;
    }
}

// A configuration document naming the packages at `xPrimary`, `xSpare`, `ninePrimary` and
// `nineSpare` (server paths), served under /<name>.
std::string configAt(const std::string& name, const std::string& xPrimary,
                     const std::string& xSpare, const std::string& ninePrimary,
                     const std::string& nineSpare, DevServer& server) {
    // Paths are server paths starting with "/", turned into full URLs; each of the two package
    // entries gets a primary and a spare address.
    auto url = [&](const std::string& path) { return server.httpsUrl(path); };
    server.writeFile(name + "/player_files/en/brisca",
                     "{\"tarvikx\": {\"url\": \"" + url(xPrimary) + "\", \"url_spare\": \"" +
                         url(xSpare) + "\"}, \"dad9x\": {\"url\": \"" + url(ninePrimary) +
                         "\", \"url_spare\": \"" + url(nineSpare) + "\"}}");
    // The base URL the pipeline appends "/player_files/en/brisca" to.
    return server.httpsUrl("/" + name);
}

// Each case feeds the x package a faulty primary and a spare, and checks the final notification,
// log lines present and absent, exit status, failure event and whether the installer file was
// kept.
TEST_F(PipelineTest, EachPackageFallbackIsTakenAndNoPartialFileIsTaken) {
    struct Case {
        std::string xPrimary;
        std::string xSpare;
        const char* outcome;  // the last notification before the installer runs
        std::vector<std::string> logLines;
        std::vector<std::string> absentLogLines;
    };
    const std::string x = "site/packages/primary/tarvikx_setup.exe";
    const std::string xSpare = "site/packages/spare/tarvikx_setup.exe";
    // The second package points at "/none" in every case, so only the x package decides the
    // outcome.
    const Case cases[] = {
        // Status: the spare address through the system client.
        {"/fault/status/404", "/" + xSpare, "onDownloadFinished", {}, {"download by qvcurl"}},
        // Both system attempts refused: libcurl's first attempt takes it.
        {"/fault/after/1/" + x,
         "/fault/after/1/" + xSpare,
         "onDownloadFinished",
         {"download by qvcurl"},
         {"download by qvcurl too"}},
        // libcurl's first attempt gets less than 1 MiB; its second takes the spare.
        {"/fault/after/1/bytes/1000",
         "/fault/after/1/site/TarvikX/download/tarvikx_1.0.0.exe",
         "onDownloadFinished",
         {"download by qvcurl too"},
         {"too small package"}},
        // A slow server is waited for.
        {"/fault/stall/1500/" + x, "/none", "onDownloadFinished", {}, {"download by qvcurl"}},
        // A body cut short, then a spare of exactly 10 MiB: too small.
        {"/fault/drop/" + x,
         "/fault/after/1/bytes/10485760",
         "onDownloadFailed",
         {"download by qvcurl too", "too small package"},
         {}},
        // Both cut short, through both layers.
        {"/fault/drop/" + x,
         "/fault/drop/" + xSpare,
         "onDownloadFailed",
         {"download by qvcurl too", "download file 0 file"},
         {"too small package"}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The index makes each case's configuration folder distinct ("x0", "x1", ...).
        const Case& c = cases[i];
        m_prefix.reset();
        m_prefix = std::make_unique<TempPrefix>();
        installTarvik9("9.0.70.2");
        const std::string config =
            configAt("x" + std::to_string(i), c.xPrimary, c.xSpare, "/none", "/none", *s_server);
        const ProcessResult result = run("tarvik9_en_1234_qv.exe", config, site("site", {}));
        EXPECT_TRUE(contains(m_lines, c.outcome)) << c.xPrimary << "\n" << result.out;
        const std::string text = log();
        for (const std::string& line : c.logLines) {
            EXPECT_TRUE(logHas(text, line)) << c.xPrimary << ": " << line;
        }
        for (const std::string& line : c.absentLogLines) {
            EXPECT_FALSE(logHas(text, line)) << c.xPrimary << ": " << line;
        }
        // Success is read from the expected notification: exit status 0 and no download_fail
        // event, otherwise status 1 and exactly one.
        const bool fetched = std::string(c.outcome) == "onDownloadFinished";
        EXPECT_EQ(result.exitCode, fetched ? 0 : 1) << c.xPrimary;
        const auto events = collectionEvents();
        EXPECT_EQ(std::count(events.begin(), events.end(), "download_fail"), fetched ? 0 : 1);
        // What failed or was refused is never left to be run.
        const std::wstring folder = installPath();
        // installPath() already ends with a separator, so the file name is appended directly.
        EXPECT_EQ(platform::pathExists(folder + L"inst_X.exe"), fetched) << c.xPrimary;
    }
}

// Reads the correct digests of the x package from the default site's configuration document, to
// build documents that are right, wrong or missing each digest.
TEST_F(PipelineTest, APackageWithTheWrongDigestIsRefusedForItsSpare) {
    rapidjson::Document site;
    site.Parse(readHostFile(s_server->rootDir() + "/site/player_files/en/brisca").c_str());
    const std::string md5 = site["tarvikx"]["md5"].GetString();
    const std::string sha = site["tarvikx"]["sha256"].GetString();
    const std::string wrongMd5(32, '0');
    const std::string right = "/site/packages/spare/tarvikx_setup.exe";
    // Another package: over 10 MiB, so only a digest can refuse it.
    const std::string wrong = "/site/packages/primary/tarvik9_setup.exe";
    struct Case {
        std::string digests;  // members of "tarvikx"
        std::string primary;
        std::string spare;
        bool fetched;
        bool refused;  // a mismatch was logged
    };
    // A correct digest rejects the wrong primary and takes the spare. A wrong digest rejects both
    // addresses, even though they serve the right file. With no digests the wrong primary is
    // taken.
    const Case cases[] = {
        {R"(, "md5": ")" + md5 + R"(", "sha256": ")" + sha + '"', wrong, right, true, true},
        {R"(, "md5": ")" + md5 + '"', wrong, right, true, true},
        {R"(, "sha256": ")" + sha + '"', wrong, right, true, true},
        // SHA-256 decides: the right MD5 does not save a file it refuses.
        {R"(, "md5": ")" + md5 + R"(", "sha256": ")" + std::string(64, '0') + '"', right, right,
         false, true},
        {R"(, "md5": ")" + wrongMd5 + '"', right, right, false, true},
        {"", wrong, right, true, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        m_prefix.reset();
        m_prefix = std::make_unique<TempPrefix>();
        installTarvik9("9.0.70.2");
        const std::string name = "digest" + std::to_string(i);
        // `c.digests` is spliced in right after url_spare, inside the same JSON object.
        s_server->writeFile(name + "/player_files/en/brisca",
                            "{\"tarvikx\": {\"url\": \"" + s_server->httpsUrl(c.primary) +
                                "\", \"url_spare\": \"" + s_server->httpsUrl(c.spare) + "\"" +
                                c.digests + "}, \"dad9x\": {\"url\": \"" +
                                s_server->httpsUrl("/none") + "\"}}");
        const ProcessResult result =
            run("tarvik9_en_1234_qv.exe", s_server->httpsUrl("/" + name), this->site("site", {}));
        EXPECT_TRUE(contains(m_lines, c.fetched ? "onDownloadFinished" : "onDownloadFailed"))
            << c.digests << "\n"
            << result.out;
        const std::string text = log();
        EXPECT_EQ(logHas(text, "package digest mismatch"), c.refused) << c.digests;
        const std::wstring taken = installPath() + L"inst_X.exe";
        ASSERT_EQ(platform::pathExists(taken), c.fetched) << c.digests;
        // The kept file must equal the spare when a mismatch was logged, and the primary
        // otherwise.
        if (c.fetched) {
            // Without a digest the wrong package is taken, as it always was.
            EXPECT_EQ(readHostFile(platform::toHostPath(taken)),
                      readHostFile(s_server->rootDir() + (c.refused ? c.spare : c.primary)))
                << c.digests;
        }
    }
}

// Silent runs map outcomes to exit statuses 0, 2, 3 and 4 and print only percentages.
TEST_F(PipelineTest, ASilentInstallPrintsItsProgressAndExitsWithItsOutcome) {
    const std::string base = site("site", {});
    const std::string x = "/site/packages/primary/tarvikx_setup.exe";
    struct Case {
        std::string configServer;
        std::string siteBase;
        int status;
    };
    // No configuration and no packages give 2; a configuration whose packages are all missing
    // gives 3; the wrong installer for the x package gives 4.
    const Case cases[] = {
        {base, base, 0},
        // No configuration, and the default addresses on a server without the packages.
        {s_server->httpsUrl("/none"), s_server->httpsUrl("/none"), 2},
        {configAt("silent-download", "/none", "/none", "/none", "/none", *s_server), base, 3},
        // The Tarvik9 installer in place of TarvikX's leaves no emulator behind.
        {configAt("silent-installer", "/site/packages/primary/tarvik9_setup.exe", "/none", "/none",
                  "/none", *s_server),
         base, 4},
    };
    for (const Case& c : cases) {
        m_prefix.reset();
        m_prefix = std::make_unique<TempPrefix>();
        installTarvik9("9.0.70.2");
        const ProcessResult result =
            runSilent("tarvik9_en_1234_qv.exe", c.configServer, c.siteBase);
        EXPECT_EQ(result.exitCode, c.status) << c.configServer << "\n" << result.out << result.err;
        // -1 lets a first line of "0%" pass the strictly-increasing check.
        int last = -1;
        for (const std::string& line : m_lines) {
            ASSERT_TRUE(line.ends_with("%")) << line;
            // std::stoi reads the leading digits and stops at the '%'.
            const int percent = std::stoi(line);
            EXPECT_GT(percent, last) << result.out;
            last = percent;
        }
        // Only a successful run has to reach 100; failed runs may stop earlier.
        if (c.status == 0) {
            EXPECT_EQ(last, 100) << result.out;
        }
        const auto calls = standinCalls();
        // No silent run, even a successful one, records a launch of the emulator.
        EXPECT_TRUE(std::none_of(calls.begin(), calls.end(), [](const StandinCall& call) {
            return call.program == "TarvikX.exe";
        })) << c.configServer;
    }
}

// Polls `done` until it holds; false once `child` has ended before it did.
bool awaitWhileRunning(ChildProcess& child, const std::function<bool()>& done) {
    // The condition is tested before the exit check, so a condition met just as the child ends
    // still returns true. There is no timeout; it polls every 10 ms.
    while (!done()) {
        if (!child.exitDescription().empty()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// An empty description means the child is still running; this waits with no timeout.
std::string awaitExit(ChildProcess& child) {
    while (child.exitDescription().empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return child.exitDescription();
}

// Checks that a silent install exits with kSilentAnotherInstallerRuns, whether the other holder is
// this test process or a running silent install.
TEST_F(PipelineTest, ASilentInstallStepsAsideWhileAnotherInstallerRuns) {
    const std::string base = site("site", {});
    installTarvik9("9.0.70.2");
    {
        // This process stands in for a windowed installer: its lock and its wake-up window.
        const platform::MutexHandle lock = platform::createMutex(kInstanceIdentity);
        ASSERT_TRUE(lock.valid());
        int wakes = 0;
        const auto window = platform::IpcReceiver::create(
            kInstanceIdentity, [&wakes](const platform::IpcMessage&) { ++wakes; });
        ASSERT_TRUE(window);
        // Cleared so the emptiness check below covers only the silent run.
        s_server->clearRequests();
        const ProcessResult result = runSilent("tarvik9_en_1234_qv.exe", base, base);
        EXPECT_EQ(result.exitCode, kSilentAnotherInstallerRuns);
        // The refusal goes to stderr and stdout stays empty, so no percentages were printed.
        EXPECT_EQ(result.err, "another installer is running\n");
        EXPECT_EQ(result.out, "");
        // Delivers any message the silent run posted before the count is read; zero wakes means it
        // sent none.
        platform::pumpMainLoop();
        EXPECT_EQ(wakes, 0);
        // The scope ends here, releasing the lock and window before the second part starts.
        EXPECT_TRUE(s_server->requests().empty());
    }
    // Two unattended installs: the second steps aside while the first, held up by a slow
    // package, runs; the first ends as it would alone.
    const std::string drip = "/fault/drip/65536/20/site/packages/primary/tarvikx_setup.exe";
    const std::string config = configAt("silent-twice", drip, drip, "/none", "/none", *s_server);
    s_server->clearRequests();
    ChildProcess first = startSilent("tarvik9_en_1234_qv.exe", config, base);
    // Waits until the first install has reached the slow package, so it certainly holds the lock
    // when the second starts.
    ASSERT_TRUE(awaitWhileRunning(first, [&] { return requestsFor(drip) > 0; }))
        << first.exitDescription();
    const ProcessResult second = runSilent("tarvik9_en_1234_qv.exe", config, base);
    EXPECT_EQ(second.exitCode, kSilentAnotherInstallerRuns) << second.out << second.err;
    EXPECT_EQ(awaitExit(first), "exited with status 0");
    // One request in total: the second install never started its own download.
    EXPECT_EQ(requestsFor(drip), 1u);
}

// A package download killed half-way continues on the next start with only the missing range;
// a package changed on the server meanwhile is fetched whole.
TEST_F(PipelineTest, AKilledDownloadContinuesOnTheNextStartUnlessThePackageChanged) {
    const std::string base = site("site", {});
    const std::string root = s_server->rootDir();
    // Another working TarvikX package, so the install still ends well.
    site("slow", {"--x-mode", "slow", "--delay-ms", "4000"});
    struct Case {
        const char* package;  // the one held up and killed
        bool nine;
        bool changed;
    };
    const Case cases[] = {
        {"tarvikx_setup.exe", false, false},
        {"tarvikx_setup.exe", false, true},
        {"tarvik9_setup.exe", true, false},
    };
    // 4 << 20 is 4 MiB, the partial size at which the first run is killed.
    constexpr uintmax_t kKillAfter = 4 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.package) + (c.changed ? " changed" : ""));
        m_prefix.reset();
        m_prefix = std::make_unique<TempPrefix>();
        // In the nine case no earlier install exists, so the second package must be downloaded,
        // and its download is the one held up.
        if (!c.nine) {
            installTarvik9("9.0.70.2");
        }
        const std::string served = root + "/resume/" + c.package;
        fs::create_directories(root + "/resume");
        // A copy under /resume can be replaced between runs without touching the default site.
        fs::copy_file(root + "/site/packages/primary/" + c.package, served,
                      fs::copy_options::overwrite_existing);
        const std::string drip = "/fault/drip/65536/20/resume/" + std::string(c.package);
        const std::string x = "/site/packages/primary/tarvikx_setup.exe";
        // Only the held-up package goes through the slow path; the other comes straight from the
        // default site.
        const std::string config =
            c.nine ? configAt("resume-nine", x, x, drip, drip, *s_server)
                   : configAt("resume-x", drip, drip, "/none", "/none", *s_server);
        const std::wstring file = c.nine ? L"\\Tarvik.exe" : L"inst_X.exe";

        ChildProcess first = startSilent("tarvik9_en_1234_qv.exe", config, base);
        std::string partial;
        // Polls for the partial ".tmp" file of the held-up package. An empty install path or a
        // file_size error (file not created yet) keeps polling, and a size of at least 4 MiB stops
        // it.
        ASSERT_TRUE(awaitWhileRunning(first, [&] {
            const std::wstring folder = installPath();
            partial = folder.empty() ? "" : platform::toHostPath(folder + file + L".tmp");
            std::error_code error;
            const uintmax_t size = partial.empty() ? 0 : fs::file_size(partial, error);
            return !error && size >= kKillAfter;
        })) << first.exitDescription();
        // SIGKILL gives the installer no chance to clean up, so the partial file and its ".resume"
        // record stay.
        kill(first.pid(), SIGKILL);
        ASSERT_EQ(awaitExit(first), "was killed by signal 9");
        const uintmax_t kept = fs::file_size(partial);
        // The partial must be smaller than the full package, or there would be nothing left to
        // resume.
        ASSERT_LT(kept, fs::file_size(served));
        ASSERT_TRUE(fs::exists(partial + ".resume"));
        if (c.changed) {
            // Overwrites the served file with the slow site's package, whose content differs from
            // the original.
            fs::copy_file(root + "/slow/packages/primary/" + c.package, served,
                          fs::copy_options::overwrite_existing);
        }

        s_server->clearRequests();
        const ProcessResult result = runSilent("tarvik9_en_1234_qv.exe", config, base);
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        std::vector<tarvik::test::ServerRequest> fetches;
        for (const auto& request : s_server->requests()) {
            if (request.path == drip) {
                fetches.push_back(request);
            }
        }
        // Exactly one request for the package: the second run makes no separate probe and no
        // retry.
        ASSERT_EQ(fetches.size(), 1u);
        // The request always asks for the bytes after the kept part and carries If-Range. Under
        // HTTP's If-Range rule a changed file comes back whole, which the content check below
        // expects.
        EXPECT_EQ(fetches[0].header("Range"), "bytes=" + std::to_string(kept) + "-");
        EXPECT_FALSE(fetches[0].header("If-Range").empty());
        const std::string taken = platform::toHostPath(installPath() + file);
        EXPECT_TRUE(readHostFile(taken) == readHostFile(served));
        // Both the partial file and its resume record are removed once the package is complete.
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(partial + ".resume"));
    }
}

TEST_F(PipelineTest, AMissingTarvik9PackageIsReportedByTheInstallerRun) {
    // The system client fails on status and reset; libcurl gets an error page (too small) and
    // a reset.
    const std::string config =
        configAt("nine", "/site/packages/primary/tarvikx_setup.exe",
                 "/site/packages/spare/tarvikx_setup.exe", "/fault/status/500",
                 "/fault/drop/site/packages/spare/tarvik9_setup.exe", *s_server);
    const ProcessResult result = run("tarvik9_en_1234_qv.exe", config, site("site", {}));
    // A missing second package still ends with status 0 and a finished download; the failure only
    // shows in the log, the analytics and the last collection event.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(contains(m_lines, "onDownloadFinished"));
    EXPECT_TRUE(logHas(log(), "download finished, success = 0"));
    EXPECT_TRUE(analyticsEvents().contains("download_installPlayerNotExit=1234_1"));
    EXPECT_EQ(collectionEvents(),
              (std::vector<std::string>{"run_downloader", "start_downloader", "download_success",
                                        "download_duration", "install_success",
                                        "downloader_full_duration", "install_fail/package_error"}));
}

// One installer cannot start and one outlasts the wait; both end with status 1 and a single
// install failure event after the first two collection events.
TEST_F(PipelineTest, InstallersThatCannotStartOrOutlastTheWaitEndAsReported) {
    struct Case {
        std::string site;
        std::vector<std::string> options;
        std::vector<std::string> events;
        const char* installFinished;
    };
    const Case cases[] = {
        {site("unstartable", {"--x-mode", "unstartable"}),
         {},
         {"install_fail/package_error"},
         "onInstallFinished 0"},
        // The product waits five minutes; the run is told a shorter wait.
        {site("slow", {"--x-mode", "slow", "--delay-ms", "4000"}),
         {"--installer-wait-ms", "200"},
         {"install_fail/timeout"},
         "onInstallFinished 1"},
    };
    for (const Case& c : cases) {
        m_prefix.reset();
        m_prefix = std::make_unique<TempPrefix>();
        installTarvik9("9.0.70.2");
        const ProcessResult result = run("tarvik9_en_1234_qv.exe", c.site, c.site, c.options);
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        EXPECT_TRUE(contains(m_lines, c.installFinished)) << result.out;
        std::vector<std::string> events = collectionEvents();
        // Drops the first two events, which the expected lists leave out; min() keeps this safe
        // when fewer than two were sent.
        events.erase(events.begin(), events.begin() + std::min<size_t>(events.size(), 2));
        EXPECT_EQ(events, c.events) << c.site;
        // The slow installer goes on after the wait; the prefix goes only once it is done.
        const std::string installed = platform::toHostPath(installPath() + L"TarvikX.exe");
        // Only the slow case has two options; it waits until the installer has written its
        // executable, so the prefix is not destroyed under a running installer. There is no
        // timeout.
        while (c.options.size() == 2 && !fs::exists(installed)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

// Every file under drive C:, as paths relative to it.
std::set<std::string> filesOfDriveC(const TempPrefix& prefix) {
    // Paths are relative to drive C: with host separators; symlinks are listed but directory
    // symlinks are not followed.
    std::set<std::string> files;
    const fs::path root = prefix.driveC("");
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() || entry.is_symlink()) {
            files.insert(fs::relative(entry.path(), root).string());
        }
    }
    return files;
}

// A campaign description full of hostile values must not write outside the allowed folders. The
// values are path traversal in the shortcut name, line breaks in INI values, quotes and '|' in
// launch arguments, non-object array items, and fields of the wrong type.
TEST_F(PipelineTest, HostileDescriptionsStayInsideTheirFoldersAndArguments) {
    const std::string base = site("site", {});
    s_server->writeFile(
        "site/player_files/openidconfig/99999.data",
        R"({"shortcutname": "..\\..\\..\\Windows\\evil|\"x", "shortcuturl": ")" + base +
            R"(/campaign/1234/icon.ico", "title": "a\r\n[other]\r\nadshow=1", "qqlink": "q\nx=1",
            "runapp": "com.x\" --evil|pos=1", "launch_h": 5, "root": "false",
            "result": [{"gameid": "7\"|x", "app_package_name": "p\" q|r"}, "junk", 3]})");
    installTarvik9("9.0.70.2");
    // Taken after installTarvik9, so the earlier install's files count as already present.
    const std::set<std::string> before = filesOfDriveC(*m_prefix);
    const ProcessResult result = run("tarvik9_en_99999_qv.exe", base, base);
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;

    const std::wstring path = installPath();
    const std::wstring desktop = platform::specialFolderPath(platform::kCsidlDesktopDirectory);
    // Folders on C: as paths under drive_c.
    auto underC = [](const std::wstring& folder) {
        // Drops the first three characters ("C:\\") and uses forward slashes, matching
        // filesOfDriveC's paths, with a trailing slash so only files inside the folder match.
        std::string relative = platform::encodeUtf8(folder.substr(3));
        std::replace(relative.begin(), relative.end(), '\\', '/');
        return relative.ends_with("/") ? relative : relative + "/";
    };
    const std::vector<std::string> allowed{
        underC(path), underC(desktop), underC(platform::specialFolderPath(platform::kCsidlAppData)),
        "standins.jsonl"};
    for (const std::string& file : filesOfDriveC(*m_prefix)) {
        EXPECT_TRUE(before.contains(file) || std::any_of(allowed.begin(), allowed.end(),
                                                         [&](const std::string& folder) {
                                                             return file.starts_with(folder);
                                                         }))
            << file;
    }
    std::wstring target;
    // Backslashes, '|' and '"' are removed from the shortcut name, so the traversal becomes part
    // of one file name on the desktop.
    EXPECT_EQ(
        utility::usystem::resolveShortcutFromFile(desktop + L"\\......Windowsevilx.lnk", target),
        0u);
    // The link keeps the target with one separator.
    EXPECT_EQ(target, path + L"emuhost.exe");

    const std::wstring ini = path + L"\\data\\data.ini";
    // Injected line breaks must not create a second section.
    EXPECT_EQ(platform::getPrivateProfileSectionNames(ini), std::vector<std::wstring>{L"setting"});
    // The CR and LF are stripped, so "[other]" and "adshow=1" stay inside the title value.
    EXPECT_EQ(platform::getPrivateProfileString(L"setting", L"title", L"?", ini),
              L"a[other]adshow=1");
    EXPECT_EQ(platform::getPrivateProfileString(L"setting", L"qqlink", L"?", ini), L"qx=1");
    // "root" given as the string "false" writes no useroot key at all.
    EXPECT_EQ(platform::getPrivateProfileString(L"setting", L"useroot", L"none", ini), L"none");
    const auto calls = standinCalls();
    ASSERT_FALSE(calls.empty());
    // Quotes and '|' are removed from the package name and game id ("p\" q|r" becomes "p qr",
    // "7\"|x" becomes "7x"), so they cannot add arguments.
    EXPECT_TRUE(calls.back().cmdline.ends_with(
        "TarvikX.exe\" apk=|show=true|package=p qr|downloadgameid=7x"))
        << calls.back().cmdline;
}

}  // namespace
