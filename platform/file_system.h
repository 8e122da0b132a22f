#pragma once

#include "platform/access_rights.h"

#include <cstdint>
#include <string_view>

// File-system calls with Windows semantics over host files. Every function takes Windows paths
// and sets the thread's last error (platform/last_error.h) on failure.
namespace platform {

enum class Disposition { kCreateNew, kCreateAlways, kOpenExisting, kOpenAlways, kTruncateExisting };

// An open file; closed when destroyed. Sharing modes do not exist on the host: every file is
// shared for reading and writing.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(int fd) : m_fd(fd) {}
    FileHandle(FileHandle&& other) noexcept : m_fd(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    void close();
    int release();

    // Reads up to `count` bytes; -1 on failure.
    int64_t read(void* buffer, uint64_t count);
    // Writes all `count` bytes; false on failure or a short write.
    bool write(const void* buffer, uint64_t count);
    // Moves to the end and returns the new position; -1 on failure.
    int64_t seekEnd();
    int64_t size() const;

  private:
    int m_fd = -1;  // the name fd is the host's, as the handle it stands for
};

// CreateFileW. On success with kCreateAlways or kOpenAlways over an existing file the last
// error is 183 (ERROR_ALREADY_EXISTS), otherwise 0.
FileHandle createFile(std::wstring_view path, uint32_t access, Disposition disposition);

bool pathExists(std::wstring_view path);
bool isDirectory(std::wstring_view path);

// SHCreateDirectoryExW: 0 when created, 183 when it already existed, else the error.
uint32_t createDirectoryTree(std::wstring_view path);

enum MoveFlags : uint32_t {
    kMoveReplaceExisting = 1,
    kMoveCopyAllowed = 2,
};
bool moveFile(std::wstring_view from, std::wstring_view to, uint32_t flags);
bool deleteFile(std::wstring_view path);

}  // namespace platform
