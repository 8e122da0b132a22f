#!/usr/bin/python3
"""Prints, for each file named, what python3-pefile reads as its file version: the version
"a.b.c.d" (empty when none) and the file offset just past the fixed version block (0 when none),
separated by a tab."""
import sys

import pefile

for path in sys.argv[1:]:
    try:
        image = pefile.PE(path)
        fixed = image.VS_FIXEDFILEINFO[0] if hasattr(image, "VS_FIXEDFILEINFO") else None
    except pefile.PEFormatError:
        fixed = None
    if fixed is None:
        print("\t0")
        continue
    ms, ls = fixed.FileVersionMS, fixed.FileVersionLS
    print("%d.%d.%d.%d\t%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF,
                               fixed.get_file_offset() + fixed.sizeof()))
