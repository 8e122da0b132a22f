#pragma once

#include <string_view>

// Named mutexes of the user's session. A name is taken while any handle to it is open, in any
// process of the user; the lock behind a handle goes with its process, so a crashed holder
// frees the name.
namespace platform {

class MutexHandle {
  public:
    MutexHandle() = default;
    explicit MutexHandle(int fd) : m_fd(fd) {}
    MutexHandle(MutexHandle&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    MutexHandle& operator=(MutexHandle&& other) noexcept;
    MutexHandle(const MutexHandle&) = delete;
    MutexHandle& operator=(const MutexHandle&) = delete;
    ~MutexHandle() { close(); }

    bool valid() const { return m_fd >= 0; }
    void close();

  private:
    int m_fd = -1;  // the open lock file, holding a shared lock
};

// CreateMutexW with a name: opens the mutex `name`, creating it when no handle to it is open.
// On success the last error is 183 (ERROR_ALREADY_EXISTS) when it existed and 0 when it was
// created; on failure the handle is invalid and the last error says why.
MutexHandle createMutex(std::wstring_view name);

}  // namespace platform
