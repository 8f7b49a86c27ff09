// Reading one pixel by its position, with positions outside the picture
// answered instead of read.
//
// Both readers serve every stored depth without leaving the pixel's row:
//   8, 24  as stored: a palette index, or blue, green, red.
//   1, 4   the bit or nibble of the packed row (left pixel in the high bits),
//          taken as a palette index like an 8-bit pixel.
//   16     pixel: what the pixel reads as once imageconv unpacks the
//          picture to 24 bits: the pal2 word's red field (0..31) in the blue
//          byte, green (0..63) in green, blue (0..31) in red, unscaled; the
//          background marking judges 16-bit words the same way.
//          pix: byte x of the row.
// Other depths, and a record without a pixel block, answer as if the
// position were outside.
#include "images.h"

namespace images {
namespace {

// The palette index of pixel x of a palette row (bpp 1, 4 or 8).
uchar index_at(const uchar* r, int x, int bpp) {
    switch (bpp) {
        case 1: return static_cast<uchar>((r[x >> 3] >> (7 - (x & 7))) & 1);
        case 4: return static_cast<uchar>((x & 1) ? r[x >> 1] & 15 : r[x >> 1] >> 4);
        default: return r[x];
    }
}

}  // namespace

pal4 image::pixel(ij p, int rp) const {
    const pal4 outside(255, 255, 255, 255);
    if (p.x < 0 || p.x >= X || p.y < 0 || p.y >= Y || !P) return outside;
    const uchar* r = row(static_cast<short>(p.y));
    switch (bpp) {
        case 24: {
            const uchar* q = r + 3 * static_cast<std::ptrdiff_t>(p.x);
            return pal4(q[0], q[1], q[2], 0);
        }
        case 16: {
            const uchar* q = r + 2 * static_cast<std::ptrdiff_t>(p.x);
            unsigned w = q[0] | (q[1] << 8);  // little-endian pal2
            return pal4(static_cast<uchar>(w >> 11), static_cast<uchar>((w >> 5) & 63),
                        static_cast<uchar>(w & 31), 0);
        }
        case 1:
        case 4:
        case 8: {
            uchar k = index_at(r, p.x, bpp);
            return rp ? pal[k] : pal4(k, 0, 0, 0);
        }
        default: return outside;  // no layout the record knows
    }
}

uchar image::pix(short y, short x, uchar ob) const {
    if (y < 0 || y >= Y) return ob;
    if (x < 0 || x >= X) return ob;
    if (!P) return ob;
    switch (bpp) {
        case 1:
        case 4:
        case 8: return index_at(row(y), x, bpp);
        case 16:
        case 24: return row(y)[x];  // the row holds 2X or 3X bytes
        default: return ob;         // no layout the record knows
    }
}

}  // namespace images
