#!/usr/bin/env python3
"""Checks the skin's windows as the toolkit lays them out.

check_skin_layout.py TARVIK_DIAG SKIN_DIR

Every window is built by `tarvik-diag layout` (each page of the main window and its folder panel
through a temporary copy that selects it); the check then holds the rectangles to the window
sizes and positions the program relies on, finds visible controls that overlap, and measures the
contrast of every text colour against the pixels behind it.
"""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import cairo

CONTAINERS = {"verticallayout", "horizontallayout", "tablayout"}
TEXT_TAGS = {"label", "button", "option", "edit", "richedit", "combo"}
# Controls without a text in the skin that the program writes into.
CODE_TEXTS = {"homepageBtn", "downloadProgressLabel", "pathedit", "apkfilenamelabel",
              "titlelabel", "descriptlabel"}
TEXT_COLOURS = ("textcolor", "hottextcolor", "pushedtextcolor")
STATE_IMAGES = {"normalimage": "textcolor", "hotimage": "hottextcolor",
                "pushedimage": "pushedtextcolor"}
MIN_CONTRAST = 4.5

# Rectangles [left, top, right, bottom] the windows' code and look depend on.
EXPECTED = {
    "mainframe.xml": {
        "bgImageControl": [0, 0, 720, 460], "installnowbtn": [280, 242, 440, 282],
        "logoControl": [240, 80, 480, 160], "minbtn": [640, 0, 680, 40],
        "closebtn": [680, 0, 720, 40], "maintab": [0, 180, 720, 460],
    },
    "downloaderbox.xml": {"closebtn": [396, 6, 430, 40]},
    "common/xml_messagebox.xml": {"closebtn": [396, 6, 430, 40]},
    "common/xml_messagebox_noicon.xml": {"closebtn": [396, 6, 430, 40]},
}
# Sizes fixed by the windows' code or by the look.
SIZES = {
    "mainframe.xml": {"logoControl": (240, 80), "installnowbtn": (160, 40)},
    "downloaderbox.xml": {"descriptlabel": (380, 60), "btnLeft": (100, 32),
                          "btnRight": (100, 32), "bottombar": (424, 52)},
    "common/xml_messagebox.xml": {"msgiconimage": (48, 48), "descriptlabel": (382, 138),
                                  "bottombar": (368, 52)},
    "common/xml_messagebox_noicon.xml": {"descriptlabel": (382, 80), "bottombar": (368, 52)},
}
# The icon floats over the label's left margin, which the label's text keeps clear of.
ALLOWED_OVERLAPS = {frozenset(("msgiconimage", "descriptlabel"))}

# Main-window states: (description, window height, page, names made visible, names hidden).
MAIN_STATES = [
    ("start", 460, 0, [], []),
    ("start with folder panel", 488, 0, ["userdefinitionsui", "backLayout", "errorpathnoticeui"],
     ["userdefinitionLayout"]),
    ("licence", 460, 1, [], []),
    ("progress", 460, 2, ["downloadProgressLabel"], []),
    ("installing", 460, 2, ["tipInstallLabel"], []),
    ("apps", 460, 3, [], []),
    ("finish", 460, 4, [], []),
]


def luminance(r, g, b):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def contrast(a, b):
    hi, lo = max(a, b), min(a, b)
    return (hi + 0.05) / (lo + 0.05)


def colour(text):
    v = int(text.lstrip("#"), 16)
    return (v >> 16) & 255, (v >> 8) & 255, v & 255


class Pixels:
    """A PNG's straight RGB pixels, composited over an optional backdrop."""

    def __init__(self, path):
        self.surface = cairo.ImageSurface.create_from_png(path)
        self.data = self.surface.get_data()
        self.stride = self.surface.get_stride()
        self.width, self.height = self.surface.get_width(), self.surface.get_height()

    def at(self, x, y, under=(0, 0, 0)):
        x = min(max(x, 0), self.width - 1)
        y = min(max(y, 0), self.height - 1)
        o = y * self.stride + 4 * x
        b, g, r, a = self.data[o], self.data[o + 1], self.data[o + 2], self.data[o + 3]
        if sys.byteorder != "little":
            a, r, g, b = self.data[o], self.data[o + 1], self.data[o + 2], self.data[o + 3]
        # Premultiplied: add what shows through.
        return tuple(min(255, c + u * (255 - a) // 255) for c, u in zip((r, g, b), under))


class BoxBackdrop:
    """A message box: its white card, with the title row's colour across the top."""

    def __init__(self, check):
        self.card = check.image("common/shadow_bottom.png")
        self.title = check.image("common/msg_title_bg.png")

    def at(self, x, y):
        if 6 <= y < 40:
            return self.title.at(self.title.width // 2, self.title.height // 2)
        return self.card.at(self.card.width // 2, self.card.height // 2)


class LayoutCheck:
    def __init__(self, diag, skin):
        self.diag = diag
        self.skin = skin
        self.faults = []
        self.scratch = tempfile.TemporaryDirectory()

    def fault(self, where, message):
        self.faults.append("%s: %s" % (where, message))

    def layout(self, path, size=None):
        command = [self.diag, "layout", path] + (["--size", "%d,%d" % size] if size else [])
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            self.fault(path, "tarvik-diag layout failed: %s" % result.stderr.strip())
            return None
        return json.loads(result.stdout)

    def variant(self, rel, page, shown, hidden):
        """A copy of a layout with one page selected and some controls shown or hidden."""
        tree = ET.parse(os.path.join(self.skin, rel))
        for element in tree.getroot().iter():
            name = element.get("name")
            if name in shown:
                element.set("visible", "true")
            if name in hidden:
                element.set("visible", "false")
            if element.tag.lower() == "tablayout":
                for index, child in enumerate(list(element)):
                    child.set("visible", "true" if index == page else "false")
                pages = list(element)
                element.remove(pages[page])
                element.insert(0, pages[page])
        path = os.path.join(self.scratch.name, "%d_%s" % (page, os.path.basename(rel)))
        tree.write(path, encoding="utf-8", xml_declaration=True)
        return path

    def attributes(self, rel):
        """Each named element's tag and attributes, its Default list applied first."""
        root = ET.parse(os.path.join(self.skin, rel)).getroot()
        defaults = {}
        for element in root:
            if element.tag.lower() == "default":
                defaults[element.get("name").lower()] = ET.fromstring(
                    "<d %s/>" % element.get("value")).attrib
        named = {}
        for element in root.iter():
            if element.get("name") and element.tag.lower() not in ("default", "image", "font"):
                attrs = dict(defaults.get(element.tag.lower(), {}))
                attrs.update(element.attrib)
                named.setdefault(element.get("name"), (element.tag.lower(), attrs))
        return named

    def check_window(self, rel, where, rects, size, named, backdrop):
        w, h = size
        visible = {n: r["rect"] for n, r in rects.items() if r["visible"]}
        for name, rect in visible.items():
            l, t, r, b = rect
            if l < 0 or t < 0 or r > w or b > h or r < l or b < t:
                self.fault(where, "%s %s leaves the %dx%d window" % (name, rect, w, h))
        leaves = [n for n in visible if n in named and named[n][0] not in CONTAINERS
                  and visible[n][2] > visible[n][0] and visible[n][3] > visible[n][1]]
        for i, a in enumerate(leaves):
            for b in leaves[i + 1:]:
                ra, rb = visible[a], visible[b]
                if (ra[0] < rb[2] and rb[0] < ra[2] and ra[1] < rb[3] and rb[1] < ra[3]
                        and frozenset((a, b)) not in ALLOWED_OVERLAPS):
                    self.fault(where, "%s %s overlaps %s %s" % (a, ra, b, rb))
        for name in leaves:
            tag, attrs = named[name]
            if tag in TEXT_TAGS and ("text" in attrs or name in CODE_TEXTS):
                self.check_contrast(where, name, visible[name], attrs, backdrop)

    def check_contrast(self, where, name, rect, attrs, backdrop):
        l, t, r, b = rect
        samples = [(x, y) for x in range(l, r, 4) for y in range(t, b, 4)]
        for image_attr, text_attr in STATE_IMAGES.items():
            text = attrs.get(text_attr) or attrs.get("textcolor")
            if image_attr in attrs and text and "dest" not in attrs[image_attr]:
                # The text sits on the button's own face: judge it at the face's centre.
                face = self.image(attrs[image_attr])
                if face:
                    centre = backdrop.at((l + r) // 2, (t + b) // 2)
                    behind = face.at(face.width // 2, face.height // 2, centre)
                    self.judge(where, name, text_attr, text, [behind])
                    continue
            if text_attr in attrs:
                self.judge(where, name, text_attr, attrs[text_attr],
                           [backdrop.at(x, y) for x, y in samples])

    def image(self, text):
        name = text.split("'")[1] if "='" in text else text
        path = os.path.join(self.skin, name.replace("\\", "/"))
        return Pixels(path) if os.path.isfile(path) else None

    def judge(self, where, name, attr, text, behind):
        fg = luminance(*colour(text))
        worst = min(contrast(fg, luminance(*px)) for px in behind)
        if worst < MIN_CONTRAST:
            self.fault(where, "%s %s %s has contrast %.2f:1 against what is behind it"
                       % (name, attr, text, worst))

    def check_sizes(self, rel, rects):
        for name, rect in EXPECTED.get(rel, {}).items():
            if rects.get(name, {}).get("rect") != rect:
                self.fault(rel, "%s is at %s, expected %s" % (name, rects.get(name), rect))
        for name, (w, h) in SIZES.get(rel, {}).items():
            r = rects.get(name, {}).get("rect")
            if not r or (r[2] - r[0], r[3] - r[1]) != (w, h):
                self.fault(rel, "%s is %s, expected %dx%d" % (name, r, w, h))

    def run(self):
        rel = "mainframe.xml"
        named = self.attributes(rel)
        for what, height, page, shown, hidden in MAIN_STATES:
            path = self.variant(rel, page, shown, hidden)
            rects = self.layout(path, (720, height))
            if rects is None:
                continue
            if what == "start":
                self.check_sizes(rel, rects)
            field = "tarvikx/bg.png" if height == 460 else "tarvikx/bg_path_define.png"
            self.check_window(rel, "%s (%s)" % (rel, what), rects, (720, height), named,
                              Pixels(os.path.join(self.skin, field)))
        for rel, size in (("downloaderbox.xml", (436, 236)),
                          ("common/xml_messagebox.xml", (436, 266)),
                          ("common/xml_messagebox_noicon.xml", (436, 266)),
                          ("common/xml_messagebox2.xml", (436, 266)),
                          ("common/xml_traynotice.xml", (340, 140))):
            rects = self.layout(os.path.join(self.skin, rel))
            if rects is None:
                continue
            self.check_sizes(rel, rects)
            self.check_window(rel, rel, rects, size, self.attributes(rel), BoxBackdrop(self))
        self.scratch.cleanup()
        for line in self.faults:
            print(line)
        return 1 if self.faults else 0


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return LayoutCheck(argv[1], argv[2]).run()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
