// JPEG and TGA textures end to end: imgconv converts them to BMP with the
// pixels the readers give, told by content (TGA by its header, first for a
// file named .tga); korvel draws a layout over them (--over).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "images.h"
#include "testing.h"

using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

constexpr auto q = &testing_util::shell_quoted;

int imgconv(const std::string& args, std::string* out = nullptr) {
    return run(q(IMGCONV_BINARY) + " " + args + " </dev/null 2>&1", out);
}

int korvel(const std::string& args, std::string* out) {
    return run(q(KORVEL_BINARY) + " " + args + " </dev/null 2>&1", out);
}

// Every pixel's colour, top row first, as red | green << 8 | blue << 16.
std::vector<std::uint32_t> colours(const images::image& I) {
    std::vector<std::uint32_t> c;
    for (short y = 0; y < I.Y; ++y)
        for (int x = 0; x < I.X; ++x) {
            const images::pal4 p = I.bpp == 8 ? I.pal[I.row(y)[x]] : images::pal4(I.Row(y)[x]);
            c.push_back(p.red | p.green << 8 | static_cast<std::uint32_t>(p.blue) << 16);
        }
    return c;
}

std::vector<std::uint32_t> bmp_colours(const std::string& f, int* W = nullptr) {
    images::owned_image I;
    if (!images::bmpread(I, f.c_str())) return {};
    if (W) *W = I.X;
    return colours(I);
}

constexpr std::uint32_t kBrown = 30 | 20 << 8 | 10 << 16, kBlue = 50 | 100 << 8 | 200 << 16, kWhite = 0xFFFFFF;

// A 4 x 2 TGA, true colour, run-length encoded, bottom row first: brown
// but for pixel (1, 0), light blue.  With an image ID of idlen bytes
// (10: the file starts with the PCX mark).
std::vector<std::uint8_t> ground_tga(int idlen) {
    std::vector<std::uint8_t> f = {static_cast<std::uint8_t>(idlen), 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 24, 0};
    for (int i = 0; i < idlen; ++i) f.push_back('#');
    const std::vector<std::uint8_t> px = {
        0x83, 10, 20, 30,                     // the bottom row: 4 brown
        0x00, 10, 20, 30, 0x00, 200, 100, 50,  // the top row: brown, blue,
        0x81, 10, 20, 30,                     // then 2 brown
    };
    f.insert(f.end(), px.begin(), px.end());
    return f;
}

const std::string kJpegSeed = std::string(KORVEL_SOURCE_DIR) + "/fuzz/regressions/jpeg/seeds/rgb-420-16x16.jpg";

TEST(TextureImgconv, TgaToBmp) {
    TempDir dir;
    write_file(dir.path() / "g.tga", ground_tga(0));
    write_file(dir.path() / "id10.tga", ground_tga(10));
    std::string out;
    const std::vector<std::uint32_t> want = {kBrown, kBlue, kBrown, kBrown, kBrown, kBrown, kBrown, kBrown};
    for (const char* in : {"g.tga", "id10.tga"}) {
        ASSERT_EQ(imgconv(q(dir.file(in)) + " " + q(dir.file("o.bmp")), &out), 0) << out;
        EXPECT_EQ(bmp_colours(dir.file("o.bmp")), want) << in;
    }
    // By content alone, from standard input and under another name: the
    // header is enough, but not where it starts with the PCX mark.
    ASSERT_EQ(run(q(IMGCONV_BINARY) + " - " + q(dir.file("s.bmp")) + " <" + q(dir.file("g.tga"))), 0);
    EXPECT_EQ(bmp_colours(dir.file("s.bmp")), want);
    std::filesystem::copy_file(dir.file("id10.tga"), dir.file("id10.dat"));
    EXPECT_EQ(imgconv(q(dir.file("id10.dat")) + " " + q(dir.file("p.bmp")), &out), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("p.bmp")));
    // A .tga file whose header the reader refuses: the TGA reader says why.
    write_file(dir.path() / "bad.tga", std::string("hello, this is not a picture at all"));
    EXPECT_EQ(imgconv(q(dir.file("bad.tga")) + " " + q(dir.file("b.bmp")), &out), 1);
    EXPECT_NE(out.find("TGA"), std::string::npos) << out;
    ASSERT_EQ(imgconv("info " + q(dir.file("g.tga")), &out), 0);
    EXPECT_NE(out.find(": tga 4x2, 24 bits"), std::string::npos) << out;
}

TEST(TextureImgconv, JpegToBmp) {
    if (!images::kJpegSupported) GTEST_SKIP() << "built without TurboJPEG (JPEG): skipped";
    TempDir dir;
    std::string out;
    ASSERT_EQ(imgconv(q(kJpegSeed) + " " + q(dir.file("o.bmp")), &out), 0) << out;
    images::owned_image J;
    ASSERT_EQ(images::jpegread(J, kJpegSeed.c_str()), 1);
    EXPECT_EQ(bmp_colours(dir.file("o.bmp")), colours(J));
    ASSERT_EQ(imgconv("info " + q(kJpegSeed), &out), 0);
    EXPECT_NE(out.find(": jpeg 16x16, 24 bits"), std::string::npos) << out;
}

TEST(TextureOver, KorvelDrawsOverTgaAndJpeg) {
    TempDir dir;
    write_file(dir.path() / "tex.tga", ground_tga(10));
    write_file(dir.path() / "mesh.obj", std::string("vt 0.1 0.1\n"));
    std::string out;
    // The dot of (0.1, 0.1) (-p: with -e dots are drawn only when asked
    // for) lands on pixel (0, 0) of the 4 x 2 ground.
    ASSERT_EQ(korvel("--console -e -p --over " + q(dir.file("tex.tga")) + " -o " + q(dir.file("out.bmp")) + " " +
                         q(dir.file("mesh.obj")),
                     &out),
              0)
        << out;
    int W = 0;
    EXPECT_EQ(bmp_colours(dir.file("out.bmp"), &W),
              (std::vector<std::uint32_t>{kWhite, kBlue, kBrown, kBrown, kBrown, kBrown, kBrown, kBrown}));
    EXPECT_EQ(W, 4);

    if (images::kJpegSupported) {
        ASSERT_EQ(korvel("--console -e -p --over " + q(kJpegSeed) + " -o " + q(dir.file("j.bmp")) + " " +
                             q(dir.file("mesh.obj")),
                         &out),
                  0)
            << out;
        images::owned_image J;
        ASSERT_EQ(images::jpegread(J, kJpegSeed.c_str()), 1);
        const auto want = colours(J), got = bmp_colours(dir.file("j.bmp"));
        ASSERT_EQ(got.size(), want.size());
        int dots = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i]) {
                ++dots;
                EXPECT_EQ(got[i], kWhite) << i;
            }
        EXPECT_EQ(dots, 1);
    }

    // A file of no format: the message names the formats this build reads.
    write_file(dir.path() / "bad.txt", std::string("hello"));
    EXPECT_EQ(korvel("--console --over " + q(dir.file("bad.txt")) + " -o " + q(dir.file("x.bmp")) + " " +
                         q(dir.file("mesh.obj")),
                     &out),
              1);
    const std::string formats = images::kPngSupported && images::kJpegSupported ? "BMP, PCX, GIF, PNG, JPEG or TGA"
                                : images::kPngSupported                         ? "BMP, PCX, GIF, PNG or TGA"
                                : images::kJpegSupported                        ? "BMP, PCX, GIF, JPEG or TGA"
                                                                                : "BMP, PCX, GIF or TGA";
    EXPECT_NE(out.find("this is not a " + formats + " picture"), std::string::npos) << out;
}

}  // namespace
