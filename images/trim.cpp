// Trim: cut a picture down to the box of its pixels that are not background.
#include <cstring>

#include "images.h"
#include "rows.h"

namespace images {

int image::trim() {
    if (!P) return 0;
    if (bkgd.rsv != 0) return 0;  // no background set
    if (bpp != 24 && bpp != 8) return 0;
    const std::ptrdiff_t n = bpp / 8;
    const uchar BK = bpp == 8 ? nearest(bkgd, 0) : 0;
    const uchar bg[3] = {bkgd.blue, bkgd.green, bkgd.red};
    auto is_bg = [&](const uchar* q) { return n == 1 ? *q == BK : std::memcmp(q, bg, 3) == 0; };

    // The box: per row, the first non-background pixel from the left and,
    // when there is one, the last from the right.
    int imin = Y, imax = 0, jmin = X, jmax = 0;
    for (int i = 0; i < Y; ++i) {
        const uchar* r = row(static_cast<short>(i));
        int j = 0;
        while (j < X && is_bg(r + n * j)) ++j;
        if (j == X) continue;
        int k = X - 1;
        while (is_bg(r + n * k)) --k;
        imin = min(imin, i);
        imax = max(imax, i);
        jmin = min(jmin, j);
        jmax = max(jmax, k);
    }
    if (imax < imin || jmax < jmin) return 0;

    const int k = imax - imin + 1, l = jmax - jmin + 1;
    image J;
    if (!J.reset(l, k, bpp, rbpp)) return 0;  // out of memory: unchanged
    std::memcpy(J.pal, pal, sizeof pal);
    J.bkgd = bkgd;
    std::memcpy(J.packing, packing, sizeof packing);  // the text stays with the picture
    for (int i = 0; i < k; ++i) {
        uchar* d = J.row(static_cast<short>(i));
        std::memcpy(d, row(static_cast<short>(imin + i)) + n * jmin, static_cast<std::size_t>(n * l));
        clear_tail(d, static_cast<std::size_t>(n * l), J);  // written to files: no leftovers
    }
    std::memset(J.P + static_cast<std::ptrdiff_t>(J.Y) * J.LL, 0, 7);
    *this << J;
    return 1;
}

}  // namespace images
