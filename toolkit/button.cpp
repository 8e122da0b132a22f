/*
 * Handles a button's skin attributes, input and painting on top of the label. The hot, pushed and
 * focused states are not stored here; they are read from the paint manager each time they are
 * needed. Disabled outranks pushed, pushed outranks hot and hot outranks focused, both when
 * choosing the state image and when choosing the text colour. A mouse release or a Return or Space
 * key press ends in activate, which sends "click" through the manager.
 */
#include "toolkit/button.h"

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

namespace uikit {

CButtonUI::CButtonUI() {
    // Button text starts out centred.
    m_align = HAlign::Center;
}

void CButtonUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"normalimage") {
        m_normalImage = value;
    } else if (name == L"hotimage") {
        m_hotImage = value;
    } else if (name == L"pushedimage") {
        m_pushedImage = value;
    } else if (name == L"focusedimage") {
        m_focusedImage = value;
    } else if (name == L"disabledimage") {
        m_disabledImage = value;
    } else if (name == L"hottextcolor") {
        // When parseColor yields no colour, currentTextColor falls back to the next state or to
        // the label's colour.
        m_hotTextColor = parseColor(value);
    } else if (name == L"pushedtextcolor") {
        m_pushedTextColor = parseColor(value);
    } else if (name == L"focusedtextcolor") {
        m_focusedTextColor = parseColor(value);
    } else if (name == L"hotbkcolor") {
        m_hotBkColor = parseColor(value);
    } else if (name == L"pushbkcolor" || name == L"pushedbkcolor") {
        m_pushedBkColor = parseColor(value);
    } else if (name == L"showcursor") {
        m_handCursor = parseBool(value);
    } else {
        // Any other name is left for the label to handle.
        CLabelUI::setAttribute(name, value);
    }
}

void CButtonUI::setNormalImage(std::wstring_view image) {
    m_normalImage = image;
    // invalidate only asks the manager to repaint, so it does nothing while the button has no
    // manager.
    invalidate();
}

void CButtonUI::setHotImage(std::wstring_view image) {
    m_hotImage = image;
    invalidate();
}

void CButtonUI::setPushedImage(std::wstring_view image) {
    m_pushedImage = image;
    invalidate();
}

bool CButtonUI::isHot() const {
    // A button without a manager is never hot.
    return getManager() && getManager()->getHot() == this;
}

bool CButtonUI::isPushed() const {
    return getManager() && getManager()->isPushed(this);
}

void CButtonUI::event(TEventUI& event) {
    // A release counts only while the manager still reports this button as pushed, so releasing
    // over it after pressing elsewhere sends nothing.
    if (event.type == EventType::ButtonUp && isPushed()) {
        activate();
    } else if (event.type == EventType::KeyDown &&
               (event.key == Key::Return || event.key == Key::Space)) {
        // Return and Space click the same way; every other event is dropped here and never reaches
        // the label.
        activate();
    }
}

bool CButtonUI::activate() {
    // A disabled button, a hidden one (itself or any parent) or a detached one sends nothing and
    // reports false.
    if (!isEnabled() || !isShown() || !getManager()) {
        return false;
    }
    getManager()->sendNotify(this, L"click");
    return true;
}

void CButtonUI::paintStatusImage(cairo_t* cr) {
    const std::wstring* image = nullptr;
    std::optional<UiColor> fill;
    if (!isEnabled()) {
        image = &m_disabledImage;
    } else if (isPushed()) {
        image = &m_pushedImage;
        fill = m_pushedBkColor;
    } else if (isHot()) {
        image = &m_hotImage;
        fill = m_hotBkColor;
    } else if (isFocused()) {
        image = &m_focusedImage;
    }
    // An empty state image or one that fails to draw falls through. For example, pushed with no
    // pushed image but a pushed background colour fills the whole rect with that colour and skips
    // the normal image.
    if (image && drawImage(cr, *image)) {
        return;
    }
    if (fill) {
        fillRect(cr, getPos(), *fill);
        return;
    }
    // Reached when no state matched, or when the state had neither an image that drew nor a fill
    // colour.
    drawImage(cr, m_normalImage);
}

UiColor CButtonUI::currentTextColor() const {
    // A disabled button always takes the label's colour. Otherwise each state whose colour is
    // unset passes to the next one, so a hot, focused button with only a focused colour gets the
    // focused colour.
    if (isEnabled()) {
        if (isPushed() && m_pushedTextColor) {
            return *m_pushedTextColor;
        }
        if (isHot() && m_hotTextColor) {
            return *m_hotTextColor;
        }
        if (isFocused() && m_focusedTextColor) {
            return *m_focusedTextColor;
        }
    }
    return CLabelUI::currentTextColor();
}

}  // namespace uikit
