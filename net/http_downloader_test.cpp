/*
 * Exercises CHttpDownloader, its file and memory sinks and CHttpClient against a development
 * server shared by the whole process, and in some tests an nginx server. Each test checks the
 * result, the written file or buffer, the progress reports, the log lines and the requests the
 * server recorded. Every HttpDownloaderTest uses one SharedServer, built on first use, which also
 * points TARVIK_DEPLOYMENT at a deployment document naming a copy of the server's CA file. SetUp
 * clears the server's recorded requests, so each test sees only its own. Most tests are tables of
 * cases run in a loop under SCOPED_TRACE, and each case removes or rewrites the output file so it
 * starts from the same state.
 */
#include "net/http_downloader.h"

#include <dirent.h>
#include <gio/gio.h>
#include <gmock/gmock.h>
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
#include "utility/c_handles.h"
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
using utility::GCharPtr;
using Clock = std::chrono::steady_clock;

// The tests expect progress reports to carry this as the expected size when the response gives no
// length, as with a chunked body. A resumed download adds the bytes already on disk to it.
constexpr int64_t kSubstitute = utility::CHttpDownload2FileSink::kSubstituteLength;

// Widens byte by byte, each char becoming one wchar_t of the same value, so only ASCII text such
// as the URLs and validators here comes through unchanged.
std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

// The same seed gives the same bytes, so a failing case repeats with the same body. Each 32-bit
// engine output is cut down to one char.
std::string randomBytes(size_t size, unsigned seed) {
    std::mt19937 engine(seed);
    std::string bytes(size, '\0');
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(engine()); });
    return bytes;
}

// What the progress sink saw.
class ProgressLog : public CHttpDownloader::IHttpDownloadSink {
  public:
    // The first call's received and expected values are kept apart from the last, because resumed
    // and chunked downloads are checked on both. fetch_add returns the old count, so only the call
    // that finds zero records the first pair. Always returns true, so the download goes on.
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
    // The If-Range tests compare the validator and the appending flag between a fresh download and
    // a resumed one.
    bool onDownloadStart(const std::string& validator, bool appending) override {
        startValidator = validator;
        startAppending = appending;
        return true;
    }

    // Only the count is atomic. The other fields are plain and are read only after download
    // returns.
    std::atomic<int> calls{0};
    int64_t bytes = 0;
    uint32_t largestBlock = 0;
    // -1 marks a value that was never reported. FileDownloadsByResponse reads firstExpected only
    // when calls is above zero.
    int64_t firstReceived = -1;
    int64_t firstExpected = -1;
    int64_t lastReceived = -1;
    int64_t lastExpected = -1;
    std::string startValidator;
    bool startAppending = false;
};

// Holds the result of one download2file call: ok is its return value, and kind and detail are its
// two out parameters, both 0 before the call.
struct Outcome {
    bool ok = false;
    int kind = 0;
    int detail = 0;
};

// One server for the process: the deployment is read once. Its CA file is a copy of the
// server's, read at every request, so a test can take it away for a while.
struct SharedServer {
    // Members are built in declaration order, so the prefix, the server and the deployment
    // directory all exist before this body runs. The CA is copied before the document naming it is
    // written, and the environment variable is set last, so the document points at a file that is
    // already there. setenv overwrites any earlier value.
    SharedServer() {
        std::filesystem::copy_file(server.caFile(), caFile());
        const std::string document = deployment.file("deployment.json");
        writeHostFile(document, "{\"ca_file\": \"" + caFile() + "\"}");
        setenv("TARVIK_DEPLOYMENT", document.c_str(), 1);
    }

    // Returns the same path on every call. This lets
    // SessionWithoutItsCaAndAClosedHandleFailBeforeARequest rename the file away and back.
    std::string caFile() const { return deployment.file("ca.pem"); }

    // Declared first, so it is built before the server and the directory and destroyed after them.
    TempPrefix prefix;
    DevServer server;
    TempDir deployment;
};

class HttpDownloaderTest : public ::testing::Test {
  protected:
    // The server outlives every test, so clearing here keeps requests from earlier tests out of
    // this test's request checks.
    void SetUp() override { server().clearRequests(); }

    // A function-local static is built once per process on the first call, with thread-safe
    // construction by the language, and destroyed at exit. Every fixture and the certificate test
    // share it.
    static SharedServer& shared() {
        static SharedServer instance;
        return instance;
    }
    static DevServer& server() { return shared().server; }

  public:
    // Public so that tests outside this fixture, such as the certificate test, reach the same
    // server instead of starting a second one.
    static DevServer& sharedServer() { return server(); }

  protected:
    std::string hostFile(const std::string& name) const { return m_files.file(name); }
    // The downloader is given a Windows-style path, while the checks read the host path of the
    // same file.
    std::wstring windowsFile(const std::string& name) const {
        return platform::toWindowsPath(hostFile(name));
    }

    // progress may be null. With resume false, any existing file is started over.
    Outcome download(const std::string& url, const std::string& name, bool resume = false,
                     ProgressLog* progress = nullptr) {
        Outcome outcome;
        outcome.ok = m_downloader.download2file(wide(url), windowsFile(name), progress, resume,
                                                outcome.kind, outcome.detail);
        return outcome;
    }

    // gtest builds a fresh fixture for each test, so both the directory and the downloader are new
    // per test. State such as a resume validator set in one test does not carry to the next.
    TempDir m_files;
    CHttpDownloader m_downloader;
};

// Each row pairs a server path with the expected result, kind, detail, file left on disk and first
// expected size. The body is three 32768-byte blocks plus 1000, 99304 bytes in all, so it spans
// several reads.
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
    // For 99304 bytes, half is 49652, exactly the prefix the drop path is expected to leave.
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
        // A failed status must leave no file at all, not even an empty one, while a successful
        // empty body must leave an empty file.
        EXPECT_EQ(std::filesystem::exists(hostFile("out.bin")), c.file.has_value());
        if (c.file) {
            EXPECT_EQ(readHostFile(hostFile("out.bin")), *c.file);
        }
        // A case with no progress call expects 0, so the -1 default is never compared.
        EXPECT_EQ(progress.calls > 0 ? progress.firstExpected : 0, c.expected);
        // Whatever the shape of the response, no single progress block may exceed the client's
        // block size.
        EXPECT_LE(progress.largestBlock, utility::CHttpClient::kBlockSize);
        if (c.ok) {
            // Checked only on success, where every byte written must also have passed through
            // progress.
            EXPECT_EQ(progress.bytes, static_cast<int64_t>(c.file->size()));
        }
        // Removed so that the next case's existence check starts with no file.
        std::filesystem::remove(hostFile("out.bin"));
    }
}

// Each row fails before any response arrives. No file may be created, and the failing step logs
// exactly one message.
TEST_F(HttpDownloaderTest, FailuresBeforeTheResponseCarryTheirStep) {
    // A port nothing listens on: bind one, note it, close it.
    GSocket* socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    // Binding to port 0 lets the system pick a free port, which is read back from the bound
    // address.
    ASSERT_TRUE(g_socket_bind(socket, any, FALSE, nullptr));
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    const int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    // The socket was bound but never listened on, and it is released here. The port is then
    // expected to refuse the connection.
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
        // A file error is logged by the header callback, where the file gets created. Every other
        // row is logged once by onHttpError with its kind and detail.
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

// Sends a resumed file download and then a memory download. The server's record is then used to
// check the full path with its query, the exact header set and order, and that state from the
// first request does not carry into the second.
TEST_F(HttpDownloaderTest, RequestCarriesQueryAndOrderedHeaders) {
    const std::string body = randomBytes(5000, 2);
    server().writeFile("doc.bin", body);
    // 1200 bytes are already on disk, so the resumed request must ask for bytes=1200-.
    writeHostFile(hostFile("part.bin"), body.substr(0, 1200));

    ASSERT_TRUE(download(server().httpUrl("/doc.bin?openid=1234&lang=en"), "part.bin", true).ok);
    EXPECT_EQ(readHostFile(hostFile("part.bin")), body);
    std::string memory;
    ASSERT_TRUE(m_downloader.download2memory(memory, wide(server().httpUrl("/doc.bin?a=b"))));
    EXPECT_EQ(memory, body);

    const std::vector<tarvik::test::ServerRequest> requests = server().requests();
    // Exactly two requests, one for each download.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/doc.bin?openid=1234&lang=en");
    EXPECT_EQ(requests[1].path, "/doc.bin?a=b");
    // Ours first, in name order; then any type and no cache; then what every HTTP/1.1 request
    // needs. Nothing else.
    using Headers = std::vector<std::pair<std::string, std::string>>;
    // Host must include the port of the server's http listener.
    const std::string host = "127.0.0.1:" + std::to_string(server().port("http"));
    EXPECT_EQ(requests[0].headers, (Headers{{"Content-Type", "application/x-www-form-urlencoded"},
                                            {"Range", "bytes=1200-"},
                                            {"User-Agent", "okhttp/3.5.0L"},
                                            {"Accept", "*/*"},
                                            {"Pragma", "no-cache"},
                                            {"Cache-Control", "no-cache"},
                                            {"Connection", "Keep-Alive"},
                                            {"Host", host}}));
    // The Range of a resumed download does not stick to the next request.
    EXPECT_EQ(requests[1].header("Range"), "");
    EXPECT_EQ(requests[1].header("User-Agent"), "okhttp/3.5.0L");
}

// A memory download succeeds only with a whole successful body no larger than kMaxBytes. On
// failure the output may still hold a prefix, and each row's size bounds it.
TEST_F(HttpDownloaderTest, MemoryDownloadsTakeOnlyWholeSuccessfulBodies) {
    const size_t cap = utility::CHttpDownload2MemSink::kMaxBytes;
    struct Case {
        const char* path;
        bool ok;
        size_t size;
    };
    // A body exactly at the cap passes. One byte more fails, whether the length is announced or
    // the body is chunked. A chunked body may leave the whole blocks that fit under the cap: with
    // a cap of 100 and blocks of 32 that would be 96.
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
        // A part is a document only when it is the whole of one.
        {"/fault/partial/0/bytes/70000", true, 70000},
        {"/fault/partial/5/bytes/70000", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out;
        EXPECT_EQ(m_downloader.download2memory(out, wide(server().httpUrl(c.path))), c.ok);
        if (c.ok) {
            EXPECT_EQ(out.size(), c.size);
        } else {
            // On failure only an upper bound is checked. For example, the drop row may keep up to
            // 35000 of its 70000 bytes.
            EXPECT_LE(out.size(), c.size);
        }
    }
}

// Only the https URL whose certificate names the right host, is in date and comes from the
// deployment CA succeeds. Every other certificate fails as a send error with a bad-certificate
// detail and a logged reason, and leaves no file.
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
        {server().selfSignedUrl("/secure.txt"), L"self-signed certificate"},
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

// 40000 of the 100000 bytes are on disk and the server answers chunked, so no length is known. The
// first expected size is kSubstitute plus the 40000 already held, and the last received count
// still reaches the full 100000.
TEST_F(HttpDownloaderTest, ResumeAppendsTheRestWithoutALength) {
    const std::string body = randomBytes(100000, 3);
    server().writeFile("r.bin", body);
    writeHostFile(hostFile("r.bin"), body.substr(0, 40000));
    ProgressLog progress;
    LogCapture log;
    ASSERT_TRUE(download(server().httpUrl("/fault/chunked/r.bin"), "r.bin", true, &progress).ok);
    // The downloader logs the size it found on disk exactly once.
    EXPECT_EQ(log.messages("utility::CHttpDownloader::download2file"),
              std::vector<std::wstring>{L"start size 40000"});
    EXPECT_EQ(readHostFile(hostFile("r.bin")), body);
    EXPECT_EQ(progress.firstExpected, kSubstitute + 40000);
    EXPECT_EQ(progress.lastReceived, 100000);
}

// A chunked body is whole only with its last chunk: one that stops short after a whole chunk
// or inside one is a failure, over TLS as well.
TEST_F(HttpDownloaderTest, ChunkedBodyIsWholeOnlyWithItsLastChunk) {
    // Each path is tried three ways, all over https: into memory, as a fresh file and as a resumed
    // file. The two file ways first write a 1000-byte prefix, which a fresh download must
    // overwrite and a resumed one must continue.
    const std::string body = randomBytes(200000, 6);
    server().writeFile("c.bin", body);
    const struct {
        const char* path;
        bool whole;
    } cases[] = {
        {"/fault/chunked/c.bin", true},
        {"/fault/chunked-drop/c.bin", false},
        {"/fault/chunked-cut/c.bin", false},
    };
    for (const auto& c : cases) {
        for (const char* way : {"memory", "file", "resumed file"}) {
            SCOPED_TRACE(std::string(c.path) + " " + way);
            LogCapture log;
            const std::string url = server().httpsUrl(c.path);
            std::string result;
            bool ok = false;
            if (std::string_view(way) == "memory") {
                ok = m_downloader.download2memory(result, wide(url));
            } else {
                writeHostFile(hostFile("c.bin"), body.substr(0, 1000));
                ok = download(url, "c.bin", std::string_view(way) == "resumed file").ok;
                result = readHostFile(hostFile("c.bin"));
            }
            EXPECT_EQ(ok, c.whole);
            // The whole result is compared, so a cut body must leave a file or buffer that differs
            // from the source.
            EXPECT_EQ(result == body, c.whole);
            EXPECT_EQ(log.contains(L"chunked body cut short"), !c.whole);
        }
    }
}

// The sink alone, over a real file: what a resumed download does with each kind of answer.
TEST(HttpDownload2FileSinkTest, ResumeAppendsOnlyAPartThatContinuesTheFile) {
    // Drives the sink's callbacks directly, in the order the client calls them: range, header,
    // data, completion, then close. Each case starts from the 4-byte file "part", and the sink is
    // given 4 to match it.
    TempPrefix prefix;
    TempDir dir;
    const std::wstring file = platform::toWindowsPath(dir.file("f.bin"));
    struct Range {
        int64_t first, last, total;
    };
    struct Case {
        const char* name;
        int status;
        std::optional<Range> range;
        int64_t length;
        bool accepted;
        std::string result;
        int64_t expected;
    };
    // Worked rows: a 206 for bytes 4-7 of 8 with length 4 continues the 4 bytes on disk, giving
    // "partREST" and an expected size of 8. The same range with total -1 gives kSubstitute + 4. A
    // range that starts elsewhere, stops short of the total, disagrees with the length, or covers
    // only the start of a larger file is refused and leaves "part" untouched.
    const Case cases[] = {
        {"continues", 206, Range{4, 7, 8}, 4, true, "partREST", 8},
        {"size not said", 206, Range{4, 7, -1}, -1, true, "partREST", kSubstitute + 4},
        // A whole file, as a 200 or as a part from the start, replaces the partial one.
        {"whole", 200, std::nullopt, 4, true, "REST", 4},
        {"part from the start", 206, Range{0, 3, 4}, 4, true, "REST", 4},
        {"no range", 206, std::nullopt, 4, false, "part", -1},
        {"elsewhere", 206, Range{2, 5, 6}, 4, false, "part", -1},
        {"short of the end", 206, Range{4, 7, 100}, 4, false, "part", -1},
        {"length disagrees", 206, Range{4, 7, 8}, 5, false, "part", -1},
        {"start short of the end", 206, Range{0, 3, 8}, 4, false, "part", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeHostFile(dir.file("f.bin"), "part");
        // Each case gets its own WorkerThread, which the sink takes as its cancel flag.
        utility::WorkerThread cancelFlag;
        ProgressLog progress;
        utility::CHttpDownload2FileSink sink(file, &cancelFlag, &progress, 4);
        if (c.range) {
            sink.onHttpRecvRange(c.range->first, c.range->last, c.range->total);
        }
        ASSERT_EQ(sink.onHttpRecvHeader(c.length, c.status), c.accepted);
        if (c.accepted) {
            ASSERT_TRUE(sink.onHttpRecvData("REST", 4));
            sink.onHttpComplete();
            EXPECT_EQ(progress.firstExpected, c.expected);
            EXPECT_EQ(progress.lastReceived, static_cast<int64_t>(c.result.size()));
            // Holds for every accepted row, because exactly the four announced bytes arrived.
            EXPECT_TRUE(sink.receivedWholeRange());
        }
        // Closed before reading, so the check sees what actually reached the file.
        sink.closeFile();
        EXPECT_EQ(readHostFile(dir.file("f.bin")), c.result);
    }
    // A part without a length that stops early looks complete to the client.
    writeHostFile(dir.file("f.bin"), "part");
    utility::WorkerThread cancelFlag;
    utility::CHttpDownload2FileSink sink(file, &cancelFlag, nullptr, 4);
    // A 206 for bytes 4-7 of 8 with no length that delivers only 2 bytes. Completion reports no
    // error, so receivedWholeRange is the only thing that tells this short part apart.
    sink.onHttpRecvRange(4, 7, 8);
    ASSERT_TRUE(sink.onHttpRecvHeader(-1, 206));
    ASSERT_TRUE(sink.onHttpRecvData("RE", 2));
    sink.onHttpComplete();
    EXPECT_FALSE(sink.receivedWholeRange());
}

TEST_F(HttpDownloaderTest, StalledServerIsAbandonedAfterTheTimeOut) {
    const auto started = Clock::now();
    // The server stalls partway through 200000 bytes. The download must give up no sooner than one
    // second before the receive timeout and keep the 100000 bytes it already wrote.
    const Outcome outcome = download(server().httpUrl("/fault/stall/30000/bytes/200000"), "s.bin");
    const auto elapsed = Clock::now() - started;
    EXPECT_FALSE(outcome.ok);
    EXPECT_GE(elapsed, std::chrono::seconds(utility::CHttpClient::kReceiveTimeoutSeconds - 1));
    EXPECT_EQ(std::filesystem::file_size(hostFile("s.bin")), 100000u);
}

std::string percentEncoded(const std::string& text) {
    // With no reserved characters allowed, characters such as / and : are escaped too, so the
    // whole target URL fits into one path segment of the location path.
    GCharPtr escaped(g_uri_escape_string(text.c_str(), nullptr, FALSE));
    return escaped.get();
}

// The server answers with a redirect to the given URL. From https, a redirect to any other scheme
// fails as a send error, and no request reaches the http listener. A redirect from http to https
// is followed.
TEST_F(HttpDownloaderTest, RedirectsStayOnHttpAndNeverLeaveHttps) {
    server().writeFile("r.txt", "redirected");
    struct Case {
        std::string from;
        std::string to;
        bool ok;
    };
    const Case cases[] = {
        {server().httpsUrl(""), server().httpUrl("/r.txt"), false},
        {server().httpsUrl(""),
         "ftp://127.0.0.1:" + std::to_string(server().port("http")) + "/r.txt", false},
        {server().httpsUrl(""), "file:///etc/hostname", false},
        {server().httpUrl(""), server().httpsUrl("/r.txt"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.to);
        server().clearRequests();
        LogCapture log;
        const Outcome outcome =
            download(c.from + "/fault/location/" + percentEncoded(c.to), "r.txt");
        EXPECT_EQ(outcome.ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(readHostFile(hostFile("r.txt")), "redirected");
            continue;
        }
        EXPECT_EQ(outcome.kind, utility::kHttpErrorSend);
        EXPECT_FALSE(std::filesystem::exists(hostFile("r.txt")));
        // Every recorded request must have reached the https listener, which shows no request
        // followed the redirect elsewhere.
        for (const auto& request : server().requests()) {
            EXPECT_EQ(request.listener, "https") << request.path;
        }
        // Only the redirect to http has its own detail and log line. The ftp and file targets are
        // checked just for failure, kind and absence of a file.
        if (c.to.starts_with("http:")) {
            EXPECT_EQ(outcome.detail, G_IO_ERROR_NOT_SUPPORTED);
            EXPECT_TRUE(log.contains(L"redirect from https to http refused: " + wide(c.to)));
        }
    }
}

// A 20-byte prefix of a 30-byte body is resumed against four different answers. A proper
// continuation completes it. A part that is the whole of a 10-byte file replaces it. A part
// starting at 5, or one with a huge length, is refused and leaves the 20 bytes as they were.
TEST_F(HttpDownloaderTest, ResumedAnswerMustContinueThePartialFile) {
    const std::string body = randomBytes(30, 5);
    server().writeFile("t.bin", body);
    server().writeFile("ten.bin", body.substr(0, 10));
    struct Case {
        std::string path;
        bool ok;
        std::string result;
    };
    const Case cases[] = {
        {"/t.bin", true, body},
        // "bytes 0-9/10": the whole of another file, which starts the file over.
        {"/fault/partial/0/ten.bin", true, body.substr(0, 10)},
        {"/fault/partial/5/t.bin", false, body.substr(0, 20)},
        // A 206 whose length would overflow the expected size.
        {"/fault/length/9223372036854775807/t.bin", false, body.substr(0, 20)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        writeHostFile(hostFile("t.bin"), body.substr(0, 20));
        EXPECT_EQ(download(server().httpUrl(c.path), "t.bin", true).ok, c.ok);
        EXPECT_EQ(readHostFile(hostFile("t.bin")), c.result);
    }
}

// A negative Content-Length and a head of 4194304 bytes are both refused as send errors, by the
// file path and the memory path alike, and no file is created.
TEST_F(HttpDownloaderTest, ResponseHeadsThatCannotBeTrustedAreRefused) {
    for (const char* path : {"/fault/length/-5/bytes/10", "/fault/header/4194304/bytes/10"}) {
        SCOPED_TRACE(path);
        const Outcome outcome = download(server().httpUrl(path), "b.bin");
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.kind, utility::kHttpErrorSend);
        EXPECT_FALSE(std::filesystem::exists(hostFile("b.bin")));
        std::string memory;
        EXPECT_FALSE(m_downloader.download2memory(memory, wide(server().httpUrl(path))));
    }
    // A large head that is still a head.
    EXPECT_TRUE(download(server().httpUrl("/fault/header/16000/bytes/10"), "h.bin").ok);
    EXPECT_EQ(std::filesystem::file_size(hostFile("h.bin")), 10u);
}

// Refuses from the first block on.
class RefusingProgress : public CHttpDownloader::IHttpDownloadSink {
  public:
    // Returning false on the first block stops the download.
    bool onDownloadProgress(const char*, uint32_t, int64_t, int64_t) override { return false; }
};

// Neither a refusal by the progress sink nor a failed write sets an error kind. The refused
// download still creates its file, but leaves it empty.
TEST_F(HttpDownloaderTest, RefusedProgressAndFailedWritesEndTheDownload) {
    RefusingProgress refusing;
    int kind = 0;
    int detail = 0;
    EXPECT_FALSE(m_downloader.download2file(wide(server().httpUrl("/fault/bytes/100000")),
                                            windowsFile("p.bin"), &refusing, false, kind, detail));
    EXPECT_EQ(kind, utility::kHttpErrorNone);
    EXPECT_EQ(std::filesystem::file_size(hostFile("p.bin")), 0u);

    // A device that is always full: every write fails.
    EXPECT_FALSE(m_downloader.download2file(wide(server().httpUrl("/fault/bytes/100000")),
                                            platform::toWindowsPath("/dev/full"), nullptr, false,
                                            kind, detail));
    EXPECT_EQ(kind, utility::kHttpErrorNone);
}

// Records what the client reports.
class RecordingSink : public utility::CHttpClient::IHttpClientSink {
  public:
    // Errors are kept in order, so the test can check that exactly one was reported.
    void onHttpError(int kind, int detail) override { errors.emplace_back(kind, detail); }
    // Accepts every header and block, so only the errors are observed.
    bool onHttpRecvHeader(int64_t, int) override { return true; }
    bool onHttpRecvData(const char*, uint32_t) override { return true; }
    void onHttpComplete() override {}

    std::vector<std::pair<int, int>> errors;
};

TEST_F(HttpDownloaderTest, SessionWithoutItsCaAndAClosedHandleFailBeforeARequest) {
    const std::string url = server().httpsUrl("/fault/bytes/10");
    // Kind 0: the deployment's CA file cannot be loaded.
    const std::string caFile = shared().caFile();
    // Moved away for a single download and put back at once, because later tests share the same
    // file.
    std::filesystem::rename(caFile, caFile + ".away");
    const Outcome noCa = download(url, "c.bin");
    std::filesystem::rename(caFile + ".away", caFile);
    EXPECT_FALSE(noCa.ok);
    EXPECT_EQ(noCa.kind, utility::kHttpErrorOpen);
    EXPECT_EQ(noCa.detail, G_IO_ERROR_INVALID_DATA);

    // Kind 2: the handle was closed between open and request.
    utility::CHttpClient client;
    RecordingSink sink;
    // open succeeds even though close follows. The failure comes from request, reported through
    // the sink, and no request reaches the server.
    ASSERT_TRUE(client.open(wide(url), &sink));
    client.close();
    EXPECT_FALSE(client.request());
    EXPECT_EQ(sink.errors,
              (std::vector<std::pair<int, int>>{{utility::kHttpErrorConnect, G_IO_ERROR_CLOSED}}));
    EXPECT_THAT(server().requests(), testing::IsEmpty());
}

// nginx with certificates the deployment's CA issued but a client must still refuse.
TEST(HttpDownloaderCertificateTest, ExtraCaChecksPurposeHostAndDates) {
    // Skipped rather than failed where nginx is not installed.
    if (!NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    DevServer& devServer = HttpDownloaderTest::sharedServer();
    TempDir root;
    TempDir files;
    writeHostFile(root.file("secure.txt"), "secret");
    struct Case {
        const char* stem;
        const wchar_t* reason;  // nullptr: accepted
    };
    const Case cases[] = {
        {"server", nullptr},
        {"client-auth", L"unsuitable certificate purpose"},
        {"wrong-host", L"bad identity"},
        {"expired", L"expired"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stem);
        // Certificate and key come from the shared dev server's data directory, as stem.pem and
        // stem-key.pem.
        const std::string stem = devServer.dataDir() + "/" + c.stem;
        // Each case gets a new nginx with that certificate and a new downloader, so nothing from
        // an earlier case is reused.
        NginxServer nginx(root.path(), stem + ".pem", stem + "-key.pem");
        LogCapture log;
        CHttpDownloader downloader;
        int kind = 0;
        int detail = 0;
        const bool ok = downloader.download2file(wide(nginx.httpsUrl("/secure.txt")),
                                                 platform::toWindowsPath(files.file("s.txt")),
                                                 nullptr, false, kind, detail);
        EXPECT_EQ(ok, c.reason == nullptr);
        if (c.reason) {
            EXPECT_EQ(kind, utility::kHttpErrorSend);
            EXPECT_EQ(detail, G_TLS_ERROR_BAD_CERTIFICATE);
            EXPECT_TRUE(log.contains(c.reason));
        }
    }
}

// nginx as the CDN: a partial file continues where it stopped; without resume it starts over.
class HttpDownloaderNginxTest : public HttpDownloaderTest {
  protected:
    // The skip happens before the base SetUp, so nothing is cleared or written when nginx is
    // missing.
    void SetUp() override {
        if (!NginxServer::available()) {
            GTEST_SKIP() << "nginx is not installed";
        }
        HttpDownloaderTest::SetUp();
        // 5 MiB plus 123 bytes, so resuming after kPartial must fetch 2 MiB plus 123, that is
        // 2097275 bytes.
        m_body = randomBytes(5 * 1024 * 1024 + 123, 4);
        writeHostFile(m_root.file("package.exe"), m_body);
        // Built last, once the file it serves exists.
        m_nginx = std::make_unique<NginxServer>(m_root.path(), server());
    }

    static constexpr size_t kPartial = 3 * 1024 * 1024;
    TempDir m_root;
    std::string m_body;
    std::unique_ptr<NginxServer> m_nginx;
};

TEST_F(HttpDownloaderNginxTest, ResumeContinuesAndFreshRewrites) {
    // For each scheme, resuming from the 3 MiB prefix must fetch only the remaining 2097275 bytes
    // and report the full size as the last expected value. A fresh download over a corrupted
    // prefix must then send every byte again.
    for (const bool secure : {false, true}) {
        const std::string url =
            secure ? m_nginx->httpsUrl("/package.exe") : m_nginx->httpUrl("/package.exe");
        SCOPED_TRACE(url);
        writeHostFile(hostFile("package.tmp"), m_body.substr(0, kPartial));
        ProgressLog resumed;
        const Outcome resumedOutcome = download(url, "package.tmp", true, &resumed);
        ASSERT_TRUE(resumedOutcome.ok) << resumedOutcome.kind << " " << resumedOutcome.detail;
        // A comparison inside EXPECT_TRUE reports a mismatch without printing megabytes of both
        // values.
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

// The validator a fresh download learns keeps a resumed one on the same copy; a stale one makes
// nginx send the file whole, and the partial file starts over.
TEST_F(HttpDownloaderNginxTest, IfRangeContinuesOnlyTheSameCopy) {
    // The first, fresh download must learn a quoted entity tag. With that tag as the resume
    // validator, nginx sends only the rest; a stale tag gets the whole file, and the sink starts
    // over instead of appending. Either way, the validator reported at start is the server's
    // current one.
    const std::string url = m_nginx->httpsUrl("/package.exe");
    ProgressLog first;
    ASSERT_TRUE(download(url, "package.tmp", false, &first).ok);
    ASSERT_TRUE(first.startValidator.starts_with('"')) << first.startValidator;
    EXPECT_FALSE(first.startAppending);
    struct Case {
        std::string validator;
        bool appending;
        int64_t bytes;
    };
    const Case cases[] = {
        {first.startValidator, true, static_cast<int64_t>(m_body.size() - kPartial)},
        {"\"stale\"", false, static_cast<int64_t>(m_body.size())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.validator);
        // A tail that only a fresh copy can undo.
        writeHostFile(hostFile("package.tmp"),
                      m_body.substr(0, kPartial) + (c.appending ? "" : "garbage"));
        // Set before each resumed download, since the same m_downloader serves both cases.
        m_downloader.setResumeValidator(wide(c.validator));
        ProgressLog resumed;
        ASSERT_TRUE(download(url, "package.tmp", true, &resumed).ok);
        EXPECT_EQ(resumed.startAppending, c.appending);
        EXPECT_EQ(resumed.startValidator, first.startValidator);
        EXPECT_EQ(resumed.bytes, c.bytes);
        EXPECT_TRUE(readHostFile(hostFile("package.tmp")) == m_body);
    }
}

}  // namespace
