/*
 * Tests QVCurlDownloader against a local development server whose /fault/ paths answer with chosen
 * statuses, redirects, broken or stalled bodies and bad certificates, and against nginx where it
 * is installed. The suite setup initialises libcurl, starts the server and writes a deployment
 * file naming the server's CA before any transfer reads it. The fixture's transfer helper runs one
 * URL through memory GET, POST and file GET, so most tables check all three kinds. Each case
 * checks the return value, the body, captured log lines and the requests the server recorded.
 * ProgressCallback is also driven directly with a tick source the test controls.
 */
#include "net/qv_curl_downloader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "devserver/generated_body.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/temp_prefix.h"
#include "utility/c_handles.h"
#include "utility/strings.h"

namespace {

using tarvik::test::DevServer;
using tarvik::test::LogCapture;
using tarvik::test::NginxServer;
using tarvik::test::ServerRequest;
using tarvik::test::TempDir;
using tarvik::test::TempPrefix;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

// Tick value shared by both tick sources; tests store into it, or racingTicks advances it.
std::atomic<uint32_t> g_ticks{0};
// Returns whatever the test last stored, so a table can place each callback at an exact tick.
uint32_t drivenTicks() {
    return g_ticks.load();
}
// Every reading is two seconds after the one before, so no report is held back by time.
uint32_t racingTicks() {
    // fetch_add yields the value before adding, so adding 2000 once more returns the new reading:
    // from 0 it gives 2000, then 4000.
    return g_ticks.fetch_add(2000) + 2000;
}

// The fault paths answer GET only; a redirect in front turns the POST into a GET of the path,
// as libcurl does on a 302.
std::string answeredByGet(std::string url) {
    const size_t path = url.find("/fault/");
    return path == std::string::npos ? url : url.insert(path, "/fault/redirect/1");
}

// The three transfers, so that one table of cases runs through each.
enum class Operation { kMemory, kPost, kFile };

class QVCurlDownloaderTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The downloader leaves libcurl's global initialisation to start-up, so the suite does it
        // once here and undoes it in TearDownTestSuite.
        curl_global_init(CURL_GLOBAL_ALL);
        s_server = std::make_unique<DevServer>();
        s_deployment = std::make_unique<TempDir>();
        // Points ca_file at the server's CA, so the server's certificates verify through
        // addDeploymentCa while the system's CAs still apply.
        tarvik::test::writeHostFile(s_deployment->file("deploy.json"),
                                    R"({"ca_file": ")" + s_server->caFile() + R"("})");
        // Read once by the transfer layer, so it has to be in place before the first call.
        setenv("TARVIK_DEPLOYMENT", s_deployment->file("deploy.json").c_str(), 1);
    }

    static void TearDownTestSuite() {
        s_server.reset();
        s_deployment.reset();
        curl_global_cleanup();
    }

    // Each test then sees only the requests it made itself.
    void SetUp() override { server().clearRequests(); }
    // Tests that follow get the default tick source back after any test that replaced it.
    void TearDown() override { platform::setTickSource(nullptr); }

    static DevServer& server() { return *s_server; }

    // A destination on drive C: as the installer names it.
    std::string windowsFile(const std::string& name) const {
        // m_prefix maps drive C: to a host directory; the path is made Windows-style, then
        // converted to the ANSI code page that downloadFile expects.
        return utility::wideToAnsi(platform::toWindowsPath(m_prefix.driveC(name)));
    }

    bool transfer(Operation operation, const std::string& url, std::string& body) {
        if (operation == Operation::kMemory) {
            return QVCurlDownloader::downloadMemory(url, body);
        }
        if (operation == Operation::kPost) {
            // The POST goes to the address answeredByGet makes, since the fault paths answer GET
            // only.
            return QVCurlDownloader::postRequest("{}", body, answeredByGet(url), {});
        }
        // The file is read back even after a failure, so body shows what was written; every file
        // transfer here reuses out.bin.
        QVCurlDownloader downloader;
        const bool ok = downloader.downloadFile(windowsFile("out.bin"), url, nullptr);
        body = tarvik::test::readHostFile(m_prefix.driveC("out.bin"));
        return ok;
    }

    static std::unique_ptr<DevServer> s_server;
    static std::unique_ptr<TempDir> s_deployment;
    TempPrefix m_prefix;
    LogCapture m_log;
};

std::unique_ptr<DevServer> QVCurlDownloaderTest::s_server;
std::unique_ptr<TempDir> QVCurlDownloaderTest::s_deployment;

// Label added to failure messages, so a table case names its transfer kind.
const char* name(Operation operation) {
    return operation == Operation::kMemory ? "memory"
           : operation == Operation::kPost ? "post"
                                           : "file";
}

// A 404 completes the transfer, so each kind returns true with the server's error page as its
// body.
TEST_F(QVCurlDownloaderTest, ErrorStatusIsASuccessWithThePageAsBody) {
    for (Operation operation : {Operation::kMemory, Operation::kPost, Operation::kFile}) {
        std::string body;
        EXPECT_TRUE(transfer(operation, server().httpUrl("/fault/status/404"), body))
            << name(operation);
        EXPECT_THAT(body, HasSubstr("404")) << name(operation);
    }
}

TEST_F(QVCurlDownloaderTest, EmptyBodyReplacesTheOutputAndLogsZeroBytes) {
    // A non-empty start value shows that success replaces the output even with an empty body.
    std::string out = "stale";
    ASSERT_TRUE(QVCurlDownloader::downloadMemory(server().httpUrl("/fault/empty"), out));
    EXPECT_EQ(out, "");
    // The whole log of the call, in order: the start line, the line logged before
    // performIntoMemory, and the success with 0 bytes.
    EXPECT_THAT(m_log.messages("QVCurlDownloader::downloadMemory"),
                ElementsAre(L"QVCurlDownloader::downloadMemory start", L"1111111111111111111111",
                            L"curl download sucess 0"));
}

TEST_F(QVCurlDownloaderTest, BodyArrivesByteForByte) {
    // Sent chunked over https, 300000 bytes reach the write callbacks in many blocks, which drives
    // the chunk's growth and the file writes; the body is compared with the generator's bytes as a
    // whole.
    const std::string expected = devserver::generatedBytes(0, 300000);
    for (Operation operation : {Operation::kMemory, Operation::kPost, Operation::kFile}) {
        std::string body;
        EXPECT_TRUE(transfer(operation, server().httpsUrl("/fault/chunked/bytes/300000"), body))
            << name(operation);
        EXPECT_TRUE(body == expected) << name(operation) << " got " << body.size() << " bytes";
    }
}

TEST_F(QVCurlDownloaderTest, FailedMemoryTransferLeavesTheOutputAlone) {
    // The server breaks off this response part way, so every transfer of it fails.
    const std::string url = server().httpUrl("/fault/drop/bytes/200000");
    for (Operation operation : {Operation::kMemory, Operation::kPost}) {
        m_log.clear();
        std::string body = "kept";
        EXPECT_FALSE(transfer(operation, url, body)) << name(operation);
        EXPECT_EQ(body, "kept") << name(operation);
        // The final log line is perform's failure, carrying both the reason and the URL.
        const std::vector<tarvik::test::CapturedLine> lines = m_log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_THAT(lines.back().message, HasSubstr(L"curl download error ")) << name(operation);
        EXPECT_THAT(lines.back().message, HasSubstr(L"/fault/drop/bytes/200000"));
    }
}

// The partial bytes must be a prefix of what the server generates, and the file must be closed
// after the failure.
TEST_F(QVCurlDownloaderTest, FileFailingHalfWayIsKeptAndClosed) {
    QVCurlDownloader downloader;
    const std::string hostFile = m_prefix.driveC("partial.bin");
    EXPECT_FALSE(downloader.downloadFile(windowsFile("partial.bin"),
                                         server().httpUrl("/fault/drop/bytes/1000000"), nullptr));
    const std::string partial = tarvik::test::readHostFile(hostFile);
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), 1000000u);
    EXPECT_TRUE(partial == devserver::generatedBytes(0, partial.size()));
    // No open descriptor of this process may still name the file once downloadFile has reset its
    // sink.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        EXPECT_NE(std::filesystem::read_symlink(fd.path(), error).string(), hostFile);
    }
    EXPECT_THAT(m_log.messages("QVCurlDownloader::downloadFile").back(),
                HasSubstr(L"curl download error "));
}

TEST_F(QVCurlDownloaderTest, FileIntoMissingFolderFailsWithoutARequest) {
    QVCurlDownloader downloader;
    // Backslashes make the Windows path run into folders that do not exist under drive C:.
    const std::string fileName = windowsFile("missing\\folder\\out.bin");
    bool called = false;
    EXPECT_FALSE(downloader.downloadFile(fileName, server().httpUrl("/fault/bytes/10"),
                                         [&called](int) { called = true; }));
    // Only the start line and the open failure, with the platform error code and the path, are
    // logged; the transfer is never reached.
    EXPECT_THAT(m_log.messages("QVCurlDownloader::downloadFile"),
                ElementsAre(L"QVCurlDownloader::downloadfile start",
                            L"open file error  error:3 " + utility::ansiToWide(fileName)));
    EXPECT_THAT(server().requests(), IsEmpty());
    EXPECT_FALSE(called);
}

TEST_F(QVCurlDownloaderTest, ExistingFileIsReplaced) {
    // 5000 bytes that the 10-byte download must replace as a whole, not overwrite in place.
    tarvik::test::writeHostFile(m_prefix.driveC("out.bin"), std::string(5000, 'x'));
    std::string body;
    ASSERT_TRUE(transfer(Operation::kFile, server().httpUrl("/fault/bytes/10"), body));
    EXPECT_TRUE(body == devserver::generatedBytes(0, 10));
    EXPECT_THAT(m_log.messages("QVCurlDownloader::downloadFile").back(),
                L"curl download  file sucess");
}

TEST_F(QVCurlDownloaderTest, RedirectsAreFollowedButFilesOnlyFiveHops) {
    // Memory follows 6 hops because it sets no redirect limit; for files 5 hops succeed, and 6
    // exceed kFileMaxRedirects.
    const struct {
        Operation operation;
        int hops;
        bool ok;
    } cases[] = {
        {Operation::kMemory, 6, true},
        {Operation::kFile, 5, true},
        {Operation::kFile, 6, false},
    };
    for (const auto& c : cases) {
        std::string body;
        // /fault/redirect/N followed by a target path gives N redirects before the 100-byte body.
        const std::string url =
            server().httpUrl("/fault/redirect/" + std::to_string(c.hops) + "/fault/bytes/100");
        EXPECT_EQ(transfer(c.operation, url, body), c.ok) << name(c.operation) << c.hops;
        if (c.ok) {
            EXPECT_TRUE(body == devserver::generatedBytes(0, 100)) << name(c.operation) << c.hops;
        }
    }
}

// The query, percent-encoded space included, must reach the redirect's target unchanged;
// requests[0] is the redirecting request.
TEST_F(QVCurlDownloaderTest, QueryReachesTheServerAcrossRedirects) {
    std::string body;
    ASSERT_TRUE(QVCurlDownloader::downloadMemory(
        server().httpUrl("/fault/redirect/1/fault/bytes/3?openid=1234&x=a%20b"), body));
    const std::vector<ServerRequest> requests = server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].path, "/fault/bytes/3?openid=1234&x=a%20b");
}

TEST_F(QVCurlDownloaderTest, PostSendsTheJsonTypeThenTheCallersHeadersInOrder) {
    // Headers that libcurl adds by itself are set aside, so what remains is exactly the JSON type
    // and the caller's lines.
    const std::set<std::string> libcurlOwn = {"Host", "Accept", "Content-Length"};
    const struct {
        std::vector<std::string> headers;
        std::vector<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {{}, {{"Content-Type", "application/json;charset=UTF-8"}}},
        {{"timestamp: 1700000000", "signature: 0a1b2c3d"},
         {{"Content-Type", "application/json;charset=UTF-8"},
          {"timestamp", "1700000000"},
          {"signature", "0a1b2c3d"}}},
    };
    const std::string body = "[{\"eventKey\":\"run_downloader\",\"name\":\"\xC3\xA9t\xC3\xA9\"}]";
    for (const auto& c : cases) {
        server().clearRequests();
        std::string response;
        ASSERT_TRUE(QVCurlDownloader::postRequest(
            body, response, server().httpsUrl("/collection/biz/upload"), c.headers));
        const std::vector<ServerRequest> requests = server().requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].body, body);
        std::vector<std::pair<std::string, std::string>> extra;
        for (const auto& header : requests[0].headers) {
            if (!libcurlOwn.contains(header.first)) {
                extra.push_back(header);
            }
        }
        // Name and value pairs in the order sent: Content-Type first, then the caller's headers as
        // given.
        EXPECT_EQ(extra, c.expected);
    }
}

// Every kind must refuse each bad certificate; the log holds libcurl's text for the code and,
// through errorText, the detail that names the reason.
TEST_F(QVCurlDownloaderTest, TlsIsVerifiedAndARefusalNamesItsReason) {
    const struct {
        std::string url;
        const wchar_t* reason;  // empty: the transfer succeeds
    } cases[] = {
        {server().httpsUrl("/fault/bytes/10"), L""},
        {server().selfSignedUrl("/fault/bytes/10"), L"self-signed certificate"},
        {server().wrongHostUrl("/fault/bytes/10"), L"host name"},
        {server().expiredUrl("/fault/bytes/10"), L"certificate has expired"},
    };
    for (const auto& c : cases) {
        for (Operation operation : {Operation::kMemory, Operation::kPost, Operation::kFile}) {
            m_log.clear();
            std::string body;
            const bool ok = transfer(operation, c.url, body);
            // An empty reason marks the one certificate that verifies.
            EXPECT_EQ(ok, *c.reason == L'\0') << name(operation) << " " << c.url;
            if (!ok) {
                const std::wstring line =
                    L"curl download error SSL peer certificate or SSH remote key was not OK";
                EXPECT_TRUE(m_log.contains(line)) << name(operation) << " " << c.url;
                EXPECT_TRUE(m_log.contains(c.reason)) << name(operation) << " " << c.url;
            }
        }
    }
}

TEST_F(QVCurlDownloaderTest, MemoryBodiesStopPastTheCap) {
    // Exactly kMemoryLimit bytes are accepted; one byte more, sent chunked, makes appendToChunk
    // abandon the transfer.
    const std::string limit = std::to_string(QVCurlDownloader::kMemoryLimit);
    const std::string over = std::to_string(QVCurlDownloader::kMemoryLimit + 1);
    std::string body;
    EXPECT_TRUE(transfer(Operation::kMemory, server().httpUrl("/fault/bytes/" + limit), body));
    EXPECT_EQ(body.size(), QVCurlDownloader::kMemoryLimit);
    for (Operation operation : {Operation::kMemory, Operation::kPost}) {
        m_log.clear();
        body = "kept";
        EXPECT_FALSE(transfer(operation, server().httpUrl("/fault/chunked/bytes/" + over), body));
        EXPECT_EQ(body, "kept");
        EXPECT_TRUE(m_log.contains(L"curl response over 16777216 bytes, abandoned"));
        EXPECT_TRUE(m_log.contains(L"curl download error "));
    }
    // Files are not held in memory and have no such cap.
    EXPECT_TRUE(transfer(Operation::kFile, server().httpUrl("/fault/bytes/" + over), body));
    EXPECT_EQ(body.size(), QVCurlDownloader::kMemoryLimit + 1);
}

TEST_F(QVCurlDownloaderTest, ProgressNeedsAnAnnouncedLengthAndNeverShows100) {
    // Every tick reading is 2000 after the last, so only the length decides whether progress is
    // reported.
    platform::setTickSource(racingTicks);
    // A drip with an announced length reports; a chunked body never gives libcurl a total, so it
    // gives no report.
    const struct {
        const char* path;
        bool reported;
    } cases[] = {
        {"/fault/drip/65536/10/bytes/1048576", true},
        {"/fault/chunked/bytes/1048576", false},
    };
    for (const auto& c : cases) {
        std::vector<int> seen;
        QVCurlDownloader downloader;
        ASSERT_TRUE(downloader.downloadFile(windowsFile("progress.bin"), server().httpUrl(c.path),
                                            [&seen](int percent) { seen.push_back(percent); }));
        EXPECT_EQ(!seen.empty(), c.reported) << c.path;
        // Percentages only rise and stay below 100, since ProgressCallback never passes 100 on.
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << c.path;
        for (int percent : seen) {
            EXPECT_GE(percent, 0);
            EXPECT_LT(percent, 100);
        }
    }
}

std::string percentEncoded(const std::string& text) {
    // GLib escapes every reserved character, so a whole URL fits as one path segment after
    // /fault/location/.
    utility::GCharPtr escaped(g_uri_escape_string(text.c_str(), nullptr, FALSE));
    return escaped.get();
}

TEST_F(QVCurlDownloaderTest, OnlyHttpAndHttpsAndNeverFromHttpsToHttp) {
    // An ftp URL at the http listener's port; the scheme is refused before any connection.
    const std::string ftp = "ftp://127.0.0.1:" + std::to_string(server().port("http")) + "/x";
    // A file URL is refused directly; from https, redirects to file, ftp and http fail; from http,
    // a redirect up to https is followed.
    const struct {
        std::string url;
        const wchar_t* reason;  // nullptr: the transfer succeeds
    } cases[] = {
        {"file:///etc/hostname", L"Unsupported protocol"},
        {server().httpsUrl("/fault/location/" + percentEncoded("file:///etc/hostname")),
         L"Unsupported protocol"},
        {server().httpsUrl("/fault/location/" + percentEncoded(ftp)), L"Unsupported protocol"},
        {server().httpsUrl("/fault/location/" +
                           percentEncoded(server().httpUrl("/fault/bytes/10"))),
         L"redirect from https to http refused"},
        {server().httpUrl("/fault/location/" +
                          percentEncoded(server().httpsUrl("/fault/bytes/10"))),
         nullptr},
    };
    for (const auto& c : cases) {
        for (Operation operation : {Operation::kMemory, Operation::kPost, Operation::kFile}) {
            server().clearRequests();
            m_log.clear();
            std::string body;
            const bool ok = transfer(operation, c.url, body);
            EXPECT_EQ(ok, c.reason == nullptr) << name(operation) << " " << c.url;
            if (!ok) {
                // The log line starts with perform's prefix followed by the reason; a refused http
                // redirect shows kDowngradeRefused's text.
                EXPECT_TRUE(m_log.contains(L"curl download error " + std::wstring(c.reason)))
                    << name(operation) << " " << c.url;
                EXPECT_EQ(body, "") << name(operation) << " " << c.url;
            }
            // True for any case that starts on https.
            const bool downgrade = c.url.starts_with("https:");
            for (const ServerRequest& request : server().requests()) {
                // No request of an https-started case may reach the server's plain listener.
                EXPECT_TRUE(!downgrade || request.listener == "https") << request.path;
            }
        }
    }
}

// A listener whose queue is full: the kernel drops further connection attempts unanswered.
class UnansweredPort {
  public:
    // Port 0 lets the kernel pick a free loopback port, which getsockname reads back; with a
    // backlog of 0, the filler's connection takes the queue.
    UnansweredPort() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        auto* raw = reinterpret_cast<sockaddr*>(&address);
        if (bind(m_listener, raw, sizeof address) != 0 || listen(m_listener, 0) != 0 ||
            getsockname(m_listener, raw, &length) != 0 ||
            connect(m_filler, raw, sizeof address) != 0) {
            throw std::runtime_error("cannot set up a full listener");
        }
        m_port = ntohs(address.sin_port);
    }
    ~UnansweredPort() {
        close(m_filler);
        close(m_listener);
    }
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/x"; }

  private:
    // Created by member initialisers before the constructor body uses them; the destructor closes
    // both.
    int m_listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int m_filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    uint16_t m_port = 0;
};

// Three limits: 4000 ms to connect, 8000 ms for a memory transfer and, through FileLimits, 1500 ms
// for the file.
TEST_F(QVCurlDownloaderTest, TimeOutsEndConnectsAndTransfers) {
    using Clock = std::chrono::steady_clock;
    const UnansweredPort unanswered;
    const std::string stalled = server().httpUrl("/fault/stall/60000/bytes/100000");
    const struct {
        const char* name;
        std::function<bool()> run;
        const wchar_t* detail;
        std::chrono::milliseconds atLeast;
    } cases[] = {
        {"connect",
         [&] {
             std::string body;
             return QVCurlDownloader::downloadMemory(unanswered.url(), body);
         },
         L"Failed to connect to 127.0.0.1", std::chrono::milliseconds(4000)},
        {"memory",
         [&] {
             std::string body;
             return QVCurlDownloader::downloadMemory(stalled, body);
         },
         L"Operation timed out after", std::chrono::milliseconds(8000)},
        {"file",
         [&] {
             // The 1500 ms limit replaces the 30-minute default so the case ends quickly; the rate
             // cap keeps its default value.
             QVCurlDownloader downloader(QVCurlDownloader::FileLimits{1500, 20971520});
             return downloader.downloadFile(windowsFile("t.bin"), stalled, nullptr);
         },
         L"Operation timed out after", std::chrono::milliseconds(1500)},
    };
    for (const auto& c : cases) {
        m_log.clear();
        const auto started = Clock::now();
        EXPECT_FALSE(c.run()) << c.name;
        // The call must not fail before its limit has run out.
        EXPECT_GE(Clock::now() - started, c.atLeast) << c.name;
        EXPECT_TRUE(m_log.contains(L"curl download error Timeout was reached: ")) << c.name;
        // The detail comes from the error buffer, which errorText appends only for time-outs and
        // TLS codes.
        EXPECT_TRUE(m_log.contains(c.detail)) << c.name;
    }
}

TEST_F(QVCurlDownloaderTest, BrokenResponsesAndFailedWritesAreFailures) {
    // Each malformed response fails for memory and file alike; reason is not read.
    const struct {
        Operation operation;
        std::string url;
        const wchar_t* reason;
    } cases[] = {
        {Operation::kMemory, server().httpUrl("/fault/length/-5/bytes/10"), L""},
        {Operation::kFile, server().httpUrl("/fault/length/-5/bytes/10"), L""},
        {Operation::kMemory, server().httpUrl("/fault/chunked-drop/bytes/200000"), L""},
        {Operation::kFile, server().httpUrl("/fault/chunked-drop/bytes/200000"), L""},
        {Operation::kMemory, server().httpUrl("/fault/chunked-cut/bytes/200000"), L""},
        {Operation::kFile, server().httpUrl("/fault/chunked-cut/bytes/200000"), L""},
        {Operation::kMemory, server().httpUrl("/fault/header/1048576/bytes/10"), L""},
        {Operation::kFile, server().httpUrl("/fault/header/1048576/bytes/10"), L""},
    };
    for (const auto& c : cases) {
        m_log.clear();
        std::string body = "kept";
        EXPECT_FALSE(transfer(c.operation, c.url, body)) << name(c.operation) << " " << c.url;
        EXPECT_TRUE(m_log.contains(L"curl download error ")) << name(c.operation) << " " << c.url;
    }
    std::string body;
    // A 16000-byte header is still accepted, and the 10-byte body arrives.
    EXPECT_TRUE(
        transfer(Operation::kMemory, server().httpUrl("/fault/header/16000/bytes/10"), body));
    EXPECT_EQ(body.size(), 10u);

    // A device that is always full: the first write fails.
    m_log.clear();
    QVCurlDownloader downloader;
    // /dev/full fails every write, so WriteFileCallback returns 0 on the first block and libcurl
    // reports a write failure.
    EXPECT_FALSE(downloader.downloadFile(utility::wideToAnsi(platform::toWindowsPath("/dev/full")),
                                         server().httpUrl("/fault/bytes/100000"), nullptr));
    EXPECT_TRUE(m_log.contains(L"curl download error Failed writing received data"));
}

// nginx with certificates the deployment's CA issued that a client must still refuse.
TEST_F(QVCurlDownloaderTest, NginxCertificatesAreCheckedForPurposeHostAndDates) {
    // Each certificate comes from the server's data directory; only server is accepted, and the
    // others are refused for purpose, host name or dates.
    if (!NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    const TempDir root;
    tarvik::test::writeHostFile(root.file("secure.txt"), "secret");
    const struct {
        const char* stem;
        const wchar_t* reason;  // nullptr: accepted
    } cases[] = {
        {"server", nullptr},
        {"client-auth", L"unsuitable certificate purpose"},
        {"wrong-host", L"host name"},
        {"expired", L"certificate has expired"},
    };
    for (const auto& c : cases) {
        const std::string stem = server().dataDir() + "/" + c.stem;
        // A fresh nginx per certificate, serving root.
        const NginxServer nginx(root.path(), stem + ".pem", stem + "-key.pem");
        for (Operation operation : {Operation::kMemory, Operation::kFile}) {
            m_log.clear();
            std::string body;
            EXPECT_EQ(transfer(operation, nginx.httpsUrl("/secure.txt"), body), c.reason == nullptr)
                << c.stem << " " << name(operation);
            EXPECT_TRUE(c.reason == nullptr || m_log.contains(c.reason))
                << c.stem << " " << name(operation);
        }
    }
}

// nginx as the CDN, faster than the cap.
TEST_F(QVCurlDownloaderTest, NginxFileTransfersKeepToTheRateCap) {
    if (!NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    using Clock = std::chrono::steady_clock;
    constexpr size_t kSize = 40 * 1024 * 1024;
    const TempDir root;
    tarvik::test::writeHostFile(root.file("big.bin"), std::string(kSize, 'b'));
    const NginxServer nginx(root.path(), server());
    QVCurlDownloader downloader;
    const auto started = Clock::now();
    ASSERT_TRUE(
        downloader.downloadFile(windowsFile("big.bin"), nginx.httpUrl("/big.bin"), nullptr));
    const std::chrono::duration<double> elapsed = Clock::now() - started;
    // All 40 MiB must reach the file.
    EXPECT_EQ(std::filesystem::file_size(m_prefix.driveC("big.bin")), kSize);
    // 20 MiB per second: two seconds at least, less what a first burst may bring.
    EXPECT_GE(elapsed.count(), 1.5) << kSize / elapsed.count() / (1024 * 1024) << " MiB/s";
}

// The table drives ProgressCallback by hand. From lastReportTick 0, tick 5000 reports 10 at once;
// 6000 is exactly 1000 later and too soon; 6001 reports; 8000 gives 100, which is dropped; 8001
// still reports 99, since the dropped 100 left lastReportTick at 6001; the last row is 1040 ticks
// past 0xFFFFFFF0, across the wrap.
TEST(QVCurlDownloaderProgressTest, ReportsAtMostOncePerSecondOfTicks) {
    platform::setTickSource(drivenTicks);
    std::vector<int> seen;
    ProgressState state{0, [&seen](int percent) { seen.push_back(percent); }};
    const struct {
        uint32_t tick;
        curl_off_t total;
        curl_off_t now;
        bool reported;
    } calls[] = {
        {5000, 0, 10, false},       // length not announced yet
        {5000, 1000, 100, true},    // first with a length: at once
        {6000, 1000, 200, false},   // 1000 ms later: too soon
        {6001, 1000, 300, true},    // 1001 ms later
        {8000, 1000, 1000, false},  // 100 is never shown ...
        {8001, 1000, 999, true},    // ... and does not hold back the next report
        {0xFFFFFFF0u, 1000, 500, true},
        {0x00000400u, 1000, 600, true},  // 1040 ms across the wrap of the tick count
    };
    std::vector<int> expected;
    for (const auto& call : calls) {
        g_ticks = call.tick;
        EXPECT_EQ(QVCurlDownloader::ProgressCallback(&state, call.total, call.now, 0, 0), 0);
        if (call.reported) {
            // Integer arithmetic gives the same value as the callback's truncated double: 999 *
            // 100 / 1000 is 99.
            expected.push_back(static_cast<int>(call.now * 100 / call.total));
        }
    }
    EXPECT_EQ(seen, expected);

    // Without a callback the call returns 0 and reports nothing.
    ProgressState silent{0, nullptr};
    EXPECT_EQ(QVCurlDownloader::ProgressCallback(&silent, 1000, 500, 0, 0), 0);
    // This test has no fixture TearDown, so it restores the tick source itself.
    platform::setTickSource(nullptr);
}

}  // namespace
