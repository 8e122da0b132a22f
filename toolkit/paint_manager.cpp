/*
 * Owns a window's control tree and drives its layout, painting, mouse and keyboard input, focus,
 * fonts, images, default attributes and notifications. Input handlers hit-test the tree and keep
 * three raw pointers into it (hot, pushed, focus); replacing the tree, hiding a control or
 * destroying the manager clears them. Layout is lazy: needLayout only sets a flag, and paint,
 * buttonDown and moveFocus lay out first. Fonts resolve through this window's map, then a
 * process-wide shared map, then default fonts.
 */
#include "toolkit/paint_manager.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/window_host.h"
#include "toolkit/attribute_values.h"
#include "toolkit/button.h"
#include "toolkit/container.h"
#include "toolkit/language_fonts.h"
#include "toolkit/option.h"
#include "toolkit/skin_files.h"

namespace uikit {

namespace {

struct SharedFonts {
    std::map<int, FontSpec> fonts;
    std::optional<FontSpec> defaultFont;
};

// Fonts marked shared serve every window of the process (the window thread's only).
SharedFonts& sharedFonts() {
    // A function-local static, so there is one table for the whole process, created on first use.
    static SharedFonts fonts;
    return fonts;
}

constexpr UiColor kFocusRing = 0xE6FFFFFF;

}  // namespace

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
    // Cleared before the tree goes, so no pointer into it outlives the controls.
    m_hot = m_pushed = m_focus = nullptr;
    m_root.reset();
}

void CPaintManagerUI::attachRoot(std::unique_ptr<CControlUI> root) {
    // The old pointers refer to the tree being replaced. The new root gets no parent, and layout
    // waits for the next pass.
    m_hot = m_pushed = m_focus = nullptr;
    m_root = std::move(root);
    if (m_root) {
        m_root->setManager(this, nullptr);
    }
    needLayout();
}

CControlUI* CPaintManagerUI::findControl(std::wstring_view name) const {
    // An empty name returns null without searching, so unnamed controls are never matched.
    return m_root && !name.empty() ? m_root->findControl(name) : nullptr;
}

CControlUI* CPaintManagerUI::findControlAt(UiPoint point) const {
    return m_root ? m_root->findControlAt(point) : nullptr;
}

namespace {

// Walks the tree depth-first in child order, adding every option whose group matches, hidden or
// disabled ones included.
void collectOptions(CControlUI* control, std::wstring_view group, std::vector<COptionUI*>& out) {
    if (auto* option = dynamic_cast<COptionUI*>(control); option && option->getGroup() == group) {
        out.push_back(option);
    }
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (int i = 0; i < container->getCount(); ++i) {
            collectOptions(container->getItemAt(i), group, out);
        }
    }
}

}  // namespace

std::vector<COptionUI*> CPaintManagerUI::getOptionGroup(std::wstring_view group) const {
    std::vector<COptionUI*> options;
    if (m_root) {
        collectOptions(m_root.get(), group, options);
    }
    return options;
}

void CPaintManagerUI::setWindowAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"size") {
        // size sets both the initial and the current client size. Unknown names are ignored.
        m_initSize = parseSize(value);
        setClientSize(m_initSize);
    } else if (name == L"caption") {
        m_caption = parseRect(value);
    } else if (name == L"mininfo") {
        m_minInfo = parseSize(value);
    } else if (name == L"layeredimage") {
        m_layeredImage = value;
    }
}

void CPaintManagerUI::setClientSize(UiSize size) {
    // An unchanged size skips the relayout.
    if (size == m_clientSize) {
        return;
    }
    m_clientSize = size;
    needLayout();
}

void CPaintManagerUI::addFont(int id, const FontSpec& font, bool shared) {
    (shared ? sharedFonts().fonts : m_fonts)[id] = font;
    invalidate();
}

void CPaintManagerUI::setDefaultFont(const FontSpec& font, bool shared) {
    (shared ? sharedFonts().defaultFont : m_defaultFont) = font;
    invalidate();
}

// Lookup order is this window's font, then the shared font with that id, then this window's
// default, then the shared default, then Sans 12. A window that adds font 4 keeps it even after
// setLanguageFonts replaces shared font 4.
FontSpec CPaintManagerUI::getFont(int id) const {
    if (const auto own = m_fonts.find(id); own != m_fonts.end()) {
        return own->second;
    }
    if (const auto shared = sharedFonts().fonts.find(id); shared != sharedFonts().fonts.end()) {
        return shared->second;
    }
    if (m_defaultFont) {
        return *m_defaultFont;
    }
    return sharedFonts().defaultFont.value_or(FontSpec{L"Sans", 12});
}

void CPaintManagerUI::setLanguageFonts(const std::wstring& face) {
    // Writes only shared entries, so the language fonts change every window at once.
    for (const SharedFontSpec& spec : languageFonts(face)) {
        const FontSpec font{spec.face, spec.size};
        if (spec.id == kDefaultFontId) {
            setDefaultFont(font, true);
        } else {
            addFont(spec.id, font, true);
        }
    }
}

void CPaintManagerUI::addImageEntry(const std::wstring& name, const std::wstring& restype,
                                    std::optional<UiColor> mask) {
    m_images.addEntry(name, restype, mask);
}

std::shared_ptr<const SkinImage> CPaintManagerUI::getImage(const ImageSpec& spec) {
    return m_images.get(spec);
}

const ImageSpec& CPaintManagerUI::parsedImage(const std::wstring& text) {
    // Each distinct string is parsed once and the parsed spec is reused on later paints.
    auto found = m_parsedImages.find(text);
    if (found == m_parsedImages.end()) {
        found = m_parsedImages.emplace(text, parseImageString(text)).first;
    }
    return found->second;
}

void CPaintManagerUI::addDefaultAttributeList(std::wstring_view controlClass,
                                              std::wstring_view attributes) {
    std::wstring key(controlClass);
    // Keys are lowercased on both add and lookup, so "VScrollBar" and "vscrollbar" name the same
    // entry.
    std::transform(key.begin(), key.end(), key.begin(), ::towlower);
    m_defaults[key] = attributes;
}

std::wstring CPaintManagerUI::getDefaultAttributeList(std::wstring_view controlClass) const {
    std::wstring key(controlClass);
    std::transform(key.begin(), key.end(), key.begin(), ::towlower);
    const auto found = m_defaults.find(key);
    // A class without defaults yields an empty list.
    return found == m_defaults.end() ? std::wstring() : found->second;
}

void CPaintManagerUI::addNotifier(INotifyUI* notifier) {
    // Duplicates are ignored, so a listener hears each notification once.
    if (std::find(m_notifiers.begin(), m_notifiers.end(), notifier) == m_notifiers.end()) {
        m_notifiers.push_back(notifier);
    }
}

void CPaintManagerUI::removeNotifier(INotifyUI* notifier) {
    std::erase(m_notifiers, notifier);
}

void CPaintManagerUI::sendNotify(CControlUI* control, std::wstring_view type, intptr_t wParam,
                                 intptr_t lParam) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    // Stamped at send time with the last mouse position seen. The same msg object reaches every
    // listener, so changes one listener makes are visible to the later ones.
    msg.dwTimestamp = platform::tickCount();
    msg.ptMouse = m_lastMouse;
    msg.wParam = wParam;
    msg.lParam = lParam;
    // A handler may add or remove listeners (or close the window): walk a copy.
    const std::vector<INotifyUI*> listeners = m_notifiers;
    for (INotifyUI* listener : listeners) {
        listener->notify(msg);
    }
}

void CPaintManagerUI::invalidate() {
    // Without a host, as in offscreen rendering, invalidation does nothing.
    if (m_host) {
        m_host->invalidate();
    }
}

void CPaintManagerUI::needLayout() {
    m_layoutNeeded = true;
    invalidate();
}

void CPaintManagerUI::layoutIfNeeded() {
    if (!m_layoutNeeded || !m_root) {
        return;
    }
    // Cleared before setPos, so a needLayout raised during this pass leaves the flag set for the
    // next one.
    m_layoutNeeded = false;
    m_root->setPos({0, 0, m_clientSize.cx, m_clientSize.cy});
}

void CPaintManagerUI::paint(cairo_t* cr) {
    layoutIfNeeded();
    const UiRect client{0, 0, m_clientSize.cx, m_clientSize.cy};
    // The layered image is drawn first across the whole client area, then the tree, then the focus
    // ring on top.
    if (!m_layeredImage.empty()) {
        const ImageSpec& spec = parsedImage(m_layeredImage);
        if (const auto image = getImage(spec)) {
            drawImage(cr, *image, client, spec);
        }
    }
    if (m_root) {
        m_root->paint(cr, client);
    }
    // The ring shows only after keyboard focus moves and only while the control is shown.
    if (m_focus && m_focusVisible && m_focus->isShown()) {
        const UiRect& r = m_focus->getPos();
        cairo_save(cr);
        setColorSource(cr, kFocusRing);
        cairo_set_line_width(cr, 2);
        const double dash[] = {3.0, 2.0};
        cairo_set_dash(cr, dash, 2, 0);
        // Drawn 2 pixels outside the control's rectangle so it doesn't cover the control's own
        // border.
        cairo_rectangle(cr, r.left - 2, r.top - 2, r.width() + 4, r.height() + 4);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

void CPaintManagerUI::setHot(CControlUI* control) {
    if (control == m_hot) {
        return;
    }
    // One event object serves both calls: the old hot control gets MouseLeave before the new one
    // gets MouseEnter, both at the last mouse position.
    TEventUI event;
    event.ptMouse = m_lastMouse;
    if (m_hot) {
        event.type = EventType::MouseLeave;
        m_hot->event(event);
    }
    m_hot = control;
    if (m_hot) {
        event.type = EventType::MouseEnter;
        m_hot->event(event);
    }
    updateHostFeedback();
    invalidate();
}

void CPaintManagerUI::updateHostFeedback() {
    if (!m_host) {
        return;
    }
    platform::CursorShape cursor = platform::CursorShape::Arrow;
    // Buttons that ask for it get the hand cursor and Edit controls the text cursor; everything
    // else, including no hot control, gets the arrow.
    if (auto* button = dynamic_cast<CButtonUI*>(m_hot); button && button->showsHandCursor()) {
        cursor = platform::CursorShape::Hand;
    } else if (m_hot && m_hot->getClass() == L"Edit") {
        cursor = platform::CursorShape::Text;
    }
    m_host->setCursor(cursor);
    std::wstring tooltip;
    // Takes the nearest non-empty tooltip up the parent chain, so a label inside a button with a
    // tooltip shows the button's.
    for (CControlUI* c = m_hot; c && tooltip.empty(); c = c->getParent()) {
        tooltip = c->getToolTip();
    }
    m_host->setTooltip(platform::encodeUtf8(resolveText(tooltip)));
}

namespace {

// Mouse input goes to the deepest enabled control under the point; a disabled one swallows it.
CControlUI* inputTarget(CControlUI* control) {
    // Any disabled ancestor disables the whole subtree for input, and the null result clears the
    // hot control.
    for (CControlUI* c = control; c; c = c->getParent()) {
        if (!c->isEnabled()) {
            return nullptr;
        }
    }
    return control;
}

}  // namespace

void CPaintManagerUI::mouseMove(UiPoint point) {
    m_lastMouse = point;
    // While a button is held, moves go only to the pushed control and the hot control stays put.
    if (m_pushed) {
        invalidate();
        TEventUI event{EventType::MouseMove, point};
        m_pushed->event(event);
        return;
    }
    setHot(inputTarget(findControlAt(point)));
}

void CPaintManagerUI::mouseLeave() {
    // Leaving the window while a button is held keeps the hot control.
    if (!m_pushed) {
        setHot(nullptr);
    }
}

void CPaintManagerUI::buttonDown(UiPoint point) {
    m_lastMouse = point;
    // Lays out first so the hit test uses current positions.
    layoutIfNeeded();
    CControlUI* target = inputTarget(findControlAt(point));
    setHot(target);
    CControlUI* focusable = target;
    // Focus goes to the nearest focusable ancestor of the target. When there is none, including a
    // click on a disabled area, focus is cleared.
    while (focusable && !focusable->isFocusable()) {
        focusable = focusable->getParent();
    }
    setFocus(focusable);
    if (!target) {
        return;
    }
    m_pushed = target;
    TEventUI event{EventType::ButtonDown, point};
    target->event(event);
    invalidate();
}

void CPaintManagerUI::buttonUp(UiPoint point) {
    m_lastMouse = point;
    CControlUI* pushed = m_pushed;
    if (!pushed) {
        return;
    }
    TEventUI event{EventType::ButtonUp, point};
    // isPushed still holds while the control handles the release.
    pushed->event(event);
    // The release handler may already have changed m_pushed, and that change is kept.
    if (m_pushed == pushed) {
        m_pushed = nullptr;
    }
    // The hot control is recomputed at the release point, since it may lie outside the pushed
    // control.
    setHot(inputTarget(findControlAt(point)));
    invalidate();
}

void CPaintManagerUI::wheel(UiPoint point, int delta) {
    // Wheel input goes only to the nearest RichEdit ancestor; without one it is dropped.
    for (CControlUI* c = inputTarget(findControlAt(point)); c; c = c->getParent()) {
        if (c->getClass() == L"RichEdit") {
            TEventUI event{EventType::Wheel, point};
            event.wheelDelta = delta;
            c->event(event);
            return;
        }
    }
}

void CPaintManagerUI::keyDown(Key key, bool shift) {
    // Tab moves focus forward and Shift+Tab backward; other keys reach only the focused control
    // and turn the focus ring on.
    if (key == Key::Tab) {
        moveFocus(!shift);
        return;
    }
    if (m_focus) {
        m_focusVisible = true;
        TEventUI event;
        event.type = EventType::KeyDown;
        event.key = key;
        m_focus->event(event);
        invalidate();
    }
}

void CPaintManagerUI::setFocus(CControlUI* control, bool byKeyboard) {
    // Set even when the control is unchanged, so a click on the focused control can change whether
    // the ring shows.
    m_focusVisible = byKeyboard && control;
    if (control == m_focus) {
        invalidate();
        return;
    }
    CControlUI* old = m_focus;
    m_focus = control;
    // The old control hears KillFocus and "killfocus" before the new one hears SetFocus and
    // "setfocus".
    if (old) {
        TEventUI event;
        event.type = EventType::KillFocus;
        old->event(event);
        sendNotify(old, L"killfocus");
    }
    // A killfocus handler may already have moved the focus on.
    if (m_focus == control && control) {
        TEventUI event;
        event.type = EventType::SetFocus;
        control->event(event);
        sendNotify(control, L"setfocus");
    }
    invalidate();
}

void CPaintManagerUI::collectFocusable(CControlUI* control, std::vector<CControlUI*>& out) const {
    // A hidden or disabled control takes its whole subtree out of the tab order. Otherwise the
    // order is tree order, parent before children.
    if (!control || !control->isVisible() || !control->isEnabled()) {
        return;
    }
    if (control->isFocusable()) {
        out.push_back(control);
    }
    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
        for (int i = 0; i < container->getCount(); ++i) {
            collectFocusable(container->getItemAt(i), out);
        }
    }
}

void CPaintManagerUI::moveFocus(bool forward) {
    layoutIfNeeded();
    std::vector<CControlUI*> order;
    collectFocusable(m_root.get(), order);
    // Controls pushed out of the window (negative positions) are not reachable by keyboard.
    const UiRect client{0, 0, m_clientSize.cx, m_clientSize.cy};
    std::erase_if(order, [&](CControlUI* c) { return c->getPos().intersect(client).isEmpty(); });
    if (order.empty()) {
        return;
    }
    const auto current = std::find(order.begin(), order.end(), m_focus);
    size_t next = 0;
    if (current == order.end()) {
        // With nothing focused, forward starts at the first control and backward at the last.
        next = forward ? 0 : order.size() - 1;
    } else {
        const size_t index = static_cast<size_t>(current - order.begin());
        // Wraps at both ends: with 3 controls and focus at index 0, backward gives (0 + 3 - 1) % 3
        // = 2.
        next = forward ? (index + 1) % order.size() : (index + order.size() - 1) % order.size();
    }
    setFocus(order[next], true);
}

bool CPaintManagerUI::isPushed(const CControlUI* control) const {
    // Only while the pointer is inside the pushed control's rectangle. Dragging out shows the
    // control unpushed until the pointer returns.
    return control && m_pushed == control && control->getPos().contains(m_lastMouse);
}

void CPaintManagerUI::controlHidden(CControlUI* control) {
    // The control or one of its children may hold a state.
    auto within = [control](CControlUI* c) {
        // Walks up from the held control, so a state held by any descendant of the hidden control
        // counts.
        for (; c; c = c->getParent()) {
            if (c == control) {
                return true;
            }
        }
        return false;
    };
    if (within(m_hot)) {
        setHot(nullptr);
    }
    if (within(m_pushed)) {
        m_pushed = nullptr;
    }
    if (within(m_focus)) {
        setFocus(nullptr);
    }
}

}  // namespace uikit
