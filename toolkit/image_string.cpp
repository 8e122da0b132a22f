/*
 * Parses image attribute text into an ImageSpec. Either the whole text is a file name, or it is a
 * run of key='value' pairs, each handed to applyPair.
 */
#include "toolkit/image_string.h"

#include <algorithm>

#include "toolkit/attribute_values.h"

namespace uikit {

namespace {

// Keys match case-sensitively and unknown keys are ignored. A repeated key overwrites the earlier
// value, and corner and scale9 are two names for one field.
void applyPair(ImageSpec& spec, std::wstring_view key, std::wstring_view value) {
    if (key == L"file") {
        spec.file = value;
    } else if (key == L"res") {
        spec.res = value;
    } else if (key == L"restype") {
        spec.restype = value;
    } else if (key == L"color") {
        spec.color = parseColor(value);
    } else if (key == L"dest") {
        spec.dest = parseRect(value);
    } else if (key == L"source") {
        spec.source = parseRect(value);
    } else if (key == L"corner" || key == L"scale9") {
        spec.corner = parseRect(value);
    } else if (key == L"mask") {
        spec.mask = parseColor(value);
    } else if (key == L"fade") {
        // Clamped before narrowing, so 300 becomes 255 and -5 becomes 0.
        spec.fade = static_cast<uint8_t>(std::clamp(parseInt(value), 0, 255));
    } else if (key == L"hole") {
        spec.hole = parseBool(value);
    } else if (key == L"xtiled") {
        spec.xtiled = parseBool(value);
    } else if (key == L"ytiled") {
        spec.ytiled = parseBool(value);
    } else if (key == L"hsl") {
        spec.hsl = parseBool(value);
    }
}

}  // namespace

// Walks left to right, one pair per loop; "file='a.png' dest='0,0,10,10'" sets file and dest.
ImageSpec parseImageString(std::wstring_view text) {
    ImageSpec spec;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == L' ') {
            ++pos;
        }
        if (pos >= text.size()) {
            break;
        }
        // The search runs to the end of the text, so in "a b='c'" the key becomes "a b".
        const size_t equals = text.find(L'=', pos);
        const bool quoted = equals != std::wstring_view::npos && equals + 1 < text.size() &&
                            text[equals + 1] == L'\'';
        // Text counts as a bare file name only when the very first item is not a quoted pair.
        // Unquoted text after pairs is discarded.
        if (!quoted) {
            if (first) {
                spec.file = text.substr(pos);
                // Trailing spaces are trimmed, so "bg.png  " gives "bg.png".
                while (!spec.file.empty() && spec.file.back() == L' ') {
                    spec.file.pop_back();
                }
            }
            break;
        }
        const size_t close = text.find(L'\'', equals + 2);
        // An unterminated quote stops the parse; pairs read before it are kept. Values cannot
        // contain a quote.
        if (close == std::wstring_view::npos) {
            break;
        }
        applyPair(spec, text.substr(pos, equals - pos),
                  text.substr(equals + 2, close - equals - 2));
        first = false;
        pos = close + 1;
        // Text glued to a closing quote ends the parse, so "a='1'b='2'" keeps only a.
        if (pos < text.size() && text[pos] != L' ') {
            break;
        }
    }
    return spec;
}

}  // namespace uikit
