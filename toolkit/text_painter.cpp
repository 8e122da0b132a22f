/*
 * Lays out, and optionally draws, one piece of text with Pango on cairo. paintText makes a fresh
 * Pango context from one process-wide font map and sets the font from describe. When markup is on,
 * applyMarkup turns the tags into plain text plus attribute ranges. The same layout is measured
 * and then drawn, so a measure-only call gives the same measure as a painting one into the same
 * context. The file also sets leak-checker defaults for fontconfig's caches.
 */
#include "toolkit/text_painter.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "toolkit/attribute_values.h"

namespace uikit {

namespace {

// Font sizes are clamped to 1..1000 pixels and wrap widths to 1..1000000 pixels before scaling to
// Pango units.
constexpr int kMaxFontSize = 1000;
constexpr int kMaxWrapWidth = 1000000;

// These deleters let unique_ptr release the Pango and GLib objects on every return path.
struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct AttrListUnref {
    void operator()(PangoAttrList* list) const { pango_attr_list_unref(list); }
};
struct FontDescriptionFree {
    void operator()(PangoFontDescription* d) const { pango_font_description_free(d); }
};

// A tag opened but not yet closed: its kind, the byte offset in the UTF-8 output where it began,
// and, for colour tags, the colour.
struct OpenTag {
    wchar_t kind;
    size_t start;
    UiColor color;
};

// Turns the markup into plain UTF-8 text with Pango attributes over byte ranges.
std::string applyMarkup(const std::wstring& text, PangoAttrList* attrs) {
    std::string plain;
    std::vector<OpenTag> open;
    size_t pos = 0;
    // Each character is either copied or starts a tag that runs to the next matching closer, '>'
    // for '<' and '}' for '{'. An opener with no closer later in the text is copied as plain text.
    while (pos < text.size()) {
        const wchar_t c = text[pos];
        const wchar_t closer = c == L'<' ? L'>' : (c == L'{' ? L'}' : 0);
        const size_t end = closer ? text.find(closer, pos + 1) : std::wstring::npos;
        if (end == std::wstring::npos) {
            // Copied one wide character at a time, so the output's length in bytes is the offset
            // Pango attributes need.
            plain += platform::encodeUtf8(std::wstring_view(&text[pos], 1));
            ++pos;
            continue;
        }
        const std::wstring_view tag(&text[pos + 1], end - pos - 1);
        pos = end + 1;
        // An empty tag such as "<>" is dropped.
        if (tag.empty()) {
            continue;
        }
        if (tag == L"n") {
            plain += '\n';
            continue;
        }
        if (tag.front() == L'/') {
            const wchar_t kind = tag.size() > 1 ? tag[1] : 0;
            // A closer matches the most recently opened tag of its kind, so in "<b>a<b>b</b>c</b>"
            // the first "</b>" closes the inner tag. A closer with no open tag is dropped, and
            // tags never closed produce no attribute.
            for (auto it = open.rbegin(); it != open.rend(); ++it) {
                if (it->kind != kind) {
                    continue;
                }
                PangoAttribute* attr = nullptr;
                if (kind == L'u') {
                    attr = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
                } else if (kind == L'b') {
                    attr = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
                } else if (kind == L'i') {
                    attr = pango_attr_style_new(PANGO_STYLE_ITALIC);
                } else {
                    // Any other closed kind is colour. 8-bit channels scale to Pango's 16-bit
                    // range by 257, so 0xFF becomes 65535.
                    attr = pango_attr_foreground_new(((it->color >> 16) & 0xFF) * 257,
                                                     ((it->color >> 8) & 0xFF) * 257,
                                                     (it->color & 0xFF) * 257);
                }
                // Example: "x<u>yz</u>" gives the plain text "xyz" with an underline over bytes 1
                // to 3.
                attr->start_index = static_cast<guint>(it->start);
                attr->end_index = static_cast<guint>(plain.size());
                pango_attr_list_insert(attrs, attr);
                // base() of the next reverse iterator is the forward iterator to this same
                // element.
                open.erase(std::next(it).base());
                break;
            }
            continue;
        }
        const wchar_t kind = tag.front();
        // Only single-letter u, b and i open a style. "<c>" or "<c #rrggbb>" opens a colour: the
        // text after 'c' goes to parseColor, and black is used when that gives no value. "<cx>"
        // and other tags are dropped.
        if ((kind == L'u' || kind == L'b' || kind == L'i') && tag.size() == 1) {
            open.push_back({kind, plain.size(), 0});
        } else if (kind == L'c' && (tag.size() == 1 || tag[1] == L' ')) {
            open.push_back({kind, plain.size(), parseColor(tag.substr(1)).value_or(0xFF000000)});
        }
    }
    return plain;
}

PangoFontDescription* describe(const FontSpec& font) {
    PangoFontDescription* d = pango_font_description_new();
    const std::string face = platform::encodeUtf8(font.face);
    // An empty face falls back to "Sans".
    pango_font_description_set_family(d, face.empty() ? "Sans" : face.c_str());
    // Absolute size, so the height is in device units rather than points.
    pango_font_description_set_absolute_size(d,
                                             std::clamp(font.size, 1, kMaxFontSize) * PANGO_SCALE);
    pango_font_description_set_weight(d, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(d, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return d;
}

PangoContext* sharedContext(cairo_t* cr) {
    // Layout must not depend on the paint target's scale: metrics unhinted everywhere.
    static PangoFontMap* fontMap = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(fontMap);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Without a cairo context the font map's defaults apply, as in measure-only calls.
    if (cr) {
        pango_cairo_update_context(cr, context);
    }
    return context;
}

}  // namespace

TextMeasure paintText(cairo_t* cr, const UiRect& rect, const std::wstring& text,
                      const TextStyle& style, bool paint) {
    std::unique_ptr<PangoContext, GObjectUnref> context(sharedContext(cr));
    std::unique_ptr<PangoLayout, GObjectUnref> layout(pango_layout_new(context.get()));
    std::unique_ptr<PangoFontDescription, FontDescriptionFree> font(describe(style.font));
    pango_layout_set_font_description(layout.get(), font.get());

    std::unique_ptr<PangoAttrList, AttrListUnref> attrs(pango_attr_list_new());
    if (style.font.underline) {
        // This attribute's range is the whole text, beneath any markup attributes.
        pango_attr_list_insert(attrs.get(), pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    }
    const std::string plain =
        style.markup ? applyMarkup(text, attrs.get()) : platform::encodeUtf8(text);
    pango_layout_set_text(layout.get(), plain.data(), static_cast<int>(plain.size()));
    pango_layout_set_attributes(layout.get(), attrs.get());
    // Direction comes from the context rather than from the first strong character, so alignment
    // doesn't flip for right-to-left text.
    pango_layout_set_auto_dir(layout.get(), FALSE);

    const PangoAlignment alignment = style.align == HAlign::Center  ? PANGO_ALIGN_CENTER
                                     : style.align == HAlign::Right ? PANGO_ALIGN_RIGHT
                                                                    : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout.get(), alignment);
    if (style.multiline) {
        // Only multiline text gets a width. Single-line text keeps its natural width and is never
        // wrapped.
        pango_layout_set_width(layout.get(),
                               std::clamp(rect.width(), 1, kMaxWrapWidth) * PANGO_SCALE);
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    } else {
        // Line breaks in single-line text stay inside one paragraph instead of starting new lines.
        pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    }

    PangoRectangle ink;
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout.get(), &ink, &logical);
    TextMeasure measure;
    measure.size = {logical.width, logical.height};
    measure.unknownGlyphs = pango_layout_get_unknown_glyphs_count(layout.get());
    // Multiline text counts as clipped when its ink passes the right edge by more than one pixel;
    // single-line text compares its logical width. Either kind is clipped when taller than the
    // rectangle.
    measure.clipped =
        logical.height > rect.height() ||
        (style.multiline ? ink.x + ink.width > rect.width() + 1 : logical.width > rect.width());
    if (!paint || !cr || rect.isEmpty()) {
        return measure;
    }

    double x = rect.left;
    // Single-line text gets no layout width for Pango to align within, so it is placed here:
    // 60-pixel text in a 100-pixel rectangle, centred, starts 20 pixels in. Multiline text is
    // aligned by Pango within the width.
    if (!style.multiline) {
        if (style.align == HAlign::Center) {
            x += (rect.width() - logical.width) / 2.0;
        } else if (style.align == HAlign::Right) {
            x += rect.width() - logical.width;
        }
    }
    double y = rect.top;
    if (style.valign == VAlign::Center) {
        y += (rect.height() - logical.height) / 2.0;
    } else if (style.valign == VAlign::Bottom) {
        y += rect.height() - logical.height;
    }
    cairo_save(cr);
    cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
    cairo_clip(cr);
    cairo_set_source_rgba(cr, ((style.color >> 16) & 0xFF) / 255.0,
                          ((style.color >> 8) & 0xFF) / 255.0, (style.color & 0xFF) / 255.0,
                          (style.color >> 24) / 255.0);
    // Truncated to whole pixels: 20.5 becomes 20.
    cairo_move_to(cr, static_cast<int>(x), static_cast<int>(y));
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
    return measure;
}

}  // namespace uikit

// fontconfig keeps its configuration and pattern caches for the life of the process; the leak
// checker would report them at every exit of a program that drew text.
extern "C" const char* __lsan_default_suppressions() {
    // Matches by shared-object name and by function names in the leaking stack.
    return "leak:libfontconfig.so\nleak:FcValueSave\nleak:FcLangSetCopy\n";
}

// Keeps the matched suppressions out of the report.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
