/*
 * Routes every box the main window asks for through openBox, which logs it and then either hands
 * it to a test observer or opens the matching window. The public show functions only pack their
 * arguments into a BoxRequest. The observer is a function-local static set by
 * setBoxObserverForTesting, and while it is non-empty no window is opened at all.
 */
#include "ui/frame_boxes.h"

#include "ui/downloader_box.h"
#include "ui/msg_box.h"
#include "utility/log.h"

namespace ui {

namespace {

// Built on first use, so it starts empty and exists before any test sets it.
std::function<void(BoxRequest)>& observer() {
    static std::function<void(BoxRequest)> instance;
    return instance;
}

// Moves the text and action out of the given button, which is taken by value.
msg::ButtonInfo toBoxButton(BoxButton button) {
    return {std::move(button.text), std::move(button.action), button.highlighted};
}

const wchar_t* kindName(BoxKind kind) {
    switch (kind) {
        case BoxKind::Error:
            return L"error";
        case BoxKind::Question:
            return L"question";
        case BoxKind::Choice:
            return L"choice";
        case BoxKind::ExitConfirm:
            return L"exit confirmation";
    }
    // Reached only for a value outside the enum; that request then logs with an empty name.
    return L"";
}

void openBox(uikit::WindowImplBase& owner, BoxRequest request) {
    // Which box a user was shown, for support.
    utility::writeLog("ui::openBox", __LINE__, L"box %s: %s", kindName(request.kind), request.text);
    if (observer()) {
        observer()(std::move(request));
        return;
    }
    switch (request.kind) {
        case BoxKind::Error:
            // An error box gets only the confirm button built from an empty argument; the
            // request's buttons and onClose are not used.
            msg::showErrorBox(&owner, request.text, request.title, msg::makeConfirmButton({}));
            break;
        case BoxKind::Question:
            msg::showQuestionBox(&owner, request.text, request.title,
                                 toBoxButton(std::move(request.first)),
                                 toBoxButton(std::move(request.second)));
            break;
        case BoxKind::Choice:
            msg::showChoiceBox(&owner, request.text, request.title, L"",
                               toBoxButton(std::move(request.first)),
                               toBoxButton(std::move(request.second)), std::move(request.onClose));
            break;
        case BoxKind::ExitConfirm:
            // The request's text and title are not passed on.
            DownloaderBox::showExitConfirm(&owner);
            break;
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
