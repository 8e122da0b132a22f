#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// Hidden IPC windows of the user's session: a window of a class is a datagram socket in the
// runtime folder named after the class; a posted message is one datagram, read by the main loop.
namespace platform {

struct IpcMessage {
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
};

// Little-endian message, wParam and lParam; nothing else is a message.
constexpr size_t kIpcMessageSize = 12;
std::string encodeIpcMessage(const IpcMessage& message);
std::optional<IpcMessage> decodeIpcMessage(std::string_view bytes);

// The receiving window. Messages reach `deliver` on the main loop's thread, one per loop turn.
class IpcReceiver {
    struct Key {};

  public:
    // Null with the last error set when the window cannot be made; a window of the class left by
    // a process that has ended is replaced, one still served is not.
    static std::unique_ptr<IpcReceiver> create(std::wstring_view className,
                                               std::function<void(const IpcMessage&)> deliver);
    ~IpcReceiver();
    IpcReceiver(const IpcReceiver&) = delete;
    IpcReceiver& operator=(const IpcReceiver&) = delete;

    IpcReceiver(Key, int fd, std::string path, std::function<void(const IpcMessage&)> deliver);
    // Reads one datagram; delivering may destroy this receiver, so nothing follows it.
    void readOne();

  private:
    int m_fd;
    std::string m_path;
    uint64_t m_device = 0;
    uint64_t m_inode = 0;
    unsigned m_watch = 0;
    std::function<void(const IpcMessage&)> m_deliver;
};

// A window found by its class, to post to.
class IpcTarget {
    struct Key {};

  public:
    // Null when no live window of the class exists (last error 2) or the look-up failed.
    static std::unique_ptr<IpcTarget> find(std::wstring_view className);
    ~IpcTarget();
    IpcTarget(const IpcTarget&) = delete;
    IpcTarget& operator=(const IpcTarget&) = delete;

    // Never waits for the receiver: false when it is gone or its queue is full.
    bool post(const IpcMessage& message);

    IpcTarget(Key, int fd) : m_fd(fd) {}

  private:
    int m_fd;
};

}  // namespace platform
