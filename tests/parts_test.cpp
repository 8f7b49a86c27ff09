// Parts of a mesh (materials, objects), overlap within a texture set, and
// windows of texture space.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "images.h"
#include "objread.h"
#include "parts.h"
#include "raster.h"
#include "uvmesh.h"
#include "window.h"

namespace {

uv::Mesh from_text(const std::string& text) {
    uv::Mesh m;
    EXPECT_EQ(uv::read_obj(std::span<const char>(text.data(), text.size()), m), uv::ReadResult::ok);
    return m;
}

// Two quads on the same square of texture, in the materials named.
std::string two_quads(const char* first, const char* second) {
    return std::string("vt 0.25 0.25\nvt 0.75 0.25\nvt 0.75 0.75\nvt 0.25 0.75\n") + "usemtl " + first +
           "\nf 1/1 1/2 1/3 1/4\nusemtl " + second + "\nf 1/1 1/2 1/3 1/4\n";
}

TEST(Parts, GlobPatterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*", "", true},           {"*", "brick", true},         {"br*", "brick", true},
        {"br*", "Brick", false},   {"*ck", "brick", true},       {"b?ick", "brick", true},
        {"b?ick", "bick", false},  {"[bk]rick", "krick", true},  {"[a-c]rick", "drick", false},
        {"[!a-c]rick", "drick", true}, {"a*b*c", "aXXbYYc", true}, {"a*b*c", "aXXbYY", false},
        {"\\*", "*", true},        {"\\*", "x", false},          {"[", "[", true},
        {"*.*", "wall.001", true}, {"**x", "x", true},           {"", "", true},
        {"", "a", false},          {"a", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(uv::glob_match(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

// Faces of two materials on one square are two texture sets: no overlap;
// the same material twice overlaps, as do faces of one mesh without
// materials.
TEST(Parts, OverlapIsWithinOneMaterial) {
    struct Case {
        const char* first;
        const char* second;
        bool overlap;
    };
    for (const Case c : {Case{"red", "blue", false}, Case{"red", "red", true}}) {
        const uv::Mesh m = from_text(two_quads(c.first, c.second));
        uv::Coverage cov;
        ASSERT_EQ(uv::coverage(m, 64, 64, false, cov), uv::DrawResult::ok);
        EXPECT_EQ(cov.once + cov.more, 32u * 32u) << c.first << c.second;
        EXPECT_EQ(cov.more, c.overlap ? 32u * 32u : 0u) << c.first << c.second;

        // The fill agrees on every ground: black, transparent and a texture.
        for (int ground = 0; ground < 3; ++ground) {
            images::owned_image I;
            ASSERT_TRUE(I.reset(64, 64, 24, -1));
            std::memset(I.P, ground == 2 ? 100 : 0, static_cast<std::size_t>(I.LL) * 64);
            std::vector<std::uint8_t> alpha(64 * 64);
            uv::Style s;
            s.fill = true;
            s.black_ground = ground == 0;
            ASSERT_EQ(uv::draw(m, I, ground == 1 ? alpha.data() : nullptr, s), uv::DrawResult::ok);
            const images::pal3 centre = I.Row(32)[32];
            const uv::Rgba& want = c.overlap ? uv::kFillOverlap : uv::kFillUp;
            if (ground == 1) {
                EXPECT_EQ(alpha[32 * 64 + 32], want.alpha) << ground;
                EXPECT_EQ(centre.red, want.red) << ground;
            } else {
                EXPECT_EQ(centre.red > centre.blue, c.overlap) << ground;
            }
        }
    }

    // Up in one material and flipped in another: the pixel shows flipped,
    // and the material's own overlap still counts.
    const uv::Mesh mixed = from_text(
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nusemtl a\nf 1/1 1/2 1/3 1/4\nusemtl b\nf 1/4 1/3 1/2 1/1\n"
        "usemtl a\nf 1/1 1/2 1/3\n");
    uv::Coverage cov;
    ASSERT_EQ(uv::coverage(mixed, 16, 16, false, cov), uv::DrawResult::ok);
    EXPECT_EQ(cov.once + cov.more, 256u);
    EXPECT_GT(cov.more, 100u);
    EXPECT_LT(cov.more, 156u);
    images::owned_image I;
    ASSERT_TRUE(I.reset(16, 16, 24, -1));
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * 16);
    uv::Style s;
    s.fill = true;
    ASSERT_EQ(uv::draw(mixed, I, nullptr, s), uv::DrawResult::ok);
    const images::pal3 flipped = I.Row(13)[2];  // outside the triangle (v > u)
    EXPECT_GT(flipped.blue, flipped.red);
}

TEST(Parts, SubsetKeepsItsOwnCoordinates) {
    const uv::Mesh m = from_text(
        "vt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 0.5\no a\nusemtl x\nf 1/1 1/2 1/3\no b\nf 1/2 1/3 1/4\nl 1/1 1/4\n");
    const uv::Mesh b = uv::subset(m, {}, uv::matching(m.objects, "b"));
    // Its face's three coordinates, then the polyline's one more.
    ASSERT_EQ(b.vt.size(), 4u);
    EXPECT_EQ(b.vt[0].u, 1.0);
    EXPECT_EQ(b.vt[2].u, 0.5);
    EXPECT_EQ(b.vt[3].u, 0.0);
    EXPECT_EQ(b.faces.corner, (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(b.lines.corner, (std::vector<std::uint32_t>{3, 2}));
    EXPECT_EQ(b.counts.faces, 1u);
    EXPECT_EQ(b.counts.vt_lines, 4u);
    EXPECT_EQ(uv::used_names(m, false), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(uv::used_names(m, true), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(uv::part_name("dir.v2/headtex.png", "red"), "dir.v2/headtex.red.png");
    EXPECT_EQ(uv::part_name("dir.v2/headtex", "red"), "dir.v2/headtex.red");
}

TEST(Parts, WindowsAroundTheLayout) {
    uv::Window box{-2, 1, 2, 2};
    int W = 100, H = 100;
    const uv::Window sq = uv::window_around(box, false, W, H, 1000, 1000);
    EXPECT_EQ(W, 100);
    EXPECT_DOUBLE_EQ(sq.u1 - sq.u0, sq.v1 - sq.v0);
    EXPECT_DOUBLE_EQ(sq.u0 + sq.u1, 0.0);  // centred
    EXPECT_DOUBLE_EQ(sq.u1 - sq.u0, 4.0 * 100 / 99);
    const uv::Window fit = uv::window_around(box, true, W, H, 1000, 1000);
    EXPECT_EQ(W, 100);
    EXPECT_EQ(H, 25);
    EXPECT_DOUBLE_EQ(fit.v1 - fit.v0, 1.0 * 25 / 24);

    // Every corner's dot lies on the picture once moved into the window.
    uv::Mesh m = testing_util::make_mesh({{-2, 1}, {2, 1}, {2, 2}, {-2, 2}}, {{0, 1, 2, 3}});
    uv::into_window(m, fit);
    for (const uv::UV& t : m.vt) {
        EXPECT_GT(t.u, 0.0);
        EXPECT_LT(t.u, 1.0);
        EXPECT_GT(t.v, 0.0);
        EXPECT_LT(t.v, 1.0);
    }
    // A box of one point, and one of no height.
    W = H = 64;
    const uv::Window point = uv::window_around(uv::Window{3, 3, 3, 3}, true, W, H, 1000, 1000);
    EXPECT_GT(point.u1, point.u0);
    EXPECT_GT(point.v1, point.v0);
    W = H = 64;
    const uv::Window flat = uv::window_around(uv::Window{0, 5, 8, 5}, true, W, H, 1000, 1000);
    EXPECT_EQ(H, 1);
    EXPECT_GT(flat.v1, flat.v0);
}

}  // namespace
