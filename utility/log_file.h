#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace utility {

// The batched writer of the log: callers append finished lines under a short lock, one thread
// takes them over and writes them to the file every 500 ms or as soon as 10 KiB wait, and keeps
// the file below 50 MiB by cutting it to its last 2 MiB.
class LogFile {
  public:
    static constexpr size_t kThreshold = 10240;
    static constexpr int64_t kTrimAt = 50 * 1024 * 1024;
    static constexpr int64_t kKeepOnTrim = 2 * 1024 * 1024;

    // Starts the writer for a host path. The product's instance lives until the process ends;
    // destroying one writes what is pending and stops its thread.
    explicit LogFile(std::string hostPath);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Queues a line; dropped while more than kThreshold bytes wait (the writer is behind).
    void append(std::string_view line);

    // Returns once everything appended before the call has been written.
    void flush();

  private:
    void writerLoop();
    void openFile();
    // Writer thread only, without the lock.
    void writeBatch(const std::string& batch);
    void trimIfNeeded();

    const std::string m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_written;
    std::string m_pending;
    uint64_t m_appendedLines = 0;
    uint64_t m_writtenLines = 0;
    bool m_flushRequested = false;
    bool m_stopping = false;
    int m_fd = -1;  // the writer thread's alone
    std::thread m_thread;
};

}  // namespace utility
