/*
 * Maps Windows file calls onto POSIX calls. The public functions convert their Windows path with
 * toHostPath and treat an empty result as a path that cannot be found; those that report failure
 * turn errno into a Windows error code and store it as the thread's last error. FileHandle owns
 * one host descriptor, with -1 meaning none. Moving a handle transfers the descriptor and leaves
 * -1 behind, so only one handle closes it. createFile picks open flags from the access mask and
 * the disposition, and createFile and deleteFile check for a folder first so that a folder gets
 * access denied instead of a host error.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/last_error.h"
#include "platform/paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Lets a failure path record the errno-derived error and return false in one statement.
bool failFromErrno() {
    setLastErrorFromErrno();
    return false;
}

// Uses stat, not lstat, so a symbolic link to a folder counts as a folder; false whenever the path
// cannot be stat'ed.
bool hostIsDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A missing parent folder is "path not found" on Windows, a missing file "file not found".
uint32_t openError(const std::string& hostPath) {
    // Only ENOENT is refined. For C:\a\b.txt with no folder a, the parent is not a folder, so the
    // result is path-not-found; if a exists, the general errno mapping decides.
    if (errno == ENOENT && !hostIsDirectory(fs::path(hostPath).parent_path().string())) {
        return kErrorPathNotFound;
    }
    return winErrorFromErrno(errno);
}

}  // namespace

// A self-move does nothing; otherwise the held descriptor is closed before the other's is taken,
// so none leaks.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        close();
        m_fd = other.release();
    }
    return *this;
}

void FileHandle::close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

// Gives up ownership without closing, and the caller must then close the returned descriptor; -1
// when nothing was held.
int FileHandle::release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// Retries when a signal interrupts the read; 0 means end of file, and the last error is set only
// on failure.
int64_t FileHandle::read(void* buffer, uint64_t count) {
    ssize_t n;
    do {
        n = ::read(m_fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        setLastErrorFromErrno();
    }
    return n;
}

// Loops because the host may accept fewer bytes per call than asked; interrupted calls are
// retried, and a zero-byte write ends the loop as a failure so it cannot spin.
bool FileHandle::write(const void* buffer, uint64_t count) {
    const char* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        const ssize_t n = ::write(m_fd, bytes, count);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return failFromErrno();
        }
        bytes += n;
        count -= static_cast<uint64_t>(n);
    }
    return true;
}

// The returned offset is also the file's size at that moment.
int64_t FileHandle::seekEnd() {
    const off_t position = lseek(m_fd, 0, SEEK_END);
    if (position < 0) {
        setLastErrorFromErrno();
    }
    return position;
}

// Reads the size from the open descriptor, so the file position does not move; -1 with the last
// error set on failure.
int64_t FileHandle::size() const {
    struct stat info;
    if (fstat(m_fd, &info) != 0) {
        setLastErrorFromErrno();
        return -1;
    }
    return info.st_size;
}

FileHandle createFile(std::wstring_view path, uint32_t access, Disposition disposition) {
    const std::string host = toHostPath(path);
    if (host.empty()) {
        setLastError(kErrorPathNotFound);
        return {};
    }
    // A folder is refused with access denied, as Windows does for a plain CreateFileW on one.
    if (hostIsDirectory(host)) {
        setLastError(kErrorAccessDenied);
        return {};
    }
    // Existence is sampled before opening, because with kCreateAlways or kOpenAlways the open
    // itself cannot tell whether it created the file.
    struct stat before;
    const bool existed = stat(host.c_str(), &before) == 0;
    int flags = O_CLOEXEC;
    // Write without read gives O_WRONLY and both give O_RDWR; any mask without kGenericWrite opens
    // read-only, even one with neither bit.
    flags |= (access & kGenericWrite) ? ((access & kGenericRead) ? O_RDWR : O_WRONLY) : O_RDONLY;
    // kCreateNew fails on an existing file through O_EXCL, kTruncateExisting lacks O_CREAT and so
    // fails on a missing one, and kOpenExisting adds nothing. New files get mode 0644 less the
    // umask.
    switch (disposition) {
        case Disposition::kCreateNew:
            flags |= O_CREAT | O_EXCL;
            break;
        case Disposition::kCreateAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        case Disposition::kOpenExisting:
            break;
        case Disposition::kOpenAlways:
            flags |= O_CREAT;
            break;
        case Disposition::kTruncateExisting:
            flags |= O_TRUNC;
            break;
    }
    // Opened without blocking: a FIFO in a file's place must not hang the caller.
    const int fd = ::open(host.c_str(), flags | O_NONBLOCK, 0644);
    if (fd < 0) {
        // EEXIST can only come from kCreateNew's O_EXCL, and it becomes file-exists.
        setLastError(errno == EEXIST ? kErrorFileExists : openError(host));
        return {};
    }
    // Blocking mode is restored, so later reads and writes on the handle wait normally.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Example: kOpenAlways over an existing file succeeds with last error 183, while the same call
    // that creates the file leaves 0.
    const bool reportsExisting =
        disposition == Disposition::kCreateAlways || disposition == Disposition::kOpenAlways;
    setLastError(existed && reportsExisting ? kErrorAlreadyExists : kErrorSuccess);
    return FileHandle(fd);
}

// False both for unmapped paths and for anything stat cannot reach; links are followed.
bool pathExists(std::wstring_view path) {
    const std::string host = toHostPath(path);
    struct stat info;
    return !host.empty() && stat(host.c_str(), &info) == 0;
}

bool isDirectory(std::wstring_view path) {
    const std::string host = toHostPath(path);
    return !host.empty() && hostIsDirectory(host);
}

// Returns the status as well as storing it. An existing folder gives 183 without touching
// anything, while any other existing entry at the path is left to create_directories.
uint32_t createDirectoryTree(std::wstring_view path) {
    const std::string host = toHostPath(path);
    if (host.empty()) {
        setLastError(kErrorPathNotFound);
        return kErrorPathNotFound;
    }
    if (hostIsDirectory(host)) {
        setLastError(kErrorAlreadyExists);
        return kErrorAlreadyExists;
    }
    std::error_code error;
    fs::create_directories(host, error);
    const uint32_t status = error ? winErrorFromErrno(error.value()) : kErrorSuccess;
    setLastError(status);
    return status;
}

bool moveFile(std::wstring_view from, std::wstring_view to, uint32_t flags) {
    const std::string source = toHostPath(from);
    const std::string target = toHostPath(to);
    struct stat info;
    // lstat checks the names themselves, so a dangling symbolic link can still be moved and also
    // counts as an existing target below.
    if (source.empty() || lstat(source.c_str(), &info) != 0) {
        setLastError(kErrorFileNotFound);
        return false;
    }
    if (target.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    // Without kMoveReplaceExisting, an existing target is refused before rename, which on the host
    // would replace it without a word.
    if (!(flags & kMoveReplaceExisting) && lstat(target.c_str(), &info) == 0) {
        setLastError(kErrorAlreadyExists);
        return false;
    }
    if (::rename(source.c_str(), target.c_str()) == 0) {
        setLastError(kErrorSuccess);
        return true;
    }
    // EXDEV means the two paths lie on different host file systems. Only then, and only with
    // kMoveCopyAllowed, is the move done as a copy followed by a delete.
    if (errno != EXDEV || !(flags & kMoveCopyAllowed)) {
        return failFromErrno();
    }
    std::error_code error;
    // The copy may overwrite, because the replace check above has already passed; the source is
    // removed only after the copy succeeds.
    fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
    if (error || !fs::remove(source, error)) {
        setLastError(winErrorFromErrno(error.value()));
        return false;
    }
    setLastError(kErrorSuccess);
    return true;
}

bool deleteFile(std::wstring_view path) {
    const std::string host = toHostPath(path);
    if (host.empty()) {
        setLastError(kErrorPathNotFound);
        return false;
    }
    // Folders are refused with access denied instead of being unlinked.
    if (hostIsDirectory(host)) {
        setLastError(kErrorAccessDenied);
        return false;
    }
    if (::unlink(host.c_str()) != 0) {
        return failFromErrno();
    }
    setLastError(kErrorSuccess);
    return true;
}

}  // namespace platform
