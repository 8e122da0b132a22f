#pragma once

#include <string>

#include "toolkit/paint_manager.h"
#include "toolkit/skin_image.h"

namespace uikit {

// Paints the window at `scale` device pixels per logical pixel into a new image.
SurfacePtr renderWindow(CPaintManagerUI& manager, int scale = 1);
bool writePng(cairo_surface_t* surface, const std::string& hostPath);

}  // namespace uikit
