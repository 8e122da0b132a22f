#include "ui/frame_boxes.h"

#include "platform/main_loop.h"
#include "platform/message_box.h"
#include "toolkit/window_impl_base.h"

namespace ui {

namespace {

std::function<void(BoxRequest)>& observer() {
    static std::function<void(BoxRequest)> instance;
    return instance;
}

// Until the skinned boxes exist: the system box shows the text and the box counts as closed.
void openBox(uikit::WindowImplBase& owner, BoxRequest request) {
    if (observer()) {
        observer()(std::move(request));
        return;
    }
    if (request.kind == BoxKind::ExitConfirm) {
        if (owner.host()) {
            owner.host()->hide();
        }
        platform::quitMainLoop();
        return;
    }
    platform::showSystemMessageBox(request.text, request.title);
    if (request.onClose) {
        request.onClose();
    }
}

}  // namespace

void showFrameError(uikit::WindowImplBase& owner, const std::wstring& text,
                    const std::wstring& title) {
    openBox(owner, {BoxKind::Error, text, title, {}, {}, {}});
}

void showFrameQuestion(uikit::WindowImplBase& owner, const std::wstring& text,
                       const std::wstring& title, BoxButton first, BoxButton second) {
    openBox(owner, {BoxKind::Question, text, title, std::move(first), std::move(second), {}});
}

void showFrameChoice(uikit::WindowImplBase& owner, const std::wstring& text,
                     const std::wstring& title, BoxButton first, BoxButton second,
                     std::function<void()> onClose) {
    openBox(owner, {BoxKind::Choice, text, title, std::move(first), std::move(second),
                    std::move(onClose)});
}

void showFrameExitConfirm(uikit::WindowImplBase& owner) {
    openBox(owner, {BoxKind::ExitConfirm, {}, {}, {}, {}, {}});
}

void setBoxObserverForTesting(std::function<void(BoxRequest)> observer) {
    ui::observer() = std::move(observer);
}

}  // namespace ui
