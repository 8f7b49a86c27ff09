// The layout as SVG: parsed back by Python's XML parser, coordinates checked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "svg.h"
#include "testing.h"
#include "uvmesh.h"

using testing_util::read_file;
using testing_util::TempDir;
using testing_util::make_mesh;
using testing_util::Poly;
using testing_util::write_file;

namespace {

// One element of the parsed picture: its tag, its fill (as the element or
// its group gives it, "" when neither), and its numbers.
struct Element {
    std::string tag, fill;
    std::vector<double> numbers;
};
struct Parsed {
    // The spaces of the viewBox become underscores, as in "svg 1000 700 0_0_1000_700".
    std::string root;  // "svg W H viewBox" or the parser's complaint
    std::vector<Element> elements;
};

// Parses the file with xml.etree (a strict XML parser) and lists what it holds.
Parsed parse(const std::string& path) {
    // Prints one line for the root and one for each element. Groups are not listed, but their fill
    // passes down to what they hold. Numbers are picked out of points or d, so the dot "M0
    // 0h1v1h-1z" gives five: 0 0 1 1 -1.
    static const char script[] =
        "import sys, re, xml.etree.ElementTree as ET\n"
        "ns = '{http://www.w3.org/2000/svg}'\n"
        "try:\n"
        "    root = ET.parse(sys.argv[1]).getroot()\n"
        "except ET.ParseError as e:\n"
        "    print('error', e); sys.exit(0)\n"
        "print(root.tag.replace(ns, ''), root.get('width'), root.get('height'), root.get('viewBox').replace(' ', '_'))\n"
        "def walk(e, fill):\n"
        "    fill = e.get('fill', fill)\n"
        "    for c in e:\n"
        "        tag = c.tag.replace(ns, '')\n"
        "        if tag == 'g':\n"
        "            walk(c, fill); continue\n"
        "        text = c.get('points') or c.get('d') or ''\n"
        "        nums = re.findall(r'-?[0-9.]+(?:e[-+]?[0-9]+)?', text)\n"
        "        print(tag, c.get('fill', fill) or '-', *nums)\n"
        "walk(root, None)\n";
    TempDir dir;
    write_file(dir.path() / "p.py", std::string(script));
    std::string out;
    // The script also exits with 0 on malformed XML. The complaint then lands in root with no
    // elements, so callers have to check those.
    EXPECT_EQ(testing_util::run("python3 '" + dir.file("p.py") + "' '" + path + "'", &out), 0);
    Parsed p;
    std::istringstream in(out);
    std::getline(in, p.root);
    for (std::string line; std::getline(in, line);) {
        std::istringstream ls(line);
        Element e;
        // A missing fill is printed as "-", because an empty field would let the first number be
        // read as the fill.
        ls >> e.tag >> e.fill;
        for (double v; ls >> v;) e.numbers.push_back(v);
        p.elements.push_back(e);
    }
    return p;
}

TEST(Svg, ParsesBackWithItsCoordinates) {
    // parse needs python3 with this module, so the test is skipped where either is missing.
    if (testing_util::run("python3 -c 'import xml.etree.ElementTree'") != 0) GTEST_SKIP() << "no python3";
    std::mt19937 gen(5);
    // The range reaches half a unit past the unit square on both sides, so corners fall inside and
    // outside it.
    std::uniform_real_distribution<double> d(-0.5, 1.5);
    std::vector<uv::UV> vt;
    for (int i = 0; i < 300; ++i) vt.push_back({d(gen), d(gen)});
    vt.push_back({1e300, -1e300});  // far, but finite where it lands
    std::vector<Poly> faces;
    // 300 corners make 100 triangles, the last starting at corner 297.
    for (std::uint32_t i = 0; i + 3 <= 300; i += 3) faces.push_back({i, i + 1, i + 2});
    // Corner 300 is the far one added above, so this quad becomes face 101.
    faces.push_back({0, 300, 5, 7});
    const uv::Mesh m = make_mesh(vt, faces, {{1, 2, 3, 4}, {9}});
    TempDir dir;
    for (bool up : {false, true}) {
        uv::Style s;
        s.edges = s.fill = s.points = true;
        s.v_up = up;
        const int W = 1000, H = 700;
        const std::string f = dir.file(up ? "up.svg" : "down.svg");
        ASSERT_EQ(uv::svgwrite(f.c_str(), m, W, H, s), uv::SvgResult::ok);
        const Parsed p = parse(f);
        EXPECT_EQ(p.root, "svg 1000 700 0_0_1000_700");
        // 101 polygons, two polylines and a single path holding all the dots: 104 elements, in
        // that order.
        ASSERT_EQ(p.elements.size(), faces.size() + 2 + 1);
        for (std::size_t i = 0; i < faces.size(); ++i) {
            const Element& e = p.elements[i];
            EXPECT_EQ(e.tag, "polygon");
            ASSERT_EQ(e.numbers.size(), 2 * faces[i].size()) << i;
            for (std::size_t k = 0; k < faces[i].size(); ++k) {
                const uv::UV& t = vt[faces[i][k]];
                // With v = 0.25 and H = 700, y is 175 with v down and 525 with v up.
                const double x = W * t.u, y = up ? H * (1 - t.v) : H * t.v;
                // A hundredth of a pixel is enough for ordinary corners. The far one lands at
                // 1e303, where a double cannot be that fine, so the limit there is relative:
                // 1e288.
                EXPECT_NEAR(e.numbers[2 * k], x, std::max(0.01, std::fabs(x) * 1e-15)) << i;
                EXPECT_NEAR(e.numbers[2 * k + 1], y, std::max(0.01, std::fabs(y) * 1e-15)) << i;
            }
            // Clockwise with v up (negative area in texture space) is flipped: blue.
            double area2 = 0;
            // The shoelace sum gives twice the signed area; the modulo joins the last corner to
            // the first.
            for (std::size_t k = 0; k < faces[i].size(); ++k) {
                const uv::UV& a = vt[faces[i][k]];
                const uv::UV& b = vt[faces[i][(k + 1) % faces[i].size()]];
                area2 += a.u * b.v - b.u * a.v;
            }
            if (i + 1 < faces.size()) {
                // The expected colour does not depend on up: turning the picture over must not
                // change which faces count as flipped.
                EXPECT_EQ(e.fill, area2 < 0 ? "#4080ff" : "#c8c8c8") << i;
            }
        }
        EXPECT_EQ(p.elements[faces.size()].tag, "polyline");
        EXPECT_EQ(p.elements[faces.size()].fill, "none");
        // Four corners with two coordinates each.
        EXPECT_EQ(p.elements[faces.size()].numbers.size(), 8u);
        EXPECT_EQ(p.elements[faces.size() + 1].numbers.size(), 2u) << "a polyline of one corner";
        // The points: a one-pixel square at each raster pixel in the unit square.
        const Element& dots = p.elements.back();
        EXPECT_EQ(dots.tag, "path");
        std::size_t inside = 0;
        // The upper bounds are left out because u = 1 would fall in column 1000, and the last one
        // is 999.
        for (const uv::UV& t : vt) inside += t.u >= 0 && t.u < 1 && t.v >= 0 && t.v < 1;
        ASSERT_EQ(dots.numbers.size(), 5 * inside);
        std::size_t n = 0;
        for (const uv::UV& t : vt) {
            // The same test in the same order as the count above, so n stays in step with the dots
            // in the path.
            if (!(t.u >= 0 && t.u < 1 && t.v >= 0 && t.v < 1)) continue;
            const int row = static_cast<int>(H * t.v);
            EXPECT_EQ(dots.numbers[5 * n], std::floor(W * t.u));
            // Pixel rows run from 0 to 699, so v up turns row 175 into 524, not the 525 that a
            // polygon corner would get.
            EXPECT_EQ(dots.numbers[5 * n + 1], up ? H - 1 - row : row);
            ++n;
        }
    }
}

TEST(Svg, ModesAndFaultyCorners) {
    if (testing_util::run("python3 -c 'import xml.etree.ElementTree'") != 0) GTEST_SKIP() << "no python3";
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    // Corner 3 is not a number, corner 4 is infinite, and corner 5 is finite but overflows once
    // multiplied by 64. Each of the last three faces uses one of them.
    const uv::Mesh m = make_mesh({{0, 0}, {1, 0}, {0, 1}, {nan, 0}, {inf, 0.5}, {1e308, 0}},
                                 {{0, 1, 2}, {0, 3, 1}, {0, 4, 2}, {0, 5, 1}}, {{0, 1}});
    TempDir dir;
    uv::Style s;
    s.fill = true;
    const std::string f = dir.file("fill.svg");
    ASSERT_EQ(uv::svgwrite(f.c_str(), m, 64, 64, s), uv::SvgResult::ok);
    Parsed p = parse(f);
    ASSERT_EQ(p.elements.size(), 1u) << "only the face whose corners land somewhere; no polyline without edges";
    // The corners (0,0), (1,0) and (0,1) times 64, with v down.
    EXPECT_EQ(p.elements[0].numbers, (std::vector<double>{0, 0, 64, 0, 0, 64}));
    // parse does not report strokes, so the text itself is searched.
    const auto bytes = read_file(f);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_NE(text.find("stroke=\"none\""), std::string::npos);

    // Points alone: no group, no polygon.
    uv::Style pts;
    pts.points = true;
    std::string out;
    uv::svg(out, m, 64, 64, pts);
    EXPECT_EQ(out.find("<g"), std::string::npos);
    EXPECT_NE(out.find("<path fill=\"#ffffff\" d=\"M0 0h1v1h-1z\"/>"), std::string::npos) << out;

    // Atomic writes: nothing where the file cannot be made.
    EXPECT_EQ(uv::svgwrite(dir.file("no/such/dir/x.svg").c_str(), m, 64, 64, s), uv::SvgResult::cannot_open);
    // /dev/full can be opened but refuses every write, which separates cannot_write from
    // cannot_open. Not every system has it, hence the check.
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_EQ(uv::svgwrite("/dev/full", m, 64, 64, s), uv::SvgResult::cannot_write);
    }
}

}  // namespace
