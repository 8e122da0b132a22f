/*
 * Tests the reporter's signature, its idle cycles, its batching and its shutdown bounds. The tests
 * run against a shared telemetry server that records collection batches and their verdicts, and
 * against a local listener that never answers. Log capture turns the thread's cycle into checkable
 * messages.
 */
#include "telemetry/qv_reporter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "net/qv_curl_downloader.h"
#include "telemetry/md5.h"
#include "telemetry/report_events.h"
#include "telemetry/telemetry_test_server.h"
#include "tests/support/log_capture.h"

namespace {

using tarvik::test::CollectionBatch;
using tarvik::test::LogCapture;
using telemetry::test::telemetryServer;
using Clock = std::chrono::steady_clock;

constexpr char kThreadFunction[] = "QVReporter::_threadReport";

// A loopback port that takes connections into its backlog and never answers them.
class SilentServer {
  public:
    // Binding port 0 lets the kernel pick a free port, which getsockname then reads back.
    // Connections sit in the listen backlog and are never accepted or answered, so a post to this
    // server hangs.
    SilentServer() : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        if (bind(m_fd, generic, length) != 0 || listen(m_fd, 8) != 0 ||
            getsockname(m_fd, generic, &length) != 0) {
            ADD_FAILURE() << "no loopback listener";
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(m_fd); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    std::wstring url() const { return L"http://127.0.0.1:" + std::to_wstring(m_port); }

  private:
    int m_fd;
    int m_port = 0;
};

// Polls every 10 ms until the predicate holds, and returns false once the limit has passed.
template <typename Predicate>
bool waitFor(Predicate predicate, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!predicate()) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<std::string> memberNames(const rapidjson::Value& object) {
    std::vector<std::string> names;
    for (const auto& member : object.GetObject()) {
        names.emplace_back(member.name.GetString());
    }
    return names;
}

// Every test may reach the network, so the shared server (and with it the deployment) is up
// before any of them runs.
class QVReporterTest : public testing::Test {
  protected:
    void SetUp() override { telemetryServer().clearTelemetry(); }

    static std::vector<CollectionBatch> waitForBatches(size_t count) {
        std::vector<CollectionBatch> batches;
        waitFor(
            [&] {
                batches = telemetryServer().collectionBatches();
                return batches.size() >= count;
            },
            std::chrono::seconds(10));
        return batches;
    }

    LogCapture m_log;
};

// With count 3 the source ends in "3072", and with count 1 it ends in "1024".
TEST(QVReporterSignatureTest, SignatureIsTheTailOfTheSaltedDigest) {
    struct Case {
        int64_t timestamp;
        int count;
        const char* expected;  // md5("quorbine*timestamp=" + timestamp + count * 1024)[24:]
    };
    const Case cases[] = {
        {1700000000123, 3, "b18d941e"},
        {1700000000123, 1, "f91ae0ad"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVReporter::signature(c.timestamp, c.count), c.expected) << c.count;
    }
}

TEST_F(QVReporterTest, IdleWakeUpsSendNothing) {
    LogCapture& log = m_log;
    SilentServer server;
    // A 30 ms period makes idle cycles come quickly.
    QVReporter reporter(server.url(), 30);
    reporter.init(L"1234", L"machine", L"en");

    // Nine messages are three full idle cycles of wait, wake and "no body".
    ASSERT_TRUE(waitFor([&] { return log.messages(kThreadFunction).size() >= 9; },
                        std::chrono::seconds(5)));
    reporter.shutdown();

    const std::vector<std::wstring> messages = log.messages(kThreadFunction);
    for (size_t i = 0; i + 3 <= 9; i += 3) {
        EXPECT_EQ(messages[i], L"waitfor event");
        EXPECT_EQ(messages[i + 1], L"event comming");
        EXPECT_EQ(messages[i + 2], L"no body");
    }
    EXPECT_FALSE(log.contains(L"post report quest"));
}

TEST_F(QVReporterTest, ShutdownAbortsAFinalSendThatOverrunsTheBound) {
    LogCapture& log = m_log;
    SilentServer server;
    // With the default 20 s period, the events go out only in the last batch. The silent server
    // never answers, so shutdown must wait the whole kStopTimeoutMs and then abort the send.
    QVReporter reporter(server.url());
    reporter.init(L"1234", L"machine", L"en");
    ASSERT_TRUE(waitFor([&] { return log.contains(L"waitfor event"); }, std::chrono::seconds(5)));
    reporter.report(L"run_downloader");
    reporter.report(L"cancel_download");

    const auto start = Clock::now();
    reporter.shutdown();
    const auto elapsed = Clock::now() - start;

    EXPECT_GE(elapsed, std::chrono::milliseconds(QVReporter::kStopTimeoutMs));
    EXPECT_TRUE(log.contains(L"aborting its send"));
    EXPECT_TRUE(log.contains(L"post report quest"));
    EXPECT_TRUE(log.contains(L"report ret:"));
}

TEST_F(QVReporterTest, EventsOfOneWindowArriveAsOneSignedBatch) {
    // An empty server name means the deployment's collection server, reached through the shared
    // test server. The period is 500 ms.
    QVReporter reporter({}, 500);
    reporter.report(L"run_downloader");  // before init: waits for the first batch
    reporter.init(L"1234", L"M-ID-0123456789", L"en");
    reporter.report(L"download_duration", telemetry::events::durationProperties(1000, 4500));
    reporter.report(L"install_fail", telemetry::events::failureReasonProperties("timeout"));

    const std::vector<CollectionBatch> batches = waitForBatches(1);
    reporter.shutdown();

    ASSERT_EQ(batches.size(), 1u);
    const CollectionBatch& batch = batches[0];
    EXPECT_EQ(batch.verdict, "ok");
    // Three events give 3 × 1024 = 3072 at the end of the signature source.
    EXPECT_EQ(batch.signature,
              telemetry::md5Hex("quorbine*timestamp=" + batch.timestamp + "3072").substr(24));
    // The pretty writer indents by four spaces, and appId is the first member.
    EXPECT_TRUE(batch.body.starts_with("[\n    {\n        \"appId\": 1,\n        \"eventId\": \""))
        << batch.body;
    EXPECT_TRUE(batch.body.ends_with("}\n]")) << batch.body;

    rapidjson::Document document;
    ASSERT_FALSE(document.Parse(batch.body.c_str()).HasParseError());
    ASSERT_EQ(document.Size(), 3u);
    const char* keys[] = {"run_downloader", "download_duration", "install_fail"};
    for (rapidjson::SizeType i = 0; i < 3; ++i) {
        const rapidjson::Value& event = document[i];
        EXPECT_EQ(memberNames(event), (std::vector<std::string>{"appId", "eventId", "eventKey",
                                                                "timestamp", "properties"}));
        EXPECT_STREQ(event["eventKey"].GetString(), keys[i]);
        EXPECT_TRUE(std::regex_match(
            event["eventId"].GetString(),
            std::regex("[0-9A-F]{8}_[0-9A-F]{4}_[0-9a-f]{4}_[0-9A-F]{4}_[0-9A-F]{12}")));
        // Event timestamps come from whole seconds, so they are multiples of 1000.
        EXPECT_EQ(event["timestamp"].GetInt64() % 1000, 0);
        const rapidjson::Value& properties = event["properties"];
        std::vector<std::string> expectedNames = {"dad_version", "dad_mac",  "device_id",
                                                  "openid",      "language", "downloader_package"};
        EXPECT_STREQ(properties["dad_version"].GetString(), "4.4");
        EXPECT_STREQ(properties["dad_mac"].GetString(), "M-ID-0123456789");
        EXPECT_STREQ(properties["device_id"].GetString(), "M-ID-0123456789");
        EXPECT_STREQ(properties["openid"].GetString(), "1234");
        EXPECT_STREQ(properties["language"].GetString(), "en");
        EXPECT_EQ(properties["downloader_package"].GetInt(), 1);
        if (i == 1) {
            expectedNames.push_back("duration");
            // The duration is 4500 − 1000 = 3500.
            EXPECT_EQ(properties["duration"].GetInt(), 3500);
        } else if (i == 2) {
            expectedNames.push_back("failure_reason");
            EXPECT_STREQ(properties["failure_reason"].GetString(), "timeout");
        }
        EXPECT_EQ(memberNames(properties), expectedNames);
    }

    // The signed headers follow the fixed content type, in that order.
    std::vector<std::string> names;
    for (const tarvik::test::ServerRequest& request : telemetryServer().requests()) {
        if (request.path == "/collection/biz/upload") {
            for (const auto& [name, value] : request.headers) {
                names.push_back(name);
            }
        }
    }
    const auto contentType = std::find(names.begin(), names.end(), "Content-Type");
    ASSERT_NE(contentType, names.end());
    // Content-Type must be followed by at least two more headers: timestamp, then signature.
    ASSERT_GE(names.end() - contentType, 3);
    EXPECT_EQ(contentType[1], "timestamp");
    EXPECT_EQ(contentType[2], "signature");
}

TEST_F(QVReporterTest, ShutdownSendsTheQueueAsALastBatchWithinTheBound) {
    // With the default period nothing is sent before shutdown, so the one batch must come from
    // shutdown. It must also finish without the abort.
    QVReporter reporter;
    reporter.init(L"1234", L"machine", L"en");
    ASSERT_TRUE(waitFor([&] { return m_log.contains(L"waitfor event"); }, std::chrono::seconds(5)));
    reporter.report(L"start_downloader");
    reporter.report(L"cancel_download");

    reporter.shutdown();

    EXPECT_FALSE(m_log.contains(L"aborting its send"));
    // The send's lines belong to the thread body like the rest of the cycle.
    const std::vector<std::wstring> messages = m_log.messages(kThreadFunction);
    EXPECT_NE(std::find(messages.begin(), messages.end(), L"post report quest"), messages.end());
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                            [](const std::wstring& m) { return m.starts_with(L"report ret:"); }));
    const std::vector<CollectionBatch> batches = telemetryServer().collectionBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].verdict, "ok");
    rapidjson::Document document;
    ASSERT_FALSE(document.Parse(batches[0].body.c_str()).HasParseError());
    ASSERT_EQ(document.Size(), 2u);
    EXPECT_STREQ(document[1]["eventKey"].GetString(), "cancel_download");
}

TEST_F(QVReporterTest, ShutdownRightAfterInitStillSendsWhatWasReported) {
    // Five rounds raise the chance of hitting a shutdown that lands before the thread's first
    // wait.
    for (int round = 0; round < 5; ++round) {
        telemetryServer().clearTelemetry();
        QVReporter reporter;
        // The event is queued before init. After the one batch that shutdown produces, the queue
        // must not be lost.
        reporter.report(L"run_downloader");
        reporter.init(L"1234", L"machine", L"en");
        reporter.shutdown();
        const std::vector<CollectionBatch> batches = telemetryServer().collectionBatches();
        ASSERT_EQ(batches.size(), 1u) << "round " << round;
        EXPECT_NE(batches[0].body.find("run_downloader"), std::string::npos);
    }
}

TEST_F(QVReporterTest, CollectionServerRefusesABadSignature) {
    const std::string url = telemetryServer().httpsUrl("/collection/biz/upload");
    const int64_t now = static_cast<int64_t>(std::time(nullptr)) * 1000;
    const std::string body = R"([{"appId": 1}])";
    std::string response;
    // The signature is computed for two events while the body holds one, so the server should
    // refuse it.
    ASSERT_TRUE(QVCurlDownloader::postRequest(
        body, response, url,
        {"timestamp: " + std::to_string(now), "signature: " + QVReporter::signature(now, 2)}));

    EXPECT_NE(response.find("signature mismatch"), std::string::npos) << response;
    const std::vector<CollectionBatch> batches = telemetryServer().collectionBatches();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].verdict, "signature mismatch");
}

}  // namespace
