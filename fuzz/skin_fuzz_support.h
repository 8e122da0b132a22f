/*
 * Serves skin files from memory. The reader hook answers any name ending in .xml with the given
 * XML and any other name with a small PNG. The text hook resolves only keys of odd length. Call
 * serveSkinFromMemory before building a skin, because both hooks are replaced on each call.
 */
#pragma once

#include <cairo.h>

#include <string>

#include "toolkit/skin_files.h"

// Skin fuzz targets serve every file name from memory: an XML name gets `xml`, anything else a
// small image, so the targets never touch the disk.
inline std::string fuzzImagePng() {
    // Built once, on the first call: a 6 by 6 ARGB surface painted half-transparent magenta and
    // encoded to PNG in memory. Later calls return copies of the cached bytes.
    static const std::string png = [] {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 6, 6);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgba(cr, 1, 0, 1, 0.5);
        cairo_paint(cr);
        cairo_destroy(cr);
        std::string bytes;
        cairo_surface_write_to_png_stream(
            s,
            [](void* closure, const unsigned char* data, unsigned int length) {
                // cairo's write callback appends each chunk to the string passed as closure;
                // returning success lets the encoder go on.
                static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data),
                                                           length);
                return CAIRO_STATUS_SUCCESS;
            },
            &bytes);
        cairo_surface_destroy(s);
        return bytes;
    }();
    return png;
}

inline void serveSkinFromMemory(const std::string& xml) {
    uikit::setSkinFileReader([xml](const std::wstring& name) -> std::optional<std::string> {
        // size > 4 keeps a bare ".xml" from counting as an XML name.
        if (name.size() > 4 && name.ends_with(L".xml")) {
            return xml;
        }
        return fuzzImagePng();
    });
    uikit::setTextLookup([](const std::wstring& key) -> std::optional<std::wstring> {
        // An odd-length key gets "text " plus the key and an even-length key gets none, so both
        // the found and the missing paths run; for example, "ok" misses and "ttl" gives "text
        // ttl".
        return key.size() % 2 ? std::optional<std::wstring>(L"text " + key) : std::nullopt;
    });
}
