/*
 * A scrolling multiline text box built on the label. It forces wrapped, top-aligned text and keeps
 * a vertical scroll offset that the wheel and arrow keys move. It paints the text shifted by that
 * offset inside a clip, with an optional scroll bar styled by the window's VScrollBar default
 * attributes. The scroll range is recomputed from a fresh text measure whenever it is needed, and
 * paintText pulls the offset back when the range has shrunk.
 */
#include "toolkit/rich_edit.h"

#include <algorithm>

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"
#include "toolkit/skin_files.h"

namespace uikit {

namespace {

constexpr int kLineStep = 20;
constexpr int kDefaultBarWidth = 6;

}  // namespace

CRichEditUI::CRichEditUI() {
    // Wrapping is on from construction; a multiline attribute in markup still reaches the label
    // and can change it.
    CLabelUI::setAttribute(L"multiline", L"true");
    m_valign = VAlign::Top;
}

void CRichEditUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"vscrollbar") {
        m_vscrollbar = parseBool(value);
    } else if (name == L"readonly") {
        m_readOnly = parseBool(value);
    } else if (name == L"autovscroll" || name == L"rich") {
        // Accepted: the box always scrolls vertically and shows plain text.
    } else {
        CLabelUI::setAttribute(name, value);
    }
}

void CRichEditUI::setText(std::wstring_view text) {
    // New text starts at the top.
    m_scroll = 0;
    CLabelUI::setText(text);
}

int CRichEditUI::getScrollRange() const {
    if (getText().empty()) {
        return 0;
    }
    // The amount by which the measured text height exceeds the text rect; e.g. text 300 tall in a
    // 100-high rect gives 200.
    return std::max(measureText().size.cy - textRect().height(), 0);
}

void CRichEditUI::setScrollPos(int pos) {
    m_scroll = std::clamp(pos, 0, getScrollRange());
    invalidate();
}

void CRichEditUI::event(TEventUI& event) {
    if (event.type == EventType::Wheel) {
        // Each wheel step moves three lines of 20 pixels, upward for a positive delta: delta 1
        // from 100 gives 40.
        setScrollPos(m_scroll - event.wheelDelta * kLineStep * 3);
    } else if (event.type == EventType::KeyDown && event.key == Key::Down) {
        setScrollPos(m_scroll + kLineStep);
    } else if (event.type == EventType::KeyDown && event.key == Key::Up) {
        setScrollPos(m_scroll - kLineStep);
    }
}

void CRichEditUI::paintText(cairo_t* cr) {
    if (getText().empty()) {
        return;
    }
    const UiRect view = textRect();
    const int range = getScrollRange();
    // The range can shrink after a resize or a font change, so the offset is pulled back before it
    // is used.
    m_scroll = std::min(m_scroll, range);
    cairo_save(cr);
    cairo_rectangle(cr, view.left, view.top, view.width(), view.height());
    cairo_clip(cr);
    UiRect shifted = view.offset(0, -m_scroll);
    // The layout rect is made tall enough for the whole text, so it clips nothing itself, and the
    // cairo clip shows only the view.
    shifted.bottom = shifted.top + view.height() + range;
    uikit::paintText(cr, shifted, resolveText(getText()), textStyle());
    cairo_restore(cr);
    if (m_vscrollbar && range > 0) {
        paintScrollBar(cr, range);
    }
}

void CRichEditUI::paintScrollBar(cairo_t* cr, int range) {
    const UiRect& pos = getPos();
    int width = kDefaultBarWidth;
    std::wstring thumbImage;
    std::wstring trackImage;
    if (CPaintManagerUI* manager = getManager()) {
        for (const auto& [name, value] :
             parseAttributeList(manager->getDefaultAttributeList(L"VScrollBar"))) {
            if (name == L"width") {
                width = std::max(parseInt(value), 1);
            } else if (name == L"thumbnormalimage") {
                thumbImage = value;
            } else if (name == L"bkimage" || name == L"railnormalimage") {
                trackImage = value;
            }
        }
    }
    const UiRect track{pos.right - width, pos.top, pos.right, pos.bottom};
    // The thumb's share of the track equals the view's share of view plus range, and it is at
    // least twice the bar width. Example: track 100 and range 300 give 25, and at scroll 150 the
    // thumb's top is 75*150/300 = 37 below the track top. range is above 0 here, since paintText
    // checks it.
    const int thumbHeight =
        std::max(track.height() * track.height() / (track.height() + range), width * 2);
    const int thumbTop = track.top + (track.height() - thumbHeight) * m_scroll / range;
    const UiRect thumb{track.left, thumbTop, track.right, thumbTop + thumbHeight};
    CPaintManagerUI* manager = getManager();
    // An image that is set and decodes is drawn; otherwise the fallback colour fills the rect.
    auto draw = [&](const std::wstring& image, const UiRect& rect, UiColor fallback) {
        if (manager && !image.empty()) {
            const ImageSpec spec = manager->parsedImage(image);
            if (const auto decoded = manager->getImage(spec)) {
                uikit::drawImage(cr, *decoded, rect, spec);
                return;
            }
        }
        fillRect(cr, rect, fallback);
    };
    draw(trackImage, track, 0x20FFFFFF);
    draw(thumbImage, thumb, 0x80FFFFFF);
}

}  // namespace uikit
