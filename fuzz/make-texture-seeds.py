#!/usr/bin/env python3
"""Writes the seeds of the TGA and JPEG fuzz targets:
fuzz/regressions/tga/seeds (one small file of every image type, depth,
colour map size and origin the reader takes, written here byte by byte)
and fuzz/regressions/jpeg/seeds (small JPEG files written by Pillow).

Usage: fuzz/make-texture-seeds.py   (from anywhere; rewrites these named
seeds; the seeds named by their SHA-1 are a set minimised with libFuzzer's
-merge=1 from a fuzzing run that started from them)
"""
import io
import os
import struct

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 6, 4
# Colour indices: runs inside rows and across row ends.
INDEX = [0, 1, 1, 2, 2, 2,
         2, 2, 3, 4, 5, 5,
         5, 5, 5, 5, 0, 1,
         3, 3, 3, 3, 3, 3]
RGB = [(0, 0, 0), (255, 0, 0), (0, 255, 132), (33, 66, 132), (198, 99, 33), (255, 255, 255)]
ALPHA = [255, 0, 200, 255, 10, 255]
GREY = [0, 60, 61, 128, 200, 255]


def colour(c, bits):
    r, g, b = RGB[c]
    if bits in (15, 16):
        w = b >> 3 | (g >> 3) << 5 | (r >> 3) << 10
        if bits == 16 and ALPHA[c] >= 128:
            w |= 0x8000
        return struct.pack('<H', w)
    if bits == 24:
        return bytes((b, g, r))
    return bytes((b, g, r, ALPHA[c]))


def tga(imtype, depth, cmdepth=0, first=0, desc=0, idlen=0):
    mapped, grey = imtype & 7 == 1, imtype & 7 == 3
    head = struct.pack('<BBBHHBHHHHBB', idlen, 1 if cmdepth else 0, imtype, first, 6 if cmdepth else 0,
                       cmdepth, 0, 0, W, H, depth, desc)
    body = b'I' * idlen + b''.join(colour(c, cmdepth) for c in range(6)) if cmdepth else b'I' * idlen
    px = []
    for r in range(H):
        y = r if desc & 0x20 else H - 1 - r
        for x in range(W):
            c = INDEX[y * W + (W - 1 - x if desc & 0x10 else x)]
            if mapped:
                px.append(bytes((first + c,)))
            elif grey:
                px.append(bytes((GREY[c], ALPHA[c])) if depth == 16 else bytes((GREY[c],)))
            else:
                px.append(colour(c, depth))
    if not imtype & 8:
        return head + body + b''.join(px)
    out, i = bytearray(), 0
    while i < len(px):
        n = 1
        while i + n < len(px) and n < 128 and px[i + n] == px[i]:
            n += 1
        if n > 1:
            out += bytes((0x80 | (n - 1),)) + px[i]
        else:
            while i + n < len(px) and n < 128 and px[i + n] != px[i + n - 1]:
                n += 1
            if i + n < len(px) and px[i + n] == px[i + n - 1]:
                n -= 1
            out += bytes((n - 1,)) + b''.join(px[i:i + n])
        i += n
    return head + body + bytes(out)


TGA = {
    'mapped-24.tga': tga(1, 8, 24),
    'mapped-15-top.tga': tga(1, 8, 15, 0, 0x20),
    'mapped-16-first-index-9.tga': tga(1, 8, 16, 9),
    'mapped-32-right.tga': tga(1, 8, 32, 0, 0x10),
    'mapped-24-rle-top.tga': tga(9, 8, 24, 0, 0x20),
    'mapped-32-rle.tga': tga(9, 8, 32),
    'true-15.tga': tga(2, 15),
    'true-16-attribute.tga': tga(2, 16, 0, 0, 0x01),
    'true-24-id.tga': tga(2, 24, 0, 0, 0, 5),
    'true-24-map-to-skip-top.tga': tga(2, 24, 24, 0, 0x20),
    'true-32-top-right.tga': tga(2, 32, 0, 0, 0x38),
    'true-16-rle-top.tga': tga(10, 16, 0, 0, 0x21),
    'true-24-rle.tga': tga(10, 24),
    'true-32-rle-top.tga': tga(10, 32, 0, 0, 0x28),
    'grey-8.tga': tga(3, 8),
    'grey-16-top.tga': tga(3, 16, 0, 0, 0x28),
    'grey-8-rle-top.tga': tga(11, 8, 0, 0, 0x20),
    'grey-16-rle.tga': tga(11, 16, 0, 0, 0x08),
}


def jpeg(mode, w, h, **kw):
    im = Image.new(mode, (w, h))
    px = im.load()
    n = len(im.getbands())
    for y in range(h):
        for x in range(w):
            v = tuple((x * 37 + y * 11 + 64 * c) % 256 for c in range(n))
            px[x, y] = v if n > 1 else v[0]
    b = io.BytesIO()
    im.save(b, 'JPEG', **kw)
    return b.getvalue()


exif = Image.Exif()
exif[0x0112] = 6
JPEG = {
    'grey-8x8.jpg': jpeg('L', 8, 8, quality=50),
    'rgb-420-16x16.jpg': jpeg('RGB', 16, 16, quality=60),
    'rgb-444-restarts.jpg': jpeg('RGB', 17, 9, quality=60, subsampling=0, restart_marker_blocks=1),
    'rgb-progressive.jpg': jpeg('RGB', 16, 8, quality=50, progressive=True),
    'rgb-dpi-exif.jpg': jpeg('RGB', 8, 8, quality=40, dpi=(72, 72), exif=exif.tobytes()),
    'cmyk.jpg': jpeg('CMYK', 8, 8, quality=40),
}

for folder, files in (('tga', TGA), ('jpeg', JPEG)):
    d = os.path.join(HERE, 'regressions', folder, 'seeds')
    os.makedirs(d, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(d, name), 'wb') as f:
            f.write(data)
