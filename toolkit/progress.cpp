#include "toolkit/progress.h"

#include <algorithm>

#include "toolkit/attribute_values.h"
#include "toolkit/paint_manager.h"

namespace uikit {

void CProgressUI::setAttribute(std::wstring_view name, std::wstring_view value) {
    if (name == L"hor") {
        horizontal_ = parseBool(value);
    } else if (name == L"min") {
        min_ = parseInt(value);
    } else if (name == L"max") {
        max_ = parseInt(value);
    } else if (name == L"value") {
        value_ = parseInt(value);
    } else if (name == L"foreimage") {
        foreImage_ = value;
    } else {
        CLabelUI::setAttribute(name, value);
    }
}

void CProgressUI::setMinValue(int value) {
    min_ = value;
    invalidate();
}

void CProgressUI::setMaxValue(int value) {
    max_ = value;
    invalidate();
}

void CProgressUI::setValue(int value) {
    value_ = value;
    invalidate();
}

void CProgressUI::paintStatusImage(cairo_t* cr) {
    if (foreImage_.empty() || !getManager()) {
        return;
    }
    const long long minimum = min_;
    const long long maximum = std::max<long long>(max_, minimum + 1);
    const long long value = std::clamp<long long>(value_, minimum, maximum);
    const UiRect& pos = getPos();
    ImageSpec spec = getManager()->parsedImage(foreImage_);
    if (horizontal_) {
        const int filled = static_cast<int>(pos.width() * (value - minimum) / (maximum - minimum));
        spec.dest = {0, 0, filled, pos.height()};
    } else {
        const int filled = static_cast<int>(pos.height() * (value - minimum) / (maximum - minimum));
        spec.dest = {0, pos.height() - filled, pos.width(), pos.height()};
    }
    if (spec.dest.isEmpty()) {
        return;
    }
    spec.source = spec.dest;
    drawImage(cr, spec);
}

}  // namespace uikit
