/*
 * End-to-end tests of the dev server, driven through libcurl and through raw sockets. fetch runs
 * one blocking curl transfer and collects the status, the headers of the final response, the body
 * and the arrival time of each piece through the onBody and onHeader callbacks. exchangeRaw skips
 * HTTP clients so a test can count the exact bytes on the wire. Each DevServerTest gets its own
 * DevServer fixture. The tests cover files, ranges, validators, the /fault routes, the request log
 * and TLS certificates, and the last one checks an nginx fixture against the same authority.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devserver/generated_body.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/nginx_fixture.h"
#include "utility/c_handles.h"

namespace tarvik::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace std::string_literals;
using devserver::generatedBytes;

// Designated initializers in the tests rely on this field order. The defaults make one plain
// verified GET that keeps its body.
struct ClientOptions {
    std::string range = {};
    bool head = false;
    bool follow = false;
    // -1 leaves curl's redirect count unlimited.
    long maxRedirects = -1;
    std::string caFile = {};
    bool verify = true;
    std::vector<std::string> headers = {};
    // curl does not copy POSTFIELDS data, so the pointed-to string must outlive fetch.
    const std::string* postBody = nullptr;
    // false makes fetch use onBody, so a large download is counted but not stored.
    bool keepBody = true;
};

struct ClientResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
    uint64_t received = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // of the last response
    long redirects = 0;
    std::string effectiveUrl;
    Clock::time_point started;
    std::vector<Clock::time_point> arrivals;  // one per piece handed to the client

    // Header names match case-insensitively, and the first match wins. "(none)" stands for an
    // absent header, so a header whose value is literally "(none)" reads as missing.
    std::string header(const std::string& name) const {
        for (const auto& [headerName, value] : headers) {
            if (strcasecmp(headerName.c_str(), name.c_str()) == 0) {
                return value;
            }
        }
        return "(none)";
    }
    bool hasHeader(const std::string& name) const { return header(name) != "(none)"; }
};

// Each call records a time stamp and the byte count. Returning anything other than size * count
// would make curl abort the transfer.
size_t onBody(char*, size_t size, size_t count, void* state) {
    auto* result = static_cast<ClientResult*>(state);
    // The cap bounds memory on long downloads such as the 256 MiB test, where received still
    // counts every byte.
    if (result->arrivals.size() < 100000) {
        result->arrivals.push_back(Clock::now());
    }
    result->received += size * count;
    return size * count;
}

size_t onBodyKept(char* data, size_t size, size_t count, void* state) {
    static_cast<ClientResult*>(state)->body.append(data, size * count);
    return onBody(nullptr, size, count, state);
}

// curl calls this once per header line with its CRLF, and again for each response it follows
// through redirects.
size_t onHeader(char* data, size_t size, size_t count, void* state) {
    auto* result = static_cast<ClientResult*>(state);
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    // A status line starts a new response, so after redirects only the final response's headers
    // remain.
    if (line.starts_with("HTTP/")) {
        result->headers.clear();
    } else if (size_t colon = line.find(':'); colon != std::string::npos) {
        // Only the blanks after the colon are dropped. A line with nothing after the colon is
        // stored with an empty value.
        size_t value = line.find_first_not_of(' ', colon + 1);
        result->headers.emplace_back(line.substr(0, colon),
                                     value == std::string::npos ? "" : line.substr(value));
    }
    return size * count;
}

// The client handle is created fresh for each call, so no connection or cookie carries over
// between fetches.
ClientResult fetch(const std::string& url, const ClientOptions& options = {}) {
    const utility::CurlEasyPtr curl(curl_easy_init());
    CURL* handle = curl.get();
    ClientResult result;
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, options.keepBody ? onBodyKept : onBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &result);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &result);
    // The 20 s timeout stops a test that hangs. NOSIGNAL keeps curl from using signals for it,
    // which matters when fetch runs on a second thread.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, 20000L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_NOBODY, options.head ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, options.follow ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, options.maxRedirects);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, options.verify ? 1L : 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, options.verify ? 2L : 0L);
    if (!options.caFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, options.caFile.c_str());
    }
    if (!options.range.empty()) {
        curl_easy_setopt(handle, CURLOPT_RANGE, options.range.c_str());
    }
    if (options.postBody) {
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, options.postBody->data());
        // An explicit size keeps the upload length independent of any terminating zero.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE,
                         static_cast<long>(options.postBody->size()));
    }
    curl_slist* headers = nullptr;
    for (const std::string& header : options.headers) {
        headers = curl_slist_append(headers, header.c_str());
    }
    // headerList holds the list while curl_easy_perform reads it.
    const utility::CurlSlistPtr headerList(headers);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    result.started = Clock::now();
    result.code = curl_easy_perform(handle);
    // These are read even after a failed transfer. The status then holds whatever response curl
    // last saw, and stays 0 when there was none.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &result.status);
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &result.redirects);
    char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    // effectiveUrl is the URL after any redirects followed.
    result.effectiveUrl = effective ? effective : "";
    return result;
}

// Sends `request` as it is over a fresh connection and returns everything the server sent
// until it closed the connection.
std::string exchangeRaw(uint16_t port, const std::string& request) {
    // The closer closes the socket on every return path, including a failed connect or a short
    // send.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* s) { close(*s); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // The receive timeout ends the read loop after 10 s of silence, returning what arrived, when
    // the server keeps the connection open.
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
        return {};
    }
    std::string response;
    char buffer[65536];
    // The loop reads until the peer closes the connection (0) or recv fails or times out (-1).
    for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        response.append(buffer, static_cast<size_t>(got));
    }
    return response;
}

class DevServerTest : public ::testing::Test {
  protected:
    DevServer server;
};

TEST_F(DevServerTest, ServesFilesAndGeneratedBytesWithHeadAndRanges) {
    server.writeFile("pkg/data.bin", "0123456789");
    const std::string generated = generatedBytes(0, 100000);
    struct Case {
        std::string path;
        std::string range;
        bool head;
        long status;
        std::string body;
        std::string contentRange;
        std::string contentLength;
    };
    const Case cases[] = {
        {"/pkg/data.bin", "", false, 200, "0123456789", "(none)", "10"},
        {"/pkg/data.bin?v=3&x", "", false, 200, "0123456789", "(none)", "10"},
        {"/pkg/data.bin", "", true, 200, "", "(none)", "10"},
        {"/pkg/data.bin", "4-", false, 206, "456789", "bytes 4-9/10", "6"},
        {"/pkg/data.bin", "2-4", false, 206, "234", "bytes 2-4/10", "3"},
        {"/pkg/data.bin", "8-100", false, 206, "89", "bytes 8-9/10", "2"},
        {"/pkg/data.bin", "10-", false, 416, "", "bytes */10", ""},
        {"/fault/bytes/100000", "", false, 200, generated, "(none)", "100000"},
        {"/fault/bytes/100000", "", true, 200, "", "(none)", "100000"},
        {"/fault/bytes/100000", "70000-", false, 206, generated.substr(70000),
         "bytes 70000-99999/100000", "30000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.range + (c.head ? " HEAD" : ""));
        ClientResult result = fetch(server.httpUrl(c.path), {.range = c.range, .head = c.head});
        ASSERT_EQ(result.code, CURLE_OK);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.header("Content-Range"), c.contentRange);
        if (c.status != 416) {
            EXPECT_EQ(result.body, c.body);
            EXPECT_EQ(result.header("Content-Length"), c.contentLength);
            EXPECT_EQ(result.header("Accept-Ranges"), "bytes");
        }
    }
    EXPECT_EQ(fetch(server.httpUrl("/pkg/missing.bin")).status, 404);
    // The file is placed just outside the root, so the 404 below shows that the encoded ".." path
    // was refused, not merely that the file was absent.
    writeHostFile(std::filesystem::path(server.rootDir()).parent_path() / "outside.txt", "no");
    EXPECT_EQ(fetch(server.httpUrl("/pkg/%2e%2e/%2e%2e/outside.txt")).status, 404);
    // "/pkg" names a directory, and only regular files are served.
    EXPECT_EQ(fetch(server.httpUrl("/pkg")).status, 404);
}

// What a client resuming a download relies on: a validator with every copy of a file, a part
// only while If-Range names the copy still there, a new validator once the file changes.
TEST_F(DevServerTest, FilesCarryValidatorsAndHonourIfRange) {
    server.writeFile("pkg/data.bin", "0123456789");
    // The first plain GET supplies the validators that the If-Range rows and the changed-file
    // check reuse.
    const ClientResult first = fetch(server.httpUrl("/pkg/data.bin"));
    const std::string etag = first.header("ETag");
    const std::string date = first.header("Last-Modified");
    ASSERT_TRUE(etag.starts_with('"') && etag.ends_with('"')) << etag;
    ASSERT_TRUE(date.ends_with(" GMT")) << date;
    EXPECT_EQ(fetch(server.httpUrl("/pkg/data.bin"), {.head = true}).header("ETag"), etag);
    // Generated bodies carry no ETag.
    EXPECT_FALSE(fetch(server.httpUrl("/fault/bytes/10")).hasHeader("ETag"));

    struct Case {
        std::string ifRange;
        long status;
        std::string body;
    };
    const Case cases[] = {
        {etag, 206, "456789"},
        {date, 206, "456789"},
        {"\"other\"", 200, "0123456789"},
        {"W/" + etag, 200, "0123456789"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifRange);
        const ClientResult result = fetch(server.httpUrl("/pkg/data.bin"),
                                          {.range = "4-", .headers = {"If-Range: " + c.ifRange}});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, c.body);
        // The same tag comes back whether the answer is the part or the whole.
        EXPECT_EQ(result.header("ETag"), etag);
    }
    // The drip path serves the file as the plain one does.
    EXPECT_EQ(fetch(server.httpUrl("/fault/drip/4/1/pkg/data.bin"),
                    {.range = "4-", .headers = {"If-Range: " + etag}})
                  .body,
              "456789");

    // Rewriting the file changes its tag, so the old tag no longer holds and the whole new body
    // comes back as a 200.
    server.writeFile("pkg/data.bin", "abcdefghij");
    const ClientResult changed =
        fetch(server.httpUrl("/pkg/data.bin"), {.range = "4-", .headers = {"If-Range: " + etag}});
    EXPECT_EQ(changed.status, 200);
    EXPECT_EQ(changed.body, "abcdefghij");
    EXPECT_NE(changed.header("ETag"), etag);
}

// VmHWM is the peak resident size in kB. stol skips the blanks after the label and stops at " kB".
// The function returns -1 when the status file has no such line.
long peakResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmHWM:")) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

TEST_F(DevServerTest, StreamsALargeFileWithoutHoldingIt) {
    // 256 MiB is 268435456 bytes.
    constexpr uintmax_t kSize = 256ull << 20;
    std::filesystem::path file = std::filesystem::path(server.rootDir()) / "large.bin";
    std::ofstream(file).close();
    std::filesystem::resize_file(file, kSize);  // sparse: no disk, and reads cost no I/O
    // VmHWM only ever grows, so the reading taken before the download is the baseline for the
    // growth check.
    long before = peakResidentKiB(server.pid());

    // The body is not kept, so the test process does not hold 256 MiB either.
    ClientResult result = fetch(server.httpUrl("/large.bin"), {.keepBody = false});

    ASSERT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.received, kSize);
    // Peak growth under 64 MiB, a quarter of the file, means the server cannot have held the whole
    // file at once.
    EXPECT_LT(peakResidentKiB(server.pid()) - before, 64 * 1024);
}

TEST_F(DevServerTest, AnswersStatusPagesAndEmptyBodies) {
    struct Case {
        std::string path;
        long status;
        bool htmlPage;
    };
    // An unknown fault route and an unusable status code are expected to come back as HTML pages
    // with 404 and 400.
    const Case cases[] = {
        {"/fault/status/404", 404, true}, {"/fault/status/500?attempt=2", 500, true},
        {"/fault/empty", 200, false},     {"/fault/status/99", 400, true},
        {"/fault/unknown", 404, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ClientResult result = fetch(server.httpUrl(c.path));
        ASSERT_EQ(result.code, CURLE_OK);
        EXPECT_EQ(result.status, c.status);
        if (c.htmlPage) {
            EXPECT_NE(result.body.find("<html>"), std::string::npos);
            EXPECT_NE(result.body.find(std::to_string(c.status)), std::string::npos);
        } else {
            EXPECT_EQ(result.body, "");
            EXPECT_EQ(result.header("Content-Length"), "0");
        }
    }
}

// Each hop must lower the count by one and keep the rest of the path and the query. The request
// log must show every hop in order.
TEST_F(DevServerTest, RedirectsThroughTheAskedNumberOfHops) {
    const std::string path = "/fault/redirect/3/fault/bytes/10?k=v";
    ClientResult followed = fetch(server.httpUrl(path), {.follow = true});
    ASSERT_EQ(followed.code, CURLE_OK);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(followed.redirects, 3);
    EXPECT_EQ(followed.body, generatedBytes(0, 10));
    // The final URL carries the query through all three hops.
    EXPECT_EQ(followed.effectiveUrl, server.httpUrl("/fault/bytes/10?k=v"));

    std::vector<std::string> paths;
    for (const ServerRequest& request : server.requests()) {
        paths.push_back(request.path);
    }
    EXPECT_EQ(paths, (std::vector<std::string>{path, "/fault/redirect/2/fault/bytes/10?k=v",
                                               "/fault/redirect/1/fault/bytes/10?k=v",
                                               "/fault/bytes/10?k=v"}));

    // Three hops are needed, so a limit of two ends with CURLE_TOO_MANY_REDIRECTS.
    ClientResult limited = fetch(server.httpUrl(path), {.follow = true, .maxRedirects = 2});
    EXPECT_EQ(limited.code, CURLE_TOO_MANY_REDIRECTS);
}

// Both a file-backed body and a generated body must arrive whole with chunked encoding and no
// Content-Length.
TEST_F(DevServerTest, ChunkedBodiesCarryNoLength) {
    const std::string fileBytes = generatedBytes(5, 150000);
    server.writeFile("dir/file.bin", fileBytes);
    for (const auto& [path, expected] :
         {std::pair{"/fault/chunked/dir/file.bin"s, fileBytes},
          std::pair{"/fault/chunked/bytes/70000"s, generatedBytes(0, 70000)}}) {
        SCOPED_TRACE(path);
        ClientResult result = fetch(server.httpUrl(path));
        ASSERT_EQ(result.code, CURLE_OK);
        EXPECT_EQ(result.status, 200);
        EXPECT_FALSE(result.hasHeader("Content-Length"));
        EXPECT_EQ(result.header("Transfer-Encoding"), "chunked");
        EXPECT_EQ(result.body, expected);
    }
}

// A raw socket is used so the exact body bytes can be counted against the announced
// Content-Length. The drop rows expect half the announced length (500 of 1000, 200 of 400), and
// the longer row expects 7 bytes beyond it.
TEST_F(DevServerTest, DropAndLongerBreakTheAnnouncedLength) {
    struct Case {
        std::string path;
        std::string range;
        std::string statusLine;
        std::string announced;
        size_t sent;
    };
    const Case cases[] = {
        {"/fault/drop/bytes/1000", "", "HTTP/1.1 200 OK", "1000", 500},
        {"/fault/drop/bytes/1000", "Range: bytes=600-\r\n", "HTTP/1.1 206 Partial Content", "400",
         200},
        {"/fault/longer/7/bytes/1000", "", "HTTP/1.1 200 OK", "1000", 1007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.range);
        std::string response = exchangeRaw(
            server.port("http"), "GET " + c.path + " HTTP/1.1\r\nHost: x\r\n" + c.range + "\r\n");
        // Everything after the blank line ending the head is body, hence the subtraction of the
        // head length and 4.
        size_t headEnd = response.find("\r\n\r\n");
        ASSERT_NE(headEnd, std::string::npos);
        // The head keeps its final CRLF, so the Content-Length search below can require the CRLF
        // after the value.
        std::string head = response.substr(0, headEnd + 2);
        EXPECT_TRUE(head.starts_with(c.statusLine + "\r\n"));
        EXPECT_NE(head.find("\r\nContent-Length: " + c.announced + "\r\n"), std::string::npos);
        EXPECT_EQ(response.size() - headEnd - 4, c.sent);
    }
    // Over HTTPS, curl sees the short body as CURLE_PARTIAL_FILE and still hands over the first
    // 50000 bytes.
    ClientResult dropped =
        fetch(server.httpsUrl("/fault/drop/bytes/100000"), {.caFile = server.caFile()});
    EXPECT_EQ(dropped.code, CURLE_PARTIAL_FILE);
    EXPECT_EQ(dropped.body, generatedBytes(0, 50000));
}

TEST_F(DevServerTest, AStallHoldsOnlyItsOwnResponse) {
    ClientResult stalled;
    // The stalled download runs on its own thread so the other fetch can start while the stall is
    // in progress.
    std::thread client([&] { stalled = fetch(server.httpUrl("/fault/stall/1500/bytes/200000")); });
    // Polling the request log makes sure the stalled request reached the server before the second
    // one is sent.
    while (server.requests().empty()) {
        std::this_thread::sleep_for(10ms);
    }
    ClientResult other = fetch(server.httpUrl("/fault/bytes/10"));
    const Clock::time_point otherDone = Clock::now();
    client.join();

    EXPECT_EQ(other.code, CURLE_OK);
    ASSERT_EQ(stalled.code, CURLE_OK);
    EXPECT_EQ(stalled.body, generatedBytes(0, 200000));
    ASSERT_FALSE(stalled.arrivals.empty());
    // The other response must finish before the stalled body's last piece arrives, which shows
    // that one stall does not hold other connections.
    EXPECT_LT(otherDone, stalled.arrivals.back()) << "the other response waited for the stall";
    // The stalled body must take at least 1500 ms from the start to its last piece.
    EXPECT_GE(stalled.arrivals.back() - stalled.started, 1500ms);
}

// The test requires the full 500 bytes, a Content-Length of 500, at least three separate pieces,
// and at least 240 ms from start to the last piece.
TEST_F(DevServerTest, DripsSmallPiecesApart) {
    ClientResult result = fetch(server.httpUrl("/fault/drip/100/60/bytes/500"));
    ASSERT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.body, generatedBytes(0, 500));
    EXPECT_EQ(result.header("Content-Length"), "500");
    EXPECT_GE(result.arrivals.size(), 3u);
    EXPECT_GE(result.arrivals.back() - result.started, 240ms);
}

TEST_F(DevServerTest, RecordsRequestsAsTheyWereSent) {
    // The body holds a zero byte and non-ASCII bytes, so the log must keep it as raw bytes, not as
    // C text.
    const std::string body = "\0\x01\xff\xfe binary"s;
    // The header block mixes a lower-case name, a header with no blank after its colon and a
    // repeated header. The expected log keeps the case, the order and both repeats, and stores
    // each value without leading blanks.
    exchangeRaw(server.port("http"),
                "POST /upload/x?sign=a%2Fb HTTP/1.1\r\n"
                "Host: 127.0.0.1\r\n"
                "x-lower: 1\r\n"
                "Content-Type:application/json;charset=UTF-8\r\n"
                "X-Twice: a\r\n"
                "X-Twice: b\r\n"
                "Connection: close\r\n"
                "Content-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string text = "{\"event\":\"é\"}";
    fetch(server.httpsUrl("/collect"),
          {.caFile = server.caFile(), .headers = {"X-Custom: 7"}, .postBody = &text});

    std::vector<ServerRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const ServerRequest& raw = requests[0];
    EXPECT_EQ(raw.method, "POST");
    // The logged path keeps its query and its percent-encoding as sent.
    EXPECT_EQ(raw.path, "/upload/x?sign=a%2Fb");
    EXPECT_EQ(raw.listener, "http");
    EXPECT_EQ(raw.headers, (std::vector<std::pair<std::string, std::string>>{
                               {"Host", "127.0.0.1"},
                               {"x-lower", "1"},
                               {"Content-Type", "application/json;charset=UTF-8"},
                               {"X-Twice", "a"},
                               {"X-Twice", "b"},
                               {"Connection", "close"},
                               {"Content-Length", std::to_string(body.size())}}));
    EXPECT_EQ(raw.body, body);
    EXPECT_EQ(requests[1].listener, "https");
    // A logged header is looked up case-insensitively, so "x-custom" finds "X-Custom".
    EXPECT_EQ(requests[1].header("x-custom"), "7");
    EXPECT_EQ(requests[1].body, text);

    // The log can be emptied both through the fixture and through the /_requests/clear route,
    // which answers 204. After that route the log must be empty again.
    server.clearRequests();
    EXPECT_TRUE(server.requests().empty());
    fetch(server.httpUrl("/fault/empty"));
    EXPECT_EQ(fetch(server.httpUrl("/_requests/clear")).status, 204);
    EXPECT_TRUE(server.requests().empty());
}

// With the fixture's authority only the localhost certificate verifies. With verification off, all
// four listeners must answer 200, so each verification failure comes from its certificate alone.
TEST_F(DevServerTest, OnlyTheLocalhostCertificatePassesVerification) {
    struct Case {
        std::string url;
        CURLcode verified;
    };
    const Case cases[] = {
        {server.httpsUrl("/fault/bytes/1"), CURLE_OK},
        {server.wrongHostUrl("/fault/bytes/1"), CURLE_PEER_FAILED_VERIFICATION},
        {server.expiredUrl("/fault/bytes/1"), CURLE_PEER_FAILED_VERIFICATION},
        {server.selfSignedUrl("/fault/bytes/1"), CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(fetch(c.url, {.caFile = server.caFile()}).code, c.verified);
        ClientResult unverified = fetch(c.url, {.verify = false});
        EXPECT_EQ(unverified.code, CURLE_OK);
        EXPECT_EQ(unverified.status, 200);
    }
}

TEST(DevServerDataTest, KeepsItsCertificatesForTheNextRun) {
    TempDir data;
    std::string authority;
    std::string certificate;
    {
        DevServer first(data.path());
        authority = readHostFile(first.caFile());
        certificate = readHostFile(first.serverCertFile());
    }
    DevServer second(data.path());
    EXPECT_EQ(readHostFile(second.caFile()), authority);
    EXPECT_EQ(readHostFile(second.serverCertFile()), certificate);
    EXPECT_EQ(fetch(second.httpsUrl("/fault/bytes/1"), {.caFile = second.caFile()}).code, CURLE_OK);
}

// The test is skipped when nginx is missing. DevServer here only supplies the root directory and
// the certificates that nginx serves with.
TEST(NginxFixtureTest, ServesRangesOverHttpsWithTheDevserverCa) {
    if (!NginxServer::available()) {
        GTEST_SKIP() << "nginx is not installed";
    }
    DevServer certificates;
    certificates.writeFile("cdn/package.bin", "0123456789");
    NginxServer nginx(certificates.rootDir(), certificates);

    ClientResult result = fetch(nginx.httpsUrl("/cdn/package.bin"),
                                {.range = "3-6", .caFile = certificates.caFile()});
    ASSERT_EQ(result.code, CURLE_OK);
    EXPECT_EQ(result.status, 206);
    EXPECT_EQ(result.body, "3456");
    EXPECT_EQ(result.header("Content-Range"), "bytes 3-6/10");
    EXPECT_EQ(fetch(nginx.httpUrl("/cdn/package.bin")).body, "0123456789");
}

}  // namespace
}  // namespace tarvik::test
