/*
 * Parses the input as a skin image attribute and draws the cached image onto a small ARGB surface,
 * then decodes the same bytes as an image file using the parsed mask.
 */
#include <cairo.h>
#include <pugixml.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/skin_fuzz_support.h"
#include "toolkit/image_string.h"
#include "toolkit/skin_image.h"

// Any image attribute is parsed and drawn; the same bytes are also decoded as an image file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    serveSkinFromMemory("");
    const uikit::ImageSpec spec = uikit::parseImageString(pugi::as_wide(bytes));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 30);
    cairo_t* cr = cairo_create(surface);
    uikit::CImageCache cache;
    if (const auto image = cache.get(spec)) {
        // The attribute's image goes into an inset rectangle, while the decoded file fills the
        // whole 40x30 surface.
        uikit::drawImage(cr, *image, {3, 4, 33, 24}, spec);
    }
    if (const auto decoded = uikit::decodeImage(bytes, spec.mask)) {
        uikit::drawImage(cr, *decoded, {0, 0, 40, 30}, spec);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return 0;
}
