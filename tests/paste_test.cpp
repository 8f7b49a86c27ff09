// The affine paste.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "images.h"
#include "testing.h"

using namespace images;

namespace {

constexpr std::uint8_t kBlank = 0xEE;

struct Pic : owned_image {
    Pic(int x, int y, short depth, short real = -1) {
        reset(x, y, depth, real);
        std::memset(P, kBlank, static_cast<std::size_t>(LL) * Y);
    }
};

// A 24-bit source whose pixel (u, v) is (u + 1, v + 1, 100).
struct Src : Pic {
    Src(int x, int y) : Pic(x, y, 24) {
        for (int v = 0; v < y; ++v)
            for (int u = 0; u < x; ++u) Row(static_cast<short>(v))[u] = pal3(uchar(u + 1), uchar(v + 1), 100);
    }
};

using Point = std::pair<int, int>;  // (column, row)

// The destination pixels that differ from the blank, with their first byte.
std::map<Point, int> changed(const image& D) {
    std::map<Point, int> m;
    const int n = D.bpp / 8;
    for (int r = 0; r < D.Y; ++r)
        for (int c = 0; c < D.X; ++c) {
            const uchar* q = D.row(static_cast<short>(r)) + n * c;
            bool blank = true;
            for (int k = 0; k < n; ++k) blank = blank && q[k] == kBlank;
            if (!blank) m[{c, r}] = q[0];
        }
    return m;
}

// Source column u + 1 of the pixel at (c, r), as Src numbers them.
int u_at(const image& D, int c, int r) { return D.Row(static_cast<short>(r))[c].blue; }
int v_at(const image& D, int c, int r) { return D.Row(static_cast<short>(r))[c].green; }

void expect_rect(const tagRECT& R, int l, int t, int r, int b) {
    EXPECT_EQ(R.left, l);
    EXPECT_EQ(R.top, t);
    EXPECT_EQ(R.right, r);
    EXPECT_EQ(R.bottom, b);
}

const xy kOne(1, 1), kNoTurn(1, 0);

TEST(Paste, PlainCopyLandsExactly) {
    Pic D(40, 30, 24);
    Src S(4, 3);
    tagRECT R;
    ASSERT_EQ(D.Add(S, xy(10, 20), kOne, kNoTurn, 0, &R, 0), 1);
    expect_rect(R, 10, 20, 15, 24);
    auto m = changed(D);
    EXPECT_EQ(m.size(), 12u);
    for (int v = 0; v < 3; ++v)
        for (int u = 0; u < 4; ++u) {
            EXPECT_EQ(u_at(D, 10 + u, 20 + v), u + 1);
            EXPECT_EQ(v_at(D, 10 + u, 20 + v), v + 1);
        }
}

// The Part's small examples: where each source pixel lands, and the box.
TEST(Paste, Placements) {
    struct Case {
        const char* what;
        int w, h, dw, dh;
        xy origin, scale, theta;
        long nm;
        std::map<Point, int> want;  // destination pixel -> source column + 1
        int R[4];
    };
    const Case cases[] = {
        {"quarter turn", 2, 1, 40, 30, {10, 10}, kOne, {0, 1}, 0, {{{10, 10}, 1}, {{10, 11}, 2}}, {9, 10, 11, 13}},
        {"fractional origin", 2, 1, 40, 30, {2.5, 1.5}, kOne, kNoTurn, 0, {{{3, 2}, 1}, {{4, 2}, 2}}, {2, 1, 5, 3}},
        {"scale 2", 2, 1, 40, 30, {3, 2}, {2, 2}, kNoTurn, 0,
         {{{3, 2}, 1}, {{4, 2}, 1}, {{5, 2}, 2}, {{6, 2}, 2}, {{3, 3}, 1}, {{4, 3}, 1}, {{5, 3}, 2}, {{6, 3}, 2}},
         {3, 2, 8, 5}},
        {"mirrored", 3, 1, 40, 30, {10, 5}, {-1, 1}, kNoTurn, 0, {{{8, 5}, 3}, {{9, 5}, 2}, {{10, 5}, 1}}, {7, 5, 11, 7}},
        {"mirror undone", 3, 1, 40, 30, {10, 5}, {-1, 1}, kNoTurn, 1, {{{7, 5}, 1}, {{8, 5}, 2}, {{9, 5}, 3}}, {7, 5, 11, 7}},
        {"mirrored in v", 3, 1, 40, 30, {10, 5}, {1, -1}, kNoTurn, 0, {{{10, 5}, 1}, {{11, 5}, 2}, {{12, 5}, 3}}, {10, 4, 14, 6}},
        {"v mirror undone: half turn", 3, 1, 40, 30, {10, 5}, {1, -1}, kNoTurn, 1,
         {{{11, 5}, 3}, {{12, 5}, 2}, {{13, 5}, 1}}, {10, 4, 14, 6}},
        {"right edge", 4, 1, 5, 5, {3, 0}, kOne, kNoTurn, 0, {{{3, 0}, 1}, {{4, 0}, 2}}, {3, 0, 5, 2}},
        {"last column", 4, 1, 5, 5, {4, 0}, kOne, kNoTurn, 0, {{{4, 0}, 1}}, {4, 0, 5, 2}},
        {"last row", 1, 4, 5, 5, {0, 4}, kOne, kNoTurn, 0, {{{0, 4}, 1}}, {0, 4, 2, 5}},
        {"half scale", 1, 1, 40, 30, {5, 5}, {0.5, 0.5}, kNoTurn, 0, {{{5, 5}, 1}}, {5, 5, 6, 6}},
        {"off the left and top", 4, 4, 5, 5, {-2.5, -3}, kOne, kNoTurn, 0,
         {{{0, 0}, 3}, {{1, 0}, 4}}, {0, 0, 2, 2}},
        {"entirely outside", 2, 2, 5, 5, {7, 1}, kOne, kNoTurn, 0, {}, {7, 1, 5, 4}},
    };
    for (const Case& c : cases) {
        Pic D(c.dw, c.dh, 24);
        Src S(c.w, c.h);
        tagRECT R;
        ASSERT_EQ(D.Add(S, c.origin, c.scale, c.theta, c.nm, &R, 0), 1) << c.what;
        EXPECT_EQ(changed(D), c.want) << c.what;
        expect_rect(R, c.R[0], c.R[1], c.R[2], c.R[3]);
    }
}

TEST(Paste, FortyFiveDegrees) {
    Pic D(40, 30, 24);
    Src S(10, 10);
    const double h = std::sqrt(0.5);
    tagRECT R;
    ASSERT_EQ(D.Add(S, xy(20, 5), kOne, xy(h, h), 0, &R, 0), 1);
    expect_rect(R, 12, 5, 28, 20);
    auto m = changed(D);
    EXPECT_EQ(m.size(), 113u);
    // Every changed pixel holds the source pixel under it (checked in
    // floating point away from pixel edges), and nothing lies outside R.
    for (auto& [p, first] : m) {
        auto [x, y] = p;
        EXPECT_GE(x, 12);
        EXPECT_LT(x, 28);
        double u = (x - 20) * h + (y - 5) * h, v = -(x - 20) * h + (y - 5) * h;
        if (std::fabs(u - std::round(u)) > 1e-3 && std::fabs(v - std::round(v)) > 1e-3) {
            EXPECT_EQ(u_at(D, x, y), int(std::floor(u)) + 1) << x << "," << y;
            EXPECT_EQ(v_at(D, x, y), int(std::floor(v)) + 1) << x << "," << y;
        }
    }
}

TEST(Paste, Background) {
    for (uchar rsv : {0, 255}) {
        Pic D(20, 20, 24);
        Src S(3, 2);
        S.Row(0)[1] = pal3(0, 0, 0);
        S.Row(1)[2] = pal3(0, 0, 0);
        S.bkgd = pal4(0, 0, 0, rsv);
        D.bkgd = pal4(0xEE, 0xEE, 0xEE, 0);  // the destination's own plays no part
        ASSERT_EQ(D.Add(S, xy(2, 2), kOne, kNoTurn, 0, nullptr, 0), 1);
        EXPECT_EQ(changed(D).size(), rsv ? 6u : 4u) << int(rsv);
        EXPECT_EQ(changed(D).count({3, 2}), rsv ? 1u : 0u);
    }
    // Every source pixel background: nothing changes, still 1.
    Pic D(20, 20, 24);
    Src S(3, 2);
    for (int v = 0; v < 2; ++v) std::memset(S.row(static_cast<short>(v)), 9, 9);
    S.bkgd = pal4(9, 9, 9, 0);
    EXPECT_EQ(D.Add(S, xy(2, 2), kOne, kNoTurn, 0, nullptr, 0), 1);
    EXPECT_TRUE(changed(D).empty());
}

TEST(Paste, ClipRectangle) {
    const tagRECT saved = addrect;
    EXPECT_EQ(saved.left, 0);
    EXPECT_EQ(saved.right, 32767);
    EXPECT_EQ(saved.bottom, 32767);
    addrect = {0, 0, 11, 32767};
    Pic D(40, 30, 24);
    Src S(4, 3);
    tagRECT R;
    EXPECT_EQ(D.Add(S, xy(10, 20), kOne, kNoTurn, 0, &R, 0), 1);
    expect_rect(R, 10, 20, 15, 24);  // the box is not cut to addrect
    auto m = changed(D);
    EXPECT_EQ(m.size(), 6u);
    for (auto& [p, first] : m) EXPECT_LE(p.first, 11);

    addrect = {11, 21, 12, 21};  // one row, two columns
    Pic E(40, 30, 24);
    EXPECT_EQ(E.Add(S, xy(10, 20), kOne, kNoTurn, 0, &R, 0), 1);
    EXPECT_EQ(changed(E), (std::map<Point, int>{{{11, 21}, 2}, {{12, 21}, 3}}));

    addrect = {30, 0, 20, 32767};  // empty
    Pic F(40, 30, 24);
    EXPECT_EQ(F.Add(S, xy(10, 20), kOne, kNoTurn, 0, &R, 0), 1);
    EXPECT_TRUE(changed(F).empty());
    expect_rect(R, 10, 20, 15, 24);
    addrect = saved;
}

TEST(Paste, BoxOnly) {
    Pic D(40, 30, 24);
    Src S(4, 3);
    tagRECT R;
    EXPECT_EQ(D.Add(S, xy(10, 20), kOne, kNoTurn, 0, &R, 1), 1);
    expect_rect(R, 10, 20, 15, 24);
    EXPECT_TRUE(changed(D).empty());
    EXPECT_EQ(D.Add(S, xy(10, 20), kOne, kNoTurn, 0, nullptr, 1), 1);
}

TEST(Paste, DepthsAndKinds) {
    const tagRECT untouched = {-7, -7, -7, -7};
    // 8-bit destination of real depth 8 refuses every source.
    {
        Pic D(10, 10, 8);
        Pic S8(2, 2, 8, 4), S24(2, 2, 24);
        for (image* S : {static_cast<image*>(&S8), static_cast<image*>(&S24)}) {
            tagRECT R = untouched;
            EXPECT_EQ(D.Add(*S, xy(1, 1), kOne, kNoTurn, 0, &R, 0), 0);
            EXPECT_EQ(R.left, -7);
        }
        EXPECT_TRUE(changed(D).empty());
    }
    // Real depth 4 takes sources of real depth 1 or 4 by index, unchanged.
    for (short real : {1, 4}) {
        Pic D(10, 10, 8, 4);
        Pic S(2, 1, 8, real);
        S.row(0)[0] = 15;
        S.row(0)[1] = 200;  // copied as it is, not translated
        ASSERT_EQ(D.Add(S, xy(3, 3), kOne, kNoTurn, 0, nullptr, 0), 1);
        EXPECT_EQ(changed(D), (std::map<Point, int>{{{3, 3}, 15}, {{4, 3}, 200}}));
        S.bkgd = pal4(255, 255, 255, 0);  // white: index 15 in either picture
        Pic E(10, 10, 8, 4);
        ASSERT_EQ(E.Add(S, xy(3, 3), kOne, kNoTurn, 0, nullptr, 0), 1);
        EXPECT_EQ(changed(E), (std::map<Point, int>{{{4, 3}, 200}}));
    }
    {
        Pic D(10, 10, 8, 4), S(2, 2, 24), T(2, 2, 8, 8);
        EXPECT_EQ(D.Add(S, xy(1, 1), kOne, kNoTurn, 0, nullptr, 0), 0);
        EXPECT_EQ(D.Add(T, xy(1, 1), kOne, kNoTurn, 0, nullptr, 0), 0);
    }
    // 8 bits into 24 through the source palette; background by palette entry.
    {
        Pic D(10, 10, 24);
        Pic S(3, 1, 8);
        S.pal[1] = pal4(1, 2, 3, 0);
        S.pal[2] = pal4(4, 5, 6, 0);
        S.pal[3] = pal4(4, 5, 6, 1);  // differs from the background in rsv only
        for (int k = 0; k < 3; ++k) S.row(0)[k] = uchar(k + 1);
        S.bkgd = pal4(4, 5, 6, 0);
        ASSERT_EQ(D.Add(S, xy(0, 0), kOne, kNoTurn, 0, nullptr, 0), 1);
        EXPECT_EQ(changed(D), (std::map<Point, int>{{{0, 0}, 1}, {{2, 0}, 4}}));
        EXPECT_EQ(D.Row(0)[2].red, 6);
    }
    // Packed and 16-bit pictures are refused on either side.
    {
        Pic D24(10, 10, 24), D4(10, 10, 4), S24(2, 2, 24);
        Pic P1(16, 2, 1), P4(9, 2, 4), P16(2, 2, 16);
        for (image* S : {static_cast<image*>(&P1), static_cast<image*>(&P4), static_cast<image*>(&P16)})
            EXPECT_EQ(D24.Add(*S, xy(0, 0), kOne, kNoTurn, 0, nullptr, 0), 0) << S->bpp;
        Pic S8(2, 2, 8, 4);
        EXPECT_EQ(D4.Add(S8, xy(0, 0), kOne, kNoTurn, 0, nullptr, 0), 0);
        EXPECT_TRUE(changed(D24).empty());
    }
    // No pixel block on either side.
    {
        Pic D(10, 10, 24);
        image E;
        E.reset(0, 0, 24, -1);
        tagRECT R = untouched;
        EXPECT_EQ(D.Add(E, xy(0, 0), kOne, kNoTurn, 0, &R, 0), 0);
        EXPECT_EQ(E.Add(D, xy(0, 0), kOne, kNoTurn, 0, &R, 0), 0);
        EXPECT_EQ(R.left, -7);
    }
}

TEST(Paste, UnsafeTransformsAreRefused) {
    struct Case { const char* what; xy origin, scale, theta; };
    const double nan = std::nan("");
    const Case cases[] = {
        {"zero sx", {5, 5}, {0, 1}, kNoTurn},
        {"zero sy", {5, 5}, {1, 0}, kNoTurn},
        {"long theta", {5, 5}, kOne, {2, 0}},
        {"zero theta", {5, 5}, kOne, {0, 0}},
        {"nan origin", {nan, 5}, kOne, kNoTurn},
        {"infinite scale", {5, 5}, {INFINITY, 1}, kNoTurn},
        {"step beyond 16.16", {5, 5}, {1e-6, 1}, kNoTurn},
        {"corner far away", {5, 5}, {1e10, 1}, kNoTurn},
        {"origin far away", {-3e9, 5}, kOne, kNoTurn},
    };
    for (const Case& c : cases) {
        Pic D(20, 20, 24);
        Src S(4, 4);
        tagRECT R = {-7, -7, -7, -7};
        EXPECT_EQ(D.Add(S, c.origin, c.scale, c.theta, 0, &R, 0), 0) << c.what;
        EXPECT_EQ(D.Add(S, c.origin, c.scale, c.theta, 1, &R, 1), 0) << c.what;
        EXPECT_EQ(R.left, -7) << c.what;
        EXPECT_TRUE(changed(D).empty()) << c.what;
    }
}

// Transforms at the edges of fixed point: whatever they paste, every read
// and write stays inside the two pictures (ASan watches), and the samples
// agree with the transform where it is far from pixel edges.
TEST(Paste, ExtremeButSafe) {
    Pic D(64, 48, 24);
    Src S(200, 150);
    // Corners and start far outside 16.16: the destination lies inside
    // source pixel (100, 100) enlarged 1000 times.  The step, 65536 / 1000,
    // is truncated to 65, and the start value multiplies it by the distance
    // of 100000 pixels: the sample lands 0.8 pixel short, in pixel 99.
    ASSERT_EQ(D.Add(S, xy(-100000.5, -100000.5), {1000, 1000}, kNoTurn, 0, nullptr, 0), 1);
    auto m = changed(D);
    EXPECT_EQ(m.size(), 64u * 48u);
    for (auto& [p, first] : m) {
        EXPECT_EQ(u_at(D, p.first, p.second), 100);
        EXPECT_EQ(v_at(D, p.first, p.second), 100);
    }
    // Strongly reduced, turned and mirrored: no reads outside the source.
    for (double a : {0.0, 0.3, 1.2, 2.0, 3.0, 4.5, 5.9}) {
        for (xy sc : {xy(0.001, 0.002), xy(-0.003, 0.001), xy(50, -70), xy(-1e-4, -1e-4)}) {
            Pic E(64, 48, 24);
            xy t(std::cos(a), std::sin(a));
            EXPECT_EQ(E.Add(S, xy(30.5, 20.25), sc, t, 0, nullptr, 0), 1);
            EXPECT_EQ(E.Add(S, xy(-1000, 7000), sc, t, 1, nullptr, 0), 1);
        }
    }
}

// Random transforms against the transform in floating point: a destination
// pixel whose sample point lies inside the source (by more than the fixed
// point's error) takes the source pixel under it, one outside is not
// touched, and nothing changes outside R or addrect.
TEST(Paste, AgreesWithTheTransform) {
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const tagRECT saved = addrect;
    long pasted = 0;  // pixels checked against the transform
    for (int n = 0; n < 400; ++n) {
        const int w = 1 + int(unit(gen) * 12), h = 1 + int(unit(gen) * 12);
        Src S(w, h);
        Pic D(30, 25, 24);
        const double a = unit(gen) * 2 * std::numbers::pi;
        const xy theta(std::cos(a), std::sin(a));
        xy scale(0.2 + unit(gen) * 3, 0.2 + unit(gen) * 3);
        if (unit(gen) < 0.3) scale.x = -scale.x;
        if (unit(gen) < 0.3) scale.y = -scale.y;
        const long nm = unit(gen) < 0.5;
        const xy origin(unit(gen) * 40 - 5, unit(gen) * 35 - 5);
        addrect = n % 3 ? saved : tagRECT{int(unit(gen) * 10), int(unit(gen) * 10), 10 + int(unit(gen) * 20), 8 + int(unit(gen) * 20)};
        tagRECT R;
        ASSERT_EQ(D.Add(S, origin, scale, theta, nm, &R, 0), 1);

        // The transform as the paste sees it after undoing a mirror.
        xy o = origin, sc = scale;
        if (sc.x * sc.y < 0 && nm) {
            o += theta * (w * sc.x);
            sc.x = -sc.x;
        }
        for (int y = 0; y < D.Y; ++y) {
            for (int x = 0; x < D.X; ++x) {
                const xy q = ((xy(x, y) - o) * --theta) % sc;  // source point
                const bool edge = std::fabs(q.x - std::round(q.x)) < 0.01 || std::fabs(q.y - std::round(q.y)) < 0.01;
                const bool inside = q.x >= 0 && q.x < w && q.y >= 0 && q.y < h;
                const bool clipped = x < addrect.left || x > addrect.right || y < addrect.top || y > addrect.bottom;
                const bool blank = D.Row(static_cast<short>(y))[x].red == kBlank;
                if (!blank) {
                    ASSERT_TRUE(x >= R.left && x < R.right && y >= R.top && y < R.bottom) << n << ": " << x << "," << y;
                    ASSERT_FALSE(clipped) << n;
                }
                if (edge) continue;
                if (inside && !clipped) {
                    ASSERT_FALSE(blank) << n << ": " << x << "," << y << " missed";
                    ++pasted;
                    ASSERT_EQ(u_at(D, x, y), int(q.x) + 1) << n;
                    ASSERT_EQ(v_at(D, x, y), int(q.y) + 1) << n;
                } else {
                    ASSERT_TRUE(blank) << n << ": " << x << "," << y << " changed";
                }
            }
        }
    }
    addrect = saved;
    EXPECT_GT(pasted, 10000);
}

TEST(Paste, PivotForm) {
    const double c30 = std::cos(std::numbers::pi / 6), s30 = std::sin(std::numbers::pi / 6);
    struct Case { xy origin, scale, theta; long nm; };
    const Case cases[] = {
        {{10, 20}, kOne, kNoTurn, 0},
        {{20.5, 7.25}, {1.5, 0.75}, {c30, s30}, 0},
        {{20, 15}, {-1, 2}, {c30, -s30}, 0},
        {{20, 15}, {-1, 2}, {0, 1}, 1},
        {{12, 9}, {1, -1}, {-1, 0}, 1},
    };
    for (const Case& c : cases) {
        Pic A(40, 30, 24), B(40, 30, 24);
        Src S(7, 5);
        ASSERT_EQ(A.Add(S, c.origin, c.scale, c.theta, c.nm, nullptr, 0), 1);
        ASSERT_EQ(B.Add(S, c.origin, c.scale, c.theta, xy(0, 0), kNoTurn, c.nm), 1);
        EXPECT_EQ(changed(A), changed(B));
        EXPECT_FALSE(changed(A).empty());
    }
    // An offset in the scaled, turned frame and a further turn that adds to
    // theta; with one axis mirrored the further turn runs the other way.
    {
        Pic A(40, 30, 24), B(40, 30, 24);
        Src S(5, 3);
        ASSERT_EQ(A.Add(S, xy(10, 10), xy(2, 1), xy(0, 1), xy(1, 2), xy(0, 1), 0), 1);
        // or = (10, 10) + ((1, 2) (.) (2, 1)) (x) (0, 1) = (10 - 2, 10 + 2); angle 180.
        ASSERT_EQ(B.Add(S, xy(8, 12), xy(2, 1), xy(-1, 0), 0, nullptr, 0), 1);
        EXPECT_EQ(changed(A), changed(B));
    }
    {
        Pic A(40, 30, 24), B(40, 30, 24);
        Src S(5, 3);
        ASSERT_EQ(A.Add(S, xy(20, 10), xy(-1, 1), kNoTurn, xy(0, 0), xy(0, 1), 0), 1);
        ASSERT_EQ(B.Add(S, xy(20, 10), xy(-1, 1), xy(0, -1), 0, nullptr, 0), 1);
        EXPECT_EQ(changed(A), changed(B));
        EXPECT_FALSE(changed(A).empty());
    }
}

}  // namespace
