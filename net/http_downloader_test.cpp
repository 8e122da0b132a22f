#include "net/http_downloader.h"

#include <dirent.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "net/http_download_sinks.h"
#include "platform/paths.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/temp_prefix.h"
#include "utility/runnable.h"
#include "utility/worker_thread.h"

namespace {

using tarvik::test::DevServer;
using tarvik::test::LogCapture;
using tarvik::test::NginxServer;
using tarvik::test::readHostFile;
using tarvik::test::TempDir;
using tarvik::test::TempPrefix;
using tarvik::test::writeHostFile;
using utility::CHttpDownloader;
using Clock = std::chrono::steady_clock;

constexpr int64_t kSubstitute = utility::CHttpDownload2FileSink::kSubstituteLength;

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 engine(seed);
    std::string bytes(size, '\0');
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(engine()); });
    return bytes;
}

// What the progress sink saw.
class ProgressLog : public CHttpDownloader::IHttpDownloadSink {
  public:
    bool onDownloadProgress(const char* /*data*/, uint32_t length, int64_t received,
                            int64_t expected) override {
        if (calls.fetch_add(1) == 0) {
            firstReceived = received;
            firstExpected = expected;
        }
        bytes += length;
        largestBlock = std::max(largestBlock, length);
        lastReceived = received;
        lastExpected = expected;
        return true;
    }

    std::atomic<int> calls{0};
    int64_t bytes = 0;
    uint32_t largestBlock = 0;
    int64_t firstReceived = -1;
    int64_t firstExpected = -1;
    int64_t lastReceived = -1;
    int64_t lastExpected = -1;
};

struct Outcome {
    bool ok = false;
    int kind = 0;
    int detail = 0;
};

// One server for the process: the deployment, and with it the CA file, is read once.
struct SharedServer {
    SharedServer() {
        const std::string document = deployment.file("deployment.json");
        writeHostFile(document, "{\"ca_file\": \"" + server.caFile() + "\"}");
        setenv("TARVIK_DEPLOYMENT", document.c_str(), 1);
    }

    TempPrefix prefix;
    DevServer server;
    TempDir deployment;
};

class HttpDownloaderTest : public ::testing::Test {
  protected:
    void SetUp() override { server().clearRequests(); }

    static DevServer& server() {
        static SharedServer shared;
        return shared.server;
    }

    std::string hostFile(const std::string& name) const { return m_files.file(name); }
    std::wstring windowsFile(const std::string& name) const {
        return platform::toWindowsPath(hostFile(name));
    }

    Outcome download(const std::string& url, const std::string& name, bool resume = false,
                     ProgressLog* progress = nullptr) {
        Outcome outcome;
        outcome.ok = m_downloader.download2file(wide(url), windowsFile(name), progress, resume,
                                                outcome.kind, outcome.detail);
        return outcome;
    }

    TempDir m_files;
    CHttpDownloader m_downloader;
};

TEST_F(HttpDownloaderTest, FileDownloadsByResponse) {
    const std::string body = randomBytes(3 * 32768 + 1000, 1);
    server().writeFile("pkg/file.bin", body);
    struct Case {
        const char* path;
        bool ok;
        int kind;
        int detail;
        std::optional<std::string> file;  // nullopt: no file may exist
        int64_t expected;                 // as the first progress call reports it; 0: no call
    };
    const int64_t half = static_cast<int64_t>(body.size() / 2);
    const Case cases[] = {
        {"/pkg/file.bin", true, 9999, 0, body, static_cast<int64_t>(body.size())},
        {"/fault/redirect/2/pkg/file.bin", true, 9999, 0, body, static_cast<int64_t>(body.size())},
        {"/fault/chunked/pkg/file.bin", true, 9999, 0, body, kSubstitute},
        {"/fault/empty", true, 9999, 0, std::string(), 0},
        {"/fault/status/404", false, -1, 404, std::nullopt, 0},
        {"/fault/status/500", false, -1, 500, std::nullopt, 0},
        // A transfer that breaks off keeps what it wrote, without an error kind.
        {"/fault/drop/pkg/file.bin", false, 9999, 0, body.substr(0, half),
         static_cast<int64_t>(body.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ProgressLog progress;
        const Outcome outcome = download(server().httpUrl(c.path), "out.bin", false, &progress);
        EXPECT_EQ(outcome.ok, c.ok);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_EQ(std::filesystem::exists(hostFile("out.bin")), c.file.has_value());
        if (c.file) {
            EXPECT_EQ(readHostFile(hostFile("out.bin")), *c.file);
        }
        EXPECT_EQ(progress.calls > 0 ? progress.firstExpected : 0, c.expected);
        EXPECT_LE(progress.largestBlock, utility::CHttpClient::kBlockSize);
        if (c.ok) {
            EXPECT_EQ(progress.bytes, static_cast<int64_t>(c.file->size()));
        }
        std::filesystem::remove(hostFile("out.bin"));
    }
}

TEST_F(HttpDownloaderTest, FailuresBeforeTheResponseCarryTheirStep) {
    // A port nothing listens on: bind one, note it, close it.
    GSocket* socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    ASSERT_TRUE(g_socket_bind(socket, any, FALSE, nullptr));
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    for (gpointer object : {static_cast<gpointer>(bound), static_cast<gpointer>(any),
                            static_cast<gpointer>(loopback), static_cast<gpointer>(socket)}) {
        g_object_unref(object);
    }

    struct Case {
        std::string url;
        std::string file;
        int kind;
        int detail;
    };
    const Case cases[] = {
        {"http://127.0.0.1:" + std::to_string(port) + "/x", "out.bin", utility::kHttpErrorSend,
         G_IO_ERROR_CONNECTION_REFUSED},
        {"ftp://127.0.0.1/x", "out.bin", utility::kHttpErrorCrackUrl, G_URI_ERROR_BAD_SCHEME},
        {"http:///x", "out.bin", utility::kHttpErrorCrackUrl, G_URI_ERROR_BAD_HOST},
        {"not a url", "out.bin", utility::kHttpErrorCrackUrl, G_URI_ERROR_FAILED},
        // ERROR_PATH_NOT_FOUND: the folder does not exist.
        {server().httpUrl("/fault/empty"), "missing/out.bin", utility::kHttpErrorFile, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        LogCapture log;
        const Outcome outcome = download(c.url, c.file);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.detail, c.detail);
        EXPECT_FALSE(std::filesystem::exists(hostFile(c.file)));
        if (c.kind == utility::kHttpErrorFile) {
            EXPECT_EQ(log.messages("utility::CHttpDownload2FileSink::onHttpRecvHeader"),
                      std::vector<std::wstring>{L"create file error; filename " +
                                                windowsFile(c.file) + L" lasterror:3"});
        } else {
            EXPECT_EQ(log.messages("utility::CHttpDownload2FileSink::onHttpError"),
                      std::vector<std::wstring>{L"onHttpErro " + std::to_wstring(c.kind) + L", " +
                                                std::to_wstring(c.detail)});
        }
    }
}

TEST_F(HttpDownloaderTest, RequestCarriesQueryAndOrderedHeaders) {
    const std::string body = randomBytes(5000, 2);
    server().writeFile("doc.bin", body);
    writeHostFile(hostFile("part.bin"), body.substr(0, 1200));

    ASSERT_TRUE(download(server().httpUrl("/doc.bin?openid=1234&lang=en"), "part.bin", true).ok);
    EXPECT_EQ(readHostFile(hostFile("part.bin")), body);
    std::string memory;
    ASSERT_TRUE(m_downloader.download2memory(memory, wide(server().httpUrl("/doc.bin?a=b"))));
    EXPECT_EQ(memory, body);

    const std::vector<tarvik::test::ServerRequest> requests = server().requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/doc.bin?openid=1234&lang=en");
    EXPECT_EQ(requests[1].path, "/doc.bin?a=b");
    // Ours first, in name order; then what every HTTP/1.1 request needs. Nothing else.
    using Headers = std::vector<std::pair<std::string, std::string>>;
    const std::string host = "127.0.0.1:" + std::to_string(server().port("http"));
    EXPECT_EQ(requests[0].headers, (Headers{{"Content-Type", "application/x-www-form-urlencoded"},
                                            {"Range", "bytes=1200-"},
                                            {"User-Agent", "okhttp/3.5.0L"},
                                            {"Connection", "Keep-Alive"},
                                            {"Host", host}}));
    // The Range of a resumed download does not stick to the next request.
    EXPECT_EQ(requests[1].header("Range"), "");
    EXPECT_EQ(requests[1].header("User-Agent"), "okhttp/3.5.0L");
}

TEST_F(HttpDownloaderTest, MemoryDownloadsTakeOnlyWholeSuccessfulBodies) {
    const size_t cap = utility::CHttpDownload2MemSink::kMaxBytes;
    struct Case {
        const char* path;
        bool ok;
        size_t size;
    };
    const std::string exactlyCap = "/fault/bytes/" + std::to_string(cap);
    const std::string overCap = "/fault/bytes/" + std::to_string(cap + 1);
    const std::string overCapChunked = "/fault/chunked/bytes/" + std::to_string(cap + 1);
    const Case cases[] = {
        {"/fault/bytes/70000", true, 70000},
        {"/fault/empty", true, 0},
        {"/fault/status/404", false, 0},
        {"/fault/drop/bytes/70000", false, 35000},
        {exactlyCap.c_str(), true, cap},
        {overCap.c_str(), false, 0},
        {overCapChunked.c_str(), false, cap - cap % utility::CHttpClient::kBlockSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out;
        EXPECT_EQ(m_downloader.download2memory(out, wide(server().httpUrl(c.path))), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.size(), c.size);
        } else {
            EXPECT_LE(out.size(), c.size);
        }
    }
}

TEST_F(HttpDownloaderTest, TlsTrustsTheDeploymentCaAndNothingLess) {
    server().writeFile("secure.txt", "secret");
    struct Case {
        std::string url;
        const wchar_t* reason;  // nullptr: the download succeeds
    };
    const Case cases[] = {
        {server().httpsUrl("/secure.txt"), nullptr},
        {server().wrongHostUrl("/secure.txt"), L"bad identity"},
        {server().expiredUrl("/secure.txt"), L"expired"},
        {server().selfSignedUrl("/secure.txt"), L"unknown CA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        LogCapture log;
        const Outcome outcome = download(c.url, "secure.txt");
        EXPECT_EQ(outcome.ok, c.reason == nullptr);
        if (c.reason) {
            EXPECT_EQ(outcome.kind, utility::kHttpErrorSend);
            EXPECT_EQ(outcome.detail, G_TLS_ERROR_BAD_CERTIFICATE);
            EXPECT_TRUE(log.contains(c.reason));
            EXPECT_FALSE(std::filesystem::exists(hostFile("secure.txt")));
        } else {
            EXPECT_EQ(readHostFile(hostFile("secure.txt")), "secret");
        }
        std::filesystem::remove(hostFile("secure.txt"));
    }
}

TEST_F(HttpDownloaderTest, ResumeAppendsTheRestWithoutALength) {
    const std::string body = randomBytes(100000, 3);
    server().writeFile("r.bin", body);
    writeHostFile(hostFile("r.bin"), body.substr(0, 40000));
    ProgressLog progress;
    LogCapture log;
    ASSERT_TRUE(download(server().httpUrl("/fault/chunked/r.bin"), "r.bin", true, &progress).ok);
    EXPECT_EQ(log.messages("utility::CHttpDownloader::download2file"),
              std::vector<std::wstring>{L"start size 40000"});
    EXPECT_EQ(readHostFile(hostFile("r.bin")), body);
    EXPECT_EQ(progress.firstExpected, kSubstitute + 40000);
    EXPECT_EQ(progress.lastReceived, 100000);
}

// The sink alone, over a real file: what a resumed download does with each kind of answer.
TEST(HttpDownload2FileSinkTest, ResumeAppendsOnlyToAPartialAnswer) {
    TempPrefix prefix;
    TempDir dir;
    const std::wstring file = platform::toWindowsPath(dir.file("f.bin"));
    struct Case {
        int status;
        std::string result;
        int64_t expected;
    };
    // A 200 to a range request is the whole file: it replaces the partial one.
    const Case cases[] = {{206, "partREST", 4 + 4}, {200, "REST", 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        writeHostFile(dir.file("f.bin"), "part");
        utility::WorkerThread cancelFlag;
        ProgressLog progress;
        utility::CHttpDownload2FileSink sink(file, &cancelFlag, &progress, 4);
        ASSERT_TRUE(sink.onHttpRecvHeader(4, c.status));
        ASSERT_TRUE(sink.onHttpRecvData("REST", 4));
        sink.onHttpComplete();
        EXPECT_EQ(readHostFile(dir.file("f.bin")), c.result);
        EXPECT_EQ(progress.firstExpected, c.expected);
        EXPECT_EQ(progress.lastReceived, static_cast<int64_t>(c.result.size()));
    }
}

TEST_F(HttpDownloaderTest, StalledServerIsAbandonedAfterTheTimeOut) {
    const auto started = Clock::now();
    const Outcome outcome = download(server().httpUrl("/fault/stall/30000/bytes/200000"), "s.bin");
    const auto elapsed = Clock::now() - started;
    EXPECT_FALSE(outcome.ok);
    EXPECT_GE(elapsed, std::chrono::seconds(utility::CHttpClient::kReceiveTimeoutSeconds - 1));
    EXPECT_EQ(std::filesystem::file_size(hostFile("s.bin")), 100000u);
}

// nginx as the CDN: a partial file continues where it stopped; without resume it starts over.
class HttpDownloaderNginxTest : public HttpDownloaderTest {
  protected:
    void SetUp() override {
        if (!NginxServer::available()) {
            GTEST_SKIP() << "nginx is not installed";
        }
        HttpDownloaderTest::SetUp();
        m_body = randomBytes(5 * 1024 * 1024 + 123, 4);
        writeHostFile(m_root.file("package.exe"), m_body);
        m_nginx = std::make_unique<NginxServer>(m_root.path(), server());
    }

    static constexpr size_t kPartial = 3 * 1024 * 1024;
    TempDir m_root;
    std::string m_body;
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(HttpDownloaderNginxTest, ResumeContinuesAndFreshRewrites) {
    for (const bool secure : {false, true}) {
        const std::string url =
            secure ? m_nginx->httpsUrl("/package.exe") : m_nginx->httpUrl("/package.exe");
        SCOPED_TRACE(url);
        writeHostFile(hostFile("package.tmp"), m_body.substr(0, kPartial));
        ProgressLog resumed;
        const Outcome resumedOutcome = download(url, "package.tmp", true, &resumed);
        ASSERT_TRUE(resumedOutcome.ok) << resumedOutcome.kind << " " << resumedOutcome.detail;
        EXPECT_TRUE(readHostFile(hostFile("package.tmp")) == m_body);
        EXPECT_EQ(resumed.bytes, static_cast<int64_t>(m_body.size() - kPartial));
        EXPECT_EQ(resumed.lastExpected, static_cast<int64_t>(m_body.size()));

        // Without resume the same partial file, now with a wrong tail, is rewritten whole.
        writeHostFile(hostFile("package.tmp"), m_body.substr(0, kPartial) + "garbage");
        ProgressLog fresh;
        ASSERT_TRUE(download(url, "package.tmp", false, &fresh).ok);
        EXPECT_TRUE(readHostFile(hostFile("package.tmp")) == m_body);
        EXPECT_EQ(fresh.bytes, static_cast<int64_t>(m_body.size()));
    }
}

}  // namespace
