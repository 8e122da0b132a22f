#!/usr/bin/env python3
"""Draws the installer's program icon, the logo's mark, at every size the group carries.

draw_icon.py OUT_DIR SIZE...   writes OUT_DIR/icon_<SIZE>.png for each size and
                               OUT_DIR/icon.group, the group directory naming the i-th size's
                               image by the id i (from 1)
"""
import os
import struct
import sys

import cairo

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw_skin  # noqa: E402

def draw(size):
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, size, size)
    ctx = cairo.Context(surface)
    # The logo's 56-pixel mark, with a small margin so it sits like other program icons.
    margin = size / 16
    ctx.translate(margin, margin)
    ctx.scale((size - 2 * margin) / 56, (size - 2 * margin) / 56)
    draw_skin.logo_mark(ctx, 0, 0)
    return surface


def main(argv):
    if len(argv) < 3 or not all(size.isdigit() and 0 < int(size) <= 256 for size in argv[2:]):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = argv[1]
    sizes = [int(size) for size in argv[2:]]
    os.makedirs(out, exist_ok=True)
    entries = b""
    for number, size in enumerate(sizes, 1):
        path = os.path.join(out, f"icon_{size}.png")
        draw_skin.write_png(draw(size), path + ".part")
        os.replace(path + ".part", path)
        # Width and height 0 mean 256; 32 bits per pixel, one plane.
        side = size % 256
        entries += struct.pack("<BBBBHHIH", side, side, 0, 0, 1, 32, os.path.getsize(path), number)
    with open(os.path.join(out, "icon.group"), "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(sizes)) + entries)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
