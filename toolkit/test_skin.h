/*
 * Test helpers for toolkit code. MemorySkin serves skin files from a map through the skin file
 * reader for as long as it lives, and makePng encodes a pixel grid as PNG bytes. Window builds and
 * lays out a control tree from XML, and pixelAt reads a rendered pixel back. makePng takes
 * straight alpha and writes premultiplied pixels, while pixelAt returns premultiplied ones, so
 * expected colours must be compared in premultiplied form.
 */
#pragma once

#include <cairo.h>

#include <map>
#include <memory>
#include <string>

#include "toolkit/dialog_builder.h"
#include "toolkit/offscreen.h"
#include "toolkit/paint_manager.h"
#include "toolkit/skin_files.h"

// Test helpers: skin files held in memory, windows built from XML text, pixels read back.
namespace uikit::test {

class MemorySkin {
  public:
    MemorySkin() {
        // The lambda captures this, which is why copying is deleted and the destructor removes the
        // reader. A name with no entry reads as missing.
        setSkinFileReader([this](const std::wstring& name) -> std::optional<std::string> {
            const auto found = m_files.find(name);
            if (found == m_files.end()) {
                return std::nullopt;
            }
            return found->second;
        });
    }
    ~MemorySkin() { setSkinFileReader(nullptr); }
    MemorySkin(const MemorySkin&) = delete;
    MemorySkin& operator=(const MemorySkin&) = delete;

    // Adding a name again replaces its bytes.
    void add(const std::wstring& name, std::string bytes) { m_files[name] = std::move(bytes); }

  private:
    std::map<std::wstring, std::string> m_files;
};

// A PNG whose pixels are given row by row as 0xAARRGGBB (not premultiplied).
inline std::string makePng(int width, int height, const std::vector<uint32_t>& pixels) {
    // pixels needs width * height entries, in row-major order.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y * width + x)];
            const uint32_t a = p >> 24;
            // Premultiplies with rounding: a channel of 255 at alpha 128 gives (255*128+127)/255 =
            // 128.
            auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
            reinterpret_cast<uint32_t*>(data + y * stride)[x] =
                (a << 24) | (channel((p >> 16) & 0xFF) << 16) | (channel((p >> 8) & 0xFF) << 8) |
                channel(p & 0xFF);
        }
    }
    // Tells cairo the buffer was written directly, so the PNG encoder sees those pixels.
    cairo_surface_mark_dirty(surface);
    std::string png;
    cairo_surface_write_to_png_stream(
        surface,
        [](void* closure, const unsigned char* bytes, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(bytes),
                                                       length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    return png;
}

// A window built from XML text, laid out at its size.
struct Window {
    CPaintManagerUI manager;

    explicit Window(const std::string& xml, IDialogBuilderCallback* callback = nullptr) {
        CDialogBuilder builder;
        manager.attachRoot(builder.createFromXml(xml, manager, callback));
        // Laying out at once means rect() gives final positions.
        manager.layoutIfNeeded();
    }
    CControlUI* operator[](std::wstring_view name) const { return manager.findControl(name); }
    UiRect rect(std::wstring_view name) const {
        CControlUI* control = manager.findControl(name);
        // A missing name gives a rectangle of all -1.
        return control ? control->getPos() : UiRect{-1, -1, -1, -1};
    }
};

// The premultiplied pixel at (x, y) of a rendered window, as 0xAARRGGBB.
inline uint32_t pixelAt(cairo_surface_t* surface, int x, int y) {
    // Flushing finishes any pending drawing before the memory is read.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    return reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(surface))[x];
}

}  // namespace uikit::test
