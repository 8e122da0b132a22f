/*
 * Opens host files read-only and without blocking, keeps them only if fstat says they are regular,
 * and reads them in 64 KiB blocks until end of file or one byte past the caller's limit.
 * readHostFile chains the two; a refused open reaches readOpenFile as an invalid handle and
 * returns the default kCannotOpen.
 */
#include "platform/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace platform {

namespace {

// Also false for an invalid handle, so a failed open needs no separate check.
bool isRegular(const FileHandle& file) {
    struct stat info = {};
    return file.valid() && fstat(file.fd(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

FileHandle openRegularHostFile(const std::string& hostPath) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    FileHandle file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!isRegular(file)) {
        file.close();
    }
    return file;
}

HostFile readHostFile(const std::string& hostPath, uint64_t limit) {
    FileHandle file = openRegularHostFile(hostPath);
    return readOpenFile(file, limit);
}

HostFile readOpenFile(FileHandle& file, uint64_t limit) {
    HostFile result;
    if (!isRegular(file)) {
        return result;
    }
    constexpr size_t kBlock = 64 * 1024;
    // One byte past the limit tells a file that is larger.
    const uint64_t wanted = limit + 1;
    // Example: limit 3 on a 4-byte file asks for 4 bytes, gets all 4 and leaves the loop full,
    // then is trimmed to 3 as kTooLarge; limit 4 asks for 5, gets 4, and the next read of 0 gives
    // kRead.
    while (result.bytes.size() < wanted) {
        const size_t used = result.bytes.size();
        const size_t block = static_cast<size_t>(std::min<uint64_t>(kBlock, wanted - used));
        result.bytes.resize(used + block);
        const int64_t got = file.read(result.bytes.data() + used, block);
        if (got < 0) {
            result.bytes.clear();
            result.status = HostFileStatus::kReadFailed;
            return result;
        }
        result.bytes.resize(used + static_cast<size_t>(got));
        if (got == 0) {
            result.status = HostFileStatus::kRead;
            return result;
        }
    }
    result.bytes.resize(static_cast<size_t>(limit));
    result.status = HostFileStatus::kTooLarge;
    return result;
}

std::string describeHostFileFailure(const HostFile& file, uint64_t limit) {
    switch (file.status) {
        case HostFileStatus::kRead:
            return {};
        case HostFileStatus::kTooLarge:
            return "larger than " + std::to_string(limit) + " bytes";
        case HostFileStatus::kCannotOpen:
        case HostFileStatus::kReadFailed:
            break;
    }
    return "cannot be read";
}

}  // namespace platform
