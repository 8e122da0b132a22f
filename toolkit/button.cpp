#include "toolkit/button.h"

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

namespace uikit {

CButtonUI::CButtonUI() {
    align_ = HAlign::Center;
}

void CButtonUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"normalimage") {
        normalImage_ = value;
    } else if (name == L"hotimage") {
        hotImage_ = value;
    } else if (name == L"pushedimage") {
        pushedImage_ = value;
    } else if (name == L"focusedimage") {
        focusedImage_ = value;
    } else if (name == L"disabledimage") {
        disabledImage_ = value;
    } else if (name == L"hottextcolor") {
        hotTextColor_ = parseColor(value);
    } else if (name == L"pushedtextcolor") {
        pushedTextColor_ = parseColor(value);
    } else if (name == L"focusedtextcolor") {
        focusedTextColor_ = parseColor(value);
    } else if (name == L"hotbkcolor") {
        hotBkColor_ = parseColor(value);
    } else if (name == L"pushbkcolor" || name == L"pushedbkcolor") {
        pushedBkColor_ = parseColor(value);
    } else if (name == L"showcursor") {
        handCursor_ = parseBool(value);
    } else {
        CLabelUI::setAttribute(name, value);
    }
}

void CButtonUI::setNormalImage(std::wstring_view image) {
    normalImage_ = image;
    invalidate();
}

void CButtonUI::setHotImage(std::wstring_view image) {
    hotImage_ = image;
    invalidate();
}

void CButtonUI::setPushedImage(std::wstring_view image) {
    pushedImage_ = image;
    invalidate();
}

bool CButtonUI::isHot() const {
    return getManager() && getManager()->getHot() == this;
}

bool CButtonUI::isPushed() const {
    return getManager() && getManager()->isPushed(this);
}

void CButtonUI::event(TEventUI& event) {
    if (event.type == EventType::ButtonUp && isPushed()) {
        activate();
    } else if (event.type == EventType::KeyDown &&
               (event.key == Key::Return || event.key == Key::Space)) {
        activate();
    }
}

bool CButtonUI::activate() {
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
        image = &disabledImage_;
    } else if (isPushed()) {
        image = &pushedImage_;
        fill = pushedBkColor_;
    } else if (isHot()) {
        image = &hotImage_;
        fill = hotBkColor_;
    } else if (isFocused()) {
        image = &focusedImage_;
    }
    if (image && drawImage(cr, *image)) {
        return;
    }
    if (fill) {
        fillRect(cr, getPos(), *fill);
        return;
    }
    drawImage(cr, normalImage_);
}

UiColor CButtonUI::currentTextColor() const {
    if (isEnabled()) {
        if (isPushed() && pushedTextColor_) {
            return *pushedTextColor_;
        }
        if (isHot() && hotTextColor_) {
            return *hotTextColor_;
        }
        if (isFocused() && focusedTextColor_) {
            return *focusedTextColor_;
        }
    }
    return CLabelUI::currentTextColor();
}

}  // namespace uikit
