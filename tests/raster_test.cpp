// The layout rasteriser: small hand-drawn cases for each of its rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "images.h"
#include "raster.h"
#include "testing.h"
#include "uvmesh.h"

using images::owned_image;
using testing_util::make_mesh;
using testing_util::Poly;

namespace {

// A black W x H picture.
void black(owned_image& I, int W, int H) {
    ASSERT_NE(I.reset(W, H, 24, -1), nullptr);
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * I.Y);
}

images::pal3 on_black(const uv::Rgba& k) {
    auto b = [&](int c) { return static_cast<images::uchar>((c * k.alpha + 127) / 255); };
    return images::pal3(b(k.blue), b(k.green), b(k.red));
}

bool same(images::pal3 a, images::pal3 b) { return a.blue == b.blue && a.green == b.green && a.red == b.red; }

// The picture as text, top row first: '.' ground, '#' white, 'u' one face
// up, 'f' one flipped face, 'o' overlap, '?' anything else.
std::vector<std::string> art(const images::image& I) {
    std::vector<std::string> rows;
    for (int r = 0; r < I.Y; ++r) {
        std::string s;
        for (int c = 0; c < I.X; ++c) {
            const images::pal3 p = I.Row(static_cast<short>(r))[c];
            if (same(p, images::pal3(0, 0, 0))) s += '.';
            else if (same(p, images::pal3(255, 255, 255))) s += '#';
            else if (same(p, on_black(uv::kFillUp))) s += 'u';
            else if (same(p, on_black(uv::kFillFlipped))) s += 'f';
            else if (same(p, on_black(uv::kFillOverlap))) s += 'o';
            else s += '?';
        }
        rows.push_back(s);
    }
    return rows;
}

std::vector<std::string> drawn(const uv::Mesh& m, int W, int H, uv::Style s) {
    owned_image I;
    black(I, W, H);
    EXPECT_EQ(uv::draw(m, I, nullptr, s), uv::DrawResult::ok);
    return art(I);
}

uv::Style edges_only(bool v_up = false) {
    uv::Style s;
    s.edges = true;
    s.v_up = v_up;
    return s;
}
uv::Style fill_only(bool v_up = false) {
    uv::Style s;
    s.fill = true;
    s.v_up = v_up;
    return s;
}

using Art = std::vector<std::string>;

TEST(Raster, PointsAreTheUnitSquareOnly) {
    const uv::Mesh m = make_mesh({{0, 0}, {0.5, 0.25}, {0.999, 0.999}, {1, 0.5}, {-0.01, 0.5}, {0.5, 1}}, {});
    uv::Style s;
    s.points = true;
    EXPECT_EQ(drawn(m, 4, 4, s), (Art{"#...", "..#.", "....", "...#"}));
    s.v_up = true;
    EXPECT_EQ(drawn(m, 4, 4, s), (Art{"...#", "....", "..#.", "#..."}));
}

TEST(Raster, EdgesAreEightConnectedAndLightEveryCorner) {
    // Pixel (c, r) is the texture coordinate ((c + 0.5) / 8, (r + 0.5) / 8).
    auto at = [](double c, double r) { return uv::UV{(c + 0.5) / 8, (r + 0.5) / 8}; };
    const uv::Mesh m = make_mesh({at(0, 0), at(7, 3), at(2, 7)}, {}, {{0, 1, 2}});
    EXPECT_EQ(drawn(m, 8, 8, edges_only()), (Art{
                                                 "##......",
                                                 "..##....",
                                                 "....##..",
                                                 "......##",
                                                 "......#.",
                                                 "....##..",
                                                 "...#....",
                                                 "..#.....",
                                             }));
    auto at4 = [](double c, double r) { return uv::UV{(c + 0.5) / 4, (r + 0.5) / 4}; };
    // A face closes back to its first corner.
    const uv::Mesh f = make_mesh({at4(0, 0), at4(3, 0), at4(0, 3)}, {{0, 1, 2}});
    EXPECT_EQ(drawn(f, 4, 4, edges_only()), (Art{"####", "#.#.", "##..", "#..."}));
    // A polyline along v = 1/8 drawn v up: v = 0 at the bottom.
    EXPECT_EQ(drawn(make_mesh({at4(0, 0), at4(3, 0)}, {}, {{0, 1}}), 4, 4, edges_only(true)),
              (Art{"....", "....", "....", "####"}));
    // A polygon of one corner is its pixel.
    EXPECT_EQ(drawn(make_mesh({at4(1, 2)}, {}, {{0}}), 4, 4, edges_only()), (Art{"....", "....", ".#..", "...."}));
}

// The pixels a line from (x0, y0) to (x1, y1) should light, unclipped: one a
// step along the long axis, the other coordinate rounded (halves up) from
// the end lower on the long axis.
std::set<std::pair<long, long>> ideal_line(long x0, long y0, long x1, long y1) {
    std::set<std::pair<long, long>> px;
    const bool steep = std::labs(y1 - y0) > std::labs(x1 - x0);
    long a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
    if (a1 < a0 || (a1 == a0 && b1 < b0)) std::swap(a0, a1), std::swap(b0, b1);
    for (long a = a0; a <= a1; ++a) {
        const long b = a1 == a0 ? b0 : b0 + static_cast<long>(std::floor((2.0 * (a - a0) * (b1 - b0) + (a1 - a0)) / (2.0 * (a1 - a0))));
        px.emplace(steep ? b : a, steep ? a : b);
    }
    return px;
}

TEST(Raster, EdgesDoNotDependOnDirectionAndClip) {
    // Random lines with ends on and off a 12 x 9 picture, drawn both ways.
    const int W = 12, H = 9;
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> cx(-15, 26), cy(-12, 20);
    for (int i = 0; i < 2000; ++i) {
        const long x0 = cx(gen), y0 = cy(gen), x1 = cx(gen), y1 = cy(gen);
        auto uvat = [&](long c, long r) { return uv::UV{(c + 0.5) / W, (r + 0.5) / H}; };
        const Art fwd = drawn(make_mesh({uvat(x0, y0), uvat(x1, y1)}, {}, {{0, 1}}), W, H, edges_only());
        const Art back = drawn(make_mesh({uvat(x0, y0), uvat(x1, y1)}, {}, {{1, 0}}), W, H, edges_only());
        ASSERT_EQ(fwd, back) << x0 << ',' << y0 << " - " << x1 << ',' << y1;
        Art want(H, std::string(W, '.'));
        for (auto [c, r] : ideal_line(x0, y0, x1, y1))
            if (c >= 0 && c < W && r >= 0 && r < H) want[r][c] = '#';
        ASSERT_EQ(fwd, want) << x0 << ',' << y0 << " - " << x1 << ',' << y1;
    }
}

TEST(Raster, CornersFarOutside) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    // From the middle of row 1 to far right, far left, far down; NaN draws nothing.
    const uv::Mesh m = make_mesh({{0.5, 0.3}, {1e300, 0.3}, {-inf, 0.3}, {0.5, 1e308}, {nan, 0.5}, {0.1, nan}, {inf, inf}},
                                 {}, {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {5, 0}, {0, 6}});
    const Art a = drawn(m, 8, 4, edges_only());
    EXPECT_EQ(a[1], "########");
    EXPECT_EQ(a[2][4], '#');
    EXPECT_EQ(a[3][4], '#');
    // Faces of such corners fill without fault; a NaN corner leaves its face unfilled.
    uv::Style s;
    s.fill = s.edges = s.points = true;
    const uv::Mesh f = make_mesh({{0.1, 0.1}, {1e300, 0.2}, {-1e300, 1e300}, {nan, 0.5}, {inf, -inf}, {-inf, 0.5}},
                                 {{0, 1, 2}, {0, 3, 1}, {0, 4, 5}, {1, 2, 4, 5}});
    for (bool up : {false, true}) {
        s.v_up = up;
        drawn(f, 16, 16, s);
    }
    EXPECT_EQ(drawn(make_mesh({{0, 0}, {1, 0}, {nan, 1}}, {{0, 1, 2}}), 4, 4, fill_only()), Art(4, "...."));
}

TEST(Raster, FillByPixelCentres) {
    // With v up, (0, 0) (0, 1) (1, 0) turns clockwise: flipped.  The
    // centres on its long edge (c + r = 3) lie left of it: not inside.
    const uv::Mesh tri = make_mesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 2, 1}});
    EXPECT_EQ(drawn(tri, 4, 4, fill_only()), (Art{"fff.", "ff..", "f...", "...."}));
    // The other order faces up.
    const uv::Mesh up = make_mesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}});
    EXPECT_EQ(drawn(up, 4, 4, fill_only()), (Art{"uuu.", "uu..", "u...", "...."}));
    // Concave: an L whose notch stays empty.
    const uv::Mesh ell = make_mesh({{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}}, {{0, 1, 2, 3, 4, 5}});
    EXPECT_EQ(drawn(ell, 4, 4, fill_only()), (Art{"uuuu", "uuuu", "uu..", "uu.."}));
    // Self-crossing: a pentagram's middle is outside by the even-odd rule.
    std::vector<uv::UV> star;
    for (int k = 0; k < 5; ++k) {
        const double a = 2 * M_PI * (2 * k) / 5 + M_PI / 2;
        star.push_back({0.5 + 0.5 * std::cos(a), 0.5 - 0.5 * std::sin(a)});
    }
    const Art s = drawn(make_mesh(star, {{0, 1, 2, 3, 4}}), 21, 21, fill_only());
    EXPECT_EQ(s[10][10], '.');
    EXPECT_NE(s[3][10], '.');
    // A face smaller than a pixel that holds no centre fills nothing.
    EXPECT_EQ(drawn(make_mesh({{0.01, 0.01}, {0.1, 0.01}, {0.01, 0.1}}, {{0, 1, 2}}), 4, 4, fill_only()), Art(4, "...."));
}

TEST(Raster, CentresOnASharedEdgeBelongToOneFace) {
    // Two quads split at u = 0.375 = 1.5 / 4: column 1's centres lie on the
    // edge.  The left one turns clockwise (f), the right one faces up (u).
    const uv::Mesh cols = make_mesh({{0, 0}, {0.375, 0}, {0.375, 1}, {0, 1}, {1, 0}, {1, 1}},
                                    {{0, 3, 2, 1}, {1, 4, 5, 2}});
    EXPECT_EQ(drawn(cols, 4, 2, fill_only()), (Art{"fuuu", "fuuu"})) << "the face on the right takes it";
    // Split at v = 0.375 = 1.5 / 4: row 1's centres lie on it.  Top-down the
    // face below takes them; with v up the rows turn over, and again the
    // face below in the picture takes them.
    const uv::Mesh rows = make_mesh({{0, 0}, {1, 0}, {1, 0.375}, {0, 0.375}, {1, 1}, {0, 1}},
                                    {{0, 3, 2, 1}, {3, 2, 4, 5}});
    EXPECT_EQ(drawn(rows, 2, 4, fill_only()), (Art{"ff", "uu", "uu", "uu"}));
    // v up: v = 0.375 is centre of picture row 2 (1 - 2.5 / 4); below it, v < 0.375: face 0.
    EXPECT_EQ(drawn(rows, 2, 4, fill_only(true)), (Art{"uu", "uu", "ff", "ff"}));
    // A square cut on its diagonal through four centres: every pixel once.
    const uv::Mesh diag = make_mesh({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    for (const std::string& r : drawn(diag, 4, 4, fill_only())) EXPECT_EQ(r, "uuuu");
    // A fan of eight triangles about a pixel centre: that centre belongs to one.
    std::vector<uv::UV> fan{{4.5 / 9, 4.5 / 9}};
    std::vector<Poly> faces;
    for (int k = 0; k < 8; ++k) {
        const double a = 2 * M_PI * k / 8;
        fan.push_back({(4.5 + 4 * std::cos(a)) / 9, (4.5 + 4 * std::sin(a)) / 9});
        faces.push_back({0, static_cast<std::uint32_t>(1 + k), static_cast<std::uint32_t>(1 + (k + 1) % 8)});
    }
    const Art f = drawn(make_mesh(fan, faces), 9, 9, fill_only());
    for (const std::string& r : f) EXPECT_EQ(r.find('o'), std::string::npos) << r;
    EXPECT_NE(f[4][4], '.');
}

TEST(Raster, OverlapsAndFlippedFaces) {
    // Two overlapping up faces, a flipped one apart; edges on top.
    const uv::Mesh m = make_mesh({{0, 0}, {0.75, 0}, {0.75, 0.5}, {0, 0.5}, {0.25, 0}, {1, 0}, {1, 0.5}, {0.25, 0.5},
                                  {0, 0.5}, {0, 1}, {1, 1}, {1, 0.5}},
                                 {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}});
    // Rows 0-1 hold the two up quads, overlapping on columns 1-2.
    const Art a = drawn(m, 4, 4, fill_only());
    EXPECT_EQ(a[0], "uoou");
    EXPECT_EQ(a[1], "uoou");
    // The third quad's corners (0, 0.5) (0, 1) (1, 1) (1, 0.5) turn clockwise with v up.
    EXPECT_EQ(a[2], "ffff");
    EXPECT_EQ(a[3], "ffff");
    uv::Style s = fill_only();
    s.edges = true;
    const Art e = drawn(make_mesh({{0, 0}, {0.999, 0}, {0.999, 0.999}, {0, 0.999}}, {{0, 1, 2, 3}}), 4, 4, s);
    EXPECT_EQ(e, (Art{"####", "#uu#", "#uu#", "####"}));
}

TEST(Raster, TransparentOutputAndOtherGrounds) {
    const uv::Mesh m = make_mesh({{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}, {0.5, 0.5}, {0.5, 1}, {1, 1}, {1, 0.5}},
                                 {{0, 1, 2, 3}, {4, 5, 6, 7}}, {{0, 6}});
    uv::Style s;
    s.fill = s.edges = true;
    // On 8 x 8: the up quad's outline is the box (0, 0)-(4, 4), the flipped
    // one's (4, 4)-(8, 8); the polyline is the diagonal.
    owned_image I;
    black(I, 8, 8);
    std::vector<std::uint8_t> alpha(64, 77);
    ASSERT_EQ(uv::draw(m, I, alpha.data(), s), uv::DrawResult::ok);
    auto A = [&](int c, int r) { return static_cast<int>(alpha[static_cast<std::size_t>(8 * r + c)]); };
    EXPECT_EQ(A(0, 0), 255);
    EXPECT_EQ(A(3, 3), 255);
    EXPECT_EQ(A(2, 1), 89);
    EXPECT_EQ(A(5, 6), 128);
    EXPECT_EQ(A(6, 1), 0);
    EXPECT_EQ(A(1, 6), 0);
    EXPECT_TRUE(same(I.Row(1)[2], images::pal3(200, 200, 200)));
    EXPECT_TRUE(same(I.Row(6)[5], images::pal3(255, 128, 64)));
    EXPECT_TRUE(same(I.Row(3)[3], images::pal3(255, 255, 255)));

    // Over a mid-grey ground the fills blend; black_ground off keeps it.
    owned_image G;
    ASSERT_NE(G.reset(8, 8, 24, -1), nullptr);
    std::memset(G.P, 128, static_cast<std::size_t>(G.LL) * G.Y);
    s.black_ground = false;
    ASSERT_EQ(uv::draw(m, G, nullptr, s), uv::DrawResult::ok);
    auto b = [](int g, int c, int a) { return static_cast<images::uchar>((g * (255 - a) + c * a + 127) / 255); };
    EXPECT_TRUE(same(G.Row(1)[2], images::pal3(b(128, 200, 89), b(128, 200, 89), b(128, 200, 89))));
    EXPECT_TRUE(same(G.Row(6)[5], images::pal3(b(128, 255, 128), b(128, 128, 128), b(128, 64, 128))));
    EXPECT_TRUE(same(G.Row(1)[6], images::pal3(128, 128, 128)));
    EXPECT_TRUE(same(G.Row(3)[3], images::pal3(255, 255, 255)));

    owned_image P;
    ASSERT_NE(P.reset(4, 4, 8, -1), nullptr);
    EXPECT_EQ(uv::draw(m, P, nullptr, s), uv::DrawResult::not_24_bits);
}

// Random overlapping triangles: the picture drawn in place on black, over a
// ground in bands, and in the alpha plane agree, and coverage counts them.
TEST(Raster, BandsAndPlanesAgree) {
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> d(-0.2, 1.2);
    std::vector<uv::UV> vt;
    std::vector<Poly> faces;
    for (std::uint32_t i = 0; i < 60; ++i) {
        for (int k = 0; k < 3; ++k) vt.push_back({d(gen), d(gen)});
        faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    const uv::Mesh m = make_mesh(vt, faces);
    // Wide enough that a 4 MiB band holds fewer rows than the picture.
    const int W = 20000, H = 300;
    for (bool up : {false, true}) {
        uv::Style s = fill_only(up);
        owned_image A, B;
        black(A, W, H);
        black(B, W, H);
        ASSERT_EQ(uv::draw(m, A, nullptr, s), uv::DrawResult::ok);
        s.black_ground = false;
        ASSERT_EQ(uv::draw(m, B, nullptr, s), uv::DrawResult::ok);
        ASSERT_EQ(std::memcmp(A.P, B.P, static_cast<std::size_t>(A.LL) * A.Y), 0);
        std::vector<std::uint8_t> alpha(static_cast<std::size_t>(W) * H);
        ASSERT_EQ(uv::draw(m, B, alpha.data(), s), uv::DrawResult::ok);
        std::uint64_t once = 0, more = 0;
        for (std::uint8_t a : alpha) {
            if (a == uv::kFillOverlap.alpha) ++more;
            else if (a) ++once;
        }
        uv::Coverage c;
        ASSERT_EQ(uv::coverage(m, W, H, up, c), uv::DrawResult::ok);
        EXPECT_EQ(c.once, once);
        EXPECT_EQ(c.more, more);
        EXPECT_GT(once, 0u);
        EXPECT_GT(more, 0u);
    }
    uv::Coverage half;
    ASSERT_EQ(uv::coverage(make_mesh({{0, 0}, {1, 0}, {1, 0.5}, {0, 0.5}}, {{0, 1, 2, 3}, {0, 1, 2, 3}}), 10, 10, false, half),
              uv::DrawResult::ok);
    EXPECT_EQ(half.once, 0u);
    EXPECT_EQ(half.more, 50u);
}

// The distance from (x, y) to the segment from (ax, ay) to (bx, by).
double to_segment(double x, double y, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

TEST(Raster, WideLinesCoverThePixelsNearTheirCentreLine) {
    // Lines between pixel centres on and off a 24 x 20 picture: a pixel is
    // lit when its centre lies within half the width of the line between
    // the ends' centres (moved half a pixel right and down for even widths).
    const int W = 24, H = 20;
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> cx(-10, 33), cy(-10, 29);
    auto at = [&](int c, int r) { return uv::UV{(c + 0.5) / W, (r + 0.5) / H}; };
    for (const int width : {2, 3, 4, 7}) {
        uv::Style s = edges_only();
        s.line_width = width;
        const double off = width % 2 ? 0.0 : 0.5, R = width / 2.0;
        for (int i = 0; i < 300; ++i) {
            const int x0 = cx(gen), y0 = cy(gen), x1 = i % 10 ? cx(gen) : x0, y1 = i % 10 ? cy(gen) : y0;
            const Art a = drawn(make_mesh({at(x0, y0), at(x1, y1)}, {}, {{0, 1}}), W, H, s);
            for (int r = 0; r < H; ++r)
                for (int c = 0; c < W; ++c) {
                    const double d = to_segment(c, r, x0 + off, y0 + off, x1 + off, y1 + off);
                    if (std::fabs(d - R) < 1e-9) continue;  // on the border: either
                    ASSERT_EQ(a[r][c] == '#', d < R) << "width " << width << ": " << x0 << ',' << y0 << " - " << x1
                                                    << ',' << y1 << " at " << c << ',' << r;
                }
        }
    }
    // Width 3 from far outside to column 5 of row 4: rows 3 to 5, the
    // round cap one column further.
    uv::Style s = edges_only();
    s.line_width = 3;
    const Art far = drawn(make_mesh({{-1e300, 4.5 / 10}, {5.5 / 8, 4.5 / 10}}, {}, {{0, 1}}), 8, 10, s);
    EXPECT_EQ(far, (Art{"........", "........", "........", "#######.", "#######.", "#######.", "........",
                        "........", "........", "........"}));
    // A dot becomes a disc, an even one moved half a pixel right and down.
    s.points = true;
    s.edges = false;
    EXPECT_EQ(drawn(make_mesh({{0.5, 0.5}}, {}), 5, 5, s), (Art{".....", ".###.", ".###.", ".###.", "....."}));
    s.line_width = 4;
    EXPECT_EQ(drawn(make_mesh({{0.5, 0.5}}, {}), 6, 6, s),
              (Art{"......", "......", "...##.", "..####", "..####", "...##."}));
}

TEST(Raster, LineColourAndFillOpacity) {
    const uv::Mesh m = make_mesh({{0, 0}, {0.999, 0}, {0.999, 0.999}, {0, 0.999}}, {{0, 1, 2, 3}});
    uv::Style s = fill_only();
    s.edges = true;
    s.line = uv::Rgba{255, 0, 0, 255};
    s.fill_alpha = 200;
    owned_image I;
    black(I, 4, 4);
    ASSERT_EQ(uv::draw(m, I, nullptr, s), uv::DrawResult::ok);
    EXPECT_TRUE(same(I.Row(0)[0], images::pal3(0, 0, 255)));
    const images::uchar up = (200 * 200 + 127) / 255;
    EXPECT_TRUE(same(I.Row(1)[1], images::pal3(up, up, up)));
    // Into an alpha plane: the colour itself at that alpha; 0 hides it.
    std::vector<std::uint8_t> alpha(16);
    ASSERT_EQ(uv::draw(m, I, alpha.data(), s), uv::DrawResult::ok);
    EXPECT_EQ(alpha[5], 200);
    EXPECT_EQ(alpha[0], 255);
    s.fill_alpha = 0;
    s.edges = false;
    black(I, 4, 4);
    ASSERT_EQ(uv::draw(m, I, nullptr, s), uv::DrawResult::ok);
    EXPECT_EQ(art(I), Art(4, "...."));
}

TEST(Raster, FacesInTheirOwnColours) {
    // Two overlapping quads as in OverlapsAndFlippedFaces: the later one
    // takes the overlap.
    const uv::Mesh m = make_mesh({{0, 0}, {0.75, 0}, {0.75, 0.5}, {0, 0.5}, {0.25, 0}, {1, 0}, {1, 0.5}, {0.25, 0.5}},
                                 {{0, 1, 2, 3}, {4, 5, 6, 7}});
    const std::vector<uv::Rgba> colour{{10, 20, 30, 255}, {200, 100, 50, 255}};
    uv::Style s = fill_only();
    s.face_colour = colour;
    owned_image I;
    black(I, 4, 4);
    ASSERT_EQ(uv::draw(m, I, nullptr, s), uv::DrawResult::ok);
    for (int r = 0; r < 2; ++r) {
        EXPECT_TRUE(same(I.Row(static_cast<short>(r))[0], images::pal3(30, 20, 10)));
        for (int c = 1; c < 4; ++c) EXPECT_TRUE(same(I.Row(static_cast<short>(r))[c], images::pal3(50, 100, 200))) << c;
    }
    EXPECT_TRUE(same(I.Row(2)[0], images::pal3(0, 0, 0)));
    // Translucent over a ground.
    s.fill_alpha = 128;
    black(I, 4, 4);
    ASSERT_EQ(uv::draw(m, I, nullptr, s), uv::DrawResult::ok);
    EXPECT_TRUE(same(I.Row(0)[0], images::pal3((30 * 128 + 127) / 255, (20 * 128 + 127) / 255, (10 * 128 + 127) / 255)));
}

// Random overlapping triangles, a colour each: the pixels coloured are the
// ones the kinds fill, in one band or many, on any ground or alpha plane.
TEST(Raster, FacesInColoursFillAsTheKindsDo) {
    std::mt19937 gen(17);
    std::uniform_real_distribution<double> d(-0.2, 1.2);
    std::vector<uv::UV> vt;
    std::vector<Poly> faces;
    std::vector<uv::Rgba> colour;
    for (std::uint32_t i = 0; i < 80; ++i) {
        for (int k = 0; k < 3; ++k) vt.push_back({d(gen), d(gen)});
        faces.push_back({3 * i, 3 * i + 1, 3 * i + 2});
        colour.push_back({static_cast<std::uint8_t>(1 + i), static_cast<std::uint8_t>(3 * i), 77, 255});
    }
    uv::Mesh m = make_mesh(vt, faces);
    m.materials = {"", "b"};  // many materials: kinds merge, colours do not care
    for (std::uint32_t i = 0; i < 80; ++i) m.faces.material.push_back(i % 2);
    const int W = 97, H = 61;
    const std::size_t bytes = static_cast<std::size_t>(W) * H;
    uv::Style kinds = fill_only(true);
    owned_image K;
    black(K, W, H);
    ASSERT_EQ(uv::draw(m, K, nullptr, kinds), uv::DrawResult::ok);
    uv::Style s = kinds;
    s.face_colour = colour;
    owned_image A, B, C;
    black(A, W, H);
    ASSERT_EQ(uv::draw(m, A, nullptr, s), uv::DrawResult::ok);
    uv::detail::face_band_rows(7);
    black(B, W, H);
    std::memset(B.P, 128, static_cast<std::size_t>(B.LL) * B.Y);
    s.black_ground = false;
    ASSERT_EQ(uv::draw(m, B, nullptr, s), uv::DrawResult::ok);
    black(C, W, H);
    std::vector<std::uint8_t> alpha(bytes);
    ASSERT_EQ(uv::draw(m, C, alpha.data(), s), uv::DrawResult::ok);
    uv::detail::face_band_rows(0);
    std::size_t filled = 0;
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) {
            const images::pal3 k = K.Row(static_cast<short>(r))[c], a = A.Row(static_cast<short>(r))[c];
            const bool covered = !same(k, images::pal3(0, 0, 0));
            filled += covered;
            ASSERT_EQ(covered, !same(a, images::pal3(0, 0, 0))) << c << ',' << r;
            ASSERT_EQ(alpha[static_cast<std::size_t>(r) * W + c], covered ? 255 : 0) << c << ',' << r;
            ASSERT_TRUE(same(C.Row(static_cast<short>(r))[c], a)) << c << ',' << r;
            ASSERT_TRUE(same(B.Row(static_cast<short>(r))[c], covered ? a : images::pal3(128, 128, 128))) << c << ',' << r;
            // The colour is that of the latest face whose inside holds the centre.
            if (covered) {
                const uv::UV centre{(c + 0.5) / W, 1 - (r + 0.5) / H};
                int last = -1;
                for (int i = 0; i < 80; ++i) {
                    const uv::UV p = vt[3 * i], q = vt[3 * i + 1], t = vt[3 * i + 2];
                    auto side = [&](uv::UV a0, uv::UV a1) {
                        return (a1.u - a0.u) * (centre.v - a0.v) - (a1.v - a0.v) * (centre.u - a0.u);
                    };
                    const double s0 = side(p, q), s1 = side(q, t), s2 = side(t, p);
                    if (std::fabs(s0) < 1e-12 || std::fabs(s1) < 1e-12 || std::fabs(s2) < 1e-12) last = -2;
                    else if (last != -2 && ((s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0))) last = i;
                }
                if (last >= 0) {
                    ASSERT_EQ(a.red, colour[static_cast<std::size_t>(last)].red) << c << ',' << r;
                }
            }
        }
    EXPECT_GT(filled, bytes / 4);
}

}  // namespace

// A picture of 1, 2 and 7 threads, bands of a few rows each, is the same
// in every way of drawing: random overlapping faces of three materials (a
// corner not a number, a corner that does not exist), a polyline far out
// and the dots.
TEST(Raster, AnyNumberOfThreadsDrawsTheSamePicture) {
    std::mt19937 gen(23);
    std::uniform_real_distribution<double> d(-0.2, 1.2);
    std::vector<uv::UV> vt;
    std::vector<Poly> faces;
    std::vector<uv::Rgba> colour;
    for (std::uint32_t i = 0; i < 90; ++i) {
        const auto at = static_cast<std::uint32_t>(vt.size());
        const int corners = 3 + static_cast<int>(i % 3);
        for (int k = 0; k < corners; ++k) vt.push_back({d(gen), d(gen)});
        Poly f;
        for (int k = 0; k < corners; ++k) f.push_back(at + static_cast<std::uint32_t>(k));
        faces.push_back(f);
        colour.push_back({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 40, static_cast<std::uint8_t>(60 + i)});
    }
    const auto nan_at = static_cast<std::uint32_t>(vt.size());
    vt.push_back({std::nan(""), 0.5});
    vt.push_back({-1e300, 0.3});
    vt.push_back({1e300, 0.6});
    faces.push_back({0, 1, nan_at});
    faces.push_back({2, 3, 100000});
    colour.push_back({1, 2, 3, 255});
    colour.push_back({4, 5, 6, 255});
    uv::Mesh m = make_mesh(vt, faces, {{nan_at + 1, nan_at + 2, 4}});
    m.materials = {"a", "b", "c"};
    for (std::size_t i = 0; i < m.faces.size(); ++i) m.faces.material.push_back(static_cast<std::uint32_t>(i % 3));

    enum Ground { black_ground, grey_ground, alpha_plane };
    struct Case {
        const char* what;
        bool edges, fill, points, by_face;
        Ground ground;
        int width = 1;
        int W = 61, H = 47;
    };
    const Case cases[] = {
        {"edges", true, false, false, false, black_ground},
        {"fill", false, true, false, false, black_ground},
        {"fill and edges", true, true, false, false, black_ground},
        {"fill, wide edges and dots", true, true, true, false, black_ground, 3},
        {"fill and edges into alpha", true, true, false, false, alpha_plane},
        {"fill and edges over grey", true, true, false, false, grey_ground},
        {"fill over grey in bands of 4 MiB", false, true, false, false, grey_ground, 1, 20000, 300},
        {"colours", false, true, false, true, black_ground},
        {"colours and edges into alpha", true, true, false, true, alpha_plane},
        {"colours over grey", false, true, false, true, grey_ground},
    };
    uv::detail::thread_pixels(1);
    uv::detail::face_band_rows(5);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        uv::Style s;
        s.edges = k.edges, s.fill = k.fill, s.points = k.points, s.line_width = k.width;
        s.v_up = k.width > 1;
        s.black_ground = k.ground != grey_ground;
        if (k.by_face) s.face_colour = colour;
        const std::size_t bytes = static_cast<std::size_t>(k.W) * static_cast<std::size_t>(k.H);
        std::vector<std::uint8_t> first, first_alpha;
        for (unsigned threads : {1u, 2u, 7u}) {
            s.threads = threads;
            owned_image I;
            black(I, k.W, k.H);
            if (k.ground == grey_ground) std::memset(I.P, 90, static_cast<std::size_t>(I.LL) * I.Y);
            std::vector<std::uint8_t> alpha(k.ground == alpha_plane ? bytes : 0, 7);
            ASSERT_EQ(uv::draw(m, I, alpha.empty() ? nullptr : alpha.data(), s), uv::DrawResult::ok);
            std::vector<std::uint8_t> pixels(I.P, I.P + static_cast<std::size_t>(I.LL) * I.Y);
            if (threads == 1) {
                // Not an empty picture.
                const std::uint8_t ground = k.ground == grey_ground ? 90 : 0;
                EXPECT_GT(static_cast<std::size_t>(std::count_if(pixels.begin(), pixels.end(),
                                                                 [&](std::uint8_t b) { return b != ground; })),
                          bytes / 10);
                first = std::move(pixels), first_alpha = std::move(alpha);
                continue;
            }
            EXPECT_TRUE(pixels == first) << threads << " threads";
            EXPECT_TRUE(alpha == first_alpha) << threads << " threads";
        }
    }
    uv::detail::thread_pixels(0);
    uv::detail::face_band_rows(0);
}

// Triangles between pixel centres and between random points, one at a time:
// each pixel is filled exactly when its centre lies right of an odd number
// of the face's crossings of its row, a crossing on row r of the edge from
// (xa, ya) to (xb, yb) (ya < yb, r + 1/2 in [ya, yb)) being at
// xa + ((r + 1/2 - ya) / (yb - ya)) (xb - xa), and a centre on it right of
// it.  Corners on centres put many crossings exactly on centres, and
// steep, shallow and thin faces put some within a rounding of them.
TEST(Raster, FillCrossingsAreTheDividedOnes) {
    const int W = 256, H = 128;
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> col(-20, W + 20), row(-10, H + 10);
    std::uniform_real_distribution<double> d(-0.1, 1.1);
    int hits = 0;
    for (int i = 0; i < 400; ++i) {
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            if (i % 2 == 0) {
                x[k] = col(gen) + 0.5, y[k] = row(gen) + 0.5;  // exact in texture space: W and H powers of two
            } else {
                x[k] = d(gen) * W, y[k] = d(gen) * H;
            }
        }
        const uv::Mesh m = make_mesh({{x[0] / W, y[0] / H}, {x[1] / W, y[1] / H}, {x[2] / W, y[2] / H}}, {{0, 1, 2}});
        const Art a = drawn(m, W, H, fill_only());
        for (int r = 0; r < H; ++r) {
            const double centre = r + 0.5;
            std::vector<double> crossing;  // x - 1/2 of each crossing
            for (int k = 0; k < 3; ++k) {
                double xa = m.vt[k].u * W, ya = m.vt[k].v * H, xb = m.vt[(k + 1) % 3].u * W, yb = m.vt[(k + 1) % 3].v * H;
                if (ya == yb) continue;
                if (ya > yb) std::swap(xa, xb), std::swap(ya, yb);
                if (!(r >= ya - 0.5 && r < yb - 0.5)) continue;
                crossing.push_back(xa + ((centre - ya) / (yb - ya)) * (xb - xa) - 0.5);
            }
            for (int c = 0; c < W; ++c) {
                int right_of = 0;
                for (const double v : crossing) {
                    right_of += c >= v;
                    hits += c == v;
                }
                ASSERT_EQ(a[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] != '.', right_of % 2 == 1)
                    << "face " << i << ", pixel " << c << ',' << r;
            }
        }
    }
    EXPECT_GT(hits, 1000);  // crossings exactly on centres were met
}
