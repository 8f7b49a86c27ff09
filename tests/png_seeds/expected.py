#!/usr/bin/python3
# Writes, for each PNG file named on the command line, NAME.pam in the
# folder given first: the pixels Pillow decodes, top row first, as a PAM
# file (TUPLTYPE RGB_ALPHA for a file with transparency, else RGB).  Grey
# pictures are rebuilt from their samples as png_test.cpp's oracle does:
# Pillow keeps tRNS as the file's own sample value.  Run once to make the
# files in tests/png_seeds (python3-pil); the tests only read them.
#
#   tests/png_seeds/expected.py tests/png_seeds fuzz/regressions/png/*.png
import os
import sys

import PIL
from PIL import Image

out = sys.argv[1]
for path in sys.argv[2:]:
    raw = open(path, 'rb').read()
    depth, ctype = raw[24], raw[25]
    with Image.open(path) as im:
        im.load()
        t = im.info.get('transparency')
        has = ctype in (4, 6) or t is not None
        if ctype == 0:
            scale = 1 if depth == 16 else 255 // ((1 << depth) - 1)
            px = bytearray()
            for v in im.getdata():
                g = v >> 8 if depth == 16 else v
                px += bytes((g, g, g, 0 if t is not None and v // scale == t else 255))
            rgba = bytes(px)
        else:
            rgba = im.convert('RGBA').tobytes()
        w, h = im.size
    pixels = rgba if has else b''.join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
    name = os.path.splitext(os.path.basename(path))[0] + '.pam'
    with open(os.path.join(out, name), 'wb') as f:
        f.write(b'P7\n# %s as Pillow %s decodes it (tests/png_seeds/expected.py)\n'
                % (os.path.basename(path).encode(), PIL.__version__.encode()))
        f.write(b'WIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n'
                % (w, h, 4 if has else 3, b'RGB_ALPHA' if has else b'RGB'))
        f.write(pixels)
