#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "net/http_downloader.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "tests/support/devserver_fixture.h"
#include "tests/support/temp_prefix.h"
#include "utility/runnable.h"
#include "utility/worker_thread.h"

namespace {

using tarvik::test::readHostFile;

std::wstring wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

class ProgressCount : public utility::CHttpDownloader::IHttpDownloadSink {
  public:
    bool onDownloadProgress(const char*, uint32_t, int64_t, int64_t) override {
        ++calls;
        return true;
    }
    std::atomic<int> calls{0};
};

bool threadExists(uint32_t tid) {
    return std::filesystem::exists("/proc/self/task/" + std::to_string(tid));
}

// The deployment is read once per process; its CA file, read as every session opens, is one a
// test may replace.
class HttpDownloaderCancelTest : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_shared = std::make_unique<Shared>();
        std::filesystem::copy_file(s_shared->server.caFile(), caFile());
        const std::string document = s_shared->deployment.file("deployment.json");
        tarvik::test::writeHostFile(document, "{\"ca_file\": \"" + caFile() + "\"}");
        setenv("TARVIK_DEPLOYMENT", document.c_str(), 1);
    }
    static void TearDownTestSuite() { s_shared.reset(); }

    static std::string caFile() { return s_shared->deployment.file("ca.pem"); }

    struct Shared {
        tarvik::test::DevServer server;
        tarvik::test::TempDir deployment;
    };
    static std::unique_ptr<Shared> s_shared;

    tarvik::test::DevServer& server = s_shared->server;
    tarvik::test::TempPrefix prefix;
    tarvik::test::TempDir files;
};

std::unique_ptr<HttpDownloaderCancelTest::Shared> HttpDownloaderCancelTest::s_shared;

TEST_F(HttpDownloaderCancelTest, CancelFromAnotherThreadEndsTheTransferAtOnce) {
    // 4 KiB every 50 ms: hours of body, so only the cancel can end it.
    const std::wstring url = wide(server.httpUrl("/fault/drip/4096/50/bytes/1000000000"));
    const std::wstring file = platform::toWindowsPath(files.file("c.bin"));
    utility::CHttpDownloader downloader;

    ProgressCount progress;
    std::atomic<bool> finished{false};
    std::atomic<bool> result{true};
    std::atomic<uint32_t> transferThread{0};
    utility::WorkerThread worker;
    ASSERT_TRUE(worker.start(utility::makeRunable([&] {
        transferThread = platform::currentThreadId();
        result = downloader.download2file(url, file, &progress, false);
        finished = true;
    })));
    while (progress.calls < 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    downloader.cancel();
    // A cancel that fails leaves the test hanging.
    while (!finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(result);
    worker.stop(1000);
    EXPECT_FALSE(worker.isRunning());
    EXPECT_FALSE(threadExists(transferThread)) << "the transfer's thread is still there";

    // The cancel request is spent: the same instance downloads again.
    server.writeFile("after.bin", "after");
    EXPECT_TRUE(downloader.download2file(wide(server.httpUrl("/after.bin")),
                                         platform::toWindowsPath(files.file("after.bin")), nullptr,
                                         false));
    EXPECT_EQ(readHostFile(files.file("after.bin")), "after");
}

TEST_F(HttpDownloaderCancelTest, CancelBetweenSessionsStillEndsTheTransfer) {
    server.writeFile("whole.bin", "whole");
    const std::wstring file = platform::toWindowsPath(files.file("w.bin"));
    utility::CHttpDownloader downloader;
    // A session reads the CA file as it opens. With a FIFO in its place, the download waits
    // there: the last session is closed and the next not yet open.
    const std::string pem = readHostFile(caFile());
    std::filesystem::remove(caFile());
    ASSERT_EQ(mkfifo(caFile().c_str(), 0600), 0);
    std::atomic<bool> result{true};
    std::thread transfer([&] {
        result = downloader.download2file(wide(server.httpUrl("/whole.bin")), file, nullptr, false);
    });
    {
        // Opening for writing returns once the session has opened the file for reading.
        std::ofstream writer(caFile(), std::ios::binary);
        downloader.cancel();
        writer << pem;
    }
    transfer.join();
    std::filesystem::remove(caFile());
    tarvik::test::writeHostFile(caFile(), pem);
    EXPECT_FALSE(result);
    EXPECT_FALSE(std::filesystem::exists(files.file("w.bin")));
}

}  // namespace
