/*
 * Buffers finished log lines in memory and writes them to one file from a dedicated writer thread.
 * append adds to m_pending under m_mutex and wakes the writer once kThreshold bytes wait, and
 * flush waits until the writer reports every line counted at the call as handled. writerLoop owns
 * the file descriptor. Each turn it swaps the pending text out under the lock, writes and trims
 * without the lock, then publishes how many lines it took. The destructor sets m_stopping so the
 * loop makes one last pass before it is joined.
 */
#include "utility/log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <memory>

namespace utility {
namespace {

// Repeats write(2) until every byte is out, moving past partial writes; any call that writes
// nothing or fails ends the loop with false.
bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

LogFile::LogFile(std::string hostPath) : m_path(std::move(hostPath)) {
    // Started in the body, so every member is already constructed when writerLoop first runs.
    m_thread = std::thread([this] { writerLoop(); });
}

LogFile::~LogFile() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so the writer's predicate and its snapshot of m_stopping see it; the
        // loop then makes one more pass, which writes what is still pending.
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    // Closed only after join, since the descriptor is used by the writer thread alone.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void LogFile::append(std::string_view line) {
    std::unique_lock lock(m_mutex);
    // The test is strictly greater: with 10240 bytes pending a line is still taken, and with 10241
    // it is dropped whole and not counted.
    if (m_pending.size() > kThreshold) {
        return;
    }
    m_pending.append(line);
    ++m_appendedLines;
    const bool full = m_pending.size() >= kThreshold;
    lock.unlock();
    // Notified after unlocking, so the woken writer does not block on the mutex; below the
    // threshold the writer picks the line up on its 500 ms timeout.
    if (full) {
        m_wake.notify_all();
    }
}

void LogFile::flush() {
    std::unique_lock lock(m_mutex);
    const uint64_t target = m_appendedLines;
    // Makes the writer's wait end at once instead of after up to 500 ms.
    m_flushRequested = true;
    m_wake.notify_all();
    // m_writtenLines becomes the count the writer took with its batch, so this returns after the
    // batch holding line `target` is handled, or once the writer is stopping.
    m_written.wait(lock, [&] { return m_writtenLines >= target || m_stopping; });
}

// An older build wrote the log as UTF-16; such a file is started afresh rather than mixed.
void LogFile::openFile() {
    // With O_APPEND every write lands at the current end, including the write that follows a
    // truncation in trimIfNeeded.
    m_fd = ::open(m_path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        return;
    }
    unsigned char bom[2] = {0, 0};
    // pread reads offset 0 whatever the append position; only a file beginning with the bytes FF
    // FE is emptied.
    if (::pread(m_fd, bom, 2, 0) == 2 && bom[0] == 0xFF && bom[1] == 0xFE) {
        if (::ftruncate(m_fd, 0) != 0) {
            ::close(m_fd);
            // With -1, writeBatch and trimIfNeeded do nothing, yet the counters still advance, so
            // flush still returns.
            m_fd = -1;
        }
    }
}

void LogFile::writeBatch(const std::string& batch) {
    if (m_fd >= 0 && !batch.empty()) {
        writeAll(m_fd, batch.data(), batch.size());
    }
}

void LogFile::trimIfNeeded() {
    if (m_fd < 0) {
        return;
    }
    const off_t end = ::lseek(m_fd, 0, SEEK_END);
    // Example: an existing file of kTrimAt - 10 bytes plus a 12-byte line ends at kTrimAt + 2, so
    // it is cut to its last kKeepOnTrim bytes.
    if (end < kTrimAt) {
        return;
    }
    auto tail = std::make_unique<char[]>(kKeepOnTrim);
    if (::pread(m_fd, tail.get(), kKeepOnTrim, end - kKeepOnTrim) != kKeepOnTrim) {
        // After a short read nothing is cut; the check runs again after the next batch.
        return;
    }
    if (::ftruncate(m_fd, 0) == 0) {
        writeAll(m_fd, tail.get(), kKeepOnTrim);
    }
}

void LogFile::writerLoop() {
    // Opened on this thread, so the constructor's caller never waits on the disk.
    openFile();
    std::string batch;
    std::unique_lock lock(m_mutex);
    while (true) {
        // The predicate may still be false when the 500 ms run out; the batch is then swapped
        // anyway, even if it is empty.
        m_wake.wait_for(lock, std::chrono::milliseconds(500), [this] {
            return m_pending.size() >= kThreshold || m_flushRequested || m_stopping;
        });
        // Only the swap happens under the lock: a thread that logs never waits on the disk.
        batch.swap(m_pending);
        // Both are snapshots taken with the swap. Lines appended during the write are counted in a
        // later turn, and a stop requested during the write gets one more pass.
        const uint64_t lines = m_appendedLines;
        const bool stopping = m_stopping;
        m_flushRequested = false;
        lock.unlock();
        writeBatch(batch);
        // clear keeps the capacity, and the next swap hands that buffer to m_pending.
        batch.clear();
        trimIfNeeded();
        lock.lock();
        m_writtenLines = lines;
        m_written.notify_all();
        if (stopping) {
            return;
        }
    }
}

}  // namespace utility
