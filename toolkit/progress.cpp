/*
 * Paints a progress bar. The attributes and setters store min, max, value, direction and the
 * foreground image, and the setters also invalidate. paintStatusImage draws only the filled share
 * of that image, with each pixel at its own position.
 */
#include "toolkit/progress.h"

#include <algorithm>

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

namespace uikit {

void CProgressUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"hor") {
        m_horizontal = parseBool(value);
    } else if (name == L"min") {
        m_min = parseInt(value);
    } else if (name == L"max") {
        m_max = parseInt(value);
    } else if (name == L"value") {
        m_value = parseInt(value);
    } else if (name == L"foreimage") {
        m_foreImage = value;
    } else {
        CLabelUI::setAttribute(name, value);
    }
}

void CProgressUI::setMinValue(int value) {
    m_min = value;
    invalidate();
}

void CProgressUI::setMaxValue(int value) {
    m_max = value;
    invalidate();
}

void CProgressUI::setValue(int value) {
    m_value = value;
    invalidate();
}

void CProgressUI::paintStatusImage(cairo_t* cr) {
    if (m_foreImage.empty() || !getManager()) {
        return;
    }
    // Widened to long long so that minimum + 1 and a size times the span cannot overflow int;
    // maximum is kept above minimum so the division below is never by zero.
    const long long minimum = m_min;
    const long long maximum = std::max<long long>(m_max, minimum + 1);
    const long long value = std::clamp<long long>(m_value, minimum, maximum);
    const UiRect& pos = getPos();
    ImageSpec spec = getManager()->parsedImage(m_foreImage);
    if (m_horizontal) {
        // Horizontal bars fill from the left, vertical bars from the bottom. Example: width 100,
        // range 0..100 and value 50 give 50.
        const int filled = static_cast<int>(pos.width() * (value - minimum) / (maximum - minimum));
        spec.dest = {0, 0, filled, pos.height()};
    } else {
        const int filled = static_cast<int>(pos.height() * (value - minimum) / (maximum - minimum));
        spec.dest = {0, pos.height() - filled, pos.width(), pos.height()};
    }
    // At the minimum value nothing is filled and nothing is drawn.
    if (spec.dest.isEmpty()) {
        return;
    }
    // Making source equal to dest crops the image instead of scaling it.
    spec.source = spec.dest;
    drawImage(cr, spec);
}

}  // namespace uikit
