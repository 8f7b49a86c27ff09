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

namespace {

// Per texture coordinate: whether a face's home tile holds it, and whether
// that tile is the unit square's.
constexpr std::uint8_t kClaimed = 1, kInSquare = 2;

// The tile a face lies in: the one of its corners' mean, when that is a
// tile; 0 otherwise.
int home_tile(const Mesh& m, const Polygons& f, std::size_t i) {
    double su = 0, sv = 0;
    for (std::uint32_t k = f.first(i); k < f.last(i); ++k) su += m.vt[f.corner[k]].u, sv += m.vt[f.corner[k]].v;
    const double n = static_cast<double>(f.last(i) - f.first(i));
    int tile = 0;
    return tile_of(UV{su / n, sv / n}, tile) ? tile : 0;
}

// True when t lies in the closed box of tile, its upper borders widened by
// kOnBorder.
bool in_closed_tile(const UV& t, int tile) {
    double tu = 0, tv = 0;
    tile_offset(tile, tu, tv);
    return t.u >= tu && t.u <= tu + 1 + kOnBorder && t.v >= tv && t.v <= tv + 1 + kOnBorder;
}

}  // namespace

Audit audit(const Mesh& m) {
    Audit a;
    const Polygons& f = m.faces;
    std::vector<bool> tile_used(kTileColumns * kTileRows);
    std::vector<std::uint8_t> claim(m.vt.size());
    std::vector<bool> used(m.vt.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        const double area = twice_area(m, f, i);
        double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
        const int home = home_tile(m, f, i);
        for (std::uint32_t k = f.first(i); k < f.last(i); ++k) {
            const UV& c = m.vt[f.corner[k]];
            u0 = std::min(u0, c.u), u1 = std::max(u1, c.u), v0 = std::min(v0, c.v), v1 = std::max(v1, c.v);
            used[f.corner[k]] = true;
            if (home && in_closed_tile(c, home)) {
                // A corner on its face's tile's upper border is in that tile.
                tile_used[static_cast<std::size_t>(home - kFirstTile)] = true;
                claim[f.corner[k]] |= home == kFirstTile ? kClaimed | kInSquare : kClaimed;
            }
        }
        const double side = std::max(u1 - u0, v1 - v0);
        if (!std::isfinite(area) || !std::isfinite(side) || std::fabs(area) <= kDegenerate * side * side)
            ++a.faces_degenerate;
        else if (area < 0)
            ++a.faces_flipped;
    }
    const std::vector<std::uint32_t> island = vt_islands(m);
    for (std::uint32_t k = 0; k < island.size(); ++k)
        if (used[k] && island[k] == k) ++a.islands;

    for (std::size_t k = 0; k < m.vt.size(); ++k) {
        const UV& c = m.vt[k];
        const bool finite = std::isfinite(c.u) && std::isfinite(c.v);
        if (!(c.u >= 0 && c.u < 1 && c.v >= 0 && c.v < 1) && !(claim[k] & kInSquare)) ++a.vt_outside;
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
        if (claim[k] & kClaimed) continue;  // in the tile of its faces
        int tile = 0;
        if (tile_of(c, tile))
            tile_used[static_cast<std::size_t>(tile - kFirstTile)] = true;
        else
            ++a.vt_off_tiles;
    }
    for (std::size_t t = 0; t < tile_used.size(); ++t)
        if (tile_used[t]) a.tiles.push_back(static_cast<std::uint32_t>(kFirstTile + t));
    return a;
}

std::vector<std::uint32_t> vt_islands(const Mesh& m) {
    std::vector<std::uint32_t> parent(m.vt.size());
    for (std::uint32_t k = 0; k < parent.size(); ++k) parent[k] = k;
    const Polygons& f = m.faces;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const std::uint32_t first = f.corner[f.first(i)];
        for (std::uint32_t k = f.first(i) + 1; k < f.last(i); ++k) {
            const std::uint32_t r = root(parent, f.corner[k]), s = root(parent, first);
            if (r != s) parent[std::max(r, s)] = std::min(r, s);
        }
    }
    // Joined to a smaller index only: one pass from the front flattens it.
    for (std::uint32_t k = 0; k < parent.size(); ++k) parent[k] = parent[parent[k]];
    return parent;
}

}  // namespace uv
