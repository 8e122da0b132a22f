#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class IpcReceiver;
class IpcTarget;
}  // namespace platform

namespace utility {

class IWindowIPCHandle {
  public:
    virtual ~IWindowIPCHandle() = default;
    virtual int32_t onHandleWindowIPC(uint32_t message, uint32_t wParam, int32_t lParam) = 0;
};

// Two processes of the installer talking through a hidden window of a well-known class: the
// receiving side creates it, the sending side opens it by class and posts messages to it.
class WindowIPC {
  public:
    WindowIPC();
    ~WindowIPC();
    WindowIPC(const WindowIPC&) = delete;
    WindowIPC& operator=(const WindowIPC&) = delete;

    // Receiving mode; messages reach `handler` on the window thread through its loop.
    bool create(const std::wstring& className, IWindowIPCHandle* handler);
    // Sending mode. Our hidden windows have no title, so only an empty `windowName` matches.
    bool open(const std::wstring& className, const std::wstring& windowName);
    bool open(const std::wstring& className);
    // Never waits: false before a successful `open` or when the window is gone.
    bool postMessage(uint32_t message, uint32_t wParam, int32_t lParam);

    // Which messages reach the handler: WM_COPYDATA and the private ones above WM_USER.
    static bool isForwarded(uint32_t message);

  private:
    void receive(uint32_t message, uint32_t wParam, int32_t lParam);

    std::unique_ptr<platform::IpcReceiver> m_receiver;
    std::unique_ptr<platform::IpcTarget> m_target;
    IWindowIPCHandle* m_handler = nullptr;
};

}  // namespace utility
