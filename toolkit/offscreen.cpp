/*
 * Paints a window's control tree offscreen into a new ARGB32 cairo image and can save such an
 * image as PNG. The device scale lets the manager paint in logical pixels while the surface holds
 * scaled pixels.
 */
#include "toolkit/offscreen.h"

#include <algorithm>

namespace uikit {

SurfacePtr renderWindow(CPaintManagerUI& manager, int scale) {
    scale = std::clamp(scale, 1, 4);
    const UiSize size = manager.getClientSize();
    // Empty sizes become 1 so the surface always has pixels. For example, 300 by 200 at scale 2
    // gives 600 by 400.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(size.cx, 1) * scale,
                                                  std::max(size.cy, 1) * scale));
    cairo_surface_set_device_scale(surface.get(), scale, scale);
    cairo_t* cr = cairo_create(surface.get());
    manager.paint(cr);
    cairo_destroy(cr);
    // Flushes pending drawing so the pixel data is complete before the caller reads or saves it.
    cairo_surface_flush(surface.get());
    return surface;
}

bool writePng(cairo_surface_t* surface, const std::string& hostPath) {
    // True only when cairo reports success writing the file.
    return cairo_surface_write_to_png(surface, hostPath.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace uikit
