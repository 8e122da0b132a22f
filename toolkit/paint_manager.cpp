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
    static SharedFonts fonts;
    return fonts;
}

constexpr UiColor kFocusRing = 0xE6FFFFFF;

}  // namespace

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
    hot_ = pushed_ = focus_ = nullptr;
    root_.reset();
}

void CPaintManagerUI::attachRoot(std::unique_ptr<CControlUI> root) {
    hot_ = pushed_ = focus_ = nullptr;
    root_ = std::move(root);
    if (root_) {
        root_->setManager(this, nullptr);
    }
    needLayout();
}

CControlUI* CPaintManagerUI::findControl(std::wstring_view name) const {
    return root_ && !name.empty() ? root_->findControl(name) : nullptr;
}

CControlUI* CPaintManagerUI::findControlAt(UiPoint point) const {
    return root_ ? root_->findControlAt(point) : nullptr;
}

namespace {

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
    if (root_) {
        collectOptions(root_.get(), group, options);
    }
    return options;
}

void CPaintManagerUI::setWindowAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"size") {
        initSize_ = parseSize(value);
        setClientSize(initSize_);
    } else if (name == L"caption") {
        caption_ = parseRect(value);
    } else if (name == L"mininfo") {
        minInfo_ = parseSize(value);
    } else if (name == L"layeredimage") {
        layeredImage_ = value;
    }
}

void CPaintManagerUI::setClientSize(UiSize size) {
    if (size == clientSize_) {
        return;
    }
    clientSize_ = size;
    needLayout();
}

void CPaintManagerUI::addFont(int id, const FontSpec& font, bool shared) {
    (shared ? sharedFonts().fonts : fonts_)[id] = font;
    invalidate();
}

void CPaintManagerUI::setDefaultFont(const FontSpec& font, bool shared) {
    (shared ? sharedFonts().defaultFont : defaultFont_) = font;
    invalidate();
}

FontSpec CPaintManagerUI::getFont(int id) const {
    if (const auto own = fonts_.find(id); own != fonts_.end()) {
        return own->second;
    }
    if (const auto shared = sharedFonts().fonts.find(id); shared != sharedFonts().fonts.end()) {
        return shared->second;
    }
    if (defaultFont_) {
        return *defaultFont_;
    }
    return sharedFonts().defaultFont.value_or(FontSpec{L"Sans", 12});
}

void CPaintManagerUI::setLanguageFonts(const std::wstring& face) {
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
    images_.addEntry(name, restype, mask);
}

std::shared_ptr<const SkinImage> CPaintManagerUI::getImage(const ImageSpec& spec) {
    return images_.get(spec);
}

const ImageSpec& CPaintManagerUI::parsedImage(const std::wstring& text) {
    auto found = parsedImages_.find(text);
    if (found == parsedImages_.end()) {
        found = parsedImages_.emplace(text, parseImageString(text)).first;
    }
    return found->second;
}

void CPaintManagerUI::addDefaultAttributeList(std::wstring_view controlClass,
                                              std::wstring_view attributes) {
    std::wstring key(controlClass);
    std::transform(key.begin(), key.end(), key.begin(), ::towlower);
    defaults_[key] = attributes;
}

std::wstring CPaintManagerUI::getDefaultAttributeList(std::wstring_view controlClass) const {
    std::wstring key(controlClass);
    std::transform(key.begin(), key.end(), key.begin(), ::towlower);
    const auto found = defaults_.find(key);
    return found == defaults_.end() ? std::wstring() : found->second;
}

void CPaintManagerUI::addNotifier(INotifyUI* notifier) {
    if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) {
        notifiers_.push_back(notifier);
    }
}

void CPaintManagerUI::removeNotifier(INotifyUI* notifier) {
    std::erase(notifiers_, notifier);
}

void CPaintManagerUI::sendNotify(CControlUI* control, std::wstring_view type, intptr_t wParam,
                                 intptr_t lParam) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = control;
    msg.dwTimestamp = platform::tickCount();
    msg.ptMouse = lastMouse_;
    msg.wParam = wParam;
    msg.lParam = lParam;
    // A handler may add or remove listeners (or close the window): walk a copy.
    const std::vector<INotifyUI*> listeners = notifiers_;
    for (INotifyUI* listener : listeners) {
        listener->notify(msg);
    }
}

void CPaintManagerUI::invalidate() {
    if (host_) {
        host_->invalidate();
    }
}

void CPaintManagerUI::needLayout() {
    layoutNeeded_ = true;
    invalidate();
}

void CPaintManagerUI::layoutIfNeeded() {
    if (!layoutNeeded_ || !root_) {
        return;
    }
    layoutNeeded_ = false;
    root_->setPos({0, 0, clientSize_.cx, clientSize_.cy});
}

void CPaintManagerUI::paint(cairo_t* cr) {
    layoutIfNeeded();
    const UiRect client{0, 0, clientSize_.cx, clientSize_.cy};
    if (!layeredImage_.empty()) {
        const ImageSpec& spec = parsedImage(layeredImage_);
        if (const auto image = getImage(spec)) {
            drawImage(cr, *image, client, spec);
        }
    }
    if (root_) {
        root_->paint(cr, client);
    }
    if (focus_ && focusVisible_ && focus_->isShown()) {
        const UiRect& r = focus_->getPos();
        cairo_save(cr);
        setColorSource(cr, kFocusRing);
        cairo_set_line_width(cr, 2);
        const double dash[] = {3.0, 2.0};
        cairo_set_dash(cr, dash, 2, 0);
        cairo_rectangle(cr, r.left - 2, r.top - 2, r.width() + 4, r.height() + 4);
        cairo_stroke(cr);
        cairo_restore(cr);
    }
}

void CPaintManagerUI::setHot(CControlUI* control) {
    if (control == hot_) {
        return;
    }
    TEventUI event;
    event.ptMouse = lastMouse_;
    if (hot_) {
        event.type = EventType::MouseLeave;
        hot_->event(event);
    }
    hot_ = control;
    if (hot_) {
        event.type = EventType::MouseEnter;
        hot_->event(event);
    }
    updateHostFeedback();
    invalidate();
}

void CPaintManagerUI::updateHostFeedback() {
    if (!host_) {
        return;
    }
    platform::CursorShape cursor = platform::CursorShape::Arrow;
    if (auto* button = dynamic_cast<CButtonUI*>(hot_); button && button->showsHandCursor()) {
        cursor = platform::CursorShape::Hand;
    } else if (hot_ && hot_->getClass() == L"Edit") {
        cursor = platform::CursorShape::Text;
    }
    host_->setCursor(cursor);
    std::wstring tooltip;
    for (CControlUI* c = hot_; c && tooltip.empty(); c = c->getParent()) {
        tooltip = c->getToolTip();
    }
    host_->setTooltip(platform::encodeUtf8(resolveText(tooltip)));
}

namespace {

// Mouse input goes to the deepest enabled control under the point; a disabled one swallows it.
CControlUI* inputTarget(CControlUI* control) {
    for (CControlUI* c = control; c; c = c->getParent()) {
        if (!c->isEnabled()) {
            return nullptr;
        }
    }
    return control;
}

}  // namespace

void CPaintManagerUI::mouseMove(UiPoint point) {
    lastMouse_ = point;
    if (pushed_) {
        invalidate();
        TEventUI event{EventType::MouseMove, point};
        pushed_->event(event);
        return;
    }
    setHot(inputTarget(findControlAt(point)));
}

void CPaintManagerUI::mouseLeave() {
    if (!pushed_) {
        setHot(nullptr);
    }
}

void CPaintManagerUI::buttonDown(UiPoint point) {
    lastMouse_ = point;
    layoutIfNeeded();
    CControlUI* target = inputTarget(findControlAt(point));
    setHot(target);
    CControlUI* focusable = target;
    while (focusable && !focusable->isFocusable()) {
        focusable = focusable->getParent();
    }
    setFocus(focusable);
    if (!target) {
        return;
    }
    pushed_ = target;
    TEventUI event{EventType::ButtonDown, point};
    target->event(event);
    invalidate();
}

void CPaintManagerUI::buttonUp(UiPoint point) {
    lastMouse_ = point;
    CControlUI* pushed = pushed_;
    if (!pushed) {
        return;
    }
    TEventUI event{EventType::ButtonUp, point};
    // isPushed still holds while the control handles the release.
    pushed->event(event);
    if (pushed_ == pushed) {
        pushed_ = nullptr;
    }
    setHot(inputTarget(findControlAt(point)));
    invalidate();
}

void CPaintManagerUI::wheel(UiPoint point, int delta) {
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
    if (key == Key::Tab) {
        moveFocus(!shift);
        return;
    }
    if (focus_) {
        focusVisible_ = true;
        TEventUI event;
        event.type = EventType::KeyDown;
        event.key = key;
        focus_->event(event);
        invalidate();
    }
}

void CPaintManagerUI::setFocus(CControlUI* control, bool byKeyboard) {
    focusVisible_ = byKeyboard && control;
    if (control == focus_) {
        invalidate();
        return;
    }
    CControlUI* old = focus_;
    focus_ = control;
    if (old) {
        TEventUI event;
        event.type = EventType::KillFocus;
        old->event(event);
        sendNotify(old, L"killfocus");
    }
    // A killfocus handler may already have moved the focus on.
    if (focus_ == control && control) {
        TEventUI event;
        event.type = EventType::SetFocus;
        control->event(event);
        sendNotify(control, L"setfocus");
    }
    invalidate();
}

void CPaintManagerUI::collectFocusable(CControlUI* control, std::vector<CControlUI*>& out) const {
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
    collectFocusable(root_.get(), order);
    // Controls pushed out of the window (negative positions) are not reachable by keyboard.
    const UiRect client{0, 0, clientSize_.cx, clientSize_.cy};
    std::erase_if(order, [&](CControlUI* c) { return c->getPos().intersect(client).isEmpty(); });
    if (order.empty()) {
        return;
    }
    const auto current = std::find(order.begin(), order.end(), focus_);
    size_t next = 0;
    if (current == order.end()) {
        next = forward ? 0 : order.size() - 1;
    } else {
        const size_t index = static_cast<size_t>(current - order.begin());
        next = forward ? (index + 1) % order.size() : (index + order.size() - 1) % order.size();
    }
    setFocus(order[next], true);
}

bool CPaintManagerUI::isPushed(const CControlUI* control) const {
    return control && pushed_ == control && control->getPos().contains(lastMouse_);
}

void CPaintManagerUI::controlHidden(CControlUI* control) {
    // The control or one of its children may hold a state.
    auto within = [control](CControlUI* c) {
        for (; c; c = c->getParent()) {
            if (c == control) {
                return true;
            }
        }
        return false;
    };
    if (within(hot_)) {
        setHot(nullptr);
    }
    if (within(pushed_)) {
        pushed_ = nullptr;
    }
    if (within(focus_)) {
        setFocus(nullptr);
    }
}

}  // namespace uikit
