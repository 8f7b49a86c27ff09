// korvel's colours by measure and styling options end to end: small meshes
// of known measures, their pictures read back pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "images.h"
#include "ramp.h"
#include "testing.h"

using images::owned_image;
using testing_util::read_file;
using testing_util::read_text;
using testing_util::korvel_run;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

constexpr auto q = &testing_util::shell_quoted;



// The picture korvel writes for args into name (in dir), read back.
void draw(const TempDir& dir, const std::string& args, const std::string& mesh, owned_image& I,
          const char* name = "out.bmp") {
    std::string out;
    ASSERT_EQ(korvel_run(args + " -y -o " + q(dir.file(name)) + " " + q(dir.file(mesh)), &out), 0) << args << '\n' << out;
    ASSERT_EQ(images::bmpread(I, dir.file(name).c_str()), 1) << args;
}

uv::Rgba at(const images::image& I, int c, int r) {
    const images::pal3 p = I.Row(static_cast<short>(r))[c];
    return uv::Rgba{p.red, p.green, p.blue, 255};
}

// Two faces of equal model area, one with twice the texture area of the
// other: area stretch s 0.75 and 2/3, distortion 1 - s 0.25 and 1/3; texel
// densities 20 and about 14.1 px a unit at 100 x 100.
const char kTwo[] =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
    "vt 0 0\nvt 0.2 0\nvt 0.2 0.2\nvt 0 0.2\nvt 0.4 0\nvt 0.6 0\nvt 0.6 0.1\nvt 0.4 0.1\n"
    "f 1/1 2/2 3/3 4/4\nf 2/5 5/6 6/7 3/8\n";

// A right isosceles triangle sheared so that its angles go from 90, 45, 45
// to 45, 90, 45 (angle stretch 1/6); a face whose corner has no position.
const char kAngle[] =
    "v 0 0 0\nv 1 0 0\nv 0 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 0.5\nvt 0.3 0.5\nvt 0 0.8\n"
    "f 1/1 2/2 3/3\nf 9/4 2/5 3/6\n";

TEST(ColourByCommandLine, StretchAngleAndDensityOnTheRamp) {
    TempDir dir;
    write_file(dir.path() / "two.obj", std::string(kTwo));
    write_file(dir.path() / "angle.obj", std::string(kAngle));
    owned_image I;
    // Inner pixels of each face: the ramp's colour at its value, opaque.
    draw(dir, "--color-by stretch -s 100", "two.obj", I);
    EXPECT_EQ(at(I, 10, 10), uv::cool_warm(0.25));
    EXPECT_EQ(at(I, 50, 5), uv::cool_warm(1 - 2.0f / 3.0f));
    EXPECT_EQ(at(I, 30, 10), (uv::Rgba{0, 0, 0, 255}));  // between them: the ground
    // Density: the median (area-weighted) is the lower one, 14.1; the
    // other is twice its texels a unit's area, sqrt(2) times its density:
    // log2 0.5, three quarters of the way to red.
    draw(dir, "--color-by density -s 100", "two.obj", I);
    EXPECT_EQ(at(I, 50, 5), uv::cool_warm(0.5));
    EXPECT_EQ(at(I, 10, 10), uv::cool_warm(0.75));
    // Angle: 1/6 on a scale of 0.25; the face without a position dark grey.
    draw(dir, "--color-by angle -s 100", "angle.obj", I);
    EXPECT_EQ(at(I, 80, 20), uv::cool_warm((1.0 / 6) / 0.25));
    EXPECT_EQ(at(I, 5, 60), uv::kNotMeasured);
    // Edges on top, in their colour; v up turns the picture over.
    draw(dir, "--color-by stretch -e --edge-color black --v-up -s 100", "two.obj", I);
    EXPECT_EQ(at(I, 10, 89), uv::cool_warm(0.25));
    EXPECT_EQ(at(I, 0, 99), (uv::Rgba{0, 0, 0, 255}));
}

// Three islands: two apart in material a, one in b.
const char kIslands[] =
    "vt 0 0\nvt 0.2 0\nvt 0 0.2\nvt 0.5 0\nvt 0.7 0\nvt 0.5 0.2\nvt 0 0.6\nvt 0.2 0.6\nvt 0 0.8\n"
    "usemtl a\nf 1/1 1/2 1/3\nf 1/4 1/5 1/6\nusemtl b\nf 1/7 1/8 1/9\n";

// Two islands exactly 3 pixels apart at 640 (as measures_test's).
const char kGap[] =
    "vt 0 0\nvt 0.25 0\nvt 0.25 0.5\nvt 0 0.5\n"
    "vt 0.2546875 0.1\nvt 0.75 0.1\nvt 0.75 0.4\nvt 0.2546875 0.4\n"
    "f 1/1 1/2 1/3 1/4\nf 1/5 1/6 1/7 1/8\n";

TEST(ColourByCommandLine, IslandsMaterialsAndPadding) {
    TempDir dir;
    write_file(dir.path() / "islands.obj", std::string(kIslands));
    write_file(dir.path() / "gap.obj", std::string(kGap));
    owned_image I;
    draw(dir, "--color-by island -s 100", "islands.obj", I);
    EXPECT_EQ(at(I, 3, 3), uv::distinct_colour(0));
    EXPECT_EQ(at(I, 53, 3), uv::distinct_colour(1));
    EXPECT_EQ(at(I, 3, 63), uv::distinct_colour(2));
    draw(dir, "--color-by material -s 100", "islands.obj", I);
    EXPECT_EQ(at(I, 3, 3), uv::distinct_colour(1));
    EXPECT_EQ(at(I, 53, 3), uv::distinct_colour(1));
    EXPECT_EQ(at(I, 3, 63), uv::distinct_colour(2));
    // 3 pixels apart: closer than 4, not than 2.
    for (const char* padding : {"4", "3.5", "2.5", "2"}) {
        draw(dir, std::string("--color-by padding --min-padding ") + padding, "gap.obj", I);
        const uv::Rgba want = std::stod(padding) > 3 ? uv::cool_warm(1) : uv::cool_warm(0.5);
        EXPECT_EQ(at(I, 50, 100), want) << padding;
        EXPECT_EQ(at(I, 300, 150), want) << padding;
    }
}

TEST(ColourByCommandLine, LegendBelowThePicture) {
    TempDir dir;
    write_file(dir.path() / "two.obj", std::string(kTwo));
    owned_image plain, L;
    draw(dir, "--color-by stretch", "two.obj", plain);
    draw(dir, "--color-by stretch --legend", "two.obj", L, "legend.bmp");
    // Title, ramp and its values at k = 1: 35 rows more, the layout's the same.
    ASSERT_EQ(L.X, 640);
    ASSERT_EQ(L.Y, 640 + 35);
    for (int r = 0; r < 640; ++r)
        ASSERT_EQ(std::memcmp(plain.row(static_cast<short>(r)), L.row(static_cast<short>(r)), 640 * 3), 0) << r;
    // "area stretch 1-s": its 'a' at (4, 644), white on black.
    const char* a[] = {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"};
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 6; ++c) {
            const bool lit = c < 5 && a[r][c] == '#';
            const uv::Rgba want = lit ? uv::Rgba{255, 255, 255, 255} : uv::Rgba{0, 0, 0, 255};
            EXPECT_EQ(at(L, 4 + c, 644 + r), want) << c << ',' << r;
        }
    // The ramp from blue to red, 256 pixels from column 4, rows 654 to 660.
    EXPECT_EQ(at(L, 4, 654), uv::cool_warm(0.5 / 256));
    EXPECT_EQ(at(L, 259, 660), uv::cool_warm(255.5 / 256));
    EXPECT_EQ(at(L, 260, 657), (uv::Rgba{0, 0, 0, 255}));
    // The fill's kinds explained; a PNG's strip is opaque.
    if (!images::kPngSupported) GTEST_SKIP() << "built without PNG";
    std::string out;
    ASSERT_EQ(korvel_run("-f --legend -s 64 -o " + q(dir.file("k.png")) + " " + q(dir.file("two.obj")), &out), 0) << out;
    std::vector<images::uchar> alpha;
    ASSERT_EQ(images::pngread(L, dir.file("k.png").c_str(), &alpha), 1);
    ASSERT_GT(L.Y, 64);
    ASSERT_EQ(alpha.size(), static_cast<std::size_t>(64 * L.Y));
    EXPECT_EQ(alpha[63 * 64 + 63], 0);   // the layout's transparent ground
    EXPECT_EQ(alpha[64 * 64], 255);      // the strip
    EXPECT_EQ(alpha[alpha.size() - 1], 255);
}

TEST(ColourByCommandLine, SvgCarriesItsLegend) {
    TempDir dir;
    write_file(dir.path() / "two.obj", std::string(kTwo));
    write_file(dir.path() / "mat.obj", std::string("vt 0 0\nvt 1 0\nvt 0 1\nusemtl a&b<\xff>\nf 1/1 1/2 1/3\n"));
    std::string out;
    ASSERT_EQ(korvel_run("--color-by density -s 100 -o " + q(dir.file("d.svg")) + " " + q(dir.file("two.obj")), &out), 0)
        << out;
    const std::string svg = read_text(dir.file("d.svg"));
    EXPECT_NE(svg.find("width=\"100\" height=\"135\""), std::string::npos) << svg;
    for (const char* t : {">texel density px/unit</text>", ">7.07</text>", ">14.1</text>", ">28.3</text>",
                          "url(#korvel-ramp)", "<stop offset=\"0.5\" stop-color=\"#dddddd\"/>"})
        EXPECT_NE(svg.find(t), std::string::npos) << t;
    EXPECT_NE(svg.find("fill=\"#dddddd\"/>"), std::string::npos);  // the face at the median
    // Names escaped, a broken byte '?': the file parses as XML.
    ASSERT_EQ(korvel_run("--color-by material -o " + q(dir.file("m.svg")) + " " + q(dir.file("mat.obj")), &out), 0) << out;
    const std::string m = read_text(dir.file("m.svg"));
    EXPECT_NE(m.find(">a&amp;b&lt;?&gt;</text>"), std::string::npos) << m;
    const std::string parse = "python3 -c 'import sys, xml.etree.ElementTree as E; E.parse(sys.argv[1])' ";
    EXPECT_EQ(run(parse + q(dir.file("m.svg")), &out), 0) << out;
    // Styling reaches the SVG: ground, stroke, width, opacity.
    ASSERT_EQ(korvel_run("-ef --edge-color '#ff8000' --line-width 3 --fill-opacity 0.5 --ground black -o " +
                             q(dir.file("s.svg")) + " " + q(dir.file("two.obj")),
                         &out),
              0)
        << out;
    const std::string s = read_text(dir.file("s.svg"));
    for (const char* t : {"<rect width=\"640\" height=\"640\" fill=\"#000000\"/>", "stroke=\"#ff8000\" stroke-width=\"3\"",
                          "fill-opacity=\"0.502\""})
        EXPECT_NE(s.find(t), std::string::npos) << t << '\n' << s;
}

TEST(StylingCommandLine, EdgeColourGroundOpacityAndWidth) {
    TempDir dir;
    write_file(dir.path() / "two.obj", std::string(kTwo));
    owned_image I, J;
    draw(dir, "-ef --edge-color red --ground '#102030' -s 100", "two.obj", I);
    EXPECT_EQ(at(I, 0, 0), (uv::Rgba{255, 0, 0, 255}));
    EXPECT_EQ(at(I, 99, 99), (uv::Rgba{0x10, 0x20, 0x30, 255}));
    auto blend = [](int g, int c, int a) { return static_cast<std::uint8_t>((g * (255 - a) + c * a + 127) / 255); };
    EXPECT_EQ(at(I, 10, 10), (uv::Rgba{blend(0x10, 200, 89), blend(0x20, 200, 89), blend(0x30, 200, 89), 255}));
    // --fill-opacity replaces the fill's alpha.
    draw(dir, "-f --fill-opacity 0.5 -s 100", "two.obj", I);
    EXPECT_EQ(at(I, 10, 10), (uv::Rgba{blend(0, 200, 128), blend(0, 200, 128), blend(0, 200, 128), 255}));
    // Three pixels wide: the top edge of the first face (row 0) reaches row 1.
    draw(dir, "-e --line-width 3 -s 100", "two.obj", I);
    EXPECT_EQ(at(I, 10, 1), (uv::Rgba{255, 255, 255, 255}));
    EXPECT_EQ(at(I, 10, 2), (uv::Rgba{0, 0, 0, 255}));
    EXPECT_EQ(at(I, 21, 10), (uv::Rgba{255, 255, 255, 255}));
    // A black ground given is the default picture, byte for byte.
    draw(dir, "-ef -s 100", "two.obj", I, "a.bmp");
    draw(dir, "-ef --ground black --edge-color white --line-width 1 -s 100", "two.obj", J, "b.bmp");
    EXPECT_EQ(read_file(dir.file("a.bmp")), read_file(dir.file("b.bmp")));
    // Dots alone in a colour.
    draw(dir, "--edge-color '#00ff00' -s 100", "two.obj", I);
    EXPECT_EQ(at(I, 20, 20), (uv::Rgba{0, 255, 0, 255}));

    if (!images::kPngSupported) GTEST_SKIP() << "built without PNG";
    std::string out;
    // Transparent is a PNG's default; a coloured ground makes it opaque.
    ASSERT_EQ(korvel_run("-ef -o " + q(dir.file("a.png")) + " " + q(dir.file("two.obj")), &out), 0) << out;
    ASSERT_EQ(korvel_run("-ef --ground transparent -o " + q(dir.file("b.png")) + " " + q(dir.file("two.obj")), &out), 0)
        << out;
    EXPECT_EQ(read_file(dir.file("a.png")), read_file(dir.file("b.png")));
    ASSERT_EQ(korvel_run("-ef --ground white -o " + q(dir.file("w.png")) + " " + q(dir.file("two.obj")), &out), 0) << out;
    std::vector<images::uchar> alpha;
    ASSERT_EQ(images::pngread(I, dir.file("w.png").c_str(), &alpha), 1);
    EXPECT_TRUE(alpha.empty());
    EXPECT_EQ(at(I, 639, 639), (uv::Rgba{255, 255, 255, 255}));
    // --fill-opacity in the alpha plane.
    ASSERT_EQ(korvel_run("-f --fill-opacity 0.2 -s 100 -o " + q(dir.file("o.png")) + " " + q(dir.file("two.obj")), &out), 0)
        << out;
    ASSERT_EQ(images::pngread(I, dir.file("o.png").c_str(), &alpha), 1);
    ASSERT_EQ(alpha.size(), 100u * 100u);
    EXPECT_EQ(alpha[10 * 100 + 10], 51);
}

TEST(StylingCommandLine, OptionErrors) {
    TempDir dir;
    write_file(dir.path() / "two.obj", std::string(kTwo));
    struct Case {
        const char* args;
        const char* says;
    };
    for (const Case& c : {
             Case{"--color-by colour", "invalid measure 'colour'"},
             Case{"--color-by=", "invalid measure ''"},
             Case{"--edge-color purple", "invalid colour 'purple'"},
             Case{"--edge-color '#12345'", "invalid colour '#12345'"},
             Case{"--edge-color '#12345g'", "invalid colour"},
             Case{"--edge-color transparent", "invalid colour 'transparent'"},
             Case{"--ground nothing", "or transparent)"},
             Case{"--line-width 0", "invalid line width '0' (give 1 to 64 pixels)"},
             Case{"--line-width 65", "invalid line width"},
             Case{"--line-width 2.5", "invalid line width"},
             Case{"--fill-opacity 1.5", "invalid opacity '1.5' (give 0 to 1)"},
             Case{"--fill-opacity -0.1", "invalid opacity"},
             Case{"--fill-opacity nan", "invalid opacity"},
             Case{"--legend", "--legend tells what the fill's colours are"},
             Case{"--legend -e", "give --fill or --color-by too"},
             Case{"--ground white --over x.png", "--ground and --over"},
         }) {
        std::string out;
        const std::string f = dir.file("bad.bmp");
        EXPECT_EQ(korvel_run(std::string(c.args) + " -o " + q(f) + " " + q(dir.file("two.obj")), &out), 2) << c.args << out;
        EXPECT_EQ(out.rfind("korvel: ", 0), 0u) << c.args << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << '\n' << out;
        EXPECT_FALSE(std::filesystem::exists(f)) << c.args;
    }
    // Transparent only where the format keeps it.
    for (const char* name : {"t.bmp", "t.pcx"}) {
        std::string out;
        EXPECT_EQ(korvel_run("-e --ground transparent -o " + q(dir.file(name)) + " " + q(dir.file("two.obj")), &out), 1)
            << out;
        EXPECT_NE(out.find("a transparent ground (--ground transparent) needs a PNG or SVG picture"), std::string::npos)
            << out;
        EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
    }
    std::string help;
    EXPECT_EQ(korvel_run("--help", &help), 0);
    for (const char* o : {"--color-by", "--legend", "--edge-color", "--line-width", "--fill-opacity", "--ground"})
        EXPECT_NE(help.find(o), std::string::npos) << o;
}

}  // namespace
