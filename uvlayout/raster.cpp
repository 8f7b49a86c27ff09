// Drawing a UV layout: points, 8-connected edges and a pixel-centre fill
// whose working state lives in bytes the picture already has.
#include "raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <system_error>
#include <vector>
#ifndef _WIN32
#include <thread>
#endif

#include "geometry.h"
#include "udim.h"

namespace uv {

namespace {

using images::image;
using images::pal3;

// Coordinates beyond this are pulled in to it: far enough that a line or a
// polygon edge to it leaves the picture as the true one does, near enough
// that differences of two stay finite.
constexpr double kFar = 1e300;
// Line ends within this many pixels are drawn with exact integers; farther
// ones are first clipped in floating point.
constexpr double kExact = 1 << 26;
// The most a fill band may take when it cannot work in the picture.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;
// The most the band of face indices may take (4 bytes a pixel).
constexpr std::size_t kFaceBandBytes = std::size_t{64} << 20;

double pull_in(double x) { return x > kFar ? kFar : (x < -kFar ? -kFar : x); }

std::int64_t floordiv(std::int64_t a, std::int64_t b) {  // b > 0
    std::int64_t q = a / b;
    if ((a % b) != 0 && a < 0) --q;
    return q;
}

// std::clamp(std::ceil(v), lo, hi) for any v; lo when v is not a number.
int ceil_within(double v, int lo, int hi) {
    if (!(v > lo)) return lo;
    if (v > hi - 1.0) return hi;
    const auto whole = static_cast<int>(v);  // lo < v <= hi - 1: the floor, v > lo >= 0
    return whole + (v > whole ? 1 : 0);
}

// First x in [lo, hi] for which pred holds (pred false then true), else hi + 1.
template <class Pred>
std::int64_t first_true(std::int64_t lo, std::int64_t hi, Pred pred) {
    while (lo <= hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) hi = mid - 1;
        else lo = mid + 1;
    }
    return lo;
}

// Where lines and points land: a 24-bit picture and its alpha plane, in
// the lines' colour and width.  Shared: other threads draw on it at once;
// every byte is then stored whole (the same value, whichever thread
// stores it: lines and points are all of one colour).
struct Canvas {
    const image* I;
    std::uint8_t* alpha;
    int W, H;
    pal3 colour;
    int width;  // 1: the 8-connected line; more: capsules
    bool shared = false;

    static void store(std::uint8_t& b, std::uint8_t v) {
        std::atomic_ref<std::uint8_t>(b).store(v, std::memory_order_relaxed);
    }
    void paint(pal3* px) const {
        if (!shared) {
            *px = colour;
            return;
        }
        auto* b = reinterpret_cast<std::uint8_t*>(px);
        store(b[0], colour.blue), store(b[1], colour.green), store(b[2], colour.red);
    }
    void opaque(std::size_t at) const {
        if (!alpha) return;
        if (shared) store(alpha[at], 255);
        else alpha[at] = 255;
    }
    void light(std::int64_t c, std::int64_t r) const {
        const int col = static_cast<int>(c), row = static_cast<int>(r);
        paint(I->Row(static_cast<short>(row)) + col);
        opaque(static_cast<std::size_t>(row) * static_cast<std::size_t>(W) + static_cast<std::size_t>(col));
    }
    // Columns lo to hi (inclusive, within the picture) of row r.
    void run(int r, int lo, int hi) const {
        pal3* px = I->Row(static_cast<short>(r));
        const std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(W);
        if (!shared) {
            for (int c = lo; c <= hi; ++c) px[c] = colour;
            if (alpha) std::memset(alpha + at + lo, 255, static_cast<std::size_t>(hi - lo + 1));
            return;
        }
        for (int c = lo; c <= hi; ++c) paint(px + c), opaque(at + static_cast<std::size_t>(c));
    }
};

// The line between two pixels of the picture: exact_line's pixels, with
// nothing to clip.  Along the longer axis from the end lower on it, the
// other coordinate rounded with halves up; the pixel's bytes and its
// alpha stepped to, without a branch.
void inside_line(int x0, int y0, int x1, int y1, const Canvas& cv) {
    const int adx = x1 > x0 ? x1 - x0 : x0 - x1, ady = y1 > y0 ? y1 - y0 : y0 - y1;
    const bool steep = ady > adx;
    int a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
    if (a1 < a0 || (a1 == a0 && b1 < b0)) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    // Steps along a and b: in the picture's bytes (rows are stored bottom
    // row first) and in the alpha plane's.
    const std::ptrdiff_t down = -static_cast<std::ptrdiff_t>(cv.I->LL), W = cv.W;
    const std::ptrdiff_t pa = steep ? down : 3, pb = steep ? 3 : down, qa = steep ? W : 1, qb = steep ? 1 : W;
    std::uint8_t* p = cv.I->row(0) + a0 * pa + b0 * pb;
    std::ptrdiff_t q = a0 * qa + b0 * qb;
    const int da = a1 - a0, two_da = 2 * da, step = 2 * (b1 - b0);
    int rem = da;
    // The colour in locals: the stores could otherwise change it.
    const std::uint8_t blue = cv.colour.blue, green = cv.colour.green, red = cv.colour.red;
    std::uint8_t* const alpha = cv.alpha;
    const bool shared = cv.shared;
    for (int i = 0;; ++i) {
        if (!shared) {
            p[0] = blue, p[1] = green, p[2] = red;
            if (alpha) alpha[q] = 255;
        } else {
            Canvas::store(p[0], blue), Canvas::store(p[1], green), Canvas::store(p[2], red);
            if (alpha) Canvas::store(alpha[q], 255);
        }
        if (i == da) break;
        rem += step;
        const int d = static_cast<int>(rem >= two_da) - static_cast<int>(rem < 0);
        rem -= d * two_da;
        p += pa + d * pb;
        q += qa + d * qb;
    }
}

// The line from (x0, y0) to (x1, y1), both within kExact, clipped.  The
// longer axis steps one pixel at a time; along the other the coordinate is
// rounded with halves up, counted from the end that is lower on the long
// axis, so the pixels depend on the two ends only.
void exact_line(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, const Canvas& cv) {
    const bool steep = (y1 > y0 ? y1 - y0 : y0 - y1) > (x1 > x0 ? x1 - x0 : x0 - x1);
    // Work along the long axis as "a", the short one as "b".
    std::int64_t a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
    if (a1 < a0 || (a1 == a0 && b1 < b0)) {
        std::swap(a0, a1);
        std::swap(b0, b1);
    }
    const std::int64_t along = steep ? cv.H : cv.W, across = steep ? cv.W : cv.H;
    auto plot = [&](std::int64_t a, std::int64_t b) {
        if (steep) cv.light(b, a);
        else cv.light(a, b);
    };
    const std::int64_t da = a1 - a0, db = b1 - b0;
    if (da == 0) {
        if (a0 >= 0 && a0 < along && b0 >= 0 && b0 < across) plot(a0, b0);
        return;
    }
    const std::int64_t two_da = 2 * da;
    auto b_at = [&](std::int64_t a) { return b0 + floordiv(2 * (a - a0) * db + da, two_da); };
    std::int64_t lo = std::max<std::int64_t>(a0, 0), hi = std::min<std::int64_t>(a1, along - 1);
    if (lo > hi) return;
    const bool inside = lo == a0 && hi == a1 && std::min(b0, b1) >= 0 && std::max(b0, b1) < across;
    // b_at is monotone: cut [lo, hi] to where it lies on the picture.
    if (inside) {
    } else if (db >= 0) {
        lo = first_true(lo, hi, [&](std::int64_t a) { return b_at(a) >= 0; });
        hi = first_true(lo, hi, [&](std::int64_t a) { return b_at(a) > across - 1; }) - 1;
    } else {
        lo = first_true(lo, hi, [&](std::int64_t a) { return b_at(a) <= across - 1; });
        hi = first_true(lo, hi, [&](std::int64_t a) { return b_at(a) < 0; }) - 1;
    }
    if (lo > hi) return;
    // Step from lo: b with the remainder of its division, |db| <= da.
    std::int64_t num = 2 * (lo - a0) * db + da;
    std::int64_t b = b0 + floordiv(num, two_da);
    std::int64_t rem = num - floordiv(num, two_da) * two_da;  // in [0, 2 da)
    const std::int64_t step = 2 * db;
    for (std::int64_t a = lo;; ++a) {
        plot(a, b);
        if (a == hi) break;
        rem += step;
        if (rem >= two_da) {
            rem -= two_da;
            ++b;
        } else if (rem < 0) {
            rem += two_da;
            --b;
        }
    }
}

// The open interval (lo, hi) of x where (x, y) lies within r of the
// segment from (ax, ay) to (bx, by); false when there is none.  The
// capsule is convex: its row is the union of the rows of the discs about
// the ends and of the rectangle between them.
bool capsule_row(double ax, double ay, double bx, double by, double r, double y, double& lo, double& hi) {
    lo = INFINITY, hi = -INFINITY;
    auto add = [&](double a, double b) {
        if (a < b) lo = std::min(lo, a), hi = std::max(hi, b);
    };
    auto disc = [&](double ex, double ey) {
        if (std::fabs(y - ey) >= r) return;
        const double h = std::sqrt(r * r - (y - ey) * (y - ey));
        add(ex - h, ex + h);
    };
    disc(ax, ay);
    disc(bx, by);
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    if (len2 > 0) {
        // Along: 0 <= (x - ax) dx + (y - ay) dy <= len2; across:
        // |(x - ax) dy - (y - ay) dx| < r len.
        double a = -INFINITY, b = INFINITY;
        auto keep = [&](double coef, double c0, double c1) {  // c0 <= (x - ax) coef <= c1
            if (coef == 0) {
                if (!(c0 <= 0 && 0 <= c1)) a = INFINITY;
                return;
            }
            const double u = ax + c0 / coef, v = ax + c1 / coef;
            a = std::max(a, std::min(u, v)), b = std::min(b, std::max(u, v));
        };
        const double along = (y - ay) * dy, across = (y - ay) * dx, reach = r * std::sqrt(len2);
        keep(dx, -along, len2 - along);
        keep(dy, across - reach, across + reach);
        add(a, b);
    }
    return lo < hi;
}

// A line wider than one pixel between two pixels (within kExact): every
// pixel whose centre lies within half the width of the segment between
// their centres, moved half a pixel right and down for an even width so
// that the line is as many pixels across as it is wide.
void capsule(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, const Canvas& cv) {
    const double off = cv.width % 2 ? 0.0 : 0.5, r = cv.width / 2.0;
    const double ax = static_cast<double>(x0) + off, ay = static_cast<double>(y0) + off;
    const double bx = static_cast<double>(x1) + off, by = static_cast<double>(y1) + off;
    const double top = std::max(0.0, std::floor(std::min(ay, by) - r));
    const double bottom = std::min(cv.H - 1.0, std::ceil(std::max(ay, by) + r));
    for (double y = top; y <= bottom; ++y) {
        double lo = 0, hi = 0;
        if (!capsule_row(ax, ay, bx, by, r, y, lo, hi)) continue;
        // The columns c with lo < c < hi.
        const double first = std::max(0.0, std::floor(lo) + 1), last = std::min(cv.W - 1.0, std::ceil(hi) - 1);
        if (first <= last) cv.run(static_cast<int>(y), static_cast<int>(first), static_cast<int>(last));
    }
}

// The line between two corner pixels given as doubles (integers, or not
// numbers, or far away).
void line(double ax, double ay, double bx, double by, const Canvas& cv) {
    if (std::isnan(ax) || std::isnan(ay) || std::isnan(bx) || std::isnan(by)) return;
    ax = pull_in(ax), ay = pull_in(ay), bx = pull_in(bx), by = pull_in(by);
    if (bx < ax || (bx == ax && by < ay)) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const bool near = std::fabs(ax) <= kExact && std::fabs(ay) <= kExact && std::fabs(bx) <= kExact &&
                      std::fabs(by) <= kExact;
    if (!near) {
        // Clip to a box a little larger than the picture, by the width too
        // (Liang-Barsky), and round the ends: the far end never shows, the
        // near one is kept.
        const double dx = bx - ax, dy = by - ay;
        const double pad = 2.0 + (cv.width > 1 ? cv.width : 0);
        double t0 = 0.0, t1 = 1.0;
        auto clip = [&](double p, double q) {  // keeps t where p t <= q
            if (p == 0.0) return q >= 0.0;
            const double t = q / p;
            if (p < 0.0) t0 = std::max(t0, t);
            else t1 = std::min(t1, t);
            return t0 <= t1;
        };
        if (!clip(-dx, ax + pad) || !clip(dx, cv.W - 1.0 + pad - ax) || !clip(-dy, ay + pad) ||
            !clip(dy, cv.H - 1.0 + pad - ay))
            return;
        const double cx0 = t0 == 0.0 ? ax : ax + t0 * dx, cy0 = t0 == 0.0 ? ay : ay + t0 * dy;
        const double cx1 = t1 == 1.0 ? bx : ax + t1 * dx, cy1 = t1 == 1.0 ? by : ay + t1 * dy;
        auto fit = [&](double v, double hi) { return std::nearbyint(std::clamp(v, -pad, hi)); };
        ax = fit(cx0, cv.W - 1.0 + pad), ay = fit(cy0, cv.H - 1.0 + pad), bx = fit(cx1, cv.W - 1.0 + pad),
        by = fit(cy1, cv.H - 1.0 + pad);
    }
    const auto x0 = static_cast<std::int64_t>(ax), y0 = static_cast<std::int64_t>(ay);
    const auto x1 = static_cast<std::int64_t>(bx), y1 = static_cast<std::int64_t>(by);
    if (cv.width > 1) capsule(x0, y0, x1, y1, cv);
    else exact_line(x0, y0, x1, y1, cv);
}

// The pixel of a corner, as a double so that far and missing values carry.
// A corner on the picture's right or far border (u or v = 1, within
// kOnBorder) is on the last column or row, so that an island touching the
// border keeps its outline.
struct CornerMap {
    double W, H;
    bool v_up;
    static double cell(double size, double x) {
        const double c = std::floor(size * x);
        return c >= size && x <= 1.0 + kOnBorder ? size - 1.0 : c;
    }
    double col(const UV& t) const { return cell(W, t.u); }
    double row(const UV& t) const {
        const double r = cell(H, t.v);
        return v_up ? H - 1.0 - r : r;
    }
    // Texture space scaled to pixels, rows growing downwards.
    double X(const UV& t) const { return pull_in(W * t.u); }
    double Y(const UV& t) const { return pull_in(v_up ? H - H * t.v : H * t.v); }
};

// A corner's pixel, and whether it lies on the picture (a number, within
// it, its integers then in ci and ri).
struct CornerPixel {
    double c = 0, r = 0;
    int ci = 0, ri = 0;
    bool on = false;
    bool ok = false;  // the corner names a texture coordinate
};

// The polygons [from, to) of p: a face's edges close back to its first
// corner, a polyline's do not; a polygon of one corner is that corner's
// pixel.  Each corner's pixel is found once.
void draw_polygons(const Mesh& m, const Polygons& p, std::size_t from, std::size_t to, bool closed,
                   const CornerMap& map, const Canvas& cv) {
    const std::size_t nvt = m.vt.size();
    auto pixel = [&](std::uint32_t idx) {
        CornerPixel q;
        if (idx >= nvt) return q;
        q.ok = true;
        const UV& t = m.vt[idx];
        q.c = map.col(t), q.r = map.row(t);
        q.on = q.c >= 0.0 && q.c < map.W && q.r >= 0.0 && q.r < map.H;
        if (q.on) q.ci = static_cast<int>(q.c), q.ri = static_cast<int>(q.r);
        return q;
    };
    for (std::size_t i = from; i < to; ++i) {
        const std::uint32_t first = p.first(i), last = p.last(i);
        if (last <= first) continue;
        const std::uint32_t end = (closed || last - first == 1) ? last : last - 1;
        const CornerPixel start = pixel(p.corner[first]);
        CornerPixel a = start;
        for (std::uint32_t k = first; k < end; ++k) {
            const CornerPixel b = k + 1 < last ? pixel(p.corner[k + 1]) : start;
            if (a.ok && b.ok) {
                if (a.on && b.on && cv.width == 1) inside_line(a.ci, a.ri, b.ci, b.ri, cv);
                else line(a.c, a.r, b.c, b.r, cv);
            }
            a = b;
        }
    }
}

// A dot is its pixel, or a disc as wide as the lines: the texture
// coordinates [from, to).
void draw_points(const Mesh& m, std::size_t from, std::size_t to, const Canvas& cv, bool v_up) {
    int col = 0, row = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (!dot_pixel(m.vt[i], cv.W, cv.H, v_up, col, row)) continue;
        if (cv.width > 1) capsule(col, row, col, row, cv);
        else cv.light(col, row);
    }
}

// ------------------------------------------------------------------ fill

// Cells of working state, one a pixel, somewhere: bit 0 is always the
// parity of the edges crossed so far along the row.
template <class Cell>
struct Grid {
    Cell* top;               // the cell of column 0 of row r0
    std::ptrdiff_t row_step; // from one row to the next below
    std::ptrdiff_t col_step;
    int r0, r1;              // the rows held: r0 <= r < r1
    int W;
    Cell& at(int r, int c) const { return top[(r - r0) * row_step + c * col_step]; }
};

// The kinds of cover, a byte a pixel: bits 1-2 the kind (0 none, 1 one
// face up, 2 one flipped face, 3 more than one face).  In a mesh of many
// materials bits 3-4 hold the cover of the material being filled, merged
// into bits 1-2 when its faces are done: faces of different materials
// never make an overlap, and a pixel shows the strongest kind any
// material gives it (overlap, then flipped, then up).
using StateGrid = Grid<std::uint8_t>;
// The face that covers each pixel, four bytes a pixel: (index + 1) << 1, 0
// for none; the face latest in the file where several cover it.
using FaceGrid = Grid<std::uint32_t>;

constexpr std::uint8_t kUp = 1, kFlipped = 2, kOverlap = 3;

// With many materials: the faces in material order, and where each
// material's run ends (a counting sort, stable); empty otherwise.  Made
// once for every thread's filler.
struct MaterialRuns {
    std::vector<std::uint32_t> by_material, group_end;
    explicit MaterialRuns(const Mesh& m) {
        const Polygons& f = m.faces;
        if (!m.many_materials() || f.material.empty()) return;
        group_end.assign(m.materials.size(), 0);
        for (const std::uint32_t k : f.material) ++group_end[k];
        std::uint32_t at = 0;
        for (std::uint32_t& e : group_end) at = (e += at);
        by_material.resize(f.size());
        std::vector<std::uint32_t> next(group_end.size());
        for (std::size_t k = 1; k < next.size(); ++k) next[k] = group_end[k - 1];
        for (std::size_t i = 0; i < f.size(); ++i) by_material[next[f.material[i]]++] = static_cast<std::uint32_t>(i);
    }
};

class Filler {
public:
    // runs: fill the kinds a material at a time (see StateGrid); null for
    // the faces in file order.
    Filler(const Mesh& m, const CornerMap& map, int W, const MaterialRuns* runs = nullptr)
        : m_(m), map_(map), W_(W), runs_(runs && !runs->by_material.empty() ? runs : nullptr) {}

    // Marks the cover of every face on the rows of g.
    void fill(const StateGrid& g) {
        rows(g);
        const Polygons& f = m_.faces;
        if (!runs_) {
            for (std::size_t i = 0; i < f.size(); ++i) face(f.first(i), f.last(i), g, 1);
            return;
        }
        const std::vector<std::uint32_t>& order = runs_->by_material;
        std::uint32_t from = 0;
        for (const std::uint32_t to : runs_->group_end) {
            touched_r0_ = g.r1, touched_r1_ = g.r0;
            for (std::uint32_t k = from; k < to; ++k) face(f.first(order[k]), f.last(order[k]), g, 3);
            merge(g);
            from = to;
        }
    }

    // Marks the face of every pixel on the rows of g, faces in file order
    // (fewer than 2^31 of them).
    void fill(const FaceGrid& g) {
        rows(g);
        const Polygons& f = m_.faces;
        for (std::size_t i = 0; i < f.size(); ++i) {
            int ra = 0, rb = 0;
            if (!walk(f.first(i), f.last(i), g, ra, rb)) continue;
            const auto mark = static_cast<std::uint32_t>((i + 1) << 1);
            sweep(g, ra, rb, [mark](std::uint32_t) { return mark; });
        }
    }

private:
    template <class Cell>
    void rows(const Grid<Cell>& g) {
        const std::size_t n = static_cast<std::size_t>(g.r1 - g.r0);
        if (rowmin_.size() < n) {
            rowmin_.resize(n);
            rowmax_.resize(n);
        }
    }

    // Merges the cover of one material's faces (bits 3-4) into the
    // picture's (bits 1-2), over the rows its faces touched.
    void merge(const StateGrid& g) const {
        for (int r = touched_r0_; r < touched_r1_; ++r) {
            std::uint8_t* p = &g.at(r, 0);
            for (int c = 0; c < W_; ++c, p += g.col_step) {
                const unsigned s = *p, mine = (s >> 3) & 3u;
                if (!mine) continue;
                const unsigned kind = std::max(mine, (s >> 1) & 3u);
                *p = static_cast<std::uint8_t>((s & ~0x1Eu) | (kind << 1));
            }
        }
    }

    // The kinds.  shift: where the kind of cover is kept, bits 1-2 or 3-4.
    void face(std::uint32_t first, std::uint32_t last, const StateGrid& g, int shift) {
        int ra = 0, rb = 0;
        if (!walk(first, last, g, ra, rb)) return;
        touched_r0_ = std::min(touched_r0_, ra), touched_r1_ = std::max(touched_r1_, rb);
        const double area2 = twice_area(last - first, [&](std::size_t k) { return m_.vt[m_.faces.corner[first + k]]; });
        const unsigned kind = area2 < 0.0 ? kFlipped : kUp;
        sweep(g, ra, rb, [kind, shift](std::uint8_t s) {
            const unsigned had = (s >> shift) & 3u;
            const unsigned now = had == 0 ? kind : kOverlap;
            return static_cast<std::uint8_t>((s & ~(3u << shift)) | (now << shift));
        });
    }

    // The edge walk of the face of corners [first, last): on each row of g
    // whose centre its edges cross, flips the parity of the first pixel
    // whose centre is at or right of each crossing, and keeps the row's
    // leftmost and rightmost such pixel.  False when the face has no
    // inside or lies off the rows of g; else [ra, rb) are its rows.
    template <class Cell>
    bool walk(std::uint32_t first, std::uint32_t last, const Grid<Cell>& g, int& ra, int& rb) {
        if (last <= first || last - first < 3) return false;  // no inside
        const std::size_t nvt = m_.vt.size();
        // The rows first: most faces lie off a band's.
        double ymin = INFINITY, ymax = -INFINITY, xmin = INFINITY, xmax = -INFINITY;
        for (std::uint32_t k = first; k < last; ++k) {
            const std::uint32_t idx = m_.faces.corner[k];
            if (idx >= nvt) return false;
            const double y = map_.Y(m_.vt[idx]);
            if (std::isnan(y)) return false;
            ymin = std::min(ymin, y), ymax = std::max(ymax, y);
        }
        // Rows whose centre lies in [ymin, ymax), columns likewise.
        ra = ceil_within(ymin - 0.5, g.r0, g.r1);
        rb = ceil_within(ymax - 0.5, g.r0, g.r1);
        if (ra >= rb) return false;
        for (std::uint32_t k = first; k < last; ++k) {
            const double x = map_.X(m_.vt[m_.faces.corner[k]]);
            if (std::isnan(x)) return false;
            xmin = std::min(xmin, x), xmax = std::max(xmax, x);
        }
        if (xmax - 0.5 <= 0.0 || xmin - 0.5 > W_ - 1.0) return false;  // ceil <= 0, or >= W

        for (int r = ra; r < rb; ++r) rowmin_[r - ra] = W_, rowmax_[r - ra] = -1;
        for (std::uint32_t k = first; k < last; ++k) {
            const UV& ta = m_.vt[m_.faces.corner[k]];
            const UV& tb = m_.vt[m_.faces.corner[k + 1 < last ? k + 1 : first]];
            double xa = map_.X(ta), ya = map_.Y(ta), xb = map_.X(tb), yb = map_.Y(tb);
            if (ya == yb) continue;
            if (ya > yb) {  // the same sums whichever face the edge is met in
                std::swap(xa, xb);
                std::swap(ya, yb);
            }
            const int ea = ceil_within(ya - 0.5, ra, rb), eb = ceil_within(yb - 0.5, ra, rb);
            const double dx = xb - xa, dy = yb - ya, per_dy = 1.0 / dy;
            // The crossing on row r is at x = xa + ((r + 0.5 - ya) / dy) dx.
            // With 1 / dy in place of the division it comes within a few
            // units of the last place of |x| + |dx| + 1 (0 <= t <= 1):
            // the same first column unless x - 0.5 lies that near a whole
            // number, or off the picture, and then it is divided.
            const double slack = (1.01 * std::fabs(dx) + W_ + 2.0) * 0x1p-48;
            for (int r = ea; r < eb; ++r) {
                const double n = r + 0.5 - ya, v = xa + n * per_dy * dx - 0.5;
                int c = 0;
                if (v > -1.0 && v < W_) {
                    const int whole = static_cast<int>(v);
                    c = whole + (v > whole ? 1 : 0);  // ceil(v)
                }
                if (!(v > -1.0 && v < W_ && c - v > slack && v - (c - 1) > slack)) {
                    const double t = n / dy;
                    const double x = xa + t * dx;
                    // The first column whose centre is at or right of x.
                    const double cd = std::ceil(x - 0.5);
                    if (cd >= W_) continue;
                    c = cd <= 0.0 ? 0 : static_cast<int>(cd);
                }
                if (c >= W_) continue;
                g.at(r, c) ^= 1;
                rowmin_[r - ra] = std::min(rowmin_[r - ra], c);
                rowmax_[r - ra] = std::max(rowmax_[r - ra], c);
            }
        }
        return true;
    }

    // After walk: clears the parity along rows [ra, rb) and gives each
    // cell inside the face (an odd number of crossings to its left) the
    // value inside(cell) returns.
    template <class Cell, class Inside>
    void sweep(const Grid<Cell>& g, int ra, int rb, Inside inside) const {
        for (int r = ra; r < rb; ++r) {
            const int lo = rowmin_[r - ra], hi = rowmax_[r - ra];
            if (lo > hi) continue;
            Cell* p = &g.at(r, lo);
            bool in = false;
            for (int c = lo; c < W_; ++c, p += g.col_step) {
                Cell s = *p;
                in ^= (s & 1) != 0;
                s = static_cast<Cell>(s & ~Cell{1});
                if (in) s = inside(s);
                *p = s;
                if (c >= hi && !in) break;
            }
        }
    }

    const Mesh& m_;
    const CornerMap& map_;
    int W_;
    const MaterialRuns* runs_;
    std::vector<int> rowmin_, rowmax_;
    int touched_r0_ = 0, touched_r1_ = 0;  // the rows the current material's run has touched
};

std::uint8_t blend(std::uint8_t ground, std::uint8_t colour, std::uint8_t a) {
    return static_cast<std::uint8_t>((ground * (255 - a) + colour * a + 127) / 255);
}

// The fill's colours: a kind's, its alpha replaced when the style asks.
Rgba kind_colour(std::uint8_t kind, const Style& s) {
    Rgba k = kind == kUp ? kFillUp : (kind == kFlipped ? kFillFlipped : kFillOverlap);
    if (s.fill_alpha >= 0) k.alpha = static_cast<std::uint8_t>(s.fill_alpha);
    return k;
}

// A fill colour put on pixel px: into the alpha plane's pixel a, or
// blended over the ground.
void put(pal3& px, std::uint8_t* a, const Rgba& k) {
    if (a) {
        *a = k.alpha;
        px = pal3(k.blue, k.green, k.red);
    } else {
        px = pal3(blend(px.blue, k.blue, k.alpha), blend(px.green, k.green, k.alpha), blend(px.red, k.red, k.alpha));
    }
}

// The kinds' colours (by kind, 1 to 3) as the fill puts them, worked out
// once: as they are (into an alpha plane), and over black.
struct Inks {
    Rgba kind[4] = {};
    pal3 opaque[4] = {};
    pal3 over_black[4] = {};
    explicit Inks(const Style& s) {
        std::uint8_t a = 0;
        for (std::uint8_t k = 1; k <= 3; ++k) {
            kind[k] = kind_colour(k, s);
            put(opaque[k], &a, kind[k]);
            put(over_black[k], nullptr, kind[k]);
        }
    }
};

std::atomic<int> band_failure{0};  // detail::fail_band_after
std::atomic<int> face_band_limit{0};  // detail::face_band_rows
std::atomic<long> thread_least{0};  // detail::thread_pixels

// The fewest pixels a drawing thread gets.
constexpr long kThreadPixels = 512L << 10;

bool band_fails_now() {
    int n = band_failure.load();
    while (n > 0 && !band_failure.compare_exchange_weak(n, n - 1)) {
    }
    return n == 1;
}

// How many threads draw a W x H picture.
unsigned draw_threads(const Style& s, int W, int H) {
#ifdef _WIN32
    // MinGW's win32 thread model has no std::thread: one.
    (void)s, (void)W, (void)H;
    return 1;
#else
    unsigned n = s.threads ? s.threads : std::thread::hardware_concurrency();
    n = std::clamp(n, 1u, 64u);
    const long least = thread_least.load() > 0 ? thread_least.load() : kThreadPixels;
    const std::uint64_t room =
        static_cast<std::uint64_t>(W) * static_cast<std::uint64_t>(H) / static_cast<std::uint64_t>(least);
    n = static_cast<unsigned>(std::min<std::uint64_t>(n, std::max<std::uint64_t>(room, 1)));
    return std::min(n, static_cast<unsigned>(H));
#endif
}

// Runs work(k) for every k < n, each on a thread of its own (the first on
// this one, the rest here too when no more threads can be started).  False
// when one of them ran out of memory.
template <class Work>
bool on_threads(unsigned n, Work work) {
    std::atomic<bool> failed{false};
    auto guarded = [&](unsigned k) {
        try {
            work(k);
        } catch (const std::bad_alloc&) {
            failed.store(true);
        } catch (const std::length_error&) {
            failed.store(true);
        }
    };
#ifdef _WIN32
    for (unsigned k = 0; k < n; ++k) guarded(k);
#else
    std::vector<std::thread> threads;
    threads.reserve(n);
    try {
        for (unsigned k = 1; k < n; ++k) threads.emplace_back(guarded, k);
    } catch (const std::system_error&) {
        for (auto k = static_cast<unsigned>(threads.size()) + 1; k < n; ++k) guarded(k);
    }
    guarded(0);
    for (std::thread& t : threads) t.join();
#endif
    return !failed.load();
}

// The rows [r0, r1) of thread k of n, and its share [from, to) of count
// things.
struct Rows {
    int r0, r1;
};
Rows rows_of(int H, unsigned n, unsigned k) {
    const auto at = [&](unsigned j) { return static_cast<int>(static_cast<std::int64_t>(H) * j / n); };
    return Rows{at(k), at(k + 1)};
}
std::size_t share(std::size_t count, unsigned n, unsigned k) { return count / n * k + count % n * k / n; }

// A band of state rows of its own, for grounds the fill may not work in,
// and for the faces' indices: a slice of `rows` rows a thread, swept down
// the thread's rows.  It comes zeroed (calloc: a large block is fresh
// pages, not written twice) and a slice is cleared for each further use.
template <class Cell>
struct Band {
    struct Free {
        void operator()(Cell* p) const { std::free(p); }
    };
    std::unique_ptr<Cell[], Free> cells;
    int rows = 0;  // a thread's slice
    int W = 0;
    // At most bytes in all (but a row a thread), for n threads.
    bool make(int width, int H, unsigned n, std::size_t bytes, int most_rows = 0) {
        W = width;
        int total = static_cast<int>(std::clamp<std::size_t>(bytes / sizeof(Cell) / static_cast<std::size_t>(W), 1,
                                                             static_cast<std::size_t>(H)));
        if (most_rows > 0) total = std::min(total, most_rows);
        rows = std::max(1, std::min(total / static_cast<int>(n), (H + static_cast<int>(n) - 1) / static_cast<int>(n)));
        if (band_fails_now()) return false;
        const std::size_t cells_n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(W) * n;
        cells.reset(static_cast<Cell*>(std::calloc(cells_n, sizeof(Cell))));
        return cells != nullptr;
    }
    // Calls each(grid) for thread k's slice over rows [r0, r1), a slice's
    // rows at a time.
    template <class Each>
    void sweep(unsigned k, Rows at, Each each) {
        Cell* slice = cells.get() + static_cast<std::size_t>(rows) * static_cast<std::size_t>(W) * k;
        for (int r = at.r0; r < at.r1; r += rows) {
            const int r1 = std::min(at.r1, r + rows);
            if (r != at.r0)
                std::memset(slice, 0, static_cast<std::size_t>(r1 - r) * static_cast<std::size_t>(W) * sizeof(Cell));
            each(Grid<Cell>{slice, W, 1, r, r1, W});
        }
    }
};

// The fill in the three kinds, on n threads: a band of rows each.
DrawResult fill_kinds(const Mesh& m, image& I, std::uint8_t* alpha, const Style& s, const CornerMap& map, unsigned n) {
    const int W = I.X, H = I.Y;
    const MaterialRuns runs(m);
    const Inks ink(s);
    bool ok = true;
    if (alpha) {
        // The alpha plane holds the state, then the fill's alpha.
        ok = on_threads(n, [&](unsigned k) {
            const Rows at = rows_of(H, n, k);
            Filler filler(m, map, W, &runs);
            filler.fill(StateGrid{alpha + static_cast<std::size_t>(at.r0) * static_cast<std::size_t>(W), W, 1, at.r0,
                                  at.r1, W});
            for (int r = at.r0; r < at.r1; ++r) {
                std::uint8_t* a = alpha + static_cast<std::size_t>(r) * static_cast<std::size_t>(W);
                pal3* px = I.Row(static_cast<short>(r));
                for (int c = 0; c < W; ++c) {
                    const unsigned kind = (a[c] >> 1) & 3u;
                    a[c] = ink.kind[kind].alpha;
                    if (kind) px[c] = ink.opaque[kind];
                }
            }
        });
    } else if (s.black_ground) {
        // Black pixels have bytes to spare: the blue one holds the state.
        ok = on_threads(n, [&](unsigned k) {
            const Rows at = rows_of(H, n, k);
            Filler filler(m, map, W, &runs);
            const std::ptrdiff_t down = -static_cast<std::ptrdiff_t>(I.LL);
            filler.fill(StateGrid{I.row(static_cast<short>(at.r0)), down, 3, at.r0, at.r1, W});
            for (int r = at.r0; r < at.r1; ++r) {
                pal3* px = I.Row(static_cast<short>(r));
                for (int c = 0; c < W; ++c) {
                    const unsigned kind = (px[c].blue >> 1) & 3u;
                    if (kind) px[c] = ink.over_black[kind];
                }
            }
        });
    } else {
        Band<std::uint8_t> band;
        if (!band.make(W, H, n, kBandBytes)) return DrawResult::no_memory;
        ok = on_threads(n, [&](unsigned k) {
            Filler filler(m, map, W, &runs);
            band.sweep(k, rows_of(H, n, k), [&](const StateGrid& g) {
                filler.fill(g);
                for (int r = g.r0; r < g.r1; ++r) {
                    const std::uint8_t* st = &g.at(r, 0);
                    pal3* px = I.Row(static_cast<short>(r));
                    for (int c = 0; c < W; ++c) {
                        const unsigned kind = (st[c] >> 1) & 3u;
                        if (kind) put(px[c], nullptr, ink.kind[kind]);
                    }
                }
            });
        });
    }
    return ok ? DrawResult::ok : DrawResult::no_memory;
}

// The fill in each face's own colour, in bands of face indices, on n
// threads.
DrawResult fill_faces(const Mesh& m, image& I, std::uint8_t* alpha, const Style& s, const CornerMap& map, unsigned n) {
    const int W = I.X, H = I.Y;
    if (m.faces.size() >= (std::size_t{1} << 31)) return DrawResult::no_memory;
    Band<std::uint32_t> band;
    if (!band.make(W, H, n, kFaceBandBytes, face_band_limit.load())) return DrawResult::no_memory;
    const bool ok = on_threads(n, [&](unsigned k) {
        Filler filler(m, map, W);
        band.sweep(k, rows_of(H, n, k), [&](const FaceGrid& g) {
            filler.fill(g);
            for (int r = g.r0; r < g.r1; ++r) {
                const std::uint32_t* face = &g.at(r, 0);
                pal3* px = I.Row(static_cast<short>(r));
                std::uint8_t* a = alpha ? alpha + static_cast<std::size_t>(r) * static_cast<std::size_t>(W) : nullptr;
                for (int c = 0; c < W; ++c) {
                    if (!face[c]) continue;
                    Rgba colour = s.face_colour[(face[c] >> 1) - 1];
                    if (s.fill_alpha >= 0) colour.alpha = static_cast<std::uint8_t>(s.fill_alpha);
                    put(px[c], a ? a + c : nullptr, colour);
                }
            }
        });
    });
    return ok ? DrawResult::ok : DrawResult::no_memory;
}

}  // namespace

DrawResult draw(const Mesh& m, image& I, std::uint8_t* alpha, const Style& s) {
    if (I.bpp != 24 || I.X <= 0 || I.Y <= 0 || !I.P) return DrawResult::not_24_bits;
    const int W = I.X, H = I.Y;
    const CornerMap map{static_cast<double>(W), static_cast<double>(H), s.v_up};
    const unsigned n = draw_threads(s, W, H);
    if (alpha) std::memset(alpha, 0, static_cast<std::size_t>(W) * static_cast<std::size_t>(H));
    if (s.fill) {
        const bool by_face = !s.face_colour.empty() && s.face_colour.size() == m.faces.size();
        const DrawResult r = by_face ? fill_faces(m, I, alpha, s, map, n) : fill_kinds(m, I, alpha, s, map, n);
        if (r != DrawResult::ok) return r;
    }
    if (!s.edges && !s.points) return DrawResult::ok;
    // Every thread its share of the polygons and texture coordinates; a
    // pixel two of them light gets the same bytes from both.
    const pal3 colour(s.line.blue, s.line.green, s.line.red);
    const Canvas cv{&I, alpha, W, H, colour, std::clamp(s.line_width, 1, kMostLineWidth), n > 1};
    on_threads(n, [&](unsigned k) {
        if (s.edges) {
            draw_polygons(m, m.faces, share(m.faces.size(), n, k), share(m.faces.size(), n, k + 1), true, map, cv);
            draw_polygons(m, m.lines, share(m.lines.size(), n, k), share(m.lines.size(), n, k + 1), false, map, cv);
        }
        if (s.points) draw_points(m, share(m.vt.size(), n, k), share(m.vt.size(), n, k + 1), cv, s.v_up);
    });
    return DrawResult::ok;
}

DrawResult coverage(const Mesh& m, int W, int H, bool v_up, Coverage& cov) {
    cov = Coverage{};
    if (W <= 0 || H <= 0) return DrawResult::ok;
    const CornerMap map{static_cast<double>(W), static_cast<double>(H), v_up};
    Band<std::uint8_t> band;
    if (!band.make(W, H, 1, kBandBytes)) return DrawResult::no_memory;
    const MaterialRuns runs(m);
    Filler filler(m, map, W, &runs);
    band.sweep(0, Rows{0, H}, [&](const StateGrid& g) {
        filler.fill(g);
        const std::size_t n = static_cast<std::size_t>(g.r1 - g.r0) * static_cast<std::size_t>(W);
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned kind = (band.cells[k] >> 1) & 3u;
            if (kind == kOverlap) ++cov.more;
            else if (kind) ++cov.once;
        }
    });
    return DrawResult::ok;
}

namespace detail {
void fail_band_after(int n) { band_failure.store(n); }
void face_band_rows(int n) { face_band_limit.store(n); }
void thread_pixels(long n) { thread_least.store(n); }
}  // namespace detail

}  // namespace uv
