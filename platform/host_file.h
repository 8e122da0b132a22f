#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"

// Reads of files on the host side of the prefix (settings, deployment, kernel tables). Nothing
// here blocks: a FIFO, a device or a folder in a file's place is refused, and every read is
// bounded, so no file can hang the caller or exhaust its memory.
namespace platform {

// A regular host file opened for reading, or an invalid handle.
FileHandle openRegularHostFile(const std::string& hostPath);

enum class HostFileStatus {
    kRead,
    kCannotOpen,  // missing, unreadable, or not a regular file
    kTooLarge,    // `bytes` holds the first `limit` bytes
    kReadFailed,
};

struct HostFile {
    HostFileStatus status = HostFileStatus::kCannotOpen;
    std::string bytes;

    bool read() const { return status == HostFileStatus::kRead; }
};

// At most `limit` bytes of the file; the end is found by reading, as the kernel's own files
// report no size.
HostFile readHostFile(const std::string& hostPath, uint64_t limit);

// The same over a file opened elsewhere, read from its current position; anything but a regular
// file is refused (kCannotOpen). A failed read leaves its Windows error as the last error.
HostFile readOpenFile(FileHandle& file, uint64_t limit);

// A short reason for a log line ("cannot be read", "larger than N bytes").
std::string describeHostFileFailure(const HostFile& file, uint64_t limit);

}  // namespace platform
