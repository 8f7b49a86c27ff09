// Stretch, texel density and padding on meshes whose measures are known by
// construction, and the findings they make.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "measures.h"
#include "objread.h"
#include "testing.h"

using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

uv::Mesh with_positions(const std::string& text) {
    uv::Mesh m;
    uv::ReadOptions o;
    o.positions = true;
    EXPECT_EQ(uv::read_obj(std::span<const char>(text.data(), text.size()), m, o), uv::ReadResult::ok);
    return m;
}

constexpr double kPi = 3.14159265358979323846;

// A 2 x 2 square of the model on a 0.5 x 0.5 square of the texture.
const char kSquare[] = "v 0 0 0\nv 2 0 0\nv 2 2 0\nv 0 2 0\nvt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0 0.5\nf 1/1 2/2 3/3 4/4\n";

TEST(Measures, DensityAndStretchOfASquare) {
    const uv::Measures s = uv::measure(with_positions(kSquare), 640, 640);
    ASSERT_TRUE(s.measured);
    EXPECT_EQ(s.faces_measured, 1u);
    EXPECT_DOUBLE_EQ(s.density_median, 0.25 * 640);  // sqrt(W H 0.25 / 4)
    EXPECT_DOUBLE_EQ(s.density_p5, s.density_p95);
    EXPECT_FLOAT_EQ(s.area_stretch[0], 1.0f);
    EXPECT_NEAR(s.angle_stretch[0], 0.0, 1e-7);
    // Not square: W H counts.
    EXPECT_DOUBLE_EQ(uv::measure(with_positions(kSquare), 1024, 256).density_median, std::sqrt(1024.0 * 256 * 0.25 / 4));
}

// Percentiles weighted by 3-D area, against sorting every face: 3000
// triangles of whole areas 1 to 5, their densities of eight values, so
// that ties abound and the running sums are exact.
TEST(Measures, WeightedPercentilesAmongTies) {
    std::string text;
    std::uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    std::vector<double> area;
    for (int i = 0; i < 3000; ++i) {
        const int a = 1 + static_cast<int>(next() % 5), t = 1 + static_cast<int>(next() % 8);
        area.push_back(a);
        text += "v 0 0 0\nv " + std::to_string(2 * a) + " 0 0\nv 0 1 0\n";
        text += "vt 0 0\nvt 0." + std::to_string(t) + " 0\nvt 0 0.01\n";
        const std::string k = std::to_string(3 * i + 1), k1 = std::to_string(3 * i + 2), k2 = std::to_string(3 * i + 3);
        text += "f " + k + "/" + k + " " + k1 + "/" + k1 + " " + k2 + "/" + k2 + "\n";
    }
    const uv::Measures s = uv::measure(with_positions(text), 640, 640);
    ASSERT_EQ(s.faces_measured, 3000u);
    std::vector<std::pair<float, double>> by_value;
    double total = 0;
    for (std::size_t i = 0; i < area.size(); ++i) by_value.emplace_back(s.density[i], area[i]), total += area[i];
    std::sort(by_value.begin(), by_value.end());
    auto percentile = [&](double p) {
        double sum = 0;
        for (const auto& [value, weight] : by_value)
            if ((sum += weight) >= p * total) return static_cast<double>(value);
        return static_cast<double>(by_value.back().first);
    };
    EXPECT_EQ(s.density_min, by_value.front().first);
    EXPECT_EQ(s.density_p5, percentile(0.05));
    EXPECT_EQ(s.density_median, percentile(0.5));
    EXPECT_EQ(s.density_p95, percentile(0.95));
    EXPECT_EQ(s.density_max, by_value.back().first);
    EXPECT_NE(s.density_p5, s.density_p95);
}

TEST(Measures, AngleAndAreaStretch) {
    // A right isosceles triangle, sheared in texture space so that its
    // right angle becomes 45 degrees: corners 90/45/45 in 3-D, 45/112.5...
    // computed here from the texture's own angles.
    const uv::Mesh m = with_positions("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n");
    const uv::Measures s = uv::measure(m, 100, 100);
    ASSERT_TRUE(s.measured);
    // Texture angles: at (0,0) 45, at (1,0) 90, at (1,1) 45; model: 90, 45, 45.
    const double want = (std::fabs(kPi / 4 - kPi / 2) + std::fabs(kPi / 2 - kPi / 4) + 0) / kPi / 3;
    EXPECT_NEAR(s.angle_stretch[0], want, 1e-6);
    EXPECT_FLOAT_EQ(s.area_stretch[0], 1.0f);  // one face: its area is the mesh's scale

    // Two faces of equal model area, one with twice the texture area of
    // the other: r = 2/1.5 and 1/1.5, shown as 0.75 and 0.666...
    const uv::Mesh two = with_positions(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
        "vt 0 0\nvt 0.2 0\nvt 0.2 0.2\nvt 0 0.2\nvt 0.4 0\nvt 0.6 0\nvt 0.6 0.1\nvt 0.4 0.1\n"
        "f 1/1 2/2 3/3 4/4\nf 2/5 5/6 6/7 3/8\n");
    const uv::Measures t = uv::measure(two, 100, 100);
    EXPECT_NEAR(t.area_stretch[0], 0.75, 1e-6);
    EXPECT_NEAR(t.area_stretch[1], 2.0 / 3.0, 1e-6);
    EXPECT_EQ(uv::faces_stretched(t, 0.7), 1u);
    EXPECT_NEAR(t.area_max, 1 - 2.0 / 3.0, 1e-6);
    // Only what is asked for: the same stretch and density, no angles and
    // no summaries.
    const uv::Measures part = uv::measure(two, 100, 100, 0);
    EXPECT_EQ(part.area_stretch, t.area_stretch);
    EXPECT_EQ(part.density, t.density);
    EXPECT_TRUE(std::isnan(part.angle_stretch[0]));
    EXPECT_EQ(part.density_median, 0);
    const uv::Measures summed = uv::measure(two, 100, 100, uv::kSummaries);
    EXPECT_EQ(summed.density_median, t.density_median);
    EXPECT_EQ(summed.area_max, t.area_max);
    EXPECT_EQ(summed.angle_max, 0);
}

TEST(Measures, FacesOfNoAreaAreCountedApart) {
    const uv::Mesh m = with_positions(std::string(kSquare) +
                                      "v 0 0 0\nv 1 1 1\nv 2 2 2\nf 5/1 6/2 7/3\n"   // a line in 3-D
                                      "f 1/1 2/1 3/1\n"                             // a point in texture
                                      "f 9/1 2/2 3/3\n");                           // no position
    const uv::Measures s = uv::measure(m, 64, 64);
    EXPECT_EQ(s.faces_measured, 1u);
    EXPECT_EQ(s.faces_zero_3d, 1u);
    EXPECT_EQ(s.faces_zero_uv, 1u);
    EXPECT_EQ(s.faces_no_position, 1u);
    EXPECT_TRUE(std::isnan(s.density[1]));
    EXPECT_DOUBLE_EQ(s.density_max, 16.0);
    // Without positions nothing is measured.
    uv::Mesh plain;
    const std::string text = kSquare;
    ASSERT_EQ(uv::read_obj(std::span<const char>(text.data(), text.size()), plain), uv::ReadResult::ok);
    EXPECT_FALSE(uv::measure(plain, 64, 64).measured);
}

// Two islands exactly 3 pixels apart at 640: their facing edges at u =
// 0.25 and u = 0.25 + 3/640.
std::string two_islands(const char* second_material) {
    return std::string("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                       "vt 0 0\nvt 0.25 0\nvt 0.25 0.5\nvt 0 0.5\n"
                       "vt 0.2546875 0.1\nvt 0.75 0.1\nvt 0.75 0.4\nvt 0.2546875 0.4\n"
                       "usemtl a\nf 1/1 2/2 3/3 4/4\nusemtl ") +
           second_material + "\nf 1/5 2/6 3/7 4/8\n";
}

TEST(Measures, GapBetweenIslands) {
    const uv::Gap g = uv::smallest_gap(with_positions(two_islands("a")), 640, 640);
    ASSERT_TRUE(g.found);
    EXPECT_NEAR(g.pixels, 3.0, 1e-9);
    EXPECT_NEAR(g.a.u, 0.25, 1e-9);
    EXPECT_NEAR(g.b.u, 0.2546875, 1e-12);
    // Islands of different materials are different textures: no gap.
    EXPECT_FALSE(uv::smallest_gap(with_positions(two_islands("b")), 640, 640).found);
    // Overlapping islands touch: gap 0.  Far apart ones: their distance.
    const uv::Mesh far = with_positions(
        "vt 0 0\nvt 0.01 0\nvt 0 0.01\nvt 0.9 0.9\nvt 0.91 0.9\nvt 0.9 0.91\nf 1/1 1/2 1/3\nf 1/4 1/5 1/6\n");
    const uv::Gap fg = uv::smallest_gap(far, 1000, 1000);
    ASSERT_TRUE(fg.found);
    EXPECT_NEAR(fg.pixels, std::hypot(895.0, 895.0), 1e-9);  // (900, 900) to the middle of the first's long side
    const uv::Mesh crossing = with_positions("vt 0 0\nvt 1 0\nvt 0 1\nvt 0.2 0.2\nvt 0.9 0.2\nvt 0.2 0.9\nf 1/1 1/2 1/3\nf 1/4 1/5 1/6\n");
    EXPECT_EQ(uv::smallest_gap(crossing, 64, 64).pixels, 0.0);
}

// The nearest pair among many islands, against every pair of edges:
// triangles of their own texture coordinates (each an island, each edge
// on its outline) scattered over the texture in three materials, on
// grids of either shape.
TEST(Measures, GapIsTheNearestOfEveryPair) {
    struct P {
        double x, y;
    };
    auto point_segment2 = [](P p, P a, P b) {
        const double dx = b.x - a.x, dy = b.y - a.y, len = dx * dx + dy * dy;
        const double t = len > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len, 0.0, 1.0) : 0;
        const double cx = a.x + t * dx - p.x, cy = a.y + t * dy - p.y;
        return cx * cx + cy * cy;
    };
    auto cross = [](P o, P a, P b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    auto segments2 = [&](P a, P b, P c, P d) {
        const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
        if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return 0.0;
        return std::min({point_segment2(a, c, d), point_segment2(b, c, d), point_segment2(c, a, b),
                         point_segment2(d, a, b)});
    };
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> at(0.0, 1.0), size(0.001, 0.01);
    for (const auto& [W, H, count] : {std::tuple{640, 640, 60}, std::tuple{97, 300, 40}, std::tuple{4096, 4096, 150}}) {
        std::string text;
        std::vector<std::array<P, 3>> tri;
        std::vector<int> material;
        for (int i = 0; i < count; ++i) {
            const double x = at(gen), y = at(gen);
            std::array<P, 3> t{P{x, y}, P{x + size(gen), y + size(gen) / 3}, P{x + size(gen) / 2, y + size(gen)}};
            tri.push_back(t);
            material.push_back(static_cast<int>(gen() % 3));
            for (const P& p : t) text += "vt " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
        }
        // The coordinates as the mesh holds them, written with six decimals.
        uv::Mesh m = with_positions(text);
        ASSERT_EQ(m.vt.size(), tri.size() * 3);
        for (std::size_t i = 0; i < tri.size(); ++i)
            for (int k = 0; k < 3; ++k) tri[i][k] = P{m.vt[3 * i + k].u * W, m.vt[3 * i + k].v * H};
        for (std::size_t i = 0; i < tri.size(); ++i) {
            text += "usemtl m" + std::to_string(material[i]) + "\n";
            text += "f 1/" + std::to_string(3 * i + 1) + " 1/" + std::to_string(3 * i + 2) + " 1/" + std::to_string(3 * i + 3) + "\n";
        }
        m = with_positions("v 0 0 0\n" + text);
        double want = INFINITY;
        for (std::size_t i = 0; i < tri.size(); ++i)
            for (std::size_t j = i + 1; j < tri.size(); ++j) {
                if (material[i] != material[j]) continue;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        want = std::min(want, segments2(tri[i][a], tri[i][(a + 1) % 3], tri[j][b], tri[j][(b + 1) % 3]));
            }
        const uv::Gap g = uv::smallest_gap(m, W, H);
        ASSERT_TRUE(g.found) << W << " x " << H;
        EXPECT_GT(want, 0.0) << "islands apart, not overlapping";
        EXPECT_NEAR(g.pixels, std::sqrt(want), 1e-6) << W << " x " << H;
        // Islands nearer than just over that gap: some; just under: none.
        const std::vector<bool> over = uv::islands_nearer_than(m, W, H, std::sqrt(want) + 1e-6);
        const std::vector<bool> under = uv::islands_nearer_than(m, W, H, std::sqrt(want) - 1e-6);
        EXPECT_GE(std::count(over.begin(), over.end(), true), 2) << W << " x " << H;
        EXPECT_EQ(std::count(under.begin(), under.end(), true), 0) << W << " x " << H;
    }
}

TEST(Measures, IslandsNearerThanAPadding) {
    const uv::Mesh same = with_positions(two_islands("a"));
    // The islands are numbered by their smallest texture coordinate: 0 and 4.
    struct Case {
        double pixels;
        bool near;
    };
    for (const Case& c : {Case{4, true}, Case{3.001, true}, Case{3, false}, Case{2, false}, Case{0, false},
                          Case{1e6, true}}) {
        const std::vector<bool> n = uv::islands_nearer_than(same, 640, 640, c.pixels);
        ASSERT_EQ(n.size(), same.vt.size());
        EXPECT_EQ(n[0], c.near) << c.pixels;
        EXPECT_EQ(n[4], c.near) << c.pixels;
        EXPECT_EQ(std::count(n.begin(), n.end(), true), c.near ? 2 : 0) << c.pixels;
    }
    // Islands of different materials never are, however near.
    for (const double pixels : {4.0, 1e6}) {
        const std::vector<bool> n = uv::islands_nearer_than(with_positions(two_islands("b")), 640, 640, pixels);
        EXPECT_EQ(std::count(n.begin(), n.end(), true), 0) << pixels;
    }
    // A third island far from both: only the close pair.
    const uv::Mesh three = with_positions(two_islands("a") + "vt 0.9 0.9\nvt 0.95 0.9\nvt 0.9 0.95\nf 1/9 2/10 3/11\n");
    const std::vector<bool> n = uv::islands_nearer_than(three, 640, 640, 4);
    EXPECT_TRUE(n[0] && n[4]);
    EXPECT_FALSE(n[8]);
    // The gap is 0.3 pixels at 64 x 64.
    const std::vector<bool> small = uv::islands_nearer_than(three, 64, 64, 0.5);
    EXPECT_TRUE(small[0] && small[4]);
    EXPECT_FALSE(small[8]);
}

TEST(Measures, FindingsFromTheCommandLine) {
    TempDir dir;
    write_file(dir.path() / "gap.obj", two_islands("a"));
    write_file(dir.path() / "sq.obj", std::string(kSquare));
    const std::string k = std::string("'") + KORVEL_BINARY + "' --console -n ";
    std::string out;
    EXPECT_EQ(run(k + "--report=json --fail-on padding " + dir.file("gap.obj") + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("\"gap\":3,"), std::string::npos) << out;
    EXPECT_EQ(run(k + "--report=json --min-padding 4 --fail-on padding " + dir.file("gap.obj") + " 2>&1", &out), 3) << out;
    EXPECT_NE(out.find("\"findings\":[\"padding\"]"), std::string::npos) << out;
    EXPECT_NE(out.find("fails on padding (--fail-on)"), std::string::npos) << out;
    // The square: density 160 px a unit at 640, no stretch, no finding.
    EXPECT_EQ(run(k + "--report=json --fail-on stretch,density " + dir.file("sq.obj") + " 2>&1", &out), 0) << out;
    EXPECT_NE(out.find("\"density_median\":160,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"stretch_area_max\":0,"), std::string::npos) << out;
    // Two faces of densities 1:2 make the density finding past a ratio of 1.5.
    write_file(dir.path() / "two.obj", std::string("v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
                                                   "vt 0 0\nvt 0.1 0\nvt 0.1 0.1\nvt 0 0.1\nvt 0.5 0.5\nvt 0.7 0.5\nvt 0.7 0.7\nvt 0.5 0.7\n"
                                                   "f 1/1 2/2 3/3 4/4\nf 1/5 2/6 3/7 4/8\n"));
    EXPECT_EQ(run(k + "--report=json --max-density-ratio 1.5 --fail-on density " + dir.file("two.obj") + " 2>&1", &out), 3)
        << out;
    EXPECT_NE(out.find("\"density_ratio\":2,"), std::string::npos) << out;
    EXPECT_EQ(run(k + "--report=json --max-stretch 0.9 --fail-on stretch " + dir.file("two.obj") + " 2>&1", &out), 3) << out;
    for (const char* bad : {"--min-padding -1", "--max-stretch 2", "--max-density-ratio 0.5", "--min-padding x"}) {
        EXPECT_EQ(run(k + bad + " " + dir.file("sq.obj") + " 2>&1", &out), 2) << bad << out;
        EXPECT_NE(out.find("invalid"), std::string::npos) << bad << out;
    }
}

}  // namespace
