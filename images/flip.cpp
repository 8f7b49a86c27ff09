// Mirror flips (in place) and the clockwise quarter turn (into a new block).
#include <cstring>

#include "images.h"
#include "report.h"
#include "rows.h"

namespace images {
namespace {

const char kDepthText[] = "not bpp==8 or bpp==24";
const char kDepthCaption[] = "BUG FOUND";

// Exchanges n bytes at a and b through a small buffer on the stack.
void swap_bytes(uchar* a, uchar* b, std::size_t n) {
    uchar t[256];
    while (n) {
        std::size_t k = n < sizeof t ? n : sizeof t;
        std::memcpy(t, a, k);
        std::memcpy(a, b, k);
        std::memcpy(b, t, k);
        a += k;
        b += k;
        n -= k;
    }
}

// Reverses the order of the n three-byte pixels at p, each keeping its byte
// order.  Works from both ends in groups of four pixels (12 bytes).
void reverse3(uchar* p, std::size_t n) {
    uchar* l = p;
    uchar* r = p + 3 * n;  // one past the last pixel
    while (r - l >= 24) {
        uchar a[12], b[12];
        std::memcpy(a, l, 12);
        std::memcpy(b, r - 12, 12);
        for (int k = 0; k < 4; ++k) {
            std::memcpy(l + 3 * k, b + 9 - 3 * k, 3);
            std::memcpy(r - 12 + 3 * k, a + 9 - 3 * k, 3);
        }
        l += 12;
        r -= 12;
    }
    while (r - l >= 6) {
        uchar t[3];
        r -= 3;
        std::memcpy(t, l, 3);
        std::memcpy(l, r, 3);
        std::memcpy(r, t, 3);
        l += 3;
    }
}

void reverse1(uchar* p, std::size_t n) {
    uchar* l = p;
    uchar* r = p + n;
    while (r - l >= 2) {
        uchar t = *l;
        *l++ = *--r;
        *r = t;
    }
}

}  // namespace

void image::tbflip() {
    if (!P) return;
    for (std::int32_t r = 0; r < Y / 2; ++r)
        swap_bytes(P + static_cast<std::ptrdiff_t>(r) * LL, P + static_cast<std::ptrdiff_t>(Y - 1 - r) * LL,
                   static_cast<std::size_t>(LL));
}

void image::lrflip() {
    if (!P) return;
    if (bpp != 8 && bpp != 24) {
        report(Error::unsupported, kDepthText, kDepthCaption);
        return;
    }
    for (std::int32_t r = 0; r < Y; ++r) {
        uchar* q = P + static_cast<std::ptrdiff_t>(Y - 1 - r) * LL;
        if (bpp == 8)
            reverse1(q, static_cast<std::size_t>(X));
        else
            reverse3(q, static_cast<std::size_t>(X));
    }
}

// The turn walks the picture in square tiles so that the rows of the tile
// being read and the rows being written both stay in the cache.
int image::r90deg() {
    image J;
    if (!P) {
        set_error(Error::bad_request);  // no picture to turn; no message
        return 0;
    }
    if (!J.reset(Y, X, bpp, rbpp)) return 0;  // the reset's code: no_memory
    std::memcpy(J.pal, pal, sizeof pal);
    J.bkgd = bkgd;
    std::memcpy(J.packing, packing, sizeof packing);  // the text stays with the picture
    if (bpp != 8 && bpp != 24) {
        report(Error::unsupported, kDepthText, kDepthCaption);
        J.reset(0, 0, 1, -1);
        return 0;
    }
    const std::ptrdiff_t n = bpp / 8;  // bytes per pixel
    const std::int32_t T = 64;         // tile side in pixels
    // The bytes past each new row's pixels, and past the last row, are
    // written to files: give them a value.
    for (std::int32_t j = 0; j < J.Y; ++j)
        clear_tail(J.P + static_cast<std::ptrdiff_t>(j) * J.LL, static_cast<std::size_t>(n * J.X), J);
    std::memset(J.P + static_cast<std::ptrdiff_t>(J.Y) * J.LL, 0, 7);
    // Old pixel (j, i) - column j of row i from the top - becomes new pixel
    // (Y - 1 - i, j).  New row j is old column j, read bottom row first.
    for (std::int32_t j0 = 0; j0 < X; j0 += T) {
        const std::int32_t j1 = X - j0 < T ? X : j0 + T;
        for (std::int32_t i0 = 0; i0 < Y; i0 += T) {
            const std::int32_t i1 = Y - i0 < T ? Y : i0 + T;
            for (std::int32_t j = j0; j < j1; ++j) {
                uchar* d = J.P + static_cast<std::ptrdiff_t>(J.Y - 1 - j) * J.LL;
                // Old row i lies at P + (Y - 1 - i) * LL; going up in i walks
                // down the block, and new column Y - 1 - i walks left.
                const uchar* s = P + static_cast<std::ptrdiff_t>(Y - 1 - i0) * LL + n * j;
                uchar* o = d + n * (Y - 1 - i0);
                if (n == 1) {
                    for (std::int32_t i = i0; i < i1; ++i, s -= LL, --o) *o = *s;
                } else {
                    for (std::int32_t i = i0; i < i1; ++i, s -= LL, o -= 3) std::memcpy(o, s, 3);
                }
            }
        }
    }
    *this << J;
    return 1;
}

}  // namespace images
