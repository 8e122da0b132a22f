#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "toolkit/geometry.h"
#include "toolkit/image_string.h"

namespace uikit {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// A decoded image: premultiplied ARGB32, ready to paint.
struct SkinImage {
    SurfacePtr surface;
    int width = 0;
    int height = 0;
};

// PNG, BMP, JPEG ... through stb_image; pixels equal to `mask` become transparent. Null for
// anything that does not decode.
std::shared_ptr<const SkinImage> decodeImage(const std::string& bytes,
                                             std::optional<UiColor> mask = std::nullopt);
std::shared_ptr<const SkinImage> solidImage(UiColor color);

// Decodes each file once per mask; a file that failed stays failed.
class CImageCache {
  public:
    // An <Image> entry: later references to `name` use its resource type and mask.
    void addEntry(const std::wstring& name, const std::wstring& restype,
                  std::optional<UiColor> mask);
    std::shared_ptr<const SkinImage> get(const ImageSpec& spec);

  private:
    struct Entry {
        std::wstring restype;
        std::optional<UiColor> mask;
    };
    std::shared_ptr<const SkinImage> load(const std::wstring& name, const std::wstring& restype,
                                          std::optional<UiColor> mask);

    std::map<std::wstring, Entry> m_entries;
    std::map<std::tuple<std::wstring, std::wstring, uint64_t>, std::shared_ptr<const SkinImage>>
        m_images;
};

// Paints `image` into `control`: dest and source rectangles, nine-patch
// corners (with hole), tiling and fade.
void drawImage(cairo_t* cr, const SkinImage& image, const UiRect& control, const ImageSpec& spec);

}  // namespace uikit
