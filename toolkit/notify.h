#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "toolkit/control.h"
#include "toolkit/geometry.h"

namespace uikit {

struct TNotifyUI {
    std::wstring sType;
    CControlUI* pSender = nullptr;
    uint32_t dwTimestamp = 0;
    UiPoint ptMouse;
    intptr_t wParam = 0;
    intptr_t lParam = 0;
};

class INotifyUI {
  public:
    virtual ~INotifyUI() = default;
    virtual void notify(TNotifyUI& msg) = 0;
};

// One row of a window class's event map.
template <class Window>
struct EventMapEntry {
    std::wstring_view type;
    std::wstring_view control;  // empty: any control
    void (Window::*handler)(TNotifyUI& msg);
};

// Searches one class's table: an entry naming the sender before one for any control. True when
// an entry handled the notification.
template <class Window>
bool dispatchEventMap(Window* window, std::span<const EventMapEntry<Window>> map, TNotifyUI& msg) {
    const std::wstring_view sender = msg.pSender ? std::wstring_view(msg.pSender->getName()) : L"";
    for (const bool exact : {true, false}) {
        for (const EventMapEntry<Window>& entry : map) {
            if (entry.type != msg.sType) {
                continue;
            }
            if (exact ? (!entry.control.empty() && entry.control == sender)
                      : entry.control.empty()) {
                (window->*entry.handler)(msg);
                return true;
            }
        }
    }
    return false;
}

}  // namespace uikit
