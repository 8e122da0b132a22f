/*
 * Tests the model's progress mapping, report throttling, delivery on the window thread, behaviour
 * after stop, singleton lifetime and init, using a driven tick counter and a local analytics
 * listener. A replaced tick source lets each test choose the time that onDownloadProgress
 * throttles against. Slots fire only when pumpMainLoop runs what the model posted, on the test
 * thread. A deployment file written before any test points analytics at a loopback socket, so the
 * init test can see which requests, if any, leave the model.
 */
#include "model/downloader_model.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/config_imp.h"
#include "model/test_system_language.h"
#include "platform/clock.h"
#include "platform/main_loop.h"
#include "telemetry/qv_reporter.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_prefix.h"
#include "utility/log.h"

namespace {

using tarvik::test::LogCapture;
using tarvik::test::TempPrefix;

// A loopback socket standing in for the analytics endpoint: it sees whether a request comes.
class LoopbackListener {
  public:
    // The address is zeroed, so binding uses port 0 and the system picks a free loopback port;
    // getsockname then reads which one, so no fixed port is needed.
    LoopbackListener() : m_socket(socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), length);
        listen(m_socket, 4);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackListener() { close(m_socket); }

    int port() const { return m_port; }

    // The request line of the next request, answered with 204; empty when none came in time.
    std::string nextRequestLine(int timeoutMs) {
        pollfd waiting{m_socket, POLLIN, 0};
        // Anything but one ready socket, a timeout included, counts as no request; the check that
        // nothing is sent after stop relies on this.
        if (poll(&waiting, 1, timeoutMs) != 1) {
            return {};
        }
        const int peer = accept(m_socket, nullptr, nullptr);
        std::string head;
        char buffer[4096];
        // Reads until the blank line that ends the headers, or until the peer closes or fails; the
        // body is never needed.
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = read(peer, buffer, sizeof(buffer));
            if (got <= 0) {
                break;
            }
            head.append(buffer, static_cast<size_t>(got));
        }
        // An empty 204 gives the sender a finished response, so the thread that calls
        // reportAnalyticsNow can be joined.
        const std::string reply = "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\n\r\n";
        (void)!write(peer, reply.data(), reply.size());
        close(peer);
        // Only the request line is returned; it carries the query string that the init test
        // searches.
        return head.substr(0, head.find("\r\n"));
    }

  private:
    int m_socket;
    int m_port = 0;
};

// A function-local static, so the listener exists as soon as the deployment initializer below asks
// for its port, whatever the order of static initialization.
LoopbackListener& analyticsEndpoint() {
    static LoopbackListener listener;
    return listener;
}

// The deployment is read once per process, so it points at loopback before any test runs; the
// file goes with the process.
struct LoopbackDeployment {
    std::string path;
    ~LoopbackDeployment() { std::filesystem::remove(path); }
};

// Runs during static initialization, before main and so before any test reads the deployment; the
// environment variable tells the configuration where the file is.
const LoopbackDeployment kLoopbackDeployment = [] {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("tarvik-model-test-deployment-" + std::to_string(getpid()) + ".json"))
            .string();
    tarvik::test::writeHostFile(
        path,
        "{\"analytics_server\": \"http://127.0.0.1:" + std::to_string(analyticsEndpoint().port()) +
            "\", \"collection_server\": \"http://127.0.0.1:9\", "
            "\"config_server\": \"http://127.0.0.1:9\", \"analytics\": {"
            "\"default\": {\"measurement_id\": \"G-DEFAULT001\", "
            "\"api_secret\": \"defaultsecretdefaultse\"}, "
            "\"kr\": {\"measurement_id\": \"G-KOREA00001\", "
            "\"api_secret\": \"koreasecretkoreasecret\"}}}");
    // Overwrites any value already set, so the tests never pick up another deployment.
    setenv("TARVIK_DEPLOYMENT", path.c_str(), 1);
    return LoopbackDeployment{path};
}();

// Atomic because transfer threads may read the tick, as in the thread test, while the test thread
// sets it.
std::atomic<uint32_t> g_now{0};
uint32_t drivenTick() {
    return g_now.load();
}

struct NetReport {
    int percent;
    int done;
    int total;
    bool operator==(const NetReport&) const = default;
};

class DownloaderModelTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { utility::utilityInit(); }

    // Every fixture test starts at tick 10000 on the driven clock; the slots record what arrived
    // and on which thread.
    void SetUp() override {
        platform::setTickSource(drivenTick);
        g_now = 10000;
        m_model.onNetProgress = [this](int percent, int done, int total) {
            m_net.push_back({percent, done, total});
            m_threads.push_back(std::this_thread::get_id());
        };
        m_model.onCurlProgress = [this](int percent) {
            m_curl.push_back(percent);
            m_threads.push_back(std::this_thread::get_id());
        };
    }
    // Restores the real clock, which the tests without this fixture run on.
    void TearDown() override { platform::setTickSource(nullptr); }

    // One progress call at a chosen tick, then a pump, so the result holds one report or none,
    // depending on the throttle.
    std::vector<NetReport> netReportsAt(uint32_t tick, int64_t received, int64_t expected) {
        g_now = tick;
        m_net.clear();
        m_model.onDownloadProgress(nullptr, 0, received, expected);
        platform::pumpMainLoop();
        return m_net;
    }

    // Made through make_shared because the model derives from enable_shared_from_this, which works
    // only for objects owned by a shared_ptr.
    std::shared_ptr<DownloaderModel> m_shared = std::make_shared<DownloaderModel>();
    DownloaderModel& m_model = *m_shared;
    std::vector<NetReport> m_net;
    std::vector<int> m_curl;
    std::vector<std::thread::id> m_threads;
};

// Without xStage the bar runs from 20 to 100, so 50 of 100 shows 20 + 80 × 0.5 = 60. The X stage
// fills the whole bar when compatible9 is set and 0 to 20 otherwise, so 50 of 100 shows 10.
TEST_F(DownloaderModelTest, NetProgressIsMappedOntoTheStageShareOfTheBar) {
    struct Case {
        bool xStage;
        bool compatible9;
        int64_t received;
        int64_t expected;
        NetReport report;
    };
    constexpr int64_t kMb = 1000000;
    // A count past 32 bits, such as 5,000,000,000, is reported as 5,000,000,000 − 2^32 =
    // 705,032,704, while the percent uses full counts (5e9 of 1e10 is 50). With no length, 400 MB
    // received gives a total of 400,000,000 + 1024, and the percent rounds down to 99.
    const Case cases[] = {
        {true, true, 50, 100, {50, 50, 100}},
        {true, false, 50, 100, {10, 50, 100}},
        {false, false, 50, 100, {60, 50, 100}},
        {false, true, 100, 100, {100, 100, 100}},
        {false, false, 0, 100, {20, 0, 100}},
        // Unknown length: a nominal 300 MB, or what has come plus 1 KiB once that is outgrown.
        {true, true, 150 * kMb, -1, {50, 150 * kMb, 300 * kMb}},
        {true, true, 400 * kMb, -1, {99, 400 * kMb, 400 * kMb + 1024}},
        {true, true, 300 * kMb, -1, {99, 300 * kMb, 300 * kMb + 1024}},
        // Counts beyond 32 bits are reported by their low 32 bits.
        {true, true, 5000 * kMb, 10000 * kMb, {50, 705032704, 1410065408}},
        // A zero or overrun length keeps the bar in range.
        {true, true, 10, 0, {0, 10, 0}},
        {false, false, 300, 100, {100, 300, 100}},
        {true, true, 5000 * kMb, 1, {100, 705032704, 1}},
    };
    // Each case moves the clock a full second on, so the throttle never hides a report here.
    uint32_t tick = 10000;
    for (const Case& c : cases) {
        m_model.progress.xStage = c.xStage;
        m_model.location.compatible9 = c.compatible9;
        tick += 1000;
        EXPECT_EQ(netReportsAt(tick, c.received, c.expected), std::vector<NetReport>{c.report})
            << c.xStage << c.compatible9 << " " << c.received << "/" << c.expected;
        EXPECT_EQ(m_model.progress.lastPercent, c.report.percent);
    }
}

// From the report at 0xFFFFFF00, tick 0x2E7 is 0x100 + 0x2E7 = 999 ms later, one short of a
// second; 0x2E8 reaches 1000. So elapsed time is measured modulo 2^32.
TEST_F(DownloaderModelTest, NetProgressIsThrottledToOneReportPerSecond) {
    struct Step {
        uint32_t tick;
        bool reported;
    };
    const Step steps[] = {
        {5000, true},
        {5999, false},
        {6000, true},
        {6500, false},
        // Across the tick count's wrap the second still counts from the last report.
        {0xFFFFFF00, true},
        {0x000002E7, false},
        {0x000002E8, true},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(netReportsAt(step.tick, 1, 2).size(), step.reported ? 1u : 0u)
            << std::hex << step.tick;
    }
}

TEST_F(DownloaderModelTest, CurlProgressIsMappedOntoTheStageShareOfTheBar) {
    struct Case {
        bool xStage;
        bool compatible9;
        int percent;
        int shown;
    };
    // Whole percents get the same split as byte counts, rounded down: 99 in an X stage without
    // compatible9 shows 99 × 20 / 100 = 19, and 100 shows 20.
    const Case cases[] = {{true, true, 50, 50},   {true, false, 50, 10}, {true, false, 100, 20},
                          {false, false, 50, 60}, {false, true, 0, 20},  {false, false, 100, 100},
                          {true, false, 99, 19},  {false, false, 99, 99}};
    for (const Case& c : cases) {
        m_model.progress.xStage = c.xStage;
        m_model.location.compatible9 = c.compatible9;
        m_curl.clear();
        m_model._onCurlProgress(c.percent);
        platform::pumpMainLoop();
        EXPECT_EQ(m_curl, std::vector<int>{c.shown}) << c.xStage << c.compatible9 << c.percent;
    }
}

TEST_F(DownloaderModelTest, ProgressFromATransferThreadRunsOnTheWindowThread) {
    // Calls from another thread only post; nothing arrives until the test thread pumps, and then
    // both slots run on it.
    std::thread transfer([this] {
        m_model.onDownloadProgress(nullptr, 0, 1, 2);
        m_model._onCurlProgress(40);
    });
    transfer.join();
    EXPECT_TRUE(m_threads.empty());
    platform::pumpMainLoop();
    EXPECT_EQ(m_threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
}

// Notifications of different kinds still reach their slots in the order they were posted.
TEST_F(DownloaderModelTest, SlotsGetTheirArgumentsInPostingOrder) {
    std::vector<std::string> calls;
    m_model.onDownloadFinished = [&calls] { calls.push_back("finished"); };
    m_model.onDownloadFailed = [&calls] { calls.push_back("failed"); };
    m_model.onInstallFinished = [&calls](bool started) {
        calls.push_back(started ? "installed" : "not installed");
    };
    m_model._postInstallFinished(false);
    m_model._postDownloadFinished();
    m_model._postDownloadFailed();
    m_model._postInstallFinished(true);
    platform::pumpMainLoop();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"not installed", "finished", "failed", "installed"}));
}

// Posts one notification of each kind.
void postEverything(DownloaderModel& model) {
    // Sets the last report five seconds back so the throttle lets the net progress through; the
    // stop test runs on the real clock.
    model.progress.lastProgressTick = platform::tickCount() - 5000;
    model.onDownloadProgress(nullptr, 0, 1, 2);
    model._onCurlProgress(5);
    model._postDownloadFinished();
    model._postDownloadFailed();
    model._postInstallFinished(true);
}

// Covers posts already queued when stop runs and posts made after it, as a still-running worker
// would make them.
TEST(DownloaderModelStopTest, NotificationsQueuedAtStopOrPostedLaterNeverReachTheirSlots) {
    utility::utilityInit();
    auto model = std::make_shared<DownloaderModel>();
    auto delivered = std::make_shared<int>(0);
    model->onNetProgress = [delivered](int, int, int) { ++*delivered; };
    model->onCurlProgress = [delivered](int) { ++*delivered; };
    model->onDownloadFinished = [delivered] { ++*delivered; };
    model->onDownloadFailed = [delivered] { ++*delivered; };
    model->onInstallFinished = [delivered](bool) { ++*delivered; };

    postEverything(*model);
    model->stop();
    postEverything(*model);  // a worker that outran the stop
    platform::pumpMainLoop();
    EXPECT_EQ(*delivered, 0);

    // A late post may even find the model gone.
    postEverything(*model);
    // Dropping the only owner frees the model while its posts are still queued; the pump must then
    // deliver none of them.
    model.reset();
    platform::pumpMainLoop();
    EXPECT_EQ(*delivered, 0);
}

TEST(DownloaderModelSingletonTest, CreatedOnFirstUseUntilDestroyed) {
    // Holds only if no earlier test in the process has called instance().
    EXPECT_EQ(DownloaderModel::existingInstance(), nullptr);
    DownloaderModel* model = DownloaderModel::instance();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(DownloaderModel::instance(), model);
    EXPECT_EQ(DownloaderModel::existingInstance(), model);
    model->stop();
    DownloaderModel::destroy();
    EXPECT_EQ(DownloaderModel::existingInstance(), nullptr);
}

TEST(DownloaderModelInitTest, ReadsTheLaunchAndSetsUpTelemetry) {
    utility::utilityInit();
    TempPrefix prefix;
    // The language code below follows this system language rather than the region set in the
    // configuration.
    tarvik::test::setSystemLanguage(prefix, 0x0407);
    ConfigImp::resetForTesting();
    // The test program's own name carries no campaign; a region set earlier stays.
    ConfigImp::get().languageCode = L"kr";
    LogCapture log;

    auto shared = std::make_shared<DownloaderModel>();
    DownloaderModel& model = *shared;
    // One quoted argument with fields separated by "|"; its app moves to apkTasks, which leaves
    // package empty.
    model.init(L"\"name=Demo|package=com.demo|apkurl=http://127.0.0.1/d.apk\"");
    EXPECT_EQ(model.getOpenId(), L"126");
    EXPECT_EQ(model.getLanguageCode(), L"de");
    EXPECT_EQ(model.getLocale(), L"de_DE");
    EXPECT_EQ(model.getFontFile(), L"Roboto-Regular.otf");
    EXPECT_EQ(model.launchValues.package, L"");
    ASSERT_EQ(model.apkTasks.size(), 1u);
    EXPECT_EQ(model.apkTasks[0].url, L"http://127.0.0.1/d.apk");
    EXPECT_FALSE(model.analyticsClientId.empty());
    EXPECT_EQ(model.analyticsClientId, model.analytics.getPCID());
    std::vector<int> initLines;
    // Collects the entries logged by init, pinning exactly which of its log calls ran.
    for (const auto& line : log.lines()) {
        if (line.function == "DownloaderModel::init") {
            initLines.push_back(line.line);
        }
    }
    EXPECT_EQ(initLines, (std::vector<int>{113, 203, 217, 256}));

    // The region's analytics property receives what the model forwards, until it stops.
    std::thread sender([&model] { model.reportAnalyticsNow(L"download_run", L"126"); });
    const std::string requestLine = analyticsEndpoint().nextRequestLine(5000);
    sender.join();
    EXPECT_NE(requestLine.find("measurement_id=G-KOREA00001&api_secret=koreasecretkoreasecret"),
              std::string::npos)
        << requestLine;
    // After stop, neither the immediate report nor the queued one may reach the listener within
    // 300 ms.
    model.stop();
    model.reportAnalyticsNow(L"after_stop", L"");
    model.reportAnalytics(L"after_stop", L"");
    EXPECT_EQ(analyticsEndpoint().nextRequestLine(300), "");

    // Shuts down the reporter singleton and resets the configuration, so later tests start from a
    // fresh configuration.
    QVReporter::instance().shutdown();
    ConfigImp::resetForTesting();
}

}  // namespace
