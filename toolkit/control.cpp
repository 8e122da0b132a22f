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
    cairo_set_source_rgba(cr, ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                          (color & 0xFF) / 255.0, (color >> 24) / 255.0);
}

void CControlUI::setManager(CPaintManagerUI* manager, CControlUI* parent) {
    manager_ = manager;
    parent_ = parent;
}

bool CControlUI::add(std::unique_ptr<CControlUI>) {
    return false;
}

void CControlUI::setPos(const UiRect& pos) {
    pos_ = pos;
    if (pos_.right < pos_.left) {
        pos_.right = pos_.left;
    }
    if (pos_.bottom < pos_.top) {
        pos_.bottom = pos_.top;
    }
}

void CControlUI::setFixedWidth(int width) {
    fixed_.cx = std::max(width, 0);
    needLayout();
}

void CControlUI::setFixedHeight(int height) {
    fixed_.cy = std::max(height, 0);
    needLayout();
}

UiSize CControlUI::estimateSize(UiSize) const {
    return fixed_;
}

void CControlUI::setVisible(bool visible) {
    if (visible_ == visible) {
        return;
    }
    visible_ = visible;
    if (!visible && manager_) {
        manager_->controlHidden(this);
    }
    needLayout();
}

bool CControlUI::isShown() const {
    for (const CControlUI* c = this; c; c = c->parent_) {
        if (!c->visible_) {
            return false;
        }
    }
    return true;
}

void CControlUI::setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled && manager_) {
        manager_->controlHidden(this);
    }
    invalidate();
}

bool CControlUI::isFocused() const {
    return manager_ && manager_->getFocus() == this;
}

void CControlUI::setText(std::wstring_view text) {
    text_ = text;
    invalidate();
}

void CControlUI::setBkColor(UiColor color) {
    bkColor_ = color;
    invalidate();
}

void CControlUI::setBkImage(std::wstring_view image) {
    bkImage_ = image;
    invalidate();
}

void CControlUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"name") {
        name_ = value;
    } else if (name == L"pos") {
        floatPos_ = parseRect(value);
        if (floatPos_.width() >= 0) {
            fixed_.cx = floatPos_.width();
        }
        if (floatPos_.height() >= 0) {
            fixed_.cy = floatPos_.height();
        }
    } else if (name == L"float") {
        float_ = parseBool(value);
    } else if (name == L"width") {
        fixed_.cx = std::max(parseInt(value), 0);
    } else if (name == L"height") {
        fixed_.cy = std::max(parseInt(value), 0);
    } else if (name == L"minwidth") {
        min_.cx = std::max(parseInt(value), 0);
    } else if (name == L"minheight") {
        min_.cy = std::max(parseInt(value), 0);
    } else if (name == L"maxwidth") {
        max_.cx = std::max(parseInt(value), 0);
    } else if (name == L"maxheight") {
        max_.cy = std::max(parseInt(value), 0);
    } else if (name == L"padding") {
        padding_ = parseRect(value);
    } else if (name == L"bkcolor") {
        bkColor_ = parseColor(value);
    } else if (name == L"bkimage") {
        bkImage_ = value;
    } else if (name == L"bordercolor") {
        borderColor_ = parseColor(value);
    } else if (name == L"bordersize") {
        borderSize_ = std::max(parseInt(value), 0);
    } else if (name == L"borderround") {
        borderRound_ = std::max(parseSize(value).cx, 0);
    } else if (name == L"visible") {
        visible_ = parseBool(value);
    } else if (name == L"enabled") {
        enabled_ = parseBool(value);
    } else if (name == L"tooltip") {
        tooltip_ = value;
    } else if (name == L"text") {
        text_ = value;
    }
}

void CControlUI::applyAttributeList(std::wstring_view list) {
    for (const auto& [name, value] : parseAttributeList(list)) {
        setAttribute(name, value);
    }
}

CControlUI* CControlUI::findControl(std::wstring_view name) {
    return name_ == name ? this : nullptr;
}

CControlUI* CControlUI::findControlAt(UiPoint point) {
    return visible_ && pos_.contains(point) ? this : nullptr;
}

void CControlUI::paint(cairo_t* cr, const UiRect& clip) {
    if (!visible_ || pos_.intersect(clip).isEmpty()) {
        return;
    }
    cairo_save(cr);
    const UiRect area = pos_.intersect(clip);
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
    if (manager_) {
        manager_->invalidate();
    }
}

void CControlUI::needLayout() {
    if (manager_) {
        manager_->needLayout();
    }
}

void CControlUI::paintBkColor(cairo_t* cr) {
    if (bkColor_) {
        fillRect(cr, pos_, *bkColor_);
    }
}

void CControlUI::paintBkImage(cairo_t* cr) {
    if (!bkColor_ && !bkImage_.empty()) {
        drawImage(cr, bkImage_);
    }
}

void CControlUI::paintBorder(cairo_t* cr) {
    if (!borderColor_ || borderSize_ <= 0) {
        return;
    }
    const double inset = borderSize_ / 2.0;
    const double x = pos_.left + inset;
    const double y = pos_.top + inset;
    const double w = pos_.width() - borderSize_;
    const double h = pos_.height() - borderSize_;
    const double r = std::min({borderRound_ / 2.0, w / 2, h / 2});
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
    setColorSource(cr, *borderColor_);
    cairo_set_line_width(cr, borderSize_);
    cairo_stroke(cr);
}

bool CControlUI::drawImage(cairo_t* cr, const std::wstring& image) {
    if (image.empty()) {
        return false;
    }
    return drawImage(cr, manager_ ? manager_->parsedImage(image) : parseImageString(image));
}

bool CControlUI::drawImage(cairo_t* cr, const ImageSpec& spec) {
    if (!manager_ || spec.isEmpty()) {
        return false;
    }
    const std::shared_ptr<const SkinImage> image = manager_->getImage(spec);
    if (!image) {
        return false;
    }
    uikit::drawImage(cr, *image, pos_, spec);
    return true;
}

void CControlUI::fillRect(cairo_t* cr, const UiRect& rect, UiColor color) {
    setColorSource(cr, color);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_fill(cr);
}

}  // namespace uikit
