// Colours by measure: the ramp, the distinct colours, the font and the
// legend strip, pixel by pixel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "colourby.h"
#include "font.h"
#include "images.h"
#include "legend.h"
#include "ramp.h"
#include "uvmesh.h"

using images::owned_image;

namespace {

TEST(Ramp, CoolWarmThroughMorelandsSamples) {
    EXPECT_EQ(uv::cool_warm(0), (uv::Rgba{59, 76, 192, 255}));
    EXPECT_EQ(uv::cool_warm(0.5), (uv::Rgba{221, 221, 221, 255}));
    EXPECT_EQ(uv::cool_warm(1), (uv::Rgba{180, 4, 38, 255}));
    EXPECT_EQ(uv::cool_warm(0.25), (uv::Rgba{141, 176, 254, 255}));  // sample 8
    // Halfway between samples 0 (59 76 192) and 1 (68 90 204), rounded.
    EXPECT_EQ(uv::cool_warm(1.0 / 64), (uv::Rgba{64, 83, 198, 255}));
    // Clamped; not a number is the low end.
    EXPECT_EQ(uv::cool_warm(-3), uv::cool_warm(0));
    EXPECT_EQ(uv::cool_warm(7), uv::cool_warm(1));
    EXPECT_EQ(uv::cool_warm(std::nan("")), uv::cool_warm(0));
}

TEST(Ramp, DistinctColoursStayApart) {
    // The first 16 indices: every two at least 40 apart in some channel,
    // and none the dark grey of faces not measured.
    for (std::uint32_t a = 0; a < 16; ++a) {
        const uv::Rgba p = uv::distinct_colour(a);
        EXPECT_EQ(p, uv::distinct_colour(a));
        EXPECT_EQ(p.alpha, 255);
        EXPECT_NE(p, uv::kNotMeasured);
        for (std::uint32_t b = a + 1; b < 16; ++b) {
            const uv::Rgba q = uv::distinct_colour(b);
            const int most = std::max({std::abs(p.red - q.red), std::abs(p.green - q.green), std::abs(p.blue - q.blue)});
            EXPECT_GE(most, 40) << a << " and " << b;
        }
    }
}

// The glyph of c as rows of '#' and '.', read back from the font.
std::vector<std::string> glyph(char c) {
    std::vector<std::string> rows;
    for (int r = 0; r < uv::kGlyphHeight; ++r) {
        std::string s;
        for (int k = uv::kGlyphWidth - 1; k >= 0; --k) s += (uv::glyph_row(c, r) >> k & 1) ? '#' : '.';
        rows.push_back(s);
    }
    return rows;
}

TEST(Font, GlyphsAndCharactersOutside) {
    EXPECT_EQ(glyph('a'), (std::vector<std::string>{".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}));
    EXPECT_EQ(glyph('1'), (std::vector<std::string>{"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}));
    EXPECT_EQ(glyph('~'), (std::vector<std::string>{".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."}));
    EXPECT_EQ(glyph(' '), std::vector<std::string>(7, "....."));
    EXPECT_EQ(glyph('\t'), glyph('?'));
    EXPECT_EQ(glyph('\xe9'), glyph('?'));
    // A UTF-8 sequence is one character; a stray continuation byte none.
    EXPECT_EQ(uv::text_length("caf\xc3\xa9"), 4);
    EXPECT_EQ(uv::text_length("\xe2\x82\xac!"), 2);
    EXPECT_EQ(uv::text_length(""), 0);

    // Drawn at 2 x 2 a font pixel, clipped at the picture's right border.
    owned_image I;
    ASSERT_NE(I.reset(14, 16, 24, -1), nullptr);
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * I.Y);
    std::vector<std::uint8_t> alpha(14 * 16);
    uv::draw_text(I, alpha.data(), 1, 1, 2, "a1", uv::Rgba{255, 0, 0, 255});
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 14; ++c) {
            const int gr = (r - 1) / 2, gc = (c - 1) % 12 / 2;
            const char ch = c - 1 < 12 ? 'a' : '1';
            const bool lit = r >= 1 && r < 15 && c >= 1 && gc < 5 &&
                             glyph(ch)[static_cast<std::size_t>(gr)][static_cast<std::size_t>(gc)] == '#';
            EXPECT_EQ(I.Row(static_cast<short>(r))[c].red, lit ? 255 : 0) << c << ',' << r;
            EXPECT_EQ(alpha[static_cast<std::size_t>(r * 14 + c)], lit ? 255 : 0) << c << ',' << r;
        }
}

// The marks of a kind.
std::vector<uv::LegendMark> of(const uv::LegendLayout& at, uv::LegendMark::Kind k) {
    std::vector<uv::LegendMark> v;
    for (const uv::LegendMark& m : at.marks)
        if (m.kind == k) v.push_back(m);
    return v;
}

TEST(Legend, RampSwatchesAndCount) {
    uv::Legend L;
    L.title = "texel density px/unit";
    L.ramp = true;
    L.low = "80", L.middle = "160", L.high = "320";
    L.not_measured = 3;
    // 640 wide: k 1, the ramp 256 wide; title, ramp, values, count.
    const uv::LegendLayout at = uv::lay_out(L, 640);
    EXPECT_EQ(at.k, 1);
    EXPECT_EQ(at.height, 4 + 4 * 10 - 3 + 4);
    const auto texts = of(at, uv::LegendMark::Kind::text);
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0].text, "texel density px/unit");
    EXPECT_EQ(texts[1].x, 4);                       // "80" under the left end
    EXPECT_EQ(texts[2].x, 4 + (256 - 17) / 2);      // "160" (17 pixels) centred
    EXPECT_EQ(texts[3].x, 4 + 256 - 17);            // "320" ending with the ramp
    EXPECT_EQ(texts[4].text, "not measured: 3 faces");
    ASSERT_EQ(of(at, uv::LegendMark::Kind::ramp).size(), 1u);
    EXPECT_EQ(of(at, uv::LegendMark::Kind::ramp)[0].w, 256);
    // 2048 wide: k 4.
    EXPECT_EQ(uv::lay_out(L, 2048).k, 4);
    EXPECT_EQ(uv::lay_out(L, 2048).height, 4 * at.height);

    // Swatches as many as fit on three lines, then how many more.
    uv::Legend M;
    M.title = "materials";
    for (std::uint32_t k = 0; k < 40; ++k) M.swatches.push_back({uv::distinct_colour(k), "material-" + std::to_string(k)});
    M.swatches.push_back({uv::kNotMeasured, std::string(60, 'x')});
    const uv::LegendLayout sw = uv::lay_out(M, 200);
    const auto names = of(sw, uv::LegendMark::Kind::text);
    const auto boxes = of(sw, uv::LegendMark::Kind::box);
    ASSERT_GE(boxes.size(), 3u);
    EXPECT_EQ(names.back().text, "+" + std::to_string(41 - boxes.size()) + " more");
    for (const auto& b : boxes) EXPECT_LE(b.x + b.w, 200 - 4);
    EXPECT_EQ(sw.height, 4 + 4 * 10 - 3 + 4);
    // A long name is cut.
    uv::Legend one;
    one.swatches.push_back({uv::kNotMeasured, std::string(60, 'x')});
    EXPECT_EQ(of(uv::lay_out(one, 640), uv::LegendMark::Kind::text)[1].text, std::string(21, 'x') + "...");

    // Drawn: a black strip, the title's first glyph, the ramp's middle.
    owned_image I;
    ASSERT_NE(I.reset(640, 10 + at.height, 24, -1), nullptr);
    std::memset(I.P, 99, static_cast<std::size_t>(I.LL) * I.Y);
    uv::draw_legend(I, nullptr, 10, at);
    EXPECT_EQ(I.Row(9)[0].red, 99);   // above the strip: as it was
    EXPECT_EQ(I.Row(10)[0].red, 0);   // the strip: black
    const std::vector<std::string> t = glyph('t');
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 5; ++c)
            EXPECT_EQ(I.Row(static_cast<short>(14 + r))[4 + c].green,
                      t[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] == '#' ? 255 : 0);
    const uv::Rgba mid = uv::cool_warm(128.5 / 256);
    const images::pal3 p = I.Row(10 + 14)[4 + 128];
    EXPECT_EQ(p.red, mid.red);
    EXPECT_EQ(p.green, mid.green);
    EXPECT_EQ(p.blue, mid.blue);
}

TEST(ColourBy, IslandsMaterialsAndTheKindsLegend) {
    // Three islands: two in material 1, one in material 2.
    uv::Mesh m = testing_util::make_mesh(
        {{0, 0}, {0.2, 0}, {0, 0.2}, {0.5, 0}, {0.7, 0}, {0.5, 0.2}, {0, 0.6}, {0.2, 0.6}, {0, 0.8}},
        {{3, 4, 5}, {0, 1, 2}, {6, 7, 8}, {0, 2, 1}});
    m.materials = {"", "skin", "eyes"};
    m.faces.material = {1, 1, 2, 1};
    const uv::Colouring isl = uv::colour_faces(m, uv::ColourBy::island, 64, 64, 2);
    // Ranked by their smallest texture coordinate: 0, 3, 6.
    EXPECT_EQ(isl.face, (std::vector<uv::Rgba>{uv::distinct_colour(1), uv::distinct_colour(0), uv::distinct_colour(2),
                                               uv::distinct_colour(0)}));
    EXPECT_EQ(isl.legend.title, "3 islands");
    const uv::Colouring mat = uv::colour_faces(m, uv::ColourBy::material, 64, 64, 2);
    EXPECT_EQ(mat.face[0], uv::distinct_colour(1));
    EXPECT_EQ(mat.face[2], uv::distinct_colour(2));
    ASSERT_EQ(mat.legend.swatches.size(), 2u);
    EXPECT_EQ(mat.legend.swatches[1].name, "eyes");
    // Without positions nothing is measured: every face dark grey, counted.
    const uv::Colouring st = uv::colour_faces(m, uv::ColourBy::stretch, 64, 64, 2);
    EXPECT_EQ(st.face, std::vector<uv::Rgba>(4, uv::kNotMeasured));
    EXPECT_EQ(st.legend.not_measured, 4u);
    EXPECT_TRUE(st.legend.ramp);
    EXPECT_EQ(uv::kinds_legend().swatches.size(), 3u);
}

}  // namespace
