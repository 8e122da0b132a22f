/*
 * Shows skinned message boxes and helpers that build them. open refuses a text that is already
 * showing, then builds the box, adds the buttons and disables the owner. It centres the box over
 * the owner and keeps it in openBoxes until its final message. A button click or the close button
 * re-enables the owner, runs the matching action and closes the box. shownTexts records the text
 * of each box from open until its destruction, and isTextShown reads it.
 */
#include "ui/msg_box.h"

#include <map>
#include <memory>
#include <set>

#include "platform/main_loop.h"
#include "platform/message_box.h"
#include "toolkit/container.h"
#include "toolkit/label.h"
#include "toolkit/string_table.h"

namespace msg {

namespace {

constexpr uint32_t kClassStyle = 0x0002 | 0x0001;  // CS_HREDRAW | CS_VREDRAW
constexpr const wchar_t* kFontFace = L"微软雅黑";

// Texts of the live boxes, used to refuse a duplicate and erased by the destructor.
std::set<std::wstring>& shownTexts() {
    static std::set<std::wstring> texts;
    return texts;
}

// The open boxes, owned here until their window is gone.
std::map<const MessageBoxWindow*, std::unique_ptr<MessageBoxWindow>>& openBoxes() {
    static std::map<const MessageBoxWindow*, std::unique_ptr<MessageBoxWindow>> boxes;
    return boxes;
}

}  // namespace

MessageBoxWindow::MessageBoxWindow(uikit::WindowImplBase* owner, std::wstring layout)
    : m_owner(owner), m_layout(std::move(layout)) {}

MessageBoxWindow::~MessageBoxWindow() {
    shownTexts().erase(m_text);
}

MessageBoxWindow* MessageBoxWindow::open(uikit::WindowImplBase* owner, const std::wstring& text,
                                         const std::wstring& title, const std::wstring& icon,
                                         std::vector<ButtonInfo> buttons,
                                         std::function<void()> onClose) {
    // A duplicate text gets no box and its onClose is not called.
    if (!shownTexts().insert(text).second) {
        return nullptr;
    }
    auto box = std::make_unique<MessageBoxWindow>(
        owner, icon.empty() ? L"common/xml_messagebox_noicon.xml" : L"common/xml_messagebox.xml");
    box->m_text = text;
    if (!box->create(owner, title)) {
        // No display for a skinned box: the system box still tells the user, and ends as a close.
        box.reset();
        // reset() has already run the destructor, so the text is out of shownTexts again.
        platform::showSystemMessageBox(text, title);
        if (onClose) {
            onClose();
        }
        return nullptr;
    }
    box->setIcon(icon);
    box->setTitle(title);
    box->setText(text);
    if (onClose) {
        box->setCloseAction(std::move(onClose));
    }
    for (ButtonInfo& button : buttons) {
        box->addButton(std::move(button));
    }
    // The owner stays disabled until enableOwner runs, on a click or a close request.
    if (platform::HostWindow* ownerHost = liveHost(owner)) {
        ownerHost->setEnabled(false);
    }
    centreOver(*box, owner);
    box->showWindow(true, true);
    MessageBoxWindow* shown = box.get();
    // The map now owns the box. The returned pointer stays valid until the erase posted by
    // onFinalMessage runs.
    openBoxes()[shown] = std::move(box);
    return shown;
}

uint32_t MessageBoxWindow::getClassStyle() const {
    return kClassStyle;
}

// These fonts are shared: from now on every window draws ids 0 to 3 and the default in this face.
void MessageBoxWindow::initWindow() {
    m_pm.setDefaultFont({kFontFace, 12}, true);
    // Ids 0 to 3 get sizes 12, 14, 16 and 18.
    const int sizes[] = {12, 14, 16, 18};
    for (int id = 0; id < 4; ++id) {
        m_pm.addFont(id, {kFontFace, sizes[id]}, true);
    }
}

void MessageBoxWindow::onFinalMessage() {
    // Deleted on the loop's next turn: the toolkit is still on this object's stack here.
    platform::invokeOnMainLoop(
        [self = static_cast<const MessageBoxWindow*>(this)] { openBoxes().erase(self); });
}

void MessageBoxWindow::onCloseRequest() {
    enableOwner();
    WindowImplBase::onCloseRequest();
}

void MessageBoxWindow::setIcon(const std::wstring& icon) {
    uikit::CControlUI* image = m_pm.findControl(L"msgiconimage");
    uikit::CControlUI* description = m_pm.findControl(L"descriptlabel");
    // With an icon, only the image changes. Without one, the image is hidden and the description
    // is widened to 340.
    if (!icon.empty()) {
        if (image) {
            image->setBkImage(icon);
        }
        return;
    }
    if (image) {
        image->setVisible(false);
    }
    if (description) {
        description->setFixedWidth(340);
    }
}

void MessageBoxWindow::setTitle(const std::wstring& title) {
    if (uikit::CControlUI* label = m_pm.findControl(L"titlelabel")) {
        label->setText(title);
    }
}

void MessageBoxWindow::setText(const std::wstring& text) {
    uikit::CControlUI* label = m_pm.findControl(L"descriptlabel");
    if (!label) {
        return;
    }
    // The label is centred both ways, multiline and HTML-enabled before the text is set.
    label->setAttribute(L"align", L"center");
    label->setAttribute(L"valign", L"vcenter");
    label->setAttribute(L"multiline", L"true");
    label->setAttribute(L"showhtml", L"true");
    label->setText(text);
}

void MessageBoxWindow::setCloseAction(std::function<void()> action) {
    m_closeAction = std::move(action);
}

void MessageBoxWindow::addButton(ButtonInfo button) {
    insertButton(std::make_unique<CSelectionUI>(std::move(button)));
}

void MessageBoxWindow::addButtonRemote(ButtonInfo button) {
    insertButton(std::make_unique<CSelectionUIRemote>(std::move(button)));
}

// Before the bar's last spacer, so buttons read left to right in the order added.
void MessageBoxWindow::insertButton(std::unique_ptr<CSelectionUI> button) {
    auto* bar = dynamic_cast<uikit::CContainerUI*>(m_pm.findControl(L"bottombar"));
    if (!bar) {
        return;
    }
    bar->addAt(std::move(button), bar->getCount() - 1);
}

void MessageBoxWindow::onClick(uikit::TNotifyUI& msg) {
    if (!msg.pSender) {
        return;
    }
    // The close button runs the close action, never a button's action.
    if (msg.pSender->getName() == L"closebtn") {
        enableOwner();
        if (m_closeAction) {
            // The action may open another box; this one must not be touched by it.
            const std::function<void()> action = m_closeAction;
            action();
        }
        close();
        return;
    }
    auto* selection = dynamic_cast<CSelectionUI*>(msg.pSender);
    if (!selection) {
        WindowImplBase::onClick(msg);
        return;
    }
    enableOwner();
    // The box is hidden before the button's action runs, and closed only after the action returns.
    showWindow(false);
    // The action is copied out before the call, as with the close action.
    const std::function<void()> action = selection->info().action;
    if (action) {
        action();
    }
    close();
}

void MessageBoxWindow::enableOwner() {
    if (platform::HostWindow* ownerHost = liveHost(m_owner)) {
        ownerHost->setEnabled(true);
    }
}

platform::HostWindow* liveHost(uikit::WindowImplBase* window) {
    return window ? window->paintManager().getHost() : nullptr;
}

// Centres the box over the owner's client area. For an owner at (100, 100) with size 400x460 and a
// box of 300x200, the box moves to (150, 230). With no live owner host, it falls back to
// centerWindow.
void centreOver(uikit::WindowImplBase& box, uikit::WindowImplBase* owner) {
    if (!box.host()) {
        return;
    }
    platform::HostWindow* ownerHost = liveHost(owner);
    if (!ownerHost) {
        box.centerWindow();
        return;
    }
    int x = 0;
    int y = 0;
    ownerHost->position(x, y);
    const uikit::UiSize ownerSize = owner->paintManager().getClientSize();
    const uikit::UiSize size = box.paintManager().getInitSize();
    box.host()->move(x + (ownerSize.cx - size.cx) / 2, y + (ownerSize.cy - size.cy) / 2);
}

// Kinds 0 to 2 share the notice icon and 3 has the OK icon. Any other kind gives an empty icon,
// which makes open use the layout without an icon.
std::wstring iconForKind(int kind) {
    switch (kind) {
        case 0:
        case 1:
        case 2:
            return L"common/msg_noice48.png";
        case 3:
            return L"common/msg_ok48.png";
        default:
            return L"";
    }
}

ButtonInfo makeConfirmButton(std::function<void()> action) {
    return {uikit::getText("confirm"), std::move(action), true};
}

MessageBoxWindow* showErrorBox(uikit::WindowImplBase* owner, const std::wstring& text,
                               const std::wstring& title, ButtonInfo button) {
    std::vector<ButtonInfo> buttons;
    buttons.push_back(std::move(button));
    // Error and notice boxes use the icon of kind 2, and question boxes use kind 0. None of them
    // passes onClose, so closing runs nothing.
    return MessageBoxWindow::open(owner, text, title, iconForKind(2), std::move(buttons), nullptr);
}

MessageBoxWindow* showQuestionBox(uikit::WindowImplBase* owner, const std::wstring& text,
                                  const std::wstring& title, ButtonInfo first, ButtonInfo second) {
    std::vector<ButtonInfo> buttons;
    buttons.push_back(std::move(first));
    buttons.push_back(std::move(second));
    return MessageBoxWindow::open(owner, text, title, iconForKind(0), std::move(buttons), nullptr);
}

MessageBoxWindow* showNoticeBox(uikit::WindowImplBase* owner, const std::wstring& text,
                                const std::wstring& title, ButtonInfo first, ButtonInfo second) {
    std::vector<ButtonInfo> buttons;
    buttons.push_back(std::move(first));
    buttons.push_back(std::move(second));
    return MessageBoxWindow::open(owner, text, title, iconForKind(2), std::move(buttons), nullptr);
}

MessageBoxWindow* showChoiceBox(uikit::WindowImplBase* owner, const std::wstring& text,
                                const std::wstring& title, const std::wstring& icon,
                                ButtonInfo first, ButtonInfo second,
                                std::function<void()> onClose) {
    std::vector<ButtonInfo> buttons;
    buttons.push_back(std::move(first));
    buttons.push_back(std::move(second));
    // Only the choice box passes a caller's icon and close action.
    return MessageBoxWindow::open(owner, text, title, icon, std::move(buttons), std::move(onClose));
}

bool isTextShown(const std::wstring& text) {
    // True while a box with exactly this text exists.
    return shownTexts().count(text) != 0;
}

}  // namespace msg
