/*
 * Plain value types for positions, sizes and rectangles used by layout and painting. Rectangles
 * are half-open: left and top lie inside, right and bottom outside.
 */
#pragma once

#include <algorithm>
#include <cstdint>

namespace uikit {

struct UiPoint {
    int x = 0;
    int y = 0;
    bool operator==(const UiPoint&) const = default;
};

struct UiSize {
    int cx = 0;
    int cy = 0;
    bool operator==(const UiSize&) const = default;
};

struct UiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    // True for zero-width and inverted rectangles alike.
    bool isEmpty() const { return right <= left || bottom <= top; }
    // Differs from isEmpty: only the all-zero rectangle counts. ImageSpec uses that value to mean
    // "the whole control or image".
    bool isZero() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool contains(UiPoint p) const {
        // Because of the half-open edges, {0,0,10,10} contains (0,0) but not (10,5).
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    UiRect offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    UiRect intersect(const UiRect& o) const {
        UiRect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right),
                 std::min(bottom, o.bottom)};
        if (r.isEmpty()) {
            // Disjoint rectangles give the all-zero rectangle rather than an inverted one.
            return {};
        }
        return r;
    }
    // `by` holds four insets, not a rectangle: {0,0,100,40} deflated by {5,2,5,2} gives
    // {5,2,95,38}.
    UiRect deflate(const UiRect& by) const {
        return {left + by.left, top + by.top, right - by.right, bottom - by.bottom};
    }
    bool operator==(const UiRect&) const = default;
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Center, Bottom };

// Colours are 0xAARRGGBB, as the skin files write them.
using UiColor = uint32_t;

}  // namespace uikit
