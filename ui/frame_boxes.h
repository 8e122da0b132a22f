#pragma once

#include <functional>
#include <string>

namespace uikit {
class WindowImplBase;
}

// The boxes the main window opens, in one place: every box of the window goes through these.
namespace ui {

struct BoxButton {
    std::wstring text;
    std::function<void()> action;  // may be empty
    bool highlighted = false;
};

enum class BoxKind { Error, Question, Choice, ExitConfirm };

// A box as the window asked for it (what a test observer sees).
struct BoxRequest {
    BoxKind kind = BoxKind::Error;
    std::wstring text;
    std::wstring title;
    BoxButton first;
    BoxButton second;
    std::function<void()> onClose;
};

void showFrameError(uikit::WindowImplBase& owner, const std::wstring& text,
                    const std::wstring& title);
void showFrameQuestion(uikit::WindowImplBase& owner, const std::wstring& text,
                       const std::wstring& title, BoxButton first, BoxButton second);
void showFrameChoice(uikit::WindowImplBase& owner, const std::wstring& text,
                     const std::wstring& title, BoxButton first, BoxButton second,
                     std::function<void()> onClose);
void showFrameExitConfirm(uikit::WindowImplBase& owner);

// Tests without a display take the requests instead of windows; an empty function restores
// the windows.
void setBoxObserverForTesting(std::function<void(BoxRequest)> observer);

}  // namespace ui
