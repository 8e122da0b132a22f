/*
 * Implements the base control: the stored geometry and attributes, visibility and enabled state,
 * lookup by name and by point, and a fixed painting order. Changes that affect looks or layout
 * only forward invalidate or needLayout to the paint manager, so nothing happens until the control
 * has one. paint clips to the control's rect within the given clip, then draws the background
 * colour, background image, state image, text and border in that order, and subclasses override
 * single steps.
 */
#include "toolkit/control.h"

#include <algorithm>
#include <numbers>

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

namespace uikit {

namespace {
constexpr double kPi = std::numbers::pi;
}  // namespace

void setColorSource(cairo_t* cr, UiColor color) {
    // Colours are AARRGGBB with alpha in the top byte: 0x80FF0000 gives red 1.0, green and blue 0,
    // alpha 128/255.
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, (color >> 24) / 255.0);
}

void CControlUI::setManager(CPaintManagerUI* manager, CControlUI* parent) {
    m_manager = manager;
    // Only pointers are kept; neither is owned.
    m_parent = parent;
}

bool CControlUI::add(std::unique_ptr<CControlUI>) {
    return false;
}

void CControlUI::setPos(const UiRect& pos) {
    m_pos = pos;
    // An inverted rect collapses to zero width or height at its left or top.
    if (m_pos.right < m_pos.left) {
        m_pos.right = m_pos.left;
    }
    if (m_pos.bottom < m_pos.top) {
        m_pos.bottom = m_pos.top;
    }
}

void CControlUI::setFixedWidth(int width) {
    // A negative width becomes 0, which means "decide for me" to layouts.
    m_fixed.cx = std::max(width, 0);
    needLayout();
}

void CControlUI::setFixedHeight(int height) {
    m_fixed.cy = std::max(height, 0);
    needLayout();
}

UiSize CControlUI::estimateSize(UiSize) const {
    return m_fixed;
}

void CControlUI::setVisible(bool visible) {
    // No change means no manager notice and no relayout.
    if (m_visible == visible) {
        return;
    }
    m_visible = visible;
    if (!visible && m_manager) {
        m_manager->controlHidden(this);
    }
    needLayout();
}

bool CControlUI::isShown() const {
    // Any hidden ancestor makes the control not shown.
    for (const CControlUI* c = this; c; c = c->m_parent) {
        if (!c->m_visible) {
            return false;
        }
    }
    return true;
}

void CControlUI::setEnabled(bool enabled) {
    // Unlike setVisible, this has no change check and does not ask for layout.
    m_enabled = enabled;
    if (!enabled && m_manager) {
        m_manager->controlHidden(this);
    }
    invalidate();
}

bool CControlUI::isFocused() const {
    return m_manager && m_manager->getFocus() == this;
}

void CControlUI::setText(std::wstring_view text) {
    m_text = text;
    invalidate();
}

void CControlUI::setBkColor(UiColor color) {
    m_bkColor = color;
    invalidate();
}

void CControlUI::setBkImage(std::wstring_view image) {
    m_bkImage = image;
    invalidate();
}

void CControlUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"name") {
        m_name = value;
    } else if (name == L"pos") {
        m_floatPos = parseRect(value);
        // A pos with a negative width or height leaves that fixed size as it was.
        if (m_floatPos.width() >= 0) {
            m_fixed.cx = m_floatPos.width();
        }
        if (m_floatPos.height() >= 0) {
            m_fixed.cy = m_floatPos.height();
        }
    } else if (name == L"float") {
        m_float = parseBool(value);
    } else if (name == L"width") {
        m_fixed.cx = std::max(parseInt(value), 0);
    } else if (name == L"height") {
        m_fixed.cy = std::max(parseInt(value), 0);
    } else if (name == L"minwidth") {
        m_min.cx = std::max(parseInt(value), 0);
    } else if (name == L"minheight") {
        m_min.cy = std::max(parseInt(value), 0);
    } else if (name == L"maxwidth") {
        m_max.cx = std::max(parseInt(value), 0);
    } else if (name == L"maxheight") {
        m_max.cy = std::max(parseInt(value), 0);
    } else if (name == L"padding") {
        m_padding = parseRect(value);
    } else if (name == L"bkcolor") {
        m_bkColor = parseColor(value);
    } else if (name == L"bkimage") {
        m_bkImage = value;
    } else if (name == L"bordercolor") {
        m_borderColor = parseColor(value);
    } else if (name == L"bordersize") {
        m_borderSize = std::max(parseInt(value), 0);
    } else if (name == L"borderround") {
        // Only the first number of the value is used.
        m_borderRound = std::max(parseSize(value).cx, 0);
    } else if (name == L"visible") {
        // Sets the field directly, without setVisible's manager notice or relayout; the same holds
        // for enabled and text.
        m_visible = parseBool(value);
    } else if (name == L"enabled") {
        m_enabled = parseBool(value);
    } else if (name == L"tooltip") {
        m_tooltip = value;
    } else if (name == L"text") {
        m_text = value;
    }
}

void CControlUI::applyAttributeList(std::wstring_view list) {
    // Pairs are applied in order, so a repeated name ends with its last value.
    for (const auto& [name, value] : parseAttributeList(list)) {
        setAttribute(name, value);
    }
}

CControlUI* CControlUI::findControl(std::wstring_view name) {
    return m_name == name ? this : nullptr;
}

CControlUI* CControlUI::findControlAt(UiPoint point) {
    // Checks only this control's own visibility, not its parents'.
    return m_visible && m_pos.contains(point) ? this : nullptr;
}

void CControlUI::paint(cairo_t* cr, const UiRect& clip) {
    if (!m_visible || m_pos.intersect(clip).isEmpty()) {
        return;
    }
    cairo_save(cr);
    const UiRect area = m_pos.intersect(clip);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    paintBkColor(cr);
    paintBkImage(cr);
    paintStatusImage(cr);
    paintText(cr);
    paintBorder(cr);
    cairo_restore(cr);
}

void CControlUI::event(TEventUI&) {}

void CControlUI::invalidate() {
    if (m_manager) {
        m_manager->invalidate();
    }
}

void CControlUI::needLayout() {
    if (m_manager) {
        m_manager->needLayout();
    }
}

void CControlUI::paintBkColor(cairo_t* cr) {
    if (m_bkColor) {
        fillRect(cr, m_pos, *m_bkColor);
    }
}

void CControlUI::paintBkImage(cairo_t* cr) {
    // A background colour suppresses the background image.
    if (!m_bkColor && !m_bkImage.empty()) {
        drawImage(cr, m_bkImage);
    }
}

void CControlUI::paintBorder(cairo_t* cr) {
    if (!m_borderColor || m_borderSize <= 0) {
        return;
    }
    // The stroke is centred half a border inside, so the whole line stays within the rect. With
    // size 2 on 100x40, the path is at 1,1 with size 98x38.
    const double inset = m_borderSize / 2.0;
    const double x = m_pos.left + inset;
    const double y = m_pos.top + inset;
    const double w = m_pos.width() - m_borderSize;
    const double h = m_pos.height() - m_borderSize;
    // The corner radius is half of borderround, capped at half the box: borderround 20 gives 10.
    const double r = std::min({m_borderRound / 2.0, w / 2, h / 2});
    cairo_new_path(cr);
    if (r > 0) {
        cairo_arc(cr, x + w - r, y + r, r, -(kPi / 2), 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, (kPi / 2));
        cairo_arc(cr, x + r, y + h - r, r, (kPi / 2), kPi);
        cairo_arc(cr, x + r, y + r, r, kPi, 3 * (kPi / 2));
        cairo_close_path(cr);
    } else {
        cairo_rectangle(cr, x, y, w, h);
    }
    setColorSource(cr, *m_borderColor);
    cairo_set_line_width(cr, m_borderSize);
    cairo_stroke(cr);
}

bool CControlUI::drawImage(cairo_t* cr, const std::wstring& image) {
    if (image.empty()) {
        return false;
    }
    // With a manager, the parse goes through the manager's parsedImage; the other overload still
    // draws nothing without one.
    return drawImage(cr, m_manager ? m_manager->parsedImage(image) : parseImageString(image));
}

bool CControlUI::drawImage(cairo_t* cr, const ImageSpec& spec) {
    if (!m_manager || spec.isEmpty()) {
        return false;
    }
    const std::shared_ptr<const SkinImage> image = m_manager->getImage(spec);
    if (!image) {
        return false;
    }
    // The spec is drawn against the control's whole rect.
    uikit::drawImage(cr, *image, m_pos, spec);
    return true;
}

void CControlUI::fillRect(cairo_t* cr, const UiRect& rect, UiColor color) {
    setColorSource(cr, color);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
}

}  // namespace uikit
