/*
 * Wraps a platform IPC channel keyed by a class name in two modes. In the first, create registers
 * a receiver whose callback feeds receive, which passes only forwarded messages to the handler. In
 * the second, open finds a live receiver so that postMessage can send to it.
 */
#include "utility/window_ipc.h"

#include "platform/ipc_window.h"
#include "platform/last_error.h"
#include "utility/log.h"

namespace utility {

namespace {

constexpr uint32_t kWmCopyData = 0x004A;
constexpr uint32_t kWmUser = 0x0400;

}  // namespace

WindowIPC::WindowIPC() = default;

WindowIPC::~WindowIPC() = default;

bool WindowIPC::create(const std::wstring& className, IWindowIPCHandle* handler) {
    m_receiver = platform::IpcReceiver::create(className, [this](const platform::IpcMessage& in) {
        receive(in.message, in.wParam, in.lParam);
    });
    if (!m_receiver) {
        return false;
    }
    // Set only after the receiver exists, so a failed create keeps the old handler; receive tests
    // it for null before calling it.
    m_handler = handler;
    return true;
}

bool WindowIPC::open(const std::wstring& className, const std::wstring& windowName) {
    // Dropped first, so a failed open leaves no earlier target for postMessage to use.
    m_target.reset();
    if (windowName.empty()) {
        m_target = platform::IpcTarget::find(className);
    } else {
        // Marking a titled lookup as not-found sends it down the quiet failure path, with no log.
        platform::setLastError(platform::kErrorFileNotFound);
    }
    if (m_target) {
        return true;
    }
    const uint32_t error = platform::getLastError();
    if (error != platform::kErrorSuccess && error != platform::kErrorFileNotFound) {
        writeLog("utility::WindowIPC::open", __LINE__, L"className:%s, windowName:%s, error:%d",
                 className, windowName, error);
    }
    return false;
}

bool WindowIPC::open(const std::wstring& className) {
    return open(className, L"");
}

bool WindowIPC::postMessage(uint32_t message, uint32_t wParam, int32_t lParam) {
    return m_target && m_target->post({message, wParam, lParam});
}

bool WindowIPC::isForwarded(uint32_t message) {
    // Strictly above: 1024 itself is dropped, while 1025 passes.
    return message == kWmCopyData || message > kWmUser;
}

void WindowIPC::receive(uint32_t message, uint32_t wParam, int32_t lParam) {
    if (isForwarded(message) && m_handler) {
        m_handler->onHandleWindowIPC(message, wParam, lParam);
    }
}

}  // namespace utility
