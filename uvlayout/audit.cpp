#include "audit.h"

#include <algorithm>
#include <cmath>

namespace uv {

double twice_area(const Mesh& m, const Polygons& p, std::size_t i) {
    const std::uint32_t a = p.first(i), b = p.last(i);
    double sum = 0;
    const UV& o = m.vt[p.corner[a]];  // sums about the first corner keep far layouts exact
    for (std::uint32_t k = a + 1; k + 1 < b; ++k) {
        const UV& s = m.vt[p.corner[k]];
        const UV& t = m.vt[p.corner[k + 1]];
        sum += (s.u - o.u) * (t.v - o.v) - (t.u - o.u) * (s.v - o.v);
    }
    return sum;
}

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
    std::vector<bool> tile_used(10 * 1000);  // floor(v) up to 999; above that a set
    std::vector<std::uint32_t> high_tiles;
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
        const double fu = std::floor(c.u), fv = std::floor(c.v);
        if (fu < 0 || fu > 9 || fv < 0 || fv > 4e8) {  // past 4e8 the number leaves 32 bits
            ++a.vt_off_tiles;
            continue;
        }
        const auto row = static_cast<std::uint32_t>(fv), col = static_cast<std::uint32_t>(fu);
        if (row < 1000)
            tile_used[10 * row + col] = true;
        else
            high_tiles.push_back(1001 + col + 10 * row);
    }
    for (std::uint32_t t = 0; t < tile_used.size(); ++t)
        if (tile_used[t]) a.tiles.push_back(1001 + t);
    std::sort(high_tiles.begin(), high_tiles.end());
    high_tiles.erase(std::unique(high_tiles.begin(), high_tiles.end()), high_tiles.end());
    a.tiles.insert(a.tiles.end(), high_tiles.begin(), high_tiles.end());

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
