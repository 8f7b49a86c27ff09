// Stretch, texel density and the gaps between UV islands.
#include "measures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

#include "audit.h"
#include "geometry.h"

namespace uv {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Vec {
    double x, y, z;
};
Vec operator-(const XYZ& a, const XYZ& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec cross(const Vec& a, const Vec& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double dot(const Vec& a, const Vec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }
bool finite(const XYZ& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The inner angle at b between a and c, in [0, pi].
double angle3(const XYZ& a, const XYZ& b, const XYZ& c) {
    const Vec u = a - b, v = c - b;
    return std::atan2(norm(cross(u, v)), dot(u, v));
}
double angle2(const UV& a, const UV& b, const UV& c) {
    const double ux = a.u - b.u, uy = a.v - b.v, vx = c.u - b.u, vy = c.v - b.v;
    return std::atan2(std::fabs(ux * vy - uy * vx), ux * vx + uy * vy);
}

using Weighted = std::pair<float, float>;  // a value and its weight (summed in double)

// The value at which the running weight of [first, last), taken in
// ascending order of value, first reaches want (the last value when it
// never does): a weighted percentile, found by selection in linear time
// instead of by sorting.  Reorders the range.
double weighted_select(Weighted* first, Weighted* last, double want) {
    double largest = 0;
    while (last - first > 16) {
        // Three-way partition around the median of three values.
        float a = first->first, b = first[(last - first) / 2].first, c = last[-1].first;
        if (a > b) std::swap(a, b);
        if (b > c) std::swap(b, c);
        if (a > b) std::swap(a, b);
        const float pivot = b;
        Weighted* const less_end = std::partition(first, last, [pivot](const Weighted& x) { return x.first < pivot; });
        Weighted* const equal_end = std::partition(less_end, last, [pivot](const Weighted& x) { return !(pivot < x.first); });
        double less = 0, equal = 0;
        for (const Weighted* x = first; x != less_end; ++x) less += x->second;
        for (const Weighted* x = less_end; x != equal_end; ++x) equal += x->second;
        if (less_end != first && less >= want) {
            last = less_end;
        } else if (less + equal >= want) {
            return pivot;
        } else {
            want -= less + equal;
            largest = pivot;
            first = equal_end;
        }
    }
    std::sort(first, last);
    double sum = 0;
    for (const Weighted* x = first; x != last; ++x) {
        sum += x->second;
        if (sum >= want) return x->first;
    }
    return first != last ? last[-1].first : largest;
}

struct Summary {
    double mean = 0, p5 = 0, median = 0, p95 = 0, min = 0, max = 0;
};

Summary summarise(std::vector<Weighted>& v) {
    Summary s;
    if (v.empty()) return s;
    double total = 0, sum = 0;
    float low = v.front().first, high = low;
    for (const auto& [value, weight] : v) {
        total += weight, sum += static_cast<double>(value) * weight;
        low = std::min(low, value), high = std::max(high, value);
    }
    s.mean = total > 0 ? sum / total : 0;
    Weighted* const first = v.data();
    Weighted* const last = first + v.size();
    s.p5 = weighted_select(first, last, 0.05 * total);
    s.median = weighted_select(first, last, 0.5 * total);
    s.p95 = weighted_select(first, last, 0.95 * total);
    s.min = low;
    s.max = high;
    return s;
}

}  // namespace

Measures measure(const Mesh& m, int W, int H, unsigned parts) {
    Measures s;
    const Polygons& f = m.faces;
    if (m.v.empty() || f.vertex.size() != f.corner.size()) return s;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    s.area_stretch.assign(f.size(), nan);
    s.angle_stretch.assign(f.size(), nan);
    s.density.assign(f.size(), nan);
    // Written for every measured face before it is read: left uninitialised.
    const std::unique_ptr<double[]> a3(new double[f.size()]), auv(new double[f.size()]);
    double sum3 = 0, sum_uv = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const std::uint32_t first = f.first(i), last = f.last(i), n = last - first;
        bool known = true;
        for (std::uint32_t k = first; k < last && known; ++k)
            known = f.vertex[k] < m.v.size() && finite(m.v[f.vertex[k]]) && std::isfinite(m.vt[f.corner[k]].u) &&
                    std::isfinite(m.vt[f.corner[k]].v);
        if (!known) {
            ++s.faces_no_position;
            continue;
        }
        // Newell's vector area, and each polygon's size for what counts as none.
        Vec area{0, 0, 0};
        double size3 = 0, u0 = INFINITY, u1 = -INFINITY, v0 = INFINITY, v1 = -INFINITY;
        const XYZ& o = m.v[f.vertex[first]];
        for (std::uint32_t k = first; k < last; ++k) {
            const XYZ& p = m.v[f.vertex[k]];
            const XYZ& q = m.v[f.vertex[k + 1 < last ? k + 1 : first]];
            const Vec c = cross(p - o, q - o);
            area = {area.x + c.x, area.y + c.y, area.z + c.z};
            size3 = std::max(size3, norm(p - o));
            const UV& t = m.vt[f.corner[k]];
            u0 = std::min(u0, t.u), u1 = std::max(u1, t.u), v0 = std::min(v0, t.v), v1 = std::max(v1, t.v);
        }
        const double A3 = norm(area) / 2, Auv = std::fabs(twice_area(m, f, i)) / 2;
        const double side_uv = std::max(u1 - u0, v1 - v0);
        if (!(A3 > kDegenerate * size3 * size3 / 2) || n < 3) {
            ++s.faces_zero_3d;
            continue;
        }
        if (!(Auv > kDegenerate * side_uv * side_uv / 2)) {
            ++s.faces_zero_uv;
            continue;
        }
        a3[i] = A3, auv[i] = Auv;
        sum3 += A3, sum_uv += Auv;
        if (parts & kAngleStretch) {
            // A triangle's third angle is pi less the other two, in the
            // model and in the texture alike (both are plane figures).
            double angles = 0, angles_3d = 0, angles_uv = 0;
            const std::uint32_t measured = n == 3 ? 2 : n;
            for (std::uint32_t k = first; k < first + measured; ++k) {
                const std::uint32_t prev = k == first ? last - 1 : k - 1, next = k + 1 < last ? k + 1 : first;
                const double a_3d = angle3(m.v[f.vertex[prev]], m.v[f.vertex[k]], m.v[f.vertex[next]]);
                const double a_uv = angle2(m.vt[f.corner[prev]], m.vt[f.corner[k]], m.vt[f.corner[next]]);
                angles += std::fabs(a_uv - a_3d) / kPi;
                angles_3d += a_3d, angles_uv += a_uv;
            }
            if (n == 3) angles += std::fabs(angles_3d - angles_uv) / kPi;  // (pi - angles_uv) - (pi - angles_3d)
            s.angle_stretch[i] = static_cast<float>(angles / n);
        }
        s.density[i] = static_cast<float>(std::sqrt(static_cast<double>(W) * H * Auv / A3));
        ++s.faces_measured;
    }
    if (!s.faces_measured) return s;
    s.measured = true;
    const double scale = sum3 / sum_uv;
    if (!(parts & kSummaries)) {
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (std::isnan(s.density[i])) continue;
            const double r = auv[i] / a3[i] * scale;
            s.area_stretch[i] = static_cast<float>(r <= 1 ? r : 1 / r);
        }
        return s;
    }
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (std::isnan(s.density[i])) continue;
        const double r = auv[i] / a3[i] * scale;
        s.area_stretch[i] = static_cast<float>(r <= 1 ? r : 1 / r);
    }
    // One buffer of values and weights, filled and summarised a measure
    // at a time.
    std::vector<Weighted> weighted;
    weighted.reserve(s.faces_measured);
    auto summary_of = [&](const std::vector<float>& value, bool reversed) {
        weighted.clear();
        for (std::size_t i = 0; i < f.size(); ++i)
            if (!std::isnan(s.density[i]))
                weighted.emplace_back(reversed ? 1.0f - value[i] : value[i], static_cast<float>(a3[i]));
        return summarise(weighted);
    };
    const Summary d = summary_of(s.density, false), ar = summary_of(s.area_stretch, true),
                  an = parts & kAngleStretch ? summary_of(s.angle_stretch, false) : Summary{};
    s.density_min = d.min, s.density_p5 = d.p5, s.density_median = d.median, s.density_p95 = d.p95, s.density_max = d.max;
    s.area_mean = ar.mean, s.area_p95 = ar.p95, s.area_max = ar.max;
    s.angle_mean = an.mean, s.angle_p95 = an.p95, s.angle_max = an.max;
    return s;
}

std::uint64_t faces_stretched(const Measures& s, double threshold) {
    std::uint64_t n = 0;
    for (const float v : s.area_stretch) n += v < threshold;  // NaN compares false
    return n;
}

// ------------------------------------------------------------------ gaps

namespace {

// Outline edges farther out than this many pixels are left out of the
// search for gaps (NaN ones too).
constexpr double kFarPixels = 1e7;

struct Segment {
    double x0, y0, x1, y1;  // in pixels
    std::uint32_t island, material;
};

double clamp01(double t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }

// The closest points of two segments and the square of their distance.
double segment_distance(const Segment& p, const Segment& q, double& px, double& py, double& qx, double& qy) {
    const double ux = p.x1 - p.x0, uy = p.y1 - p.y0, vx = q.x1 - q.x0, vy = q.y1 - q.y0;
    const double wx = p.x0 - q.x0, wy = p.y0 - q.y0;
    // Crossing segments touch.
    const double d = ux * vy - uy * vx;
    if (d != 0) {
        const double s = (vx * wy - vy * wx) / d, t = (ux * wy - uy * wx) / d;
        if (s >= 0 && s <= 1 && t >= 0 && t <= 1) {
            px = qx = p.x0 + s * ux, py = qy = p.y0 + s * uy;
            return 0;
        }
    }
    // Otherwise the closest pair has an end of one of them.
    double best = INFINITY;
    auto try_point = [&](double x, double y, const Segment& on, bool point_on_p) {
        const double dx = on.x1 - on.x0, dy = on.y1 - on.y0, len = dx * dx + dy * dy;
        const double t = len > 0 ? clamp01(((x - on.x0) * dx + (y - on.y0) * dy) / len) : 0;
        const double cx = on.x0 + t * dx, cy = on.y0 + t * dy;
        const double dd = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (dd < best) {
            best = dd;
            if (point_on_p) px = x, py = y, qx = cx, qy = cy;
            else qx = x, qy = y, px = cx, py = cy;
        }
    };
    try_point(p.x0, p.y0, q, true);
    try_point(p.x1, p.y1, q, true);
    try_point(q.x0, q.y0, p, false);
    try_point(q.x1, q.y1, p, false);
    return best;
}

// The outline edges of every island, in pixels.
std::vector<Segment> outlines(const Mesh& m, const std::vector<std::uint32_t>& island, int W, int H) {
    const Polygons& f = m.faces;
    // Each edge as its two vt indices, smaller first, with its face.
    struct Edge {
        std::uint64_t key;
        std::uint32_t face;
    };
    std::vector<Edge> edges;
    edges.reserve(f.corner.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
        const std::uint32_t first = f.first(i), last = f.last(i);
        if (last - first < 3) continue;
        for (std::uint32_t k = first; k < last; ++k) {
            const std::uint32_t a = f.corner[k], b = f.corner[k + 1 < last ? k + 1 : first];
            if (a == b) continue;
            edges.push_back({(std::uint64_t{std::min(a, b)} << 32) | std::max(a, b), static_cast<std::uint32_t>(i)});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) { return x.key < y.key; });
    std::vector<Segment> out;
    for (std::size_t k = 0; k < edges.size();) {
        std::size_t e = k + 1;
        while (e < edges.size() && edges[e].key == edges[k].key) ++e;
        if (e - k == 1) {
            const UV& a = m.vt[edges[k].key >> 32];
            const UV& b = m.vt[edges[k].key & 0xFFFFFFFFu];
            const Segment s{a.u * W, a.v * H, b.u * W, b.v * H, island[edges[k].key >> 32],
                            f.material_of(edges[k].face)};
            if (std::fabs(s.x0) <= kFarPixels && std::fabs(s.y0) <= kFarPixels && std::fabs(s.x1) <= kFarPixels &&
                std::fabs(s.y1) <= kFarPixels)
                out.push_back(s);
        }
        k = e;
    }
    return out;
}

// The buffers near_pairs works in, kept from one call to the next.
struct NearScratch {
    // A cell of the grid in use: its key and its pieces' run in `member`.
    struct Slot {
        std::uint64_t key = 0;  // 0: free (a cell's row is 1 or more)
        std::uint32_t begin = 0, count = 0;
    };
    std::vector<Segment> piece;
    std::vector<Slot> slot;  // open addressing, a power of two long
    std::vector<std::uint32_t> member;

    // The slot of key, or the free slot where it belongs.
    Slot& find(std::uint64_t key) {
        const std::size_t mask = slot.size() - 1;
        for (std::size_t h = (key * 0x9E3779B97F4A7C15u) >> 20 & mask;; h = (h + 1) & mask)
            if (slot[h].key == key || slot[h].key == 0) return slot[h];
    }
};

// The outline pieces of seg, cut to at most c pixels, in a grid of cells c
// wide whose corner is (x0, y0): calls near(s, t) for every pair of pieces
// of different islands of one material in cells next to each other (each
// pair at least once), so that every pair closer than c is among them.
// Stops when near returns false.  The pairs come piece by piece, and for
// each the cells around it row by row and a cell's pieces in their order.
template <class Near>
void near_pairs(const std::vector<Segment>& seg, double c, double x0, double y0, NearScratch& w, Near near) {
    // Cut so that a piece lies in at most four cells.
    auto parts = [c](const Segment& s) { return std::min(std::ceil(std::hypot(s.x1 - s.x0, s.y1 - s.y0) / c), 1e7); };
    std::size_t pieces = 0;
    for (const Segment& s : seg) pieces += static_cast<std::size_t>(std::max(parts(s), 1.0));
    w.piece.clear();
    w.piece.reserve(pieces);
    for (const Segment& s : seg) {
        const double n = parts(s);
        for (double k = 0; k < std::max(n, 1.0); ++k) {
            const double t0 = n > 0 ? k / n : 0, t1 = n > 0 ? (k + 1) / n : 1;
            w.piece.push_back({s.x0 + t0 * (s.x1 - s.x0), s.y0 + t0 * (s.y1 - s.y0), s.x0 + t1 * (s.x1 - s.x0),
                               s.y0 + t1 * (s.y1 - s.y0), s.island, s.material});
        }
    }
    // A piece's end, interpolated, may fall a rounding below the outlines'
    // least coordinate: it is in the first cell all the same.
    auto cell = [&](double v, double origin) {
        return static_cast<std::uint64_t>(std::max(0.0, std::floor((v - origin) / c))) + 1;
    };
    auto key = [](std::uint64_t r, std::uint64_t col) { return (r << 32) | col; };
    // Calls visit(key) for each cell a piece lies in, grown by `around`.
    auto cells_of = [&](const Segment& s, std::uint64_t around, auto visit) {
        const std::uint64_t ra = cell(std::min(s.y0, s.y1), y0) - around, rb = cell(std::max(s.y0, s.y1), y0) + around;
        const std::uint64_t ca = cell(std::min(s.x0, s.x1), x0) - around, cb = cell(std::max(s.x0, s.x1), x0) + around;
        for (std::uint64_t r = ra; r <= rb; ++r)
            for (std::uint64_t col = ca; col <= cb; ++col) visit(key(r, col));
    };
    // The cells in use, each with its pieces in order.
    std::size_t entries = 0;
    for (const Segment& s : w.piece) cells_of(s, 0, [&](std::uint64_t) { ++entries; });
    // Longer than the cells can number, so never full; a piece's cells are
    // mostly its neighbours' too, so the table is about half full.
    std::size_t size = 16;
    while (size <= entries) size *= 2;
    w.slot.assign(size, NearScratch::Slot{});
    for (const Segment& s : w.piece)
        cells_of(s, 0, [&](std::uint64_t cell_key) {
            NearScratch::Slot& at = w.find(cell_key);
            at.key = cell_key;
            ++at.count;
        });
    std::uint32_t begin = 0;
    for (NearScratch::Slot& at : w.slot) at.begin = begin, begin += at.count, at.count = 0;
    w.member.resize(entries);
    for (std::uint32_t k = 0; k < w.piece.size(); ++k)
        cells_of(w.piece[k], 0, [&](std::uint64_t cell_key) {
            NearScratch::Slot& at = w.find(cell_key);
            w.member[at.begin + at.count++] = k;
        });
    bool go = true;
    for (std::uint32_t k = 0; k < w.piece.size() && go; ++k) {
        const Segment& s = w.piece[k];
        cells_of(s, 1, [&](std::uint64_t cell_key) {
            if (!go || cell_key == 0) return;  // key 0 is no cell's
            const NearScratch::Slot& at = w.find(cell_key);
            for (std::uint32_t j = at.begin; j < at.begin + at.count && go; ++j) {
                const std::uint32_t other = w.member[j];
                const Segment& t = w.piece[other];
                if (other <= k || t.island == s.island || t.material != s.material) continue;
                go = near(s, t);
            }
        });
    }
}

// The square of the distance between the boxes of two segments.
double box_distance2(const Segment& s, const Segment& t) {
    const double dx = std::max({0.0, std::min(t.x0, t.x1) - std::max(s.x0, s.x1),
                                std::min(s.x0, s.x1) - std::max(t.x0, t.x1)});
    const double dy = std::max({0.0, std::min(t.y0, t.y1) - std::max(s.y0, s.y1),
                                std::min(s.y0, s.y1) - std::max(t.y0, t.y1)});
    return dx * dx + dy * dy;
}

// The (material, island) of every face, each pair once, sorted.
std::vector<std::pair<std::uint32_t, std::uint32_t>> material_islands(const Mesh& m,
                                                                      const std::vector<std::uint32_t>& island) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    pairs.reserve(m.faces.size());
    for (std::size_t i = 0; i < m.faces.size(); ++i)
        pairs.emplace_back(m.faces.material_of(i), island[m.faces.corner[m.faces.first(i)]]);
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// The box of the segments' ends.
struct Box {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    explicit Box(const std::vector<Segment>& seg) {
        for (const Segment& s : seg) {
            x0 = std::min({x0, s.x0, s.x1}), x1 = std::max({x1, s.x0, s.x1});
            y0 = std::min({y0, s.y0, s.y1}), y1 = std::max({y1, s.y0, s.y1});
        }
    }
};

}  // namespace

Gap smallest_gap(const Mesh& m, int W, int H) {
    Gap g;
    const std::vector<std::uint32_t> island = vt_islands(m);
    // Nothing to measure unless some material has two islands.
    {
        const auto pairs = material_islands(m, island);
        bool two = false;
        for (std::size_t k = 1; k < pairs.size() && !two; ++k) two = pairs[k].first == pairs[k - 1].first;
        if (!two) return g;
    }
    const std::vector<Segment> seg = outlines(m, island, W, H);
    if (seg.size() < 2) return g;
    const Box box(seg);
    const double extent = std::max({box.x1 - box.x0, box.y1 - box.y0, 1.0});
    // Cells of c pixels: every pair closer than c lies in cells next to
    // each other, so the nearest pair found below c is the nearest of all.
    NearScratch scratch;
    for (double c = 2;; c *= 4) {
        double best = c * c;
        bool found = false;
        near_pairs(seg, c, box.x0, box.y0, scratch, [&](const Segment& s, const Segment& t) {
            // Boxes apart by best or more hold no nearer pair.
            if (box_distance2(s, t) >= best) return true;
            double px = 0, py = 0, qx = 0, qy = 0;
            const double d = segment_distance(s, t, px, py, qx, qy);
            if (d < best) {
                best = d;
                found = true;
                g.a = UV{px / W, py / H}, g.b = UV{qx / W, qy / H};
                g.island_a = s.island, g.island_b = t.island;
            }
            return best > 0;
        });
        if (found) {
            g.found = true;
            g.pixels = std::sqrt(best);
            return g;
        }
        // Beyond the layout's size every pair has been in reach: the
        // islands apart are not of one material.
        if (c > 2 * extent) return g;
    }
}

std::vector<bool> islands_nearer_than(const Mesh& m, int W, int H, double pixels) {
    const std::vector<std::uint32_t> island = vt_islands(m);
    std::vector<bool> near(m.vt.size(), false);
    if (!(pixels > 0)) return near;
    const std::vector<Segment> seg = outlines(m, island, W, H);
    if (seg.size() < 2) return near;
    const Box box(seg);
    if (pixels > std::hypot(box.x1 - box.x0, box.y1 - box.y0)) {
        // Every two outlines are nearer than that: each island with an
        // outline beside another island's of its material has a neighbour.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // (material, island)
        for (const Segment& s : seg) pairs.emplace_back(s.material, s.island);
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
        for (std::size_t a = 0; a < pairs.size();) {
            std::size_t b = a;
            while (b < pairs.size() && pairs[b].first == pairs[a].first) ++b;
            for (std::size_t k = a; k < b && b - a >= 2; ++k) near[pairs[k].second] = true;
            a = b;
        }
        return near;
    }
    // Cells no smaller than 2 pixels, so that a thin padding does not cut
    // the outline into too many pieces.
    const double limit2 = pixels * pixels;
    NearScratch scratch;
    near_pairs(seg, std::max(pixels, 2.0), box.x0, box.y0, scratch, [&](const Segment& s, const Segment& t) {
        if ((near[s.island] && near[t.island]) || box_distance2(s, t) >= limit2) return true;
        double px = 0, py = 0, qx = 0, qy = 0;
        if (segment_distance(s, t, px, py, qx, qy) < limit2) near[s.island] = near[t.island] = true;
        return true;
    });
    return near;
}

}  // namespace uv
