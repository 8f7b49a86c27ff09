// korvel's layout drawing end to end: the built program with its drawing
// options and output formats, as a user or a script runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "geometry.h"
#include "images.h"
#include "objread.h"
#include "raster.h"
#include "svg.h"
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



// Two faces up overlapping, one flipped, a polyline; texture coordinates in
// the corners of the unit square.
const char kMesh[] =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0 0\nvt 0.75 0\nvt 0.75 0.5\nvt 0 0.5\n"
    "vt 0.25 0\nvt 0.999 0\nvt 0.999 0.5\nvt 0.25 0.5\n"
    "vt 0 0.999\nvt 0.999 0.999\n"
    "f 1/1 2/2 3/3 4/4\n"
    "f 1/5 2/6 3/7 4/8\n"
    "f 1/4/1 2/9/1 3/10/1 4/7/1\n"
    "l 1/1 3/10\n";

TEST(LayoutCommandLine, DotsAloneStayTheTextureMap) {
    TempDir dir;
    write_file(dir.path() / "m.obj", std::string(kMesh));
    std::string out;
    ASSERT_EQ(korvel_run("-o " + q(dir.file("plain.bmp")) + " " + q(dir.file("m.obj")), &out), 0) << out;
    const auto plain = read_file(dir.file("plain.bmp"));
    ASSERT_EQ(plain.size(), 1228854u);
    for (const char* same : {"-p", "--points", "--size 640", "-s640x640", "--size=640X640"}) {
        const std::string f = dir.file("same.bmp");
        ASSERT_EQ(korvel_run(std::string(same) + " -y -o " + q(f) + " " + q(dir.file("m.obj")), &out), 0) << same << out;
        EXPECT_EQ(read_file(f), plain) << same;
    }
    // v up: the dot of (0.25, 0) moves from column 160 of the top row
    // (stored last) to the bottom row (stored first).
    ASSERT_EQ(korvel_run("--v-up -o " + q(dir.file("up.bmp")) + " " + q(dir.file("m.obj")), &out), 0) << out;
    const auto up = read_file(dir.file("up.bmp"));
    ASSERT_EQ(up.size(), plain.size());
    const std::size_t top = 54 + 639 * 1920 + 3 * 160, bottom = 54 + 3 * 160;
    EXPECT_EQ(plain[top], 255);
    EXPECT_EQ(plain[bottom], 0);
    EXPECT_EQ(up[bottom], 255);
    EXPECT_EQ(up[top], 0);
}

TEST(LayoutCommandLine, FormatsBySuffix) {
    TempDir dir;
    write_file(dir.path() / "m.obj", std::string(kMesh));
    std::string out;
    const std::string mesh = q(dir.file("m.obj"));

    // BMP for any other name; sizes N and WxH.
    ASSERT_EQ(korvel_run("-e -f -s 64x32 -o " + q(dir.file("a.img")) + " " + mesh, &out), 0) << out;
    EXPECT_EQ(out, "I have created this texture map file: " + dir.file("a.img") + "\nkorvel: " + dir.file("a.img") +
                       ": \".img\" is not a format korvel writes: this is a BMP file\n");
    {
        owned_image I;
        ASSERT_EQ(images::bmpread(I, dir.file("a.img").c_str()), 1);
        EXPECT_EQ(I.X, 64);
        EXPECT_EQ(I.Y, 32);
        EXPECT_EQ(I.bpp, 24);
        // The corner (0, 0) is an edge pixel: white.  (40, 24) lies in the
        // flipped face only: its blue on black.
        const images::pal3 w = I.Row(0)[0], b = I.Row(24)[40];
        EXPECT_EQ(w.red + w.green + w.blue, 3 * 255);
        EXPECT_EQ(b.blue, (255 * 128 + 127) / 255);
        EXPECT_EQ(b.red, (64 * 128 + 127) / 255);
    }
    // PCX, the suffix in capitals.
    ASSERT_EQ(korvel_run("--edges -s 48 -o " + q(dir.file("a.PCX")) + " " + mesh, &out), 0) << out;
    {
        owned_image I;
        ASSERT_EQ(images::pcxread(I, dir.file("a.PCX").c_str()), 1);
        EXPECT_EQ(I.X, 48);
        EXPECT_EQ(I.Y, 48);
        EXPECT_EQ(I.rbpp, 24);
    }
    // SVG: a polygon a face, the polyline, no dots with edges alone.
    ASSERT_EQ(korvel_run("-ef -s 100x50 -o " + q(dir.file("a.svg")) + " " + mesh, &out), 0) << out;
    const std::string svg = read_text(dir.file("a.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("width=\"100\" height=\"50\""), std::string::npos);
    EXPECT_NE(svg.find("<polygon points=\"0,0 75,0 75,25 0,25\"/>"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<polyline fill=\"none\" points=\"0,0 99.9,49.95\"/>"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("<path"), std::string::npos);
    // PNG: transparent ground, opaque edges, translucent fill.
    if (!images::kPngSupported) GTEST_SKIP() << "built without PNG";
    ASSERT_EQ(korvel_run("--fill --edges --size 64x32 -o " + q(dir.file("a.png")) + " " + mesh, &out), 0) << out;
    {
        owned_image I;
        std::vector<images::uchar> alpha;
        ASSERT_EQ(images::pngread(I, dir.file("a.png").c_str(), &alpha), 1);
        EXPECT_EQ(I.X, 64);
        EXPECT_EQ(I.Y, 32);
        ASSERT_EQ(alpha.size(), 64u * 32u);
        EXPECT_EQ(alpha[0], 255);            // corner (0, 0): an edge
        EXPECT_EQ(alpha[24 * 64 + 40], 128); // the flipped face
        EXPECT_EQ(alpha[4 * 64 + 30], 153);  // the overlap
        EXPECT_EQ(alpha[10 * 64 + 8], 89);   // one face up
    }
    // Dots alone in PNG: the dots opaque, the rest transparent.
    ASSERT_EQ(korvel_run("-s 4 -o " + q(dir.file("d.png")) + " " + mesh, &out), 0) << out;
    {
        owned_image I;
        std::vector<images::uchar> alpha;
        ASSERT_EQ(images::pngread(I, dir.file("d.png").c_str(), &alpha), 1);
        EXPECT_EQ(alpha, (std::vector<images::uchar>{255, 255, 0, 255, 0, 0, 0, 0, 255, 255, 0, 255, 255, 0, 0, 255}));
    }
}

TEST(LayoutCommandLine, SizesAndMessages) {
    TempDir dir;
    write_file(dir.path() / "m.obj", std::string(kMesh));
    const std::string mesh = q(dir.file("m.obj"));
    std::string out;
    for (const char* bad : {"-s 0", "-s abc", "-s 64x", "-s x64", "-s 21845x10", "-s 10x32768", "--size",
                            "-s 99999999999999999999", "-s -5", "-x"}) {
        out.clear();
        EXPECT_EQ(korvel_run(std::string(bad) + " -o " + q(dir.file("bad.bmp")) + " " + mesh, &out), 2) << bad;
        EXPECT_EQ(out.rfind("korvel: ", 0), 0u) << bad << out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("bad.bmp"))) << bad;
    }
    // The largest size, where memory is short: a clear message, no file.
    // (AddressSanitizer cannot start under a limit of address space.)
#ifndef __SANITIZE_ADDRESS__
    out.clear();
    EXPECT_EQ(run("ulimit -v 400000; '" + std::string(KORVEL_BINARY) + "' --console -e -s 21844x32767 -o " +
                      q(dir.file("big.png")) + " " + mesh + " </dev/null 2>&1",
                  &out),
              1);
    EXPECT_NE(out.find("there is not enough memory for a picture of 21844 x 32767 pixels"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("big.png")));
#endif

    // Faces naming missing texture coordinates: one message, after the picture.
    write_file(dir.path() / "bad.obj", std::string(kMesh) + "f 1/99 2/1 3/2\nf 1/1 2/0 3/3\nf 1/-40 2/1 3/2\n");
    out.clear();
    EXPECT_EQ(korvel_run("-e -o " + q(dir.file("bad.png")) + " " + q(dir.file("bad.obj")), &out), 0) << out;
    EXPECT_EQ(out, "I have created this texture map file: " + dir.file("bad.png") +
                       "\n3 faces name texture coordinates that do not exist: " + dir.file("bad.obj") + "\n");
    // No texture coordinates at all: the usual message, nothing written.
    write_file(dir.path() / "none.obj", std::string("v 0 0 0\nf 1 1 1\n"));
    out.clear();
    EXPECT_EQ(korvel_run("-f -o " + q(dir.file("none.svg")) + " " + q(dir.file("none.obj")), &out), 1);
    EXPECT_NE(out.find("this file contains no `vt' lines"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.svg")));
    // A file that cannot be made.
    out.clear();
    EXPECT_EQ(korvel_run("-e -o " + q(dir.file("no/dir/x.svg")) + " " + mesh, &out), 1);
    EXPECT_EQ(out, dir.file("no/dir/x.svg") + ": I can't open this file: No such file or directory\n");
}

TEST(LayoutCommandLine, HelpNamesTheOptions) {
    std::string out;
    EXPECT_EQ(korvel_run("--help", &out), 0);
    for (const char* o : {"--size", "--edges", "--fill", "--points", "--v-up", ".png", ".svg", ".pcx"})
        EXPECT_NE(out.find(o), std::string::npos) << o;
}

// The corpus meshes that have faces.
std::vector<std::filesystem::path> corpus_meshes_with_faces() {
    std::vector<std::filesystem::path> found;
    for (auto& e : std::filesystem::recursive_directory_iterator(testing_util::corpus("obj"))) {
        if (e.path().extension() != ".obj") continue;
        const std::string text = read_text(e.path().string());
        if (text.rfind("f ", 0) == 0 || text.find("\nf ") != std::string::npos) found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Every corpus mesh with faces drawn in every mode and encoded in every
// format, in this process (so under the sanitizers in their build).
TEST(LayoutCorpus, EveryMeshInEveryModeAndFormat) {
    KORVEL_NEED_CORPUS("obj");
    const auto meshes = corpus_meshes_with_faces();
    EXPECT_GT(meshes.size(), 10u);
    for (const auto& path : meshes) {
        std::FILE* f = std::fopen(path.string().c_str(), "rb");
        ASSERT_NE(f, nullptr) << path;
        uv::Mesh m;
        const uv::ReadResult r = uv::read_obj(f, m);
        std::fclose(f);
        ASSERT_EQ(r, uv::ReadResult::ok) << path;
        for (int mode = 0; mode < 8; ++mode) {
            uv::Style s;
            s.points = mode & 1;
            s.edges = mode & 2;
            s.fill = mode & 4;
            s.v_up = mode == 7 || mode == 2;
            const int W = mode == 6 ? 1000 : 256, H = mode == 6 ? 90 : 200;
            owned_image I;
            ASSERT_NE(I.reset(W, H, 24, -1), nullptr);
            std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * I.Y);
            std::vector<std::uint8_t> alpha(static_cast<std::size_t>(W) * H);
            ASSERT_EQ(uv::draw(m, I, mode & 1 ? alpha.data() : nullptr, s), uv::DrawResult::ok) << path;
            std::vector<images::uchar> bytes;
            EXPECT_EQ(images::pcxwrite(bytes, I, "x.pcx"), 1) << path;
            if (images::kPngSupported) {
                EXPECT_EQ(images::pngwrite(bytes, I, "x.png", mode & 1 ? alpha.data() : nullptr), 1) << path;
            }
            // The SVG holds one element a face and a polyline that lands at
            // finite positions, one square a dot.
            std::string svg;
            uv::svg(svg, m, W, H, s);
            auto count = [&](const std::string& what) {
                std::size_t n = 0;
                for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++n;
                return n;
            };
            auto finite = [&](const uv::Polygons& p) {
                std::size_t n = 0;
                for (std::size_t i = 0; i < p.size(); ++i) {
                    bool ok = true;
                    for (auto k = p.first(i); k < p.last(i); ++k)
                        ok = ok && std::isfinite(W * m.vt[p.corner[k]].u) && std::isfinite(H * m.vt[p.corner[k]].v);
                    n += ok;
                }
                return n;
            };
            std::size_t dots = 0;
            int col = 0, row = 0;
            for (const uv::UV& t : m.vt) dots += uv::dot_pixel(t, W, H, s.v_up, col, row);
            EXPECT_EQ(count("<polygon"), s.edges || s.fill ? finite(m.faces) : 0u) << path;
            EXPECT_EQ(count("<polyline"), s.edges ? finite(m.lines) : 0u) << path;
            EXPECT_EQ(count("h1v1h-1z"), s.points ? dots : 0u) << path;
        }
    }
}

// A few of them through korvel itself, in every mode and format.
TEST(LayoutCommandLine, CorpusMeshesEndToEnd) {
    KORVEL_NEED_CORPUS("obj");
    auto meshes = corpus_meshes_with_faces();
    ASSERT_GE(meshes.size(), 3u);
    // The largest three.
    std::sort(meshes.begin(), meshes.end(), [](const auto& a, const auto& b) {
        return std::filesystem::file_size(a) > std::filesystem::file_size(b);
    });
    meshes.resize(3);
    TempDir dir;
    std::vector<const char*> formats = {"bmp", "svg", "pcx"};
    if (images::kPngSupported) formats.push_back("png");
    for (const auto& path : meshes) {
        for (const char* mode : {"-e", "-f", "-efp --v-up -s 300x200"}) {
            for (const char* fmt : formats) {
                const std::string f = dir.file("out." + std::string(fmt));
                std::filesystem::remove(f);
                std::string out;
                EXPECT_EQ(korvel_run(std::string(mode) + " -o " + q(f) + " " + q(path.string()), &out), 0)
                    << path << ' ' << mode << ' ' << fmt << '\n' << out;
                EXPECT_TRUE(std::filesystem::exists(f)) << path << ' ' << mode << ' ' << fmt;
            }
        }
    }
}

}  // namespace
