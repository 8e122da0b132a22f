#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/last_error.h"

namespace platform {
namespace {

constexpr size_t kMaxEncodedName = 180;

// The user's runtime folder: $XDG_RUNTIME_DIR/tarvik, else /tmp/tarvik-<uid>. A folder that is
// not ours alone is refused: anyone who can write into it could take our names.
bool runtimeFolder(std::string* folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    *folder = runtime && runtime[0] == '/' ? std::string(runtime) + "/tarvik"
                                           : "/tmp/tarvik-" + std::to_string(geteuid());
    if (mkdir(folder->c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info = {};
    if (lstat(folder->c_str(), &info) != 0) {
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

uint64_t fnv1a(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) {
        hash = (hash ^ c) * 0x100000001b3ull;
    }
    return hash;
}

// Distinct names give distinct file names: bytes other than letters, digits and "-_{}" are
// written %XX, and a long name keeps its start and a hash of the whole.
std::string fileNameFor(std::wstring_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const std::string utf8 = encodeUtf8(name);
    std::string encoded;
    for (unsigned char c : utf8) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '{' || c == '}';
        if (plain) {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    if (encoded.size() > kMaxEncodedName) {
        char hash[20];
        std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(fnv1a(utf8)));
        encoded = encoded.substr(0, kMaxEncodedName) + hash;
    }
    return "mutex." + encoded;
}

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
    if (!runtimeFolder(&folder)) {
        setLastErrorFromErrno();
        return MutexHandle();
    }
    const std::string path = folder + "/" + fileNameFor(name);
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
