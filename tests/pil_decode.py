#!/usr/bin/env python3
"""Decodes pictures with Pillow for the corpus test.

Usage: pil_decode.py OUTDIR FILE...

For the i-th FILE (from 0) it writes OUTDIR/i.rgb: a line "WIDTH HEIGHT",
then WIDTH * HEIGHT pixels of red, green, blue, top row first; or, when
Pillow cannot decode it, OUTDIR/i.err with Pillow's message.
"""
import os
import sys

from PIL import Image


def main():
    out = sys.argv[1]
    for i, path in enumerate(sys.argv[2:]):
        try:
            with Image.open(path) as im:
                rgb = im.convert("RGB")
                data = rgb.tobytes()
                head = b"%d %d\n" % rgb.size
            with open(os.path.join(out, "%d.rgb" % i), "wb") as f:
                f.write(head + data)
        except Exception as e:  # any failure is reported, not fatal
            with open(os.path.join(out, "%d.err" % i), "w") as f:
                f.write("%s: %s\n" % (type(e).__name__, e))


if __name__ == "__main__":
    main()
