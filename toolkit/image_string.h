#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "toolkit/geometry.h"

namespace uikit {

// One parsed image attribute: a bare file name or key='value' pairs.
struct ImageSpec {
    std::wstring file;
    std::wstring res;
    std::wstring restype;
    std::optional<UiColor> color;
    UiRect dest;    // relative to the control; zero means the whole control
    UiRect source;  // zero means the whole image
    UiRect corner;
    std::optional<UiColor> mask;
    uint8_t fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
    bool hsl = false;

    bool isEmpty() const { return file.empty() && res.empty() && !color; }
};

// Pairs are separated by one space or more; a pair not followed by a space ends the parse, so
// anything glued to a closing quote is ignored.
ImageSpec parseImageString(std::wstring_view text);

}  // namespace uikit
