#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "platform/file_system.h"

// The body of one memory transfer, grown block by block as libcurl delivers it.
struct MemoryChunk {
    MemoryChunk() = default;
    MemoryChunk(const MemoryChunk&) = delete;
    MemoryChunk& operator=(const MemoryChunk&) = delete;
    ~MemoryChunk() { std::free(data); }

    char* data = nullptr;
    uint32_t size = 0;      // bytes received
    uint32_t capacity = 0;  // bytes allocated
};

// The destination of one file transfer.
struct FileSink {
    platform::FileHandle file;
};

// Throttle of one file transfer's progress reports.
struct ProgressState {
    uint32_t lastReportTick = 0;
    std::function<void(int)> progress;
};

// Blocking HTTP(S) transfers over libcurl's easy interface. Every call has its own handle and
// shares nothing with another call; libcurl's global initialisation belongs to start-up. Any
// completed transfer succeeds whatever its HTTP status; failures are only logged.
class QVCurlDownloader {
  public:
    using ProgressFunction = std::function<void(int)>;

    // What bounds a file transfer; tests shorten them to see them act.
    struct FileLimits {
        long totalTimeoutMs = 1800000;            // 30 minutes
        curl_off_t maxBytesPerSecond = 20971520;  // 20 MiB per second
    };

    QVCurlDownloader() = default;
    explicit QVCurlDownloader(const FileLimits& limits) : m_limits(limits) {}

    // Bodies held in memory are small documents; a response past this many bytes is abandoned
    // so that an endless one cannot exhaust memory.
    static constexpr uint32_t kMemoryLimit = 16 * 1024 * 1024;

    // GET into `out`, replaced on success and left alone on failure.
    static bool downloadMemory(const std::string& url, std::string& out);
    // POST a JSON body (ANSI code page) with extra header lines ("Name: value"), in order.
    // Setting `*abort` (optional) from another thread ends the transfer early, as a failure.
    static bool postRequest(const std::string& body, std::string& response, const std::string& url,
                            const std::vector<std::string>& headers,
                            const std::atomic<bool>* abort = nullptr);
    // GET into the file (a Windows path in the ANSI code page), created anew; reports the
    // percentage done at most once a second and never 100. A partial file stays on failure.
    bool downloadFile(const std::string& fileName, const std::string& url,
                      const ProgressFunction& progress);

    // libcurl's callbacks.
    static size_t WriteMemoryCallback(void* contents, size_t size, size_t count, void* chunk);
    static size_t WriteMemoryCallbackPost(void* contents, size_t size, size_t count, void* chunk);
    static size_t WriteFileCallback(void* contents, size_t size, size_t count, void* sink);
    static int ProgressCallback(void* state, curl_off_t dltotal, curl_off_t dlnow,
                                curl_off_t ultotal, curl_off_t ulnow);

  private:
    bool transferToSink(const std::string& url, ProgressState& state);

    FileLimits m_limits;
    std::unique_ptr<FileSink> m_sink;
};
