/*
 * Gives a control styled text. Attributes set alignment, font id, colours, padding and the
 * multiline and markup flags. textStyle bundles these with the manager's font for the shared
 * paintText routine, which both draws and measures text inside the control's position minus
 * textpadding.
 */
#include "toolkit/label.h"

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"
#include "toolkit/skin_files.h"

namespace uikit {

void CLabelUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    // Values are matched by substring, ignoring case, in the order tested, so "centerleft" gives
    // Left. Unmatched values keep the previous alignment.
    if (name == L"align") {
        if (containsNoCase(value, L"left")) {
            m_align = HAlign::Left;
        } else if (containsNoCase(value, L"center")) {
            m_align = HAlign::Center;
        } else if (containsNoCase(value, L"right")) {
            m_align = HAlign::Right;
        }
    } else if (name == L"valign") {
        // Vertical centering needs "vcenter"; a plain "center" leaves valign unchanged.
        if (containsNoCase(value, L"top")) {
            m_valign = VAlign::Top;
        } else if (containsNoCase(value, L"vcenter")) {
            m_valign = VAlign::Center;
        } else if (containsNoCase(value, L"bottom")) {
            m_valign = VAlign::Bottom;
        }
    } else if (name == L"font") {
        m_font = parseInt(value);
    } else if (name == L"textcolor") {
        // An unparsable textcolor keeps the previous colour, whereas an unparsable
        // disabledtextcolor becomes unset.
        m_textColor = parseColor(value).value_or(m_textColor);
    } else if (name == L"disabledtextcolor") {
        m_disabledTextColor = parseColor(value);
    } else if (name == L"textpadding") {
        m_textPadding = parseRect(value);
    } else if (name == L"multiline") {
        m_multiline = parseBool(value);
    } else if (name == L"showhtml") {
        m_showHtml = parseBool(value);
    } else {
        CControlUI::setAttribute(name, value);
    }
}

void CLabelUI::setFont(int id) {
    m_font = id;
    invalidate();
}

void CLabelUI::setTextColor(UiColor color) {
    m_textColor = color;
    invalidate();
}

void CLabelUI::setShowHtml(bool showHtml) {
    m_showHtml = showHtml;
    invalidate();
}

UiColor CLabelUI::currentTextColor() const {
    // The disabled colour is used only when the control is disabled and such a colour is set.
    if (!isEnabled() && m_disabledTextColor) {
        return *m_disabledTextColor;
    }
    return m_textColor;
}

TextStyle CLabelUI::textStyle() const {
    TextStyle style;
    // Without a manager the style keeps its default font.
    if (getManager()) {
        style.font = getManager()->getFont(m_font);
    }
    style.color = currentTextColor();
    style.align = m_align;
    style.valign = m_valign;
    style.multiline = m_multiline;
    style.markup = m_showHtml;
    return style;
}

UiRect CLabelUI::textRect() const {
    return getPos().deflate(m_textPadding);
}

TextMeasure CLabelUI::measureText() const {
    // Uses the same resolveText, rectangle and style as drawing, but with no cairo context, so the
    // measurement follows the same padding and flags.
    return uikit::paintText(nullptr, textRect(), resolveText(getText()), textStyle(), false);
}

void CLabelUI::paintText(cairo_t* cr) {
    // Empty text draws nothing and skips text resolution entirely.
    if (getText().empty()) {
        return;
    }
    uikit::paintText(cr, textRect(), resolveText(getText()), textStyle());
}

}  // namespace uikit
