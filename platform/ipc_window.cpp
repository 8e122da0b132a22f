/*
 * Turns a window class name into a Unix datagram socket path in the user's runtime folder.
 * IpcReceiver binds that path and adds a GLib watch that reads one datagram per wake-up and passes
 * a decoded message to its deliver callback. IpcTarget connects to the same path and sends each
 * message as one 12-byte little-endian datagram. A socket file whose binder is gone is recognised
 * by a refused connection and replaced.
 */
#include "platform/ipc_window.h"

#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/last_error.h"
#include "platform/runtime_folder.h"

namespace platform {

namespace {

// Keeps the socket path well inside the 108 bytes an address holds.
constexpr size_t kMaxEncodedName = 48;

// runtimeFileName limits the encoded name to 48 characters. A path of 108 bytes or more is refused
// because sun_path must also hold the terminator that the copy below includes.
bool socketAddress(std::wstring_view className, sockaddr_un* address, std::string* path) {
    std::string folder;
    if (!userRuntimeFolder(&folder)) {
        setLastErrorFromErrno();
        return false;
    }
    *path = folder + "/" + runtimeFileName("ipc", className, kMaxEncodedName);
    *address = {};
    address->sun_family = AF_UNIX;
    if (className.empty() || path->size() >= sizeof address->sun_path) {
        setLastError(kErrorInvalidName);
        return false;
    }
    std::memcpy(address->sun_path, path->c_str(), path->size() + 1);
    return true;
}

gboolean onReadable(gint, GIOCondition, gpointer receiver) {
    static_cast<IpcReceiver*>(receiver)->readOne();
    return G_SOURCE_CONTINUE;
}

int newSocket() {
    return ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
}

bool connectTo(int fd, const sockaddr_un& address) {
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A socket file nobody reads any more refuses connections.
bool isStale(const sockaddr_un& address) {
    const int probe = newSocket();
    if (probe < 0) {
        return false;
    }
    const bool refused = !connectTo(probe, address) && errno == ECONNREFUSED;
    ::close(probe);
    return refused;
}

void putLe32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// Reads from the highest byte down, so the byte at at+3 ends up most significant; the caller must
// supply four bytes starting at at.
uint32_t getLe32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    }
    return value;
}

}  // namespace

std::string encodeIpcMessage(const IpcMessage& message) {
    std::string bytes;
    putLe32(bytes, message.message);
    putLe32(bytes, message.wParam);
    // The cast keeps lParam's bits: -1 goes out as four 0xFF bytes and decodes back to -1.
    putLe32(bytes, static_cast<uint32_t>(message.lParam));
    return bytes;
}

std::optional<IpcMessage> decodeIpcMessage(std::string_view bytes) {
    if (bytes.size() != kIpcMessageSize) {
        return std::nullopt;
    }
    return IpcMessage{getLe32(bytes, 0), getLe32(bytes, 4),
                      static_cast<int32_t>(getLe32(bytes, 8))};
}

IpcReceiver::IpcReceiver(Key, int fd, std::string path,
                         std::function<void(const IpcMessage&)> deliver)
    : m_fd(fd), m_path(std::move(path)), m_deliver(std::move(deliver)) {
    // Device and inode are recorded so the destructor can tell this socket file from one bound
    // later at the same path.
    struct stat info = {};
    if (::lstat(m_path.c_str(), &info) == 0) {
        m_device = info.st_dev;
        m_inode = info.st_ino;
    }
    m_watch = g_unix_fd_add(m_fd, G_IO_IN, &onReadable, this);
}

IpcReceiver::~IpcReceiver() {
    if (m_watch) {
        // The watch is removed first so the loop cannot call readOne on this object during
        // destruction.
        g_source_remove(m_watch);
    }
    // Only our own socket file goes: a later instance may have replaced it.
    struct stat info = {};
    if (::lstat(m_path.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode) {
        ::unlink(m_path.c_str());
    }
    ::close(m_fd);
}

std::unique_ptr<IpcReceiver> IpcReceiver::create(std::wstring_view className,
                                                 std::function<void(const IpcMessage&)> deliver) {
    sockaddr_un address;
    std::string path;
    if (!socketAddress(className, &address, &path)) {
        return nullptr;
    }
    const int fd = newSocket();
    if (fd < 0) {
        setLastErrorFromErrno();
        return nullptr;
    }
    const auto bindTo = [&] {
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    };
    bool bound = bindTo();
    // Only a refused probe counts as stale; a path that is still served keeps its binder, and this
    // create fails.
    if (!bound && errno == EADDRINUSE && isStale(address)) {
        ::unlink(path.c_str());
        bound = bindTo();
    }
    if (!bound) {
        setLastErrorFromErrno();
        ::close(fd);
        return nullptr;
    }
    // Key is private, so only create can supply one to the public constructor that make_unique
    // needs.
    return std::make_unique<IpcReceiver>(Key{}, fd, std::move(path), std::move(deliver));
}

void IpcReceiver::readOne() {
    char buffer[kIpcMessageSize + 1];
    // With MSG_TRUNC the length is the datagram's own, so a long one cannot pass as a message.
    const ssize_t length = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC);
    if (length < 0) {
        return;
    }
    const std::optional<IpcMessage> message = decodeIpcMessage(
        std::string_view(buffer, std::min(static_cast<size_t>(length), sizeof buffer)));
    if (message) {
        // The copy keeps the callable alive if delivering destroys this receiver, and m_deliver
        // with it.
        const std::function<void(const IpcMessage&)> deliver = m_deliver;
        deliver(*message);
    }
}

std::unique_ptr<IpcTarget> IpcTarget::find(std::wstring_view className) {
    sockaddr_un address;
    std::string path;
    if (!socketAddress(className, &address, &path)) {
        return nullptr;
    }
    const int fd = newSocket();
    if (fd < 0) {
        setLastErrorFromErrno();
        return nullptr;
    }
    if (!connectTo(fd, address)) {
        // A missing or abandoned window is simply not there.
        if (errno == ENOENT || errno == ECONNREFUSED) {
            setLastError(kErrorFileNotFound);
        } else {
            setLastErrorFromErrno();
        }
        ::close(fd);
        return nullptr;
    }
    setLastError(kErrorSuccess);
    return std::make_unique<IpcTarget>(Key{}, fd);
}

IpcTarget::~IpcTarget() {
    ::close(m_fd);
}

bool IpcTarget::post(const IpcMessage& message) {
    const std::string bytes = encodeIpcMessage(message);
    // A full queue fails with EAGAIN instead of waiting, and MSG_NOSIGNAL stops a vanished
    // receiver from raising SIGPIPE.
    const ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(bytes.size())) {
        setLastErrorFromErrno();
        return false;
    }
    return true;
}

}  // namespace platform
