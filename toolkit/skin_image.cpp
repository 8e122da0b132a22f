/*
 * Decodes skin image bytes into premultiplied cairo surfaces, caches them per name, resource type
 * and mask, and paints them as nine-patches. CImageCache::get first fills a spec's blanks from any
 * registered entry, then returns the cached image or calls load. load picks a solid color, a
 * module resource or readSkinFile, and each of those paths ends in decodeImage or solidImage.
 * drawImage splits the source and destination rectangles into three-by-three parts at the corner
 * insets and hands each part to drawPart, which maps it with a cairo pattern.
 */
#include "toolkit/skin_image.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/codepage.h"
#include "platform/resources.h"
#include "toolkit/attribute_values.h"
#include "toolkit/skin_files.h"

namespace uikit {

namespace {

// Larger than any skin image; keeps a hostile header from asking for gigabytes.
constexpr int kMaxImageSide = 8192;

struct StbFree {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

// Scales each colour channel by alpha with rounding to nearest. For example, r = 255 and a = 128
// give (32640 + 127) / 255 = 128.
uint32_t premultiply(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (a << 24) | (((r * a + 127) / 255) << 16) | (((g * a + 127) / 255) << 8) |
           ((b * a + 127) / 255);
}

// Returns null when cairo cannot create the surface. Width and height are set only on success.
std::shared_ptr<SkinImage> makeImage(int width, int height) {
    auto image = std::make_shared<SkinImage>();
    image->surface.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    if (cairo_surface_status(image->surface.get()) != CAIRO_STATUS_SUCCESS) {
        return nullptr;
    }
    image->width = width;
    image->height = height;
    return image;
}

}  // namespace

std::shared_ptr<const SkinImage> decodeImage(const std::string& bytes,
                                             std::optional<UiColor> mask) {
    // stb takes an int length, so inputs longer than INT_MAX are rejected before the cast.
    if (bytes.empty() || bytes.size() > INT_MAX) {
        return nullptr;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // Only the header is read here, so an image larger than kMaxImageSide on either side, such as
    // 10000×10, is refused before stb allocates its pixels.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels) || width <= 0 ||
        height <= 0 || width > kMaxImageSide || height > kMaxImageSide) {
        return nullptr;
    }
    std::unique_ptr<stbi_uc, StbFree> pixels(
        stbi_load_from_memory(data, length, &width, &height, &channels, 4));
    if (!pixels) {
        return nullptr;
    }
    std::shared_ptr<SkinImage> image = makeImage(width, height);
    if (!image) {
        return nullptr;
    }
    cairo_surface_t* surface = image->surface.get();
    // cairo requires a flush before its pixel data is written directly, and mark_dirty afterwards
    // so the writes are seen.
    cairo_surface_flush(surface);
    unsigned char* target = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // A cairo row may be wider than width × 4 bytes, so target rows step by stride, while
        // stb's rows are packed exactly width × 4 bytes apart.
        auto* row = reinterpret_cast<uint32_t*>(target + static_cast<ptrdiff_t>(y) * stride);
        const stbi_uc* in = pixels.get() + static_cast<ptrdiff_t>(y) * width * 4;
        for (int x = 0; x < width; ++x, in += 4) {
            // The pixel is assembled unpremultiplied in the same 0xAARRGGBB layout as UiColor, so
            // the mask must match alpha too. For example, an opaque magenta pixel matches only
            // 0xFFFF00FF.
            const uint32_t argb =
                (uint32_t{in[3]} << 24) | (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
            row[x] = mask && argb == *mask ? 0 : premultiply(in[0], in[1], in[2], in[3]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return image;
}

std::shared_ptr<const SkinImage> solidImage(UiColor color) {
    std::shared_ptr<SkinImage> image = makeImage(1, 1);
    if (!image) {
        return nullptr;
    }
    cairo_surface_flush(image->surface.get());
    auto* pixel = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(image->surface.get()));
    *pixel = premultiply((color >> 16) & 0xFF, (color >> 8) & 0xFF, color & 0xFF, color >> 24);
    cairo_surface_mark_dirty(image->surface.get());
    return image;
}

void CImageCache::addEntry(const std::wstring& name, const std::wstring& restype,
                           std::optional<UiColor> mask) {
    // A later entry for the same name replaces the earlier one.
    m_entries[name] = Entry{restype, mask};
}

std::shared_ptr<const SkinImage> CImageCache::get(const ImageSpec& spec) {
    if (spec.color) {
        return solidImage(*spec.color);
    }
    // `res` wins over `file` when both are set.
    std::wstring name = spec.res.empty() ? spec.file : spec.res;
    std::wstring restype = spec.restype;
    std::optional<UiColor> mask = spec.mask;
    // The spec's own resource type and mask take precedence; the entry only fills the ones the
    // spec leaves blank.
    if (const auto entry = m_entries.find(name); entry != m_entries.end()) {
        if (restype.empty()) {
            restype = entry->second.restype;
        }
        if (!mask) {
            mask = entry->second.mask;
        }
    }
    if (name.empty()) {
        return nullptr;
    }
    // With no mask, the key's third part is 1 << 32, a value no 32-bit colour can take, so "no
    // mask" never shares a slot with a mask of 0.
    const auto key = std::make_tuple(name, restype, mask ? uint64_t{*mask} : uint64_t{1} << 32);
    if (const auto cached = m_images.find(key); cached != m_images.end()) {
        return cached->second;
    }
    std::shared_ptr<const SkinImage> image = load(name, restype, mask);
    // A null result is cached as well, so a file that failed is not read or decoded again.
    m_images.emplace(key, image);
    return image;
}

std::shared_ptr<const SkinImage> CImageCache::load(const std::wstring& name,
                                                   const std::wstring& restype,
                                                   std::optional<UiColor> mask) {
    // With this resource type, the name itself is the colour text, and the result is a 1×1 image
    // of that colour.
    if (restype == L"*COLOR*") {
        const std::optional<UiColor> color = parseColor(name);
        return color ? solidImage(*color) : nullptr;
    }
    if (!restype.empty()) {
        const std::optional<std::string> bytes =
            platform::readModuleResource(platform::encodeUtf8(restype), parseInt(name));
        return bytes ? decodeImage(*bytes, mask) : nullptr;
    }
    const std::optional<std::string> bytes = readSkinFile(name);
    return bytes ? decodeImage(*bytes, mask) : nullptr;
}

namespace {

// One part of a nine-patch: `src` of the image stretched (or tiled) over `dst`.
void drawPart(cairo_t* cr, cairo_surface_t* surface, const UiRect& src, const UiRect& dst,
              bool xtiled, bool ytiled) {
    // An empty part draws nothing; this also keeps the scale divisions below from dividing by
    // zero.
    if (src.isEmpty() || dst.isEmpty()) {
        return;
    }
    cairo_surface_t* part =
        cairo_surface_create_for_rectangle(surface, src.left, src.top, src.width(), src.height());
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(part);
    cairo_matrix_t matrix;
    // The pattern matrix maps user space to the part's own space. For a 10-pixel source stretched
    // over 40 pixels, sx = 0.25, so a point 20 pixels right of dst.left samples the part at 5. A
    // tiled axis keeps scale 1 and repeats.
    const double sx = xtiled ? 1.0 : static_cast<double>(src.width()) / dst.width();
    const double sy = ytiled ? 1.0 : static_cast<double>(src.height()) / dst.height();
    cairo_matrix_init_scale(&matrix, sx, sy);
    cairo_matrix_translate(&matrix, -dst.left, -dst.top);
    cairo_pattern_set_matrix(pattern, &matrix);
    // PAD stretches without sampling transparent pixels past the part's edges; REPEAT is needed
    // whenever either axis tiles.
    cairo_pattern_set_extend(pattern, xtiled || ytiled ? CAIRO_EXTEND_REPEAT : CAIRO_EXTEND_PAD);
    // The clip confines the paint, which would otherwise fill the whole target with the extended
    // pattern.
    cairo_save(cr);
    cairo_rectangle(cr, dst.left, dst.top, dst.width(), dst.height());
    cairo_clip(cr);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(part);
}

}  // namespace

void drawImage(cairo_t* cr, const SkinImage& image, const UiRect& control, const ImageSpec& spec) {
    UiRect dest = control;
    // The dest rectangle is relative to the control's top-left and cut to the control.
    if (!spec.dest.isZero()) {
        dest = spec.dest.offset(control.left, control.top).intersect(control);
    }
    UiRect src{0, 0, image.width, image.height};
    if (!spec.source.isZero()) {
        // The source rectangle is cut to the image's bounds.
        src = spec.source.intersect(src);
    }
    if (dest.isEmpty() || src.isEmpty()) {
        return;
    }
    // Corners never overlap, in the image or on screen.
    const UiRect& c = spec.corner;
    // Each right or bottom inset is clamped to what its left or top inset leaves of the smaller of
    // source and dest. For example, insets of 30 and 30 on width 40 become 30 and 10, so the
    // middle band is never negative.
    const int left = std::clamp(c.left, 0, std::min(src.width(), dest.width()));
    const int right = std::clamp(c.right, 0, std::min(src.width(), dest.width()) - left);
    const int top = std::clamp(c.top, 0, std::min(src.height(), dest.height()));
    const int bottom = std::clamp(c.bottom, 0, std::min(src.height(), dest.height()) - top);

    // Fading paints all parts into a group and then composites it once at fade/255, so parts are
    // not faded one by one.
    const bool faded = spec.fade < 255;
    if (faded) {
        cairo_push_group(cr);
    }
    cairo_surface_t* surface = image.surface.get();
    // Four edges per axis bound the three bands. Corner bands have the same size in source and
    // dest, so corners are always drawn 1:1.
    const int sx[4] = {src.left, src.left + left, src.right - right, src.right};
    const int sy[4] = {src.top, src.top + top, src.bottom - bottom, src.bottom};
    const int dx[4] = {dest.left, dest.left + left, dest.right - right, dest.right};
    const int dy[4] = {dest.top, dest.top + top, dest.bottom - bottom, dest.bottom};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1 && spec.hole) {
                continue;
            }
            // Tiling applies only to the middle column or middle row. Edge parts stretch along one
            // axis only.
            drawPart(cr, surface, {sx[col], sy[row], sx[col + 1], sy[row + 1]},
                     {dx[col], dy[row], dx[col + 1], dy[row + 1]}, col == 1 && spec.xtiled,
                     row == 1 && spec.ytiled);
        }
    }
    if (faded) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, spec.fade / 255.0);
    }
}

}  // namespace uikit
