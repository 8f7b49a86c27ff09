// Depth conversion: imageconv and the bit-plane routines.
//
// The request names the target.  1329 asks for the randomly dithered colour
// cube (from 24 bits; from anything else it is 8); otherwise only its low
// 8 bits count.  The target gets stored depth s = the request when it is 64
// or less, else 8, and real depth r = the request modulo 32:
//
//   request  bpp rbpp  target
//         1    1    1  two colours, eight pixels a byte
//         4    4    4  16 colours, two pixels a byte
//         8    8    8  one palette index a byte
//        16   16   16  one pal2 a pixel
//        24   24   24  one pal3 a pixel
//        65    8    1  two colours a byte a pixel (values 0 and 15)
//        68    8    4  the 16 standard colours a byte a pixel
//       100    8    4  checkerboard of standard colour pairs (from a
//                      source under 8 bits: as 68)
//      1329    8    8  randomly dithered colour cube (24-bit source)
//
// The pairs (source bpp -> request) that are converted:
//
//   1, 4, 8, 24 -> same  plain copy (pixels, background; palette up to 8)
//   1 -> 8, 65, 68       bits unpacked to 0 and 15, palette 0 and 1 to 0 and 15
//   4 -> 8, 68           nibbles split, standard colours as palette
//   8 -> 1               bit 0 of each byte packed, palette 0 and 15 to 0 and 1
//   8 -> 4               low nibbles packed, standard colours as palette
//   8 -> 24              palette lookup
//  16 -> 24              pal2 fields unscaled into the three bytes
//  24 -> 16              the three bytes' low 5, 6, 5 bits into a pal2
//   8, 24 -> 65, 68, 100 colour reduction (reduce.cpp)
//  24 -> 8 (and 1329)    colour cube (reduce.cpp)
//
// Every other pair is refused with "imageconv tried to convert bpp %d to %d",
// caption "bug in QOB".  Row j from the top of the source always feeds row j
// of the target; rows are walked from the top.
//
// A refused conversion leaves its code in last_error(): bad_request for a
// source with no block (no message) or a pair not converted; no_memory or
// too_large when the target's block cannot be had.  The target is then
// left empty, reset(0, 0, 1, -1), never holding a block that was not
// written; a record converted into itself keeps its picture.
#include <cstdio>
#include <cstring>

#include "images.h"
#include "le.h"
#include "report.h"
#include "rows.h"

namespace images {

const uchar OI[2] = {0, 15};

// The colour-reducing paths (reduce.cpp).  J is set up and I has a block.
void reduce_cube(image& J, const image& I);
void reduce_cube_dithered(image& J, const image& I);
void reduce_two(image& J, const image& I);
void reduce_sixteen(image& J, const image& I);
void pair_palette(image& J);
void reduce_checkerboard(image& J, const image& I);

namespace {

// For each byte value, its eight bits as eight bytes 0 or 1, the most
// significant bit in byte 0 (a little-endian word).
struct BitBytes {
    std::uint64_t w[256];
    constexpr BitBytes() : w() {
        for (int b = 0; b < 256; ++b)
            for (int k = 0; k < 8; ++k) w[b] |= std::uint64_t((b >> (7 - k)) & 1) << (8 * k);
    }
};
constexpr BitBytes kBitBytes;

constexpr int key(int from, int to) { return from * 1000 + to; }

void unpack_bits(image& J, const image& I, int X, int Y) {
    J.pal[0] = I.pal[0];
    J.pal[15] = I.pal[1];
    for (int j = 0; j < Y; ++j) {
        uchar* d = dst_row(J, j);
        bitunpack(d, src_row(I, j), X);
        for (int x = 0; x < X; ++x) d[x] = OI[d[x]];
        clear_tail(d, X, J);
    }
}

void split_nibbles(image& J, const image& I, int X, int Y) {
    for (int j = 0; j < Y; ++j) {
        const uchar* s = src_row(I, j);
        uchar* d = dst_row(J, j);
        int x = 0;
        for (; x + 1 < X; x += 2) {
            d[x] = s[x / 2] >> 4;
            d[x + 1] = s[x / 2] & 15;
        }
        if (x < X) d[x] = s[x / 2] >> 4;
        clear_tail(d, X, J);
    }
}

void pack_bits(image& J, const image& I, int X, int Y) {
    const std::size_t used = (static_cast<std::size_t>(X) + 7) / 8;
    // bitpack fills the bits of the last byte past the width from the bytes
    // after the row's pixels; those bits mean nothing and are cleared.
    const uchar last = static_cast<uchar>(0xFF << ((8 - X % 8) % 8));
    for (int j = 0; j < Y; ++j) {
        uchar* d = dst_row(J, j);
        bitpack(d, src_row(I, j), X, 0);
        d[used - 1] &= last;
        clear_tail(d, used, J);
    }
    J.pal[0] = I.pal[0];
    J.pal[1] = I.pal[15];
}

void pack_nibbles(image& J, const image& I, int X, int Y) {
    const std::size_t used = (static_cast<std::size_t>(X) + 1) / 2;
    for (int j = 0; j < Y; ++j) {
        const uchar* s = src_row(I, j);
        uchar* d = dst_row(J, j);
        int x = 0;
        for (; x + 1 < X; x += 2) d[x / 2] = static_cast<uchar>((s[x] & 15) << 4 | (s[x + 1] & 15));
        // An odd width leaves the low nibble of the last byte without a
        // pixel: it means nothing and is written 0.
        if (x < X) d[x / 2] = static_cast<uchar>((s[x] & 15) << 4);
        clear_tail(d, used, J);
    }
}

void palette_to_24(image& J, const image& I, int X, int Y) {
    // Each entry as the word blue | green << 8 | red << 16; four pixels make
    // twelve bytes, stored as three little-endian words.
    std::uint32_t lut[256];
    for (int v = 0; v < 256; ++v)
        lut[v] = I.pal[v].blue | std::uint32_t{I.pal[v].green} << 8 | std::uint32_t{I.pal[v].red} << 16;
    for (int j = 0; j < Y; ++j) {
        const uchar* s = src_row(I, j);
        uchar* d = dst_row(J, j);
        int x = 0;
        for (; x + 4 <= X; x += 4, d += 12) {
            const std::uint32_t a = lut[s[x]], b = lut[s[x + 1]], c = lut[s[x + 2]], e = lut[s[x + 3]];
            le::put32(d, a | b << 24);
            le::put32(d + 4, b >> 8 | c << 16);
            le::put32(d + 8, c >> 16 | e << 8);
        }
        for (; x < X; ++x, d += 3) {
            const std::uint32_t a = lut[s[x]];
            d[0] = static_cast<uchar>(a);
            d[1] = static_cast<uchar>(a >> 8);
            d[2] = static_cast<uchar>(a >> 16);
        }
        clear_tail(dst_row(J, j), 3 * static_cast<std::size_t>(X), J);
    }
}

// A 16-bit pixel is read as pal2 and written over the 3-byte pixel as a
// palr: the red field lands in the first stored byte, blue in the last.
void unpack_16(image& J, const image& I, int X, int Y) {
    for (int j = 0; j < Y; ++j) {
        const uchar* s = src_row(I, j);
        uchar* d = dst_row(J, j);
        for (int x = 0; x < X; ++x) {
            const unsigned w = s[2 * x] | unsigned{s[2 * x + 1]} << 8;
            d[3 * x] = static_cast<uchar>(w >> 11);
            d[3 * x + 1] = static_cast<uchar>(w >> 5 & 63);
            d[3 * x + 2] = static_cast<uchar>(w & 31);
        }
        clear_tail(d, 3 * static_cast<std::size_t>(X), J);
    }
}

// The inverse: the three stored bytes read as a palr into a pal2.
void pack_16(image& J, const image& I, int X, int Y) {
    for (int j = 0; j < Y; ++j) {
        const uchar* s = src_row(I, j);
        uchar* d = dst_row(J, j);
        for (int x = 0; x < X; ++x) {
            const unsigned w = (s[3 * x] & 31u) << 11 | (s[3 * x + 1] & 63u) << 5 | (s[3 * x + 2] & 31u);
            d[2 * x] = static_cast<uchar>(w);
            d[2 * x + 1] = static_cast<uchar>(w >> 8);
        }
        clear_tail(d, 2 * static_cast<std::size_t>(X), J);
    }
}

int plain_copy(image& J, const image& I, int Y) {
    J.bkgd = I.bkgd;
    // Both rows are LL long for records of one width and depth; the smaller
    // keeps a record edited by hand from being overrun.
    const std::size_t ll = static_cast<std::size_t>(I.LL < J.LL ? I.LL : J.LL);
    if (J.P != I.P) std::memcpy(J.P, I.P, ll * static_cast<std::size_t>(Y));
    if (I.bpp <= 8 && &J != &I) std::memcpy(J.pal, I.pal, sizeof J.pal);
    return 1;
}

}  // namespace

void bitpack(uchar* X, const uchar* Y, int n, uchar m) {
    // Bit m of byte k of a group sits at bit 8k of w; the multiply carries it
    // to bit 63 - k with no two bits meeting, so the top byte is the group.
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t gather = 0x8040201008040201u;
    if (m > 7) {  // a byte has no such bit: every bit is 0
        for (int g = 0; 8 * g < n; ++g) X[g] = 0;
        return;
    }
    for (int g = 0; 8 * g < n; ++g) {
        const std::uint64_t w = le::get64(Y + 8 * g) >> m & ones;
        X[g] = static_cast<uchar>((w * gather) >> 56);
    }
}

void bitunpack(uchar* X, const uchar* Y, int n) {
    int i = 0;
    for (; i + 8 <= n; i += 8) le::put64(X + i, kBitBytes.w[Y[i / 8]]);
    for (; i < n; ++i) X[i] = static_cast<uchar>(Y[i / 8] >> (7 - i % 8) & 1);
}

namespace {

// A refused conversion: an empty target and the code.
int refuse(image& J, Error why) {
    J.reset(0, 0, 1, -1);
    set_error(why);
    return 0;
}

}  // namespace

int imageconv(image& J, const image& I, short newbpp) {
    if (!I.P) return refuse(J, Error::bad_request);
    const short X = static_cast<short>(I.X);
    const short Y = static_cast<short>(I.Y);
    const int oldbpp = I.bpp;

    const bool dither = newbpp == 1329;
    int request = dither ? 8 : (newbpp & 0xFF);

    // A plain copy into a record of the right shape keeps that record.
    const bool keep = J.P && J.X == X && J.Y == Y && request == I.bpp && request == J.bpp && J.LL == I.LL;
    if (!keep) {
        if (&J == &I) {
            // Converting a record into itself: build the new picture apart,
            // since the set-up would release the pixels being read.
            owned_image T;
            const int r = imageconv(T, I, newbpp);
            if (r) J << T;
            return r;
        }
        const short s = static_cast<short>(request <= 64 ? request : 8);
        if (!J.reset(X, Y, s, static_cast<short>(request % 32))) {
            // The reset's code (no_memory or too_large); a source of no
            // size gets no block at all.
            return refuse(J, X > 0 && Y > 0 ? last_error() : Error::bad_request);
        }
        // The spare bytes past the last row are read by the bit packing of
        // a later conversion; give them a value.
        std::memset(J.P + static_cast<std::size_t>(J.LL) * static_cast<std::size_t>(Y), 0, 7);
    }

    if (request == 100) {
        if (oldbpp < 8)
            request = 68;
        else
            pair_palette(J);
    }

    if (dither && oldbpp == 24) {
        reduce_cube_dithered(J, I);
    } else {
        // Dispatch on the pair itself rather than on oldbpp * 100 + request
        // in 16 bits: a depth far out of range must not alias a real pair.
        switch (oldbpp >= 0 && oldbpp <= 32 ? key(oldbpp, request) : -1) {
            case key(1, 1):
            case key(4, 4):
            case key(8, 8):
            case key(24, 24): return plain_copy(J, I, Y);
            case key(1, 8):
            case key(1, 65):
            case key(1, 68): unpack_bits(J, I, X, Y); break;
            case key(4, 8):
            case key(4, 68): split_nibbles(J, I, X, Y); break;
            case key(8, 1): pack_bits(J, I, X, Y); break;
            case key(8, 4): pack_nibbles(J, I, X, Y); break;
            case key(8, 24): palette_to_24(J, I, X, Y); break;
            case key(16, 24): unpack_16(J, I, X, Y); break;
            case key(24, 16): pack_16(J, I, X, Y); break;
            case key(24, 8): reduce_cube(J, I); break;
            case key(8, 65):
            case key(24, 65): reduce_two(J, I); break;
            case key(8, 68):
            case key(24, 68): reduce_sixteen(J, I); break;
            case key(8, 100):
            case key(24, 100): reduce_checkerboard(J, I); break;
            default: {
                char text[64];
                std::snprintf(text, sizeof text, "imageconv tried to convert bpp %d to %d", oldbpp, request);
                J.reset(0, 0, 1, -1);
                report(Error::bad_request, text, "bug in QOB");
                return 0;
            }
        }
    }
    J.bkgd = I.bkgd;
    return Y;
}

}  // namespace images
