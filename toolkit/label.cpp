#include "toolkit/label.h"

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"
#include "toolkit/skin_files.h"

namespace uikit {

void CLabelUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"align") {
        if (containsNoCase(value, L"left")) {
            align_ = HAlign::Left;
        } else if (containsNoCase(value, L"center")) {
            align_ = HAlign::Center;
        } else if (containsNoCase(value, L"right")) {
            align_ = HAlign::Right;
        }
    } else if (name == L"valign") {
        if (containsNoCase(value, L"top")) {
            valign_ = VAlign::Top;
        } else if (containsNoCase(value, L"vcenter")) {
            valign_ = VAlign::Center;
        } else if (containsNoCase(value, L"bottom")) {
            valign_ = VAlign::Bottom;
        }
    } else if (name == L"font") {
        font_ = parseInt(value);
    } else if (name == L"textcolor") {
        textColor_ = parseColor(value).value_or(textColor_);
    } else if (name == L"disabledtextcolor") {
        disabledTextColor_ = parseColor(value);
    } else if (name == L"textpadding") {
        textPadding_ = parseRect(value);
    } else if (name == L"multiline") {
        multiline_ = parseBool(value);
    } else if (name == L"showhtml") {
        showHtml_ = parseBool(value);
    } else {
        CControlUI::setAttribute(name, value);
    }
}

void CLabelUI::setFont(int id) {
    font_ = id;
    invalidate();
}

void CLabelUI::setTextColor(UiColor color) {
    textColor_ = color;
    invalidate();
}

void CLabelUI::setShowHtml(bool showHtml) {
    showHtml_ = showHtml;
    invalidate();
}

UiColor CLabelUI::currentTextColor() const {
    if (!isEnabled() && disabledTextColor_) {
        return *disabledTextColor_;
    }
    return textColor_;
}

TextStyle CLabelUI::textStyle() const {
    TextStyle style;
    if (getManager()) {
        style.font = getManager()->getFont(font_);
    }
    style.color = currentTextColor();
    style.align = align_;
    style.valign = valign_;
    style.multiline = multiline_;
    style.markup = showHtml_;
    return style;
}

UiRect CLabelUI::textRect() const {
    return getPos().deflate(textPadding_);
}

TextMeasure CLabelUI::measureText() const {
    return uikit::paintText(nullptr, textRect(), resolveText(getText()), textStyle(), false);
}

void CLabelUI::paintText(cairo_t* cr) {
    if (getText().empty()) {
        return;
    }
    uikit::paintText(cr, textRect(), resolveText(getText()), textStyle());
}

}  // namespace uikit
