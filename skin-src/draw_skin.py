#!/usr/bin/env python3
"""Draws every image of the installer's skin.

draw_skin.py OUT_DIR   writes the images under OUT_DIR (common/, tarvikx/)
draw_skin.py --list    prints the relative names it would write, one a line

Everything is vector-drawn with Cairo so the set can be redrawn at another density by changing
SCALE. Stretchable images are drawn small; the layout files give their nine-patch corners.
"""
import math
import os
import struct
import sys
import zlib

import cairo

SCALE = 1

FIELD_TOP = "#0F1C2E"
FIELD_BOTTOM = "#16324F"
ACCENT = "#268FD6"
ACCENT_HOVER = "#3AA0E6"
LINK_HOVER = "#4DA9E9"  # the hover accent, lightened to stay legible on the field
ACCENT_PUSHED = "#1F77B4"
# Filled primary buttons carry white text; these shades keep it above 4.5:1.
PRIMARY = "#1F77B4"
PRIMARY_HOVER = "#1A6AA3"
PRIMARY_PUSHED = "#165C8D"
SECONDARY = "#5B6B7D"
SECONDARY_HOVER = "#4F5D6C"
SECONDARY_PUSHED = "#44505D"
TRACK = "#2A3F57"
ERROR = "#FF6B6B"
NOTICE = "#F5A623"
SUCCESS = "#2EB67D"
BOX_TITLE = "#F3F6FA"
BOX_TEXT = "#2E3640"
BOX_LINE = "#DCE2EA"
LINK_PUSHED = "#7DBDEB"
SHADOW = 6  # transparent margin around message boxes that holds their shadow


def rgba(colour, alpha=1.0):
    c = colour.lstrip("#")
    return (int(c[0:2], 16) / 255, int(c[2:4], 16) / 255, int(c[4:6], 16) / 255, alpha)


def rounded(ctx, x, y, w, h, r, top=True, bottom=True):
    tr = r if top else 0
    br = r if bottom else 0
    ctx.new_sub_path()
    if tr:
        ctx.arc(x + w - tr, y + tr, tr, -math.pi / 2, 0)
    else:
        ctx.move_to(x + w, y)
    if br:
        ctx.arc(x + w - br, y + h - br, br, 0, math.pi / 2)
        ctx.arc(x + br, y + h - br, br, math.pi / 2, math.pi)
    else:
        ctx.line_to(x + w, y + h)
        ctx.line_to(x, y + h)
    if tr:
        ctx.arc(x + tr, y + tr, tr, math.pi, 3 * math.pi / 2)
    else:
        ctx.line_to(x, y)
    ctx.close_path()


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, w * SCALE, h * SCALE)
        self.ctx = cairo.Context(self.surface)
        self.ctx.scale(SCALE, SCALE)
        options = cairo.FontOptions()
        options.set_antialias(cairo.ANTIALIAS_GRAY)
        options.set_hint_style(cairo.HINT_STYLE_NONE)
        options.set_hint_metrics(cairo.HINT_METRICS_OFF)
        self.ctx.set_font_options(options)


IMAGES = {}


def image(name, w, h):
    def register(draw):
        IMAGES[name] = (w, h, draw)
        return draw

    return register


def field(ctx, w, h):
    grad = cairo.LinearGradient(0, 0, 0, h)
    grad.add_color_stop_rgba(0, *rgba(FIELD_TOP))
    grad.add_color_stop_rgba(1, *rgba(FIELD_BOTTOM))
    ctx.set_source(grad)
    ctx.paint()
    # A soft light from the upper right keeps the field from looking flat.
    glow = cairo.RadialGradient(w * 0.8, h * 0.1, 0, w * 0.8, h * 0.1, w * 0.6)
    glow.add_color_stop_rgba(0, *rgba("#2A6A9E", 0.22))
    glow.add_color_stop_rgba(1, *rgba("#2A6A9E", 0.0))
    ctx.set_source(glow)
    ctx.paint()
    low = cairo.RadialGradient(0, h, 0, 0, h, w * 0.5)
    low.add_color_stop_rgba(0, *rgba("#1F5580", 0.10))
    low.add_color_stop_rgba(1, *rgba("#1F5580", 0.0))
    ctx.set_source(low)
    ctx.paint()


@image("tarvikx/bg.png", 720, 460)
def bg(c):
    field(c.ctx, c.w, c.h)


@image("tarvikx/bg_path_define.png", 720, 488)
def bg_path_define(c):
    field(c.ctx, c.w, c.h)


def logo_mark(ctx, left, top):
    """The logo's 56-pixel mark: a play sign on an accent tile. The program icon is drawn from it."""
    rounded(ctx, left, top, 56, 56, 12)
    ctx.set_source_rgba(*rgba(ACCENT))
    ctx.fill()
    cx, cy = left + 30, top + 28
    ctx.move_to(cx - 8, cy - 12)
    ctx.line_to(cx + 12, cy)
    ctx.line_to(cx - 8, cy + 12)
    ctx.close_path()
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.set_line_width(3)
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.fill_preserve()
    ctx.stroke()


def logo(c, word):
    ctx = c.ctx
    ctx.select_font_face("Roboto", cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(34)
    ext = ctx.text_extents(word)
    mark, gap = 56, 16
    left = (c.w - (mark + gap + ext.x_advance)) / 2
    logo_mark(ctx, left, (c.h - mark) / 2)
    ctx.move_to(left + mark + gap - ext.x_bearing, c.h / 2 - ext.y_bearing - ext.height / 2)
    ctx.show_text(word)


@image("tarvikx/logo.png", 240, 80)
def logo_x(c):
    logo(c, "TarvikX")


@image("tarvikx/logo9.png", 240, 80)
def logo_9(c):
    logo(c, "Tarvik9")


def button(c, colour, alpha=1.0):
    rounded(c.ctx, 0.5, 0.5, c.w - 1, c.h - 1, 5)
    c.ctx.set_source_rgba(*rgba(colour, alpha))
    c.ctx.fill()


BUTTONS = {
    "tarvikx/btn_install_%s.png": (PRIMARY, PRIMARY_HOVER, PRIMARY_PUSHED),
    "tarvikx/btn_cance_%s.png": (SECONDARY, SECONDARY_HOVER, SECONDARY_PUSHED),
}
for pattern, (normal, hover, pushed) in BUTTONS.items():
    for state, colour, alpha in (("normal", normal, 1.0), ("hover", hover, 1.0),
                                 ("pushed", pushed, 1.0), ("disabled", normal, 0.5)):
        image(pattern % state, 24, 24)(
            lambda c, colour=colour, alpha=alpha: button(c, colour, alpha))


def caption_button(c, glyph, bg_alpha, glyph_alpha):
    ctx = c.ctx
    if bg_alpha:
        ctx.rectangle(0, 0, c.w, c.h)
        ctx.set_source_rgba(1, 1, 1, bg_alpha)
        ctx.fill()
    glyph(ctx, c.w / 2, c.h / 2)
    ctx.set_source_rgba(1, 1, 1, glyph_alpha)
    ctx.set_line_width(1.5)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


def cross(ctx, cx, cy, half=6):
    ctx.move_to(cx - half, cy - half)
    ctx.line_to(cx + half, cy + half)
    ctx.move_to(cx + half, cy - half)
    ctx.line_to(cx - half, cy + half)


def dash(ctx, cx, cy):
    ctx.move_to(cx - 6, cy + 0.25)
    ctx.line_to(cx + 6, cy + 0.25)


CAPTION_LOOKS = {"normal": (0, 0.85), "hover": (0.12, 1.0), "pushed": (0.06, 1.0),
                 "disabled": (0, 0.3)}
for stem, glyph, states in (
        ("common/close_%s.png", cross, ("normal", "hover", "pushed", "disabled")),
        ("common/min_%s.png", dash, ("normal", "hover", "pushed"))):
    for state in states:
        bg_alpha, glyph_alpha = CAPTION_LOOKS[state]
        image(stem % state, 40, 40)(
            lambda c, g=glyph, b=bg_alpha, a=glyph_alpha: caption_button(c, g, b, a))


def checkbox(c, border, fill, check, alpha=1.0):
    ctx = c.ctx
    rounded(ctx, 1, 1, c.w - 2, c.h - 2, 3)
    if fill:
        ctx.set_source_rgba(*rgba(fill, alpha))
        ctx.fill_preserve()
    else:
        ctx.set_source_rgba(1, 1, 1, 0.05 * alpha)
        ctx.fill_preserve()
    ctx.set_source_rgba(*rgba(border, alpha))
    ctx.set_line_width(1.5)
    ctx.stroke()
    if check:
        ctx.move_to(4.2, 8.3)
        ctx.line_to(7, 11)
        ctx.line_to(11.8, 5.2)
        ctx.set_source_rgba(1, 1, 1, alpha)
        ctx.set_line_width(1.8)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.set_line_join(cairo.LINE_JOIN_ROUND)
        ctx.stroke()


for state, args in (("normal", ("#8FA3B8", None, False)),
                    ("hover", (ACCENT_HOVER, None, False)),
                    ("pushed", (ACCENT, "#1B3E5E", False)),
                    ("disabled", ("#8FA3B8", None, False, 0.4)),
                    ("checked", (ACCENT, ACCENT, True)),
                    ("checked_hover", (ACCENT_HOVER, ACCENT_HOVER, True))):
    image("common/checkbox_%s.png" % state, 16, 16)(lambda c, a=args: checkbox(c, *a))


def chevron(c, colour):
    ctx = c.ctx
    ctx.move_to(1.5, 1.5)
    ctx.line_to(5, 5)
    ctx.line_to(1.5, 8.5)
    ctx.set_source_rgba(*rgba(colour))
    ctx.set_line_width(1.5)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


for state, colour in (("normal", "#FFFFFF"), ("hover", LINK_HOVER), ("pushed", LINK_PUSHED)):
    image("common/link_arrow_%s.png" % state, 7, 10)(lambda c, col=colour: chevron(c, col))


def exclamation(ctx, cx, cy, size, colour):
    bar_w = size * 0.13
    rounded(ctx, cx - bar_w / 2, cy - size * 0.3, bar_w, size * 0.38, bar_w / 2)
    ctx.arc(cx, cy + size * 0.25, bar_w * 0.62, 0, 2 * math.pi)
    ctx.set_source_rgba(*rgba(colour))
    ctx.fill()


def badge(c, colour):
    ctx = c.ctx
    ctx.arc(c.w / 2, c.h / 2, c.w / 2 - 0.5, 0, 2 * math.pi)
    ctx.set_source_rgba(*rgba(colour))
    ctx.fill()


@image("common/icon_error16.png", 16, 16)
def icon_error(c):
    badge(c, ERROR)
    exclamation(c.ctx, 8, 8, 16, "#FFFFFF")


@image("common/msg_noice48.png", 48, 48)
def msg_notice(c):
    badge(c, NOTICE)
    exclamation(c.ctx, 24, 24, 48, "#FFFFFF")


@image("common/msg_ok48.png", 48, 48)
def msg_ok(c):
    badge(c, SUCCESS)
    ctx = c.ctx
    ctx.move_to(14, 25)
    ctx.line_to(21, 32)
    ctx.line_to(34, 17)
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.set_line_width(4.5)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


@image("common/shadow_bottom.png", 48, 48)
def shadow_bottom(c):
    # A white card inside a soft shadow that falls a little further at the bottom.
    ctx = c.ctx
    radius = 6
    for step in range(SHADOW, 0, -1):
        spread = step
        rounded(ctx, SHADOW - spread, SHADOW - spread + 1.5, c.w - 2 * (SHADOW - spread),
                c.h - 2 * (SHADOW - spread) - 1.5, radius + spread)
        ctx.set_source_rgba(0.05, 0.10, 0.18, 0.045 * (SHADOW + 1 - step) / SHADOW + 0.01)
        ctx.fill()
    rounded(ctx, SHADOW + 0.5, SHADOW + 0.5, c.w - 2 * SHADOW - 1, c.h - 2 * SHADOW - 1, radius)
    ctx.set_source_rgba(1, 1, 1, 1)
    ctx.fill_preserve()
    ctx.set_source_rgba(*rgba(BOX_LINE))
    ctx.set_line_width(1)
    ctx.stroke()


@image("common/msg_title_bg.png", 24, 24)
def msg_title_bg(c):
    ctx = c.ctx
    rounded(ctx, 0, 0, c.w, c.h, 6, bottom=False)
    ctx.set_source_rgba(*rgba(BOX_TITLE))
    ctx.fill()
    ctx.rectangle(0, c.h - 1, c.w, 1)
    ctx.set_source_rgba(*rgba(BOX_LINE))
    ctx.fill()


def msg_close(c, bg, glyph):
    ctx = c.ctx
    if bg:
        rounded(ctx, 5, 5, c.w - 10, c.h - 10, 4)
        ctx.set_source_rgba(*rgba(bg))
        ctx.fill()
    cross(ctx, c.w / 2, c.h / 2, 5)
    ctx.set_source_rgba(*rgba(glyph))
    ctx.set_line_width(1.5)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.stroke()


for state, bg_colour, glyph in (("normal", None, "#6B7785"), ("hover", "#E3E8EF", BOX_TEXT),
                                ("pushed", "#D3DAE3", BOX_TEXT)):
    image("common/msg_close_%s.png" % state, 34, 34)(
        lambda c, b=bg_colour, g=glyph: msg_close(c, b, g))


@image("tarvikx/progress_bg.png", 16, 6)
def progress_bg(c):
    rounded(c.ctx, 0, 0, c.w, c.h, 3)
    c.ctx.set_source_rgba(*rgba(TRACK))
    c.ctx.fill()


@image("tarvikx/progress_fore.png", 640, 6)
def progress_fore(c):
    # Revealed from the left rather than stretched, so it is as wide as the bar.
    rounded(c.ctx, 0, 0, c.w, c.h, 3)
    grad = cairo.LinearGradient(0, 0, c.w, 0)
    grad.add_color_stop_rgba(0, *rgba(ACCENT))
    grad.add_color_stop_rgba(1, *rgba(ACCENT_HOVER))
    c.ctx.set_source(grad)
    c.ctx.fill()


def field_box(c, border, arrow=None):
    ctx = c.ctx
    rounded(ctx, 0.5, 0.5, c.w - 1, c.h - 1, 4)
    ctx.set_source_rgba(*rgba("#13263C"))
    ctx.fill_preserve()
    ctx.set_source_rgba(*rgba(border))
    ctx.set_line_width(1)
    ctx.stroke()
    if arrow:
        cx, cy = c.w - 12, c.h / 2
        ctx.move_to(cx - 4, cy - 2)
        ctx.line_to(cx, cy + 2)
        ctx.line_to(cx + 4, cy - 2)
        ctx.set_source_rgba(*rgba(arrow))
        ctx.set_line_width(1.5)
        ctx.set_line_cap(cairo.LINE_CAP_ROUND)
        ctx.stroke()


@image("tarvikx/edit_bg.png", 24, 24)
def edit_bg(c):
    field_box(c, "#4A627D")


for state, border, arrow in (("normal", "#4A627D", "#B8C7D9"), ("hover", ACCENT_HOVER, "#FFFFFF"),
                             ("pushed", ACCENT, "#FFFFFF")):
    # The arrow sits in the right border (corner 4,4,24,4), so it never stretches.
    image("common/combo_%s.png" % state, 40, 24)(
        lambda c, b=border, a=arrow: field_box(c, b, a))


def thumb(c, colour, alpha=1.0):
    rounded(c.ctx, 0, 0, c.w, c.h, c.w / 2)
    c.ctx.set_source_rgba(*rgba(colour, alpha))
    c.ctx.fill()


for state, colour in (("normal", "#5B6B7D"), ("hover", "#6C7D90"), ("pushed", "#4A5867")):
    image("common/scroll_thumb_%s.png" % state, 8, 24)(lambda c, col=colour: thumb(c, col))
image("common/scroll_rail.png", 8, 24)(lambda c: thumb(c, "#FFFFFF", 0.06))


def community(c, bg_alpha):
    ctx = c.ctx
    if bg_alpha:
        ctx.rectangle(0, 0, c.w, c.h)
        ctx.set_source_rgba(1, 1, 1, bg_alpha)
        ctx.fill()
    rounded(ctx, 12, 13, 16, 11, 3)
    ctx.move_to(16, 24)
    ctx.line_to(15, 28)
    ctx.line_to(20, 24)
    ctx.set_source_rgba(1, 1, 1, 0.85)
    ctx.set_line_width(1.5)
    ctx.set_line_join(cairo.LINE_JOIN_ROUND)
    ctx.stroke()


image("common/community_normal.png", 40, 40)(lambda c: community(c, 0))
image("common/community_hover.png", 40, 40)(lambda c: community(c, 0.12))


def write_png(surface, path):
    """Writes straight-alpha RGBA always (Cairo drops the alpha channel of opaque images)."""
    surface.flush()
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = bytes(surface.get_data())
    little = sys.byteorder == "little"
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        line = data[y * stride:y * stride + 4 * w]
        for x in range(0, 4 * w, 4):
            b, g, r, a = line[x:x + 4] if little else line[x:x + 4][::-1]
            if a == 0:
                rows += b"\0\0\0\0"
            elif a == 255:
                rows += bytes((r, g, b, 255))
            else:
                rows += bytes(((r * 255 + a // 2) // a, (g * 255 + a // 2) // a,
                               (b * 255 + a // 2) // a, a))

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        print("\n".join(sorted(IMAGES)))
        return 0
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = argv[1]
    for name, (w, h, draw) in sorted(IMAGES.items()):
        canvas = Canvas(w, h)
        draw(canvas)
        path = os.path.join(out, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(canvas.surface, path + ".part")
        os.replace(path + ".part", path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
