// The affine paste: one picture into another under scale, mirror, rotation
// and translation, nearest neighbour, in 16.16 fixed point.
//
// A source point s = (u, v) lands at d = or + (scale (.) s) (x) theta, with
// (.) the component-wise and (x) the complex product.  Each destination
// pixel (m, n) is sampled at the point (m, n) itself; its source position is
// stepped along the row by duvx and down the rows by duvy, and each row's
// run of columns is cut beforehand so that every sample lies inside the
// source: the per-pixel loop has no bounds test.
//
// The steps are 32-bit fixed-point values (ij).  The start of a row and the
// ends of its run are kept in 64 bits, so that a box corner whose source
// position lies far outside the source (a strongly reduced source, say)
// cannot wrap; inside the source they equal the 32-bit values exactly.
//
// Calls that cannot be done safely return 0 and change nothing (R is not
// stored): a scale component of 0, a theta whose length is not 1 (within
// 1e-6 on the squared length), values that are not finite, steps beyond the
// 32-bit fixed-point range (a scale below 1/32768), corners 2^30 pixels or
// more from the origin, and a source row table that cannot be allocated.
// Each leaves its code in last_error(), without a message: bad_request for
// the call, no_memory for the row table.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "images.h"

namespace images {

thread_local constinit tagRECT addrect = {0, 0, 32767, 32767};

namespace {

using i64 = std::int64_t;

// A refused call: its code, no message.
int refused(Error why) {
    set_error(why);
    return 0;
}

bool finite(const xy& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The whole part of a 16.16 value: an arithmetic shift, toward minus infinity.
constexpr i64 whole(i64 f) { return f >> 16; }

// A 16.16 value of a double known to be far inside 64 bits: trunc(65536 v).
i64 fix64(double v) { return static_cast<i64>(v * 65536.0); }

// One run of a destination row: columns [s, t], source position (u, v) at s.
struct Run {
    uchar* d;            // destination row
    i64 s, t, u, v;      // columns; fixed-point source position at s
};

// What one copy needs beside the run.  kind 3: 24 to 24, kind 2: 8 to 24
// through the source palette, kind 1: byte to byte.
struct Copy {
    uchar** rows;        // source rows, top first
    std::int32_t du, dv; // steps per column
    uchar bg3[3];        // kind 3: the background colour
    uchar BK;            // kind 1: the background index
    pal3 lut[256];       // kind 2: colour of each index
    bool isbg[256];      // kind 2: index whose palette entry is the background
};

template <int CT, bool BG>
void copy_run(const Copy& c, const Run& r) {
    i64 u = r.u, v = r.v;
    for (i64 x = r.s; x <= r.t; ++x, u += c.du, v += c.dv) {
        const uchar* row = c.rows[whole(v)];
        if constexpr (CT == 3) {
            const uchar* q = row + 3 * whole(u);
            if (BG && std::memcmp(q, c.bg3, 3) == 0) continue;
            std::memcpy(r.d + 3 * x, q, 3);
        } else if constexpr (CT == 2) {
            uchar k = row[whole(u)];
            if (BG && c.isbg[k]) continue;
            std::memcpy(r.d + 3 * x, &c.lut[k], 3);
        } else {
            uchar k = row[whole(u)];
            if (BG && k == c.BK) continue;
            r.d[x] = k;
        }
    }
}

// The copy kind of a paste of S into D (see Copy), or 0 for depths it does
// not take.  Each kind reads and writes whole bytes per pixel, so the
// stored depths must be the unpacked ones: 24 or 8.
int copy_kind(const image& D, const image& S) {
    int CT;
    if (D.bpp == 24)
        CT = S.bpp == 24 ? 3 : 2;
    else if (D.rbpp < 8 && S.rbpp < 8)
        CT = 1;
    else
        return 0;
    if ((CT == 2 && S.bpp != 8) || (CT == 1 && (D.bpp != 8 || S.bpp != 8))) return 0;
    return CT;
}

// The source steps per destination column (x) and row (y), 16.16, of a
// paste turned by theta at scale; false when one is beyond 32 bits.
bool source_steps(xy scale, xy theta, ij& duvx, ij& duvy) {
    const xy is(1.0 / scale.x, 1.0 / scale.y);
    const xy back = --theta;  // the opposite turn
    const xy ex = (xy(1, 0) * back) & is;
    const xy ey = (xy(0, 1) * back) & is;
    for (double s : {ex.x, ex.y, ey.x, ey.y})
        if (!(std::fabs(s * 65536.0) < 2147483648.0)) return false;
    duvx = ij(ex);
    duvy = ij(ey);
    return true;
}

// The box of whole destination pixels that the corners NW, NE, SW, SE of a
// W x H source span, in 16.16 (lo, hi inclusive); false for a corner 2^30
// pixels or more from the origin.
struct Span {
    i64 lox = 0, hix = 0, loy = 0, hiy = 0;
};
bool corner_span(xy origin, xy scale, xy theta, double W, double H, Span& b) {
    const xy corner[4] = {origin, origin + (scale & xy(W, 0)) * theta, origin + (scale & xy(0, H)) * theta,
                          origin + (scale & xy(W, H)) * theta};
    for (int k = 0; k < 4; ++k) {
        const double lim = 1073741824.0;  // 2^30 pixels
        if (!(std::fabs(corner[k].x) < lim && std::fabs(corner[k].y) < lim)) return false;
        const i64 fx = fix64(corner[k].x), fy = fix64(corner[k].y);
        if (k == 0 || fx < b.lox) b.lox = fx;
        if (k == 0 || fx > b.hix) b.hix = fx;
        if (k == 0 || fy < b.loy) b.loy = fy;
        if (k == 0 || fy > b.hiy) b.hiy = fy;
    }
    return true;
}

// The copy's tables for source I and its background BKGD, and the copy
// routine of the kind.
using CopyRun = void (*)(const Copy&, const Run&);
CopyRun prepare(Copy& c, int CT, const image& I, pal4 BKGD) {
    const bool bg = BKGD.rsv == 0;
    if (CT == 3) {
        c.bg3[0] = BKGD.blue;
        c.bg3[1] = BKGD.green;
        c.bg3[2] = BKGD.red;
        return bg ? copy_run<3, true> : copy_run<3, false>;
    }
    if (CT == 2) {
        for (int k = 0; k < 256; ++k) {
            c.lut[k] = I.pal[k];
            c.isbg[k] = I.pal[k] == BKGD;
        }
        return bg ? copy_run<2, true> : copy_run<2, false>;
    }
    c.BK = I.nearest(BKGD, 0);
    return bg ? copy_run<1, true> : copy_run<1, false>;
}

// Cuts the run of columns [s, t] of one destination row, whose source
// positions start at (Bx, By) and step by (du, dv), to the columns whose
// samples lie inside the source [0, maxu) x [0, maxv).  false when none do.
bool cut_run(i64& s, i64& t, i64& Bx, i64& By, i64 du, i64 dv, i64 maxu, i64 maxv) {
    const i64 minu = 0, minv = 0;
    const i64 s0 = s, t0 = t;
    i64 Cx = Bx + du * (t - s), Cy = By + dv * (t - s);
    // Cut the run in u.
    if (du > 0) {
        while (Cx >= Bx && Bx < minu) ++s, Bx += du;
        By += (s - s0) * dv;
        while (Cx >= Bx && Cx >= maxu) --t, Cx -= du;
        Cy += (t - t0) * dv;
    } else if (du == 0) {
        if (Bx < minu || Bx >= maxu) return false;
    } else {
        while (Cx <= Bx && Bx >= maxu) ++s, Bx += du;
        By += (s - s0) * dv;
        while (Cx <= Bx && Cx < minu) --t, Cx -= du;
        Cy += (t - t0) * dv;
    }
    // Cut it in v.
    const i64 s1 = s;
    if (dv > 0) {
        while (Cy >= By && By < minv) ++s, By += dv;
        Bx += (s - s1) * du;
        while (Cy >= By && Cy >= maxv) --t, Cy -= dv;
    } else if (dv == 0) {
        if (By < minv || By >= maxv) return false;
    } else {
        while (Cy <= By && By >= maxv) ++s, By += dv;
        Bx += (s - s1) * du;
        while (Cy <= By && Cy < minv) --t, Cy -= dv;
    }
    return s <= t;
}

}  // namespace

int image::Add(image& I, xy origin, xy scale, xy theta, long nm, tagRECT* R, int ro) {
    const int CT = copy_kind(*this, I);
    if (!CT) return refused(Error::bad_request);
    if (!P || !I.P) return refused(Error::bad_request);
    if (!finite(origin) || !finite(scale) || !finite(theta)) return refused(Error::bad_request);
    if (scale.x == 0.0 || scale.y == 0.0) return refused(Error::bad_request);
    if (std::fabs(theta.rr() - 1.0) > 1e-6) return refused(Error::bad_request);

    // No mirror: a picture mirrored along one axis is moved across its own
    // width and unmirrored; mirrored in v it comes out turned by half a turn.
    if (scale.x * scale.y < 0 && nm) {
        origin += theta * (I.X * scale.x);
        scale.x = -scale.x;
    }

    ij duvx, duvy;
    if (!source_steps(scale, theta, duvx, duvy)) return refused(Error::bad_request);
    Span span;
    if (!corner_span(origin, scale, theta, I.X, I.Y, span)) return refused(Error::bad_request);
    long minx = maxl(0, whole(span.lox));
    long maxx = minl(X - 1, whole(span.hix));
    long miny = maxl(0, whole(span.loy));
    long maxy = minl(Y - 1, whole(span.hiy));
    const tagRECT box = {static_cast<std::int32_t>(minx), static_cast<std::int32_t>(miny),
                         static_cast<std::int32_t>(maxx + 1), static_cast<std::int32_t>(maxy + 1)};

    minx = maxl(minx, addrect.left);
    maxx = minl(maxx, addrect.right);
    miny = maxl(miny, addrect.top);
    maxy = minl(maxy, addrect.bottom);
    const bool work = !ro && minx <= maxx && miny <= maxy;

    Copy c;
    c.rows = work ? I.Iliffe() : nullptr;
    if (work && !c.rows) return refused(Error::no_memory);
    if (R) *R = box;
    if (!work) return 1;

    c.du = duvx.x;
    c.dv = duvx.y;
    const CopyRun copy = prepare(c, CT, I, I.bkgd);

    // The source position of destination point (minx, miny): each product an
    // ij times a double, truncated toward zero.  |step| < 2^31 and
    // |minx - or.x| < 2^31, so the products fit in 64 bits.
    const double ox = static_cast<double>(minx) - origin.x, oy = static_cast<double>(miny) - origin.y;
    i64 Ax = static_cast<i64>(duvx.x * ox) + static_cast<i64>(duvy.x * oy);
    i64 Ay = static_cast<i64>(duvx.y * ox) + static_cast<i64>(duvy.y * oy);
    const i64 maxu = static_cast<i64>(I.X) << 16, maxv = static_cast<i64>(I.Y) << 16;

    for (long i = miny; i <= maxy; ++i, Ax += duvy.x, Ay += duvy.y) {
        i64 s = minx, t = maxx, Bx = Ax, By = Ay;
        if (!cut_run(s, t, Bx, By, duvx.x, duvx.y, maxu, maxv)) continue;
        copy(c, Run{P + static_cast<std::ptrdiff_t>(Y - 1 - i) * LL, s, t, Bx, By});
    }
    std::free(c.rows);
    return 1;
}

int image::Add(image& I, xy origin, xy scale, xy theta, xy l, xy phi, long nm) {
    if (scale.x * scale.y < 0) phi.y = -phi.y;  // the further turn runs the other way
    return Add(I, origin + (l & scale) * theta, scale, theta * phi, nm, nullptr, 0);
}

}  // namespace images
