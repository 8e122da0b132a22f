/*
 * Base class for a top-level window whose content is a control tree built from a skin XML file.
 * The tree lives in the paint manager m_pm. The platform host window forwards paint, mouse,
 * keyboard, activation and close events to it, and the manager's notifications come back through
 * notify, where clicks on buttons with the standard names become window commands. The tree can be
 * built early with buildLayout or inside create; m_built makes attachLayout, and so initWindow,
 * run once. showModal and onDestroyed work together through m_modal to end the nested loop when
 * the window goes away.
 */
#include "toolkit/window_impl_base.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/message_box.h"
#include "toolkit/button.h"
#include "toolkit/text.h"

namespace uikit {

namespace {

// Keys other than these six arrive as Key::Other.
Key toKey(platform::KeyCode key) {
    switch (key) {
        case platform::KeyCode::Tab:
            return Key::Tab;
        case platform::KeyCode::Return:
            return Key::Return;
        case platform::KeyCode::Space:
            return Key::Space;
        case platform::KeyCode::Escape:
            return Key::Escape;
        case platform::KeyCode::Up:
            return Key::Up;
        case platform::KeyCode::Down:
            return Key::Down;
        case platform::KeyCode::Other:
            break;
    }
    return Key::Other;
}

}  // namespace

WindowImplBase::WindowImplBase() = default;

// Unregisters from the manager's notifications and clears the manager's host pointer before this
// object goes away.
WindowImplBase::~WindowImplBase() {
    m_pm.removeNotifier(this);
    m_pm.setHost(nullptr);
}

// The base knows no custom control names, so every name yields null.
std::unique_ptr<CControlUI> WindowImplBase::createControl(std::wstring_view) {
    return nullptr;
}

// Returns true straight away once built. On failure it keeps the builder's location and message
// for buildErrorText and leaves m_built false.
bool WindowImplBase::buildLayout() {
    if (m_built) {
        return true;
    }
    CDialogBuilder builder;
    std::unique_ptr<CControlUI> root = builder.create(getSkinFolder() + getSkinFile(), m_pm, this);
    if (!root) {
        m_errorLocation = builder.getErrorLocation();
        m_errorMessage = builder.getErrorMessage();
        return false;
    }
    m_pm.attachRoot(std::move(root));
    return attachLayout();
}

// Sets m_built first so later buildLayout or create calls skip building, then registers for
// notifications and calls initWindow.
bool WindowImplBase::attachLayout() {
    m_built = true;
    m_pm.addNotifier(this);
    initWindow();
    return true;
}

std::wstring WindowImplBase::buildErrorText() const {
    return L"load resource errr. location:" + m_errorLocation + L" msg:" + m_errorMessage;
}

bool WindowImplBase::create(const WindowImplBase* owner, const std::wstring& title) {
    platform::HostWindowOptions options;
    options.title = platform::encodeUtf8(title);
    options.className = platform::encodeUtf8(getWindowClassName());
    options.owner = owner ? owner->host() : nullptr;
    // Skipped when buildLayout already ran; in that case initWindow has run before any host
    // exists.
    if (!m_built) {
        // The tree is built before the window exists so its size and layering are known.
        CDialogBuilder builder;
        std::unique_ptr<CControlUI> root =
            builder.create(getSkinFolder() + getSkinFile(), m_pm, this);
        if (!root) {
            m_errorLocation = builder.getErrorLocation();
            m_errorMessage = builder.getErrorMessage();
            // A window that cannot load its layout ends the process with exit code 1 after showing
            // the error.
            platform::showSystemMessageBox(buildErrorText(), L"uikit");
            std::exit(1);
        }
        m_pm.attachRoot(std::move(root));
    }
    // The host is sized from the tree's initial size and made layered when the tree asks for it.
    options.width = m_pm.getInitSize().cx;
    options.height = m_pm.getInitSize().cy;
    options.layered = m_pm.isLayered();
    m_host = platform::createHostWindow(*this, options);
    // On this path the built tree stays attached, but attachLayout has not run.
    if (!m_host) {
        return false;
    }
    m_pm.setHost(m_host.get());
    if (!m_built) {
        attachLayout();
    }
    return true;
}

void WindowImplBase::showWindow(bool show, bool takeFocus) {
    if (!m_host) {
        return;
    }
    if (!show) {
        m_host->hide();
        return;
    }
    m_host->show(takeFocus);
    // "windowinit" goes to the root only on the first show, after the host is visible.
    if (!m_shownOnce) {
        m_shownOnce = true;
        m_pm.sendNotify(m_pm.getRoot(), L"windowinit");
    }
}

void WindowImplBase::centerWindow() {
    if (m_host) {
        m_host->centre();
    }
}

// The result is saved before destroy so that showModal can return it once the loop ends.
void WindowImplBase::close(int result) {
    m_modalResult = result;
    if (m_host) {
        m_host->destroy();
    }
}

// Disables the owner while the loop runs. Returns -1 without a host, and otherwise the value last
// passed to close.
int WindowImplBase::showModal(WindowImplBase* owner) {
    if (!m_host) {
        return -1;
    }
    platform::HostWindow* ownerHost = owner ? owner->host() : nullptr;
    if (ownerHost) {
        ownerHost->setEnabled(false);
    }
    m_modal = true;
    showWindow(true, true);
    // Returns after onDestroyed calls quitModalLoop.
    platform::runModalLoop();
    if (ownerHost) {
        ownerHost->setEnabled(true);
    }
    return m_modalResult;
}

void WindowImplBase::notify(TNotifyUI& msg) {
    loopDispatch(msg);
}

bool WindowImplBase::loopDispatch(TNotifyUI& msg) {
    static constexpr EventMapEntry<WindowImplBase> kEventMap[] = {
        {L"click", L"", &WindowImplBase::onClick},
    };
    return dispatchEventMap<WindowImplBase>(this, kEventMap, msg);
}

void WindowImplBase::onClick(TNotifyUI& msg) {
    // Nothing happens without a sender, or before the host exists.
    if (!msg.pSender || !m_host) {
        return;
    }
    const std::wstring& name = msg.pSender->getName();
    if (name == L"closebtn") {
        close();
    } else if (name == L"minbtn") {
        m_host->minimise();
    } else if (name == L"maxbtn") {
        m_host->maximise();
    } else if (name == L"restorebtn") {
        m_host->restore();
    }
}

void WindowImplBase::onPaint(cairo_t* cr) {
    m_pm.paint(cr);
}

platform::HitArea WindowImplBase::onHitTest(int x, int y) {
    // The caption's left, top and bottom are coordinates, but its right is a margin from the right
    // edge: width 400 with caption {0, 0, 0, 30} covers x 0..399 and y 0..29.
    const UiRect& caption = m_pm.getCaptionRect();
    const int width = m_pm.getClientSize().cx;
    if (x >= caption.left && x < width - caption.right && y >= caption.top && y < caption.bottom) {
        // Lays out first so the hit test uses current positions.
        m_pm.layoutIfNeeded();
        CControlUI* control = m_pm.findControlAt({x, y});
        // Buttons and text controls stay clickable inside the caption; any other point there
        // reports Caption.
        if (!dynamic_cast<CButtonUI*>(control) && !dynamic_cast<CTextUI*>(control)) {
            return platform::HitArea::Caption;
        }
    }
    return platform::HitArea::Client;
}

void WindowImplBase::onMouseMove(int x, int y) {
    m_pm.mouseMove({x, y});
}

void WindowImplBase::onMouseLeave() {
    m_pm.mouseLeave();
}

void WindowImplBase::onButtonDown(int x, int y) {
    m_pm.buttonDown({x, y});
}

void WindowImplBase::onButtonUp(int x, int y) {
    m_pm.buttonUp({x, y});
}

void WindowImplBase::onWheel(int x, int y, int delta) {
    m_pm.wheel({x, y}, delta);
}

void WindowImplBase::onKeyDown(platform::KeyCode key, bool shift) {
    m_pm.keyDown(toKey(key), shift);
}

// Repaints on both activation and deactivation.
void WindowImplBase::onActivate(bool) {
    m_pm.invalidate();
}

void WindowImplBase::onCloseRequest() {
    close();
}

void WindowImplBase::onDestroyed() {
    m_pm.setHost(nullptr);
    // The loop is quit only for a window shown modally, and only once, because the flag is
    // cleared.
    if (m_modal) {
        m_modal = false;
        platform::quitModalLoop();
    }
    // Called last, after the host has been cleared from the manager.
    onFinalMessage();
}

}  // namespace uikit
