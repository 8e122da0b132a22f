#pragma once

#include <cairo.h>

#include <string>

#include "toolkit/geometry.h"

namespace uikit {

struct FontSpec {
    std::wstring face;
    int size = 12;  // character height in pixels
    bool bold = false;
    bool underline = false;
    bool italic = false;
};

struct TextStyle {
    FontSpec font;
    UiColor color = 0xFF000000;
    HAlign align = HAlign::Left;
    VAlign valign = VAlign::Center;
    bool multiline = false;
    bool markup = false;
};

struct TextMeasure {
    UiSize size;            // of the laid-out text
    int unknownGlyphs = 0;  // characters no font could draw
    bool clipped = false;   // the text does not fit the rectangle
};

// Lays the text out with Pango in `rect` and, when `cr` paints, draws it clipped to the rectangle.
// Markup: <u>..</u>, <b>..</b>, <i>..</i>, <c #rrggbb>..</c> and <n> (also written with braces);
// other tags are dropped.
TextMeasure paintText(cairo_t* cr, const UiRect& rect, const std::wstring& text,
                      const TextStyle& style, bool paint = true);

}  // namespace uikit
