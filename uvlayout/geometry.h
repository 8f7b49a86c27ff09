// geometry.h - the two rules every drawing and measure of a layout shares:
// where a texture coordinate's dot lands, and a polygon's signed area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mesh.h"

namespace uv {

// The pixel of the dot of (u, v) on a W x H picture: column floor(W u) and
// row floor(H v) from the top (H - 1 - floor(H v) with v_up).  Dots exist
// for the unit square only (0 <= u, v < 1; not-numbers fail both tests):
// false for anything else.  Rounding never carries a u just below 1 past
// the last column.
inline bool dot_pixel(const UV& t, int W, int H, bool v_up, int& col, int& row) {
    if (!(t.u >= 0.0 && t.u < 1.0 && t.v >= 0.0 && t.v < 1.0)) return false;
    col = static_cast<int>(W * t.u);
    row = static_cast<int>(H * t.v);
    if (col > W - 1) col = W - 1;
    if (row > H - 1) row = H - 1;
    if (v_up) row = H - 1 - row;
    return true;
}

// Twice the signed area of the polygon of n corners at(0) .. at(n - 1),
// counter-clockwise positive with v up (the shoelace sum, taken about the
// first corner so that layouts far from the origin stay exact).
template <class Corner>
double twice_area(std::size_t n, Corner at) {
    if (n < 3) return 0.0;
    const UV o = at(0);
    double sum = 0.0;
    UV s = at(1);
    for (std::size_t k = 2; k < n; ++k) {
        const UV t = at(k);
        sum += (s.u - o.u) * (t.v - o.v) - (t.u - o.u) * (s.v - o.v);
        s = t;
    }
    return sum;
}

// The same for polygon i of p.
inline double twice_area(const Mesh& m, const Polygons& p, std::size_t i) {
    const std::uint32_t first = p.first(i);
    return twice_area(p.last(i) - first, [&](std::size_t k) { return m.vt[p.corner[first + k]]; });
}

}  // namespace uv
