#include "audit.h"

#include <algorithm>
#include <cmath>

#include "geometry.h"
#include "udim.h"

namespace uv {

namespace {

std::uint32_t root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];  // halving the path
        x = parent[x];
    }
    return x;
}

}  // namespace

Audit audit(const Mesh& m) {
    Audit a;
    std::vector<bool> tile_used(kTileColumns * kTileRows);
    for (const UV& c : m.vt) {
        const bool finite = std::isfinite(c.u) && std::isfinite(c.v);
        if (!(c.u >= 0 && c.u < 1 && c.v >= 0 && c.v < 1)) ++a.vt_outside;
        if (!finite) {
            ++a.vt_not_number;
            ++a.vt_off_tiles;
            continue;
        }
        if (!a.has_box) {
            a.has_box = true;
            a.u_min = a.u_max = c.u;
            a.v_min = a.v_max = c.v;
        }
        a.u_min = std::min(a.u_min, c.u), a.u_max = std::max(a.u_max, c.u);
        a.v_min = std::min(a.v_min, c.v), a.v_max = std::max(a.v_max, c.v);
        int tile = 0;
        if (tile_of(c, tile))
            tile_used[static_cast<std::size_t>(tile - kFirstTile)] = true;
        else
            ++a.vt_off_tiles;
    }
    for (std::size_t t = 0; t < tile_used.size(); ++t)
        if (tile_used[t]) a.tiles.push_back(static_cast<std::uint32_t>(kFirstTile + t));

    const Polygons& f = m.faces;
    std::vector<std::uint32_t> parent(m.vt.size());
    for (std::uint32_t k = 0; k < parent.size(); ++k) parent[k] = k;
    std::vector<bool> used(m.vt.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        const double area = twice_area(m, f, i);
        double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
        const std::uint32_t first = f.corner[f.first(i)];
        for (std::uint32_t k = f.first(i); k < f.last(i); ++k) {
            const UV& c = m.vt[f.corner[k]];
            u0 = std::min(u0, c.u), u1 = std::max(u1, c.u), v0 = std::min(v0, c.v), v1 = std::max(v1, c.v);
            used[f.corner[k]] = true;
            const std::uint32_t r = root(parent, f.corner[k]), s = root(parent, first);
            if (r != s) parent[std::max(r, s)] = std::min(r, s);
        }
        const double side = std::max(u1 - u0, v1 - v0);
        if (!std::isfinite(area) || !std::isfinite(side) || std::fabs(area) <= kDegenerate * side * side)
            ++a.faces_degenerate;
        else if (area < 0)
            ++a.faces_flipped;
    }
    for (std::uint32_t k = 0; k < parent.size(); ++k)
        if (used[k] && root(parent, k) == k) ++a.islands;
    return a;
}

}  // namespace uv
