// UDIM tiles.
#include "udim.h"

#include "parts.h"

#include <algorithm>
#include <cmath>

#include "geometry.h"

namespace uv {

namespace {

// The column and row of tiles of a coordinate's lower end and upper
// (exclusive) end; false when the box lies wholly outside the tile range.
struct Span {
    int lo, hi;  // inclusive
};

bool span(double lo, double hi, int max, Span& s) {
    if (!(lo == lo) || !(hi == hi)) return false;  // not numbers
    double a = std::floor(lo);
    double b = hi > lo ? std::ceil(hi) - 1 : std::floor(hi);
    if (b < 0 || a > max) return false;
    a = std::max(a, 0.0);
    b = std::min(b, static_cast<double>(max));
    s = {static_cast<int>(a), static_cast<int>(b)};
    return true;
}

void mark(std::vector<char>& used, double u0, double u1, double v0, double v1) {
    Span su, sv;
    if (!span(u0, u1, kTileColumns - 1, su) || !span(v0, v1, kTileRows - 1, sv)) return;
    for (int r = sv.lo; r <= sv.hi; ++r)
        for (int c = su.lo; c <= su.hi; ++c) used[static_cast<std::size_t>(kTileColumns * r + c)] = 1;
}

// Twice the area of the part of the polygon pts inside the box
// [x0, x1] x [y0, y1] (clipped edge by edge; right for concave
// polygons too, whose cut parts may join along the square's sides).
double clipped_area(std::vector<UV> pts, double x0, double y0, double x1, double y1) {
    std::vector<UV> next;
    for (int side = 0; side < 4 && !pts.empty(); ++side) {
        next.clear();
        auto inside = [&](const UV& p) {
            switch (side) {
                case 0: return p.u >= x0;
                case 1: return p.u <= x1;
                case 2: return p.v >= y0;
                default: return p.v <= y1;
            }
        };
        auto cross = [&](const UV& a, const UV& b) {
            const double edge = side == 0 ? x0 : side == 1 ? x1 : side == 2 ? y0 : y1;
            if (side < 2) {
                const double t = (edge - a.u) / (b.u - a.u);
                return UV{edge, a.v + t * (b.v - a.v)};
            }
            const double t = (edge - a.v) / (b.v - a.v);
            return UV{a.u + t * (b.u - a.u), edge};
        };
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const UV& a = pts[i];
            const UV& b = pts[(i + 1) % pts.size()];
            const bool ia = inside(a), ib = inside(b);
            if (ia) next.push_back(a);
            if (ia != ib) next.push_back(cross(a, b));
        }
        pts.swap(next);
    }
    return std::fabs(twice_area(pts.size(), [&](std::size_t k) { return pts[k]; }));
}

// A face of some area whose box spans several tiles uses the tiles its
// inside reaches; anything else every tile of its box.
void mark_face(std::vector<char>& used, std::vector<UV>& pts, double u0, double u1, double v0, double v1) {
    Span su, sv;
    if (!span(u0, u1, kTileColumns - 1, su) || !span(v0, v1, kTileRows - 1, sv)) return;
    const bool area = (su.lo != su.hi || sv.lo != sv.hi) && clipped_area(pts, u0, v0, u1, v1) > 0;
    for (int r = sv.lo; r <= sv.hi; ++r)
        for (int c = su.lo; c <= su.hi; ++c) {
            if (area && !(clipped_area(pts, c, r, c + 1, r + 1) > 0)) continue;
            used[static_cast<std::size_t>(kTileColumns * r + c)] = 1;
        }
}

// first_only: stop once the first tile is used.
void mark_polygons(std::vector<char>& used, const Mesh& m, const Polygons& p, bool faces, bool first_only = false) {
    std::vector<UV> pts;
    for (std::size_t i = 0; i < p.size() && !(first_only && used[0]); ++i) {
        pts.clear();
        double u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
        bool number = true;
        for (auto k = p.first(i); k < p.last(i); ++k) {
            const UV& t = m.vt[p.corner[k]];
            if (faces) pts.push_back(t);
            if (!(t.u == t.u) || !(t.v == t.v)) number = false;
            u0 = std::min(u0, t.u), u1 = std::max(u1, t.u);
            v0 = std::min(v0, t.v), v1 = std::max(v1, t.v);
        }
        if (number && faces) mark_face(used, pts, u0, u1, v0, v1);
        else if (number) mark(used, u0, u1, v0, v1);
    }
}

}  // namespace

bool tile_of(const UV& t, int& tile) {
    const double fu = std::floor(t.u), fv = std::floor(t.v);  // not-numbers fail every test below
    if (!(fu >= 0 && fu < kTileColumns && fv >= 0 && fv < kTileRows)) return false;
    tile = kFirstTile + static_cast<int>(fu) + kTileColumns * static_cast<int>(fv);
    return true;
}

namespace {

std::vector<char> tiles_used(const Mesh& m, bool first_only) {
    std::vector<char> used(kTileColumns * kTileRows, 0);
    if (m.faces.size() == 0 && m.lines.size() == 0) {
        for (std::size_t i = 0; i < m.vt.size() && !(first_only && used[0]); ++i)
            mark(used, m.vt[i].u, m.vt[i].u, m.vt[i].v, m.vt[i].v);
    } else {
        mark_polygons(used, m, m.faces, true, first_only);
        mark_polygons(used, m, m.lines, false, first_only);
    }
    return used;
}

}  // namespace

bool uses_first_tile(const Mesh& m) { return tiles_used(m, true)[0] != 0; }

std::vector<int> used_tiles(const Mesh& m) {
    const std::vector<char> used = tiles_used(m, false);
    std::vector<int> tiles;
    for (int k = 0; k < kTileColumns * kTileRows; ++k)
        if (used[static_cast<std::size_t>(k)]) tiles.push_back(kFirstTile + k);
    return tiles;
}

std::string tile_name(const std::string& name, int tile) { return part_name(name, std::to_string(tile)); }

void tile_offset(int tile, double& tu, double& tv) {
    const int k = tile - kFirstTile;
    tu = k % kTileColumns;
    tv = k / kTileColumns;
}

}  // namespace uv
