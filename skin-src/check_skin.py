#!/usr/bin/env python3
"""Checks that a staged skin folder is complete and uses only the layout vocabulary.

check_skin.py SKIN_DIR               exit 0 when complete, 1 with one line per fault
check_skin.py --self-test SKIN_DIR   breaks copies of the skin and expects each fault to be found
"""
import os
import re
import shutil
import struct
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import draw_skin  # noqa: E402  (only its image list is used)

LAYOUTS = ["mainframe.xml", "downloaderbox.xml", "scrollbar.xml", "common/xml_messagebox.xml",
           "common/xml_messagebox_noicon.xml", "common/xml_messagebox2.xml",
           "common/xml_traynotice.xml"]
BUNDLES = ["language/downloader_%s.xml" % code for code in
           "ar cn de en es fa fr id jp kr pt ru th tr tw vn".split()]
TABLE = "multi_language.tsv"

# Controls the window code looks up by name; a missing one is a null control at run time.
REQUIRED_NAMES = {
    "mainframe.xml": [
        "bgImageControl", "logoControl", "logoControl9", "titlename", "languageCombo",
        "joinfacebookBtn", "minbtn", "closebtn", "maintab", "acceptprotocolopt",
        "LicenseAgreementText", "protocollinkbtn", "userdefinitionLayout", "userdefinitionBtn",
        "backLayout", "backBtn", "userdefinitionsui", "pathedit", "browsebtn",
        "errorpathnoticeui", "pathErrorLabel", "installnowbtn", "protocoleLayout",
        "protocoledit", "confirmprotocolbtn", "loadingprogresslabel", "installprogressbar",
        "downloadProgressLabel", "homepageBtn", "progress_install_label", "progress_finish_label",
        "tipInstallLabel", "apkinstallprogresslabel", "apkfilenamelabel",
        "apkinstallprogressbar", "tastenowbtn"],
    "downloaderbox.xml": ["titlelabel", "closebtn", "descriptlabel", "bottombar", "btnLeft",
                          "btnRight", "bottombar2", "btnSure"],
    "common/xml_messagebox.xml": ["titlelabel", "closebtn", "msgiconimage", "descriptlabel",
                                  "bottombar"],
    "common/xml_messagebox_noicon.xml": ["titlelabel", "closebtn", "msgiconimage",
                                         "descriptlabel", "bottombar"],
}

# Images the program names in code rather than in a layout, with their size when it matters.
CODE_IMAGES = {
    "tarvikx/bg.png": (720, 460), "tarvikx/bg_path_define.png": (720, 488),
    "common/msg_noice48.png": (48, 48), "common/msg_ok48.png": (48, 48),
    "common/shadow_bottom.png": None,
    "tarvikx/btn_install_normal.png": None, "tarvikx/btn_install_hover.png": None,
    "tarvikx/btn_install_pushed.png": None, "tarvikx/btn_cance_normal.png": None,
    "tarvikx/btn_cance_hover.png": None, "tarvikx/btn_cance_pushed.png": None,
}

COMMON = {"name", "float", "pos", "width", "height", "padding", "bkcolor", "bkimage", "visible",
          "enabled", "tooltip", "text"}
TEXT = {"align", "valign", "font", "textcolor", "disabledtextcolor", "textpadding", "multiline",
        "showhtml"}
BUTTON = TEXT | {"normalimage", "hotimage", "pushedimage", "disabledimage", "hottextcolor",
                 "pushedtextcolor"}
ATTRIBUTES = {
    "window": {"size", "caption", "mininfo", "layeredimage"},
    "include": {"source"},
    "image": {"name", "restype", "mask", "shared"},
    "font": {"id", "name", "size", "bold", "underline", "italic", "default", "shared"},
    "default": {"name", "value"},
    "verticallayout": COMMON | {"childalign"},
    "horizontallayout": COMMON | {"childalign"},
    "tablayout": COMMON | {"childalign"},
    "control": COMMON,
    "label": COMMON | TEXT,
    "button": COMMON | BUTTON | {"hotbkcolor", "pushbkcolor", "showcursor"},
    "option": COMMON | BUTTON | {"selected", "selectedimage", "selectedhotimage"},
    "edit": COMMON | {"textcolor", "textpadding", "caretcolor", "nativebkcolor", "font"},
    "combo": COMMON | {"dropboxsize", "itemheight", "itemtextpadding", "itemtextcolor",
                       "itembkcolor", "itemhottextcolor", "itemhotbkcolor",
                       "itemselectedtextcolor", "itemselectedbkcolor", "hotbkcolor",
                       "pushedbkcolor", "normalimage", "hotimage", "pushedimage", "font",
                       "textcolor", "textpadding"},
    "richedit": COMMON | {"multiline", "vscrollbar", "autovscroll", "rich", "readonly",
                          "textcolor", "textpadding", "font"},
    "progress": COMMON | {"hor", "min", "max", "value", "foreimage"},
    # Scroll bars are made by their containers and styled only through a Default list.
    "vscrollbar": COMMON | {"showbutton1", "showbutton2", "thumbnormalimage", "thumbhotimage",
                            "thumbpushedimage"},
}
CONFIG = {"window", "include", "image", "font", "default"}
IMAGE_ATTRS = {"bkimage", "normalimage", "hotimage", "pushedimage", "disabledimage",
               "selectedimage", "selectedhotimage", "foreimage", "layeredimage",
               "thumbnormalimage", "thumbhotimage", "thumbpushedimage"}
COLOUR_ATTRS = {"bkcolor", "textcolor", "disabledtextcolor", "hottextcolor", "pushedtextcolor",
                "hotbkcolor", "pushbkcolor", "pushedbkcolor", "caretcolor", "nativebkcolor",
                "itemtextcolor", "itembkcolor", "itemhottextcolor", "itemhotbkcolor",
                "itemselectedtextcolor", "itemselectedbkcolor"}
RECT_ATTRS = {"pos", "padding", "textpadding", "caption", "itemtextpadding"}
SIZE_ATTRS = {"size", "mininfo", "dropboxsize"}
INT_ATTRS = {"width", "height", "min", "max", "itemheight", "font", "id"}
IMAGE_KEYS = {"file", "res", "restype", "color", "dest", "source", "corner", "scale9", "mask",
              "fade", "hole", "xtiled", "ytiled", "hsl"}


def png_info(path):
    """(width, height, has alpha) of a PNG file, or None when it is not one."""
    with open(path, "rb") as f:
        head = f.read(26)
    if len(head) < 26 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    width, height, _, colour_type = struct.unpack(">IIBB", head[16:26])
    return width, height, colour_type in (4, 6)


def ints(text, count):
    parts = text.split(",")
    if len(parts) != count or not all(re.fullmatch(r"-?\d+", p.strip()) for p in parts):
        return None
    return [int(p) for p in parts]


def parse_image_string(text):
    """The pairs of an image string, or {'file': text} for a bare file name."""
    if "='" not in text:
        return {"file": text}
    pairs = {}
    pos = 0
    while True:
        m = re.compile(r"\s*(\w+)='([^']*)'").match(text, pos)
        if not m:
            break
        pairs[m.group(1)] = m.group(2)
        pos = m.end()
        # Parsing stops at a pair that is not followed by a space.
        if pos >= len(text) or not text[pos].isspace():
            break
    return pairs


class Checker:
    def __init__(self, root):
        self.root = root
        self.faults = []
        self.keys_used = set()
        self.images_used = set(CODE_IMAGES)
        self.drawn = set(draw_skin.IMAGES)

    def fault(self, where, message):
        self.faults.append("%s: %s" % (where, message))

    def check_image(self, where, text, box):
        pairs = parse_image_string(text)
        for key in pairs:
            if key not in IMAGE_KEYS:
                self.fault(where, "image key %r is not known" % key)
        name = pairs.get("file", "").replace("\\", "/")
        if not name:
            self.fault(where, "image string without a file: %r" % text)
            return
        self.images_used.add(name)
        if name not in self.drawn:
            self.fault(where, "image %s is not drawn by the skin script" % name)
        path = os.path.join(self.root, name)
        if not os.path.isfile(path):
            self.fault(where, "image %s is missing" % name)
            return
        info = png_info(path)
        if not info:
            self.fault(where, "image %s is not a PNG" % name)
            return
        width, height, alpha = info
        if not alpha:
            self.fault(where, "image %s has no alpha channel" % name)
        corner = pairs.get("corner") or pairs.get("scale9")
        if corner is not None:
            c = ints(corner, 4)
            if c is None or min(c) < 0 or c[0] + c[2] > width or c[1] + c[3] > height:
                self.fault(where, "corner %r does not fit %s (%dx%d)" % (corner, name, width,
                                                                           height))
        if "dest" in pairs:
            d = ints(pairs["dest"], 4)
            if d is None or d[2] < d[0] or d[3] < d[1]:
                self.fault(where, "bad dest %r" % pairs["dest"])
            elif box and (d[2] > box[0] or d[3] > box[1]):
                self.fault(where, "dest %r leaves the %dx%d control" % (pairs["dest"], *box))
        if corner is None and box and (width, height) != tuple(box) and "dest" not in pairs:
            self.fault(where, "%s (%dx%d) is stretched to %dx%d without corners"
                       % (name, width, height, *box))

    def check_attributes(self, where, tag, attrs, in_default=False):
        known = ATTRIBUTES.get(tag)
        if known is None:
            self.fault(where, "element %s is not in the layout vocabulary" % tag)
            return
        w, h = attrs.get("width"), attrs.get("height")
        box = None
        if w and h and w.isdigit() and h.isdigit() and int(w) and int(h):
            box = (int(w), int(h))
        for name, value in attrs.items():
            at = "%s %s=%r" % (where, name, value)
            if name not in known:
                self.fault(at, "attribute not known to %s" % tag)
            if name in IMAGE_ATTRS:
                self.check_image(at, value, None if name == "layeredimage" else box)
            elif tag == "progress" and name == "value" and not value.isdigit():
                self.fault(at, "not an integer")
            elif name in COLOUR_ATTRS and not re.fullmatch(r"#[0-9A-Fa-f]{8}", value):
                self.fault(at, "colour is not #AARRGGBB")
            elif name in RECT_ATTRS and ints(value, 4) is None:
                self.fault(at, "not a rectangle")
            elif name in SIZE_ATTRS and tag != "font" and ints(value, 2) is None:
                self.fault(at, "not a size")
            elif (name in INT_ATTRS or (tag, name) == ("font", "size")) and not re.fullmatch(
                    r"-?\d+", value):
                self.fault(at, "not an integer")
            if name == "font" and tag != "font" and not -1 <= int(value or 0) <= 8:
                self.fault(at, "font ids run from 0 to 8")
            if name in ("text", "tooltip") and len(value) > 1 and value.startswith("@"):
                self.keys_used.add(value[1:])
        if tag == "progress" and "foreimage" in attrs and not in_default:
            self.check_fore_image(where, attrs["foreimage"])

    def check_fore_image(self, where, text):
        # The fill reveals its image instead of stretching it, so a narrow one shows a gap.
        name = parse_image_string(text).get("file", "").replace("\\", "/")
        info = png_info(os.path.join(self.root, name)) if name else None
        if info and info[0] < 640:
            self.fault(where, "progress image %s is narrower than the bar" % name)

    def check_layout(self, rel):
        path = os.path.join(self.root, rel)
        if not os.path.isfile(path):
            self.fault(rel, "missing")
            return
        try:
            tree = ET.parse(path)
        except ET.ParseError as e:
            self.fault(rel, "does not parse: %s" % e)
            return
        root = tree.getroot()
        if root.tag.lower() != "window":
            self.fault(rel, "root element is %s, not Window" % root.tag)
        names = []
        for element in root.iter():
            tag = element.tag.lower()
            where = "%s:%s" % (rel, element.get("name") or element.tag)
            self.check_attributes(where, tag, element.attrib)
            if element is not root and tag == "window":
                self.fault(where, "Window inside a layout")
            if tag in CONFIG and element is not root and element not in list(root):
                self.fault(where, "%s only takes effect at the root" % element.tag)
            if tag == "include" and not os.path.isfile(
                    os.path.join(self.root, element.get("source", "").replace("\\", "/"))):
                self.fault(where, "included file is missing")
            if tag == "default":
                self.check_default(where, element)
            if tag == "image":
                self.check_image(where, element.get("name", ""), None)
            if element.get("name") and tag not in CONFIG:
                names.append(element.get("name"))
        for required in REQUIRED_NAMES.get(rel, []):
            if required not in names:
                self.fault(rel, "no control named %s" % required)
        duplicates = {n for n in names if names.count(n) > 1}
        if duplicates:
            self.fault(rel, "names used twice: %s" % ", ".join(sorted(duplicates)))

    def check_default(self, where, element):
        target = element.get("name", "").lower()
        try:
            parsed = ET.fromstring("<d %s/>" % element.get("value", ""))
        except ET.ParseError as e:
            self.fault(where, "default value does not parse: %s" % e)
            return
        self.check_attributes(where, target, parsed.attrib, in_default=True)

    def table_keys(self):
        path = os.path.join(self.root, TABLE)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            data = f.read().decode("utf-8", "replace")
        rows = [line.split("\t") for line in re.split(r"[\r\n]+", data) if line.strip("\t")]
        return {row[1] for row in rows[2:] if len(row) > 1}

    def run(self):
        for rel in LAYOUTS + BUNDLES:
            self.check_layout(rel)
        for name, size in CODE_IMAGES.items():
            path = os.path.join(self.root, name)
            info = png_info(path) if os.path.isfile(path) else None
            if not info:
                self.fault(name, "image the program names is missing")
            elif size and info[:2] != size:
                self.fault(name, "is %dx%d, the window needs %dx%d" % (*info[:2], *size))
        for name in sorted(self.drawn - self.images_used):
            self.fault(name, "drawn but used by no layout and not by the program")
        keys = self.table_keys()
        if keys is None:
            self.fault(TABLE, "missing")
        else:
            for key in sorted(self.keys_used - keys):
                self.fault(TABLE, "no row for the key %s" % key)
        for line in self.faults:
            print(line)
        return 1 if self.faults else 0


BREAKAGES = [
    ("an image the layout names is missing", lambda d: os.remove(
        os.path.join(d, "common/close_hover.png"))),
    ("a layout does not parse", lambda d: append(d, "downloaderbox.xml", "<")),
    ("a control the code finds is gone", lambda d: replace(
        d, "mainframe.xml", 'name="homepageBtn"', 'name="homepageButton"')),
    ("a misspelt attribute", lambda d: replace(
        d, "common/xml_messagebox.xml", 'textpadding="16', 'textpading="16')),
    ("a corner larger than its image", lambda d: replace(
        d, "mainframe.xml", "corner='5,5,5,5'", "corner='5,5,25,5'")),
    ("the string table is missing", lambda d: os.remove(os.path.join(d, TABLE))),
    ("a text key without a row", lambda d: replace(
        d, "mainframe.xml", "@Button_install_fast", "@Button_install_fastest")),
]


def append(root, rel, text):
    with open(os.path.join(root, rel), "a", encoding="utf-8") as f:
        f.write(text)


def replace(root, rel, old, new):
    path = os.path.join(root, rel)
    with open(path, encoding="utf-8") as f:
        data = f.read()
    assert old in data, "%s no longer holds %r" % (rel, old)
    with open(path, "w", encoding="utf-8") as f:
        f.write(data.replace(old, new, 1))


def self_test(root):
    missed = []
    with tempfile.TemporaryDirectory() as scratch:
        for what, breakage in BREAKAGES:
            copy = os.path.join(scratch, "skin")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(root, copy)
            breakage(copy)
            with open(os.devnull, "w") as quiet:
                sys.stdout = quiet
                try:
                    result = Checker(copy).run()
                finally:
                    sys.stdout = sys.__stdout__
            if result != 1:
                missed.append(what)
    for what in missed:
        print("not found: %s" % what)
    return 1 if missed else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    return Checker(argv[1]).run()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
