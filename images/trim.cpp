// Trim: cut a picture down to the box of its pixels that are not background.
//
// A call that cannot trim returns 0 with the picture unchanged and leaves
// its code in last_error(), without a message: bad_request for a record
// with no block, no background set, a depth other than 8 or 24 bits, or
// nothing but background to keep (no box to cut to); no_memory when the
// new block cannot be had.
#include <cstring>

#include "images.h"
#include "rows.h"

namespace images {

namespace {

int refused(Error why) {
    set_error(why);
    return 0;
}

}  // namespace

int image::trim() {
    if (!P) return refused(Error::bad_request);
    if (bkgd.rsv != 0) return refused(Error::bad_request);  // no background set
    if (bpp != 24 && bpp != 8) return refused(Error::bad_request);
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
    if (imax < imin || jmax < jmin) return refused(Error::bad_request);  // all background

    const int k = imax - imin + 1, l = jmax - jmin + 1;
    image J;
    if (!J.reset(l, k, bpp, rbpp)) return refused(Error::no_memory);  // unchanged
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
