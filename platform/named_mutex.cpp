#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/last_error.h"
#include "platform/runtime_folder.h"

namespace platform {
namespace {

constexpr size_t kMaxEncodedName = 180;

bool setLock(int fd, short type, bool wait) {
    struct flock range = {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

}  // namespace

MutexHandle& MutexHandle::operator=(MutexHandle&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

void MutexHandle::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Every handle holds a read lock on the file's first byte. Whoever gets the write lock finds no
// other handle open and so creates the mutex; turning a write lock into a read lock is atomic,
// so no opener can see the name free in between.
MutexHandle createMutex(std::wstring_view name) {
    std::string folder;
    if (name.empty()) {
        setLastError(kErrorInvalidName);
        return MutexHandle();
    }
    if (!userRuntimeFolder(&folder)) {
        setLastErrorFromErrno();
        return MutexHandle();
    }
    const std::string path = folder + "/" + runtimeFileName("mutex", name, kMaxEncodedName);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        setLastErrorFromErrno();
        return MutexHandle();
    }
    MutexHandle handle(fd);
    const bool created = setLock(fd, F_WRLCK, false);
    if (!created && errno != EAGAIN && errno != EACCES) {
        setLastErrorFromErrno();
        return MutexHandle();
    }
    // Waits only while a creator turns its write lock into a read lock.
    if (!setLock(fd, F_RDLCK, true)) {
        setLastErrorFromErrno();
        return MutexHandle();
    }
    setLastError(created ? kErrorSuccess : kErrorAlreadyExists);
    return handle;
}

}  // namespace platform
