// PCX: the run-length line code, the reader and the writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "images.h"
#include "outfile.h"
#include "report.h"
#include "testing.h"

namespace {

using images::image;
using images::owned_image;
using images::uchar;
using Bytes = std::vector<uchar>;
using testing_util::cat;

using Shown = testing_util::Messages::Shown;
auto& g_msgs = testing_util::Messages::shown;

class Pcx : public ::testing::Test {
protected:
    int read(const Bytes& b) { return images::pcxread(I, std::span<const uchar>(b), "t.pcx"); }

    testing_util::Messages messages;
    owned_image I;
};

void expect_empty(const image& I) {
    EXPECT_EQ(I.P, nullptr);
    EXPECT_EQ(I.X, 0);
    EXPECT_EQ(I.Y, 0);
    EXPECT_EQ(I.bpp, 1);
    EXPECT_EQ(I.rbpp, 1);
}

// A PCX header for a picture w x h of `planes` planes of `bits` bits.
Bytes header(int bits, int planes, int w, int h, int bpl, int dpi = 300) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = static_cast<uchar>(bits);
    b[8] = static_cast<uchar>(w - 1);
    b[9] = static_cast<uchar>((w - 1) >> 8);
    b[10] = static_cast<uchar>(h - 1);
    b[11] = static_cast<uchar>((h - 1) >> 8);
    b[12] = b[14] = static_cast<uchar>(dpi);
    b[13] = b[15] = static_cast<uchar>(dpi >> 8);
    b[65] = static_cast<uchar>(planes);
    b[66] = static_cast<uchar>(bpl);
    b[67] = static_cast<uchar>(bpl >> 8);
    b[68] = 1;
    return b;
}

// 256 palette triples r, g, b = i, 255 - i, i / 2 behind the byte 12.
Bytes trailer() {
    Bytes t{12};
    for (int i = 0; i < 256; ++i) {
        t.push_back(static_cast<uchar>(i));
        t.push_back(static_cast<uchar>(255 - i));
        t.push_back(static_cast<uchar>(i / 2));
    }
    return t;
}

Bytes put(const Bytes& in) {
    std::FILE* f = std::tmpfile();
    images::pcxputline(f, in.data(), static_cast<short>(in.size()));
    Bytes out(static_cast<std::size_t>(std::ftell(f)));
    std::rewind(f);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

Bytes rep(std::size_t n, uchar v) { return Bytes(n, v); }

Bytes top_bytes(const image& I, short r, int n) { return Bytes(I.row(r), I.row(r) + n); }

// ------------------------------------------------------------ line code

TEST(PcxLine, PutlineBytes) {
    const struct {
        Bytes in, out;
    } cases[] = {
        {rep(100, 5), {255, 5, 229, 5}},  // a piece of 63, then 37
        {rep(63, 9), {255, 9}},
        {rep(64, 9), {255, 9, 9}},        // the piece left over is a single byte
        {{200}, {193, 200}},              // a single byte of 192 or more is escaped
        {{192}, {193, 192}},
        {{191}, {191}},
        {{7, 7}, {194, 7}},
        {{1, 2, 3}, {1, 2, 3}},
        {{200, 200, 3}, {194, 200, 3}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(put(c.in), c.out) << "input of " << c.in.size() << " bytes";
}

TEST(PcxLine, PutlineNeverJoinsTwoCalls) {
    std::FILE* f = std::tmpfile();
    const uchar a[] = {7, 7}, b[] = {7};
    images::pcxputline(f, a, 2);
    images::pcxputline(f, b, 1);
    uchar got[8];
    std::rewind(f);
    ASSERT_EQ(std::fread(got, 1, sizeof got, f), 3u);
    std::fclose(f);
    EXPECT_EQ(Bytes(got, got + 3), (Bytes{194, 7, 7}));
}

// Runs pcxgetline over `file` for lines of the given lengths.
std::vector<std::pair<short, Bytes>> getlines(const Bytes& file, std::vector<short> lengths) {
    std::FILE* f = std::tmpfile();
    std::fwrite(file.data(), 1, file.size(), f);
    std::rewind(f);
    std::vector<std::pair<short, Bytes>> out;
    for (short n : lengths) {
        Bytes line(static_cast<std::size_t>(n), 0xAA);
        short r = images::pcxgetline(f, line.data(), n);
        out.emplace_back(r, line);
    }
    std::fclose(f);
    return out;
}

TEST(PcxLine, GetlineCases) {
    using L = std::vector<std::pair<short, Bytes>>;
    // A count of 0 consumes its data byte and yields nothing.
    EXPECT_EQ(getlines({192, 99, 5}, {1}), (L{{1, {5}}}));
    // A run of 10 begun 3 bytes before the end fills them; the next line
    // starts after the run's data byte.
    EXPECT_EQ(getlines({1, 2, 202, 9, 4}, {5, 1}), (L{{1, {1, 2, 9, 9, 9}}, {1, {4}}}));
    // Runs may not overshoot into the next line, but do cover planes.
    EXPECT_EQ(getlines({195, 8, 195, 6}, {2, 2}), (L{{1, {8, 8}}, {1, {6, 6}}}));
    // A line that ends at the file's last byte is whole; the next one is not.
    EXPECT_EQ(getlines({1, 2}, {2, 1}), (L{{1, {1, 2}}, {0, {255}}}));
    // Cut short: the rest is 255, also after a count without its data byte.
    EXPECT_EQ(getlines({1}, {3}), (L{{0, {1, 255, 255}}}));
    EXPECT_EQ(getlines({1, 195}, {4}), (L{{0, {1, 255, 255, 255}}}));
}

// pcxread takes eight bytes at a time from memory, pcxgetline one at a time
// from a stream: on any bytes they must decode the same lines.
TEST(PcxLine, BulkAndByteAtATimeDecodingAgree) {
    std::mt19937 rng(5);
    int compared = 0;
    for (int trial = 0; trial < 300; ++trial) {
        const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 6);
        // Items of every kind: literals, escapes, runs of 0 to 63 that
        // stop short of or pass the end of a line, some cut file endings.
        Bytes data;
        const int items = static_cast<int>(rng() % static_cast<unsigned>(3 * w * h + 40));
        for (int i = 0; i < items; ++i) {
            const unsigned r = rng() % 8;
            if (r < 4) data.push_back(static_cast<uchar>(rng() % 192));
            else data.push_back(static_cast<uchar>(0xC0 + (r == 4 ? 0 : r == 5 ? rng() % 4 : rng() % 64))),
                data.push_back(static_cast<uchar>(rng()));
        }
        // Three planes a line and nothing after the lines, so that bytes
        // left over do not matter.
        const Bytes file = cat(header(8, 3, w, h, w), data);
        const short n = static_cast<short>(3 * w);

        std::FILE* f = std::tmpfile();
        std::fwrite(data.data(), 1, data.size(), f);
        std::rewind(f);
        std::vector<Bytes> lines;
        bool whole = true;
        for (int j = 0; j < h; ++j) {
            Bytes line(static_cast<std::size_t>(n));
            whole = images::pcxgetline(f, line.data(), n) && whole;
            lines.push_back(line);
        }
        std::fclose(f);

        owned_image I;
        int ok;
        {
            testing_util::Messages quiet;
            ok = images::pcxread(I, std::span<const uchar>(file), "t");
        }
        ASSERT_EQ(ok, whole ? 1 : 0) << "trial " << trial;
        if (!ok) continue;
        ++compared;
        for (short j = 0; j < h; ++j) {
            const Bytes& L = lines[static_cast<std::size_t>(j)];
            Bytes want;
            for (int i = 0; i < w; ++i)
                want.insert(want.end(), {L[static_cast<std::size_t>(2 * w + i)], L[static_cast<std::size_t>(w + i)],
                                         L[static_cast<std::size_t>(i)]});
            EXPECT_EQ(top_bytes(I, j, 3 * w), want) << "trial " << trial << " row " << j;
        }
    }
    EXPECT_GT(compared, 50);
}

// ------------------------------------------------------------ reader

TEST_F(Pcx, OneBitTakesHeaderColoursAsEntriesZeroAndFifteen) {
    Bytes h = header(1, 1, 10, 2, 2);
    for (int i = 0; i < 3; ++i) h[19 + i] = 255;  // header colour 1 white, 0 black
    // row 0: 1010 1010 11; row 1: 0000 0000 01
    const Bytes data{0xAA, 0xC1, 0xC0, 0x00, 0x40};  // 0xC0 escaped as a run of 1
    ASSERT_EQ(read(cat(h, data)), 1);
    EXPECT_TRUE(g_msgs.empty());
    EXPECT_EQ(I.bpp, 8);
    EXPECT_EQ(I.rbpp, 1);
    const uchar r0[] = {15, 0, 15, 0, 15, 0, 15, 0, 15, 15};
    const uchar r1[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 15};
    EXPECT_EQ(0, std::memcmp(I.row(0), r0, 10));
    EXPECT_EQ(0, std::memcmp(I.row(1), r1, 10));
    EXPECT_EQ(I.pal[0], images::pal4(0, 0, 0, 0));
    EXPECT_EQ(I.pal[15], images::pal4(255, 255, 255, 0));
    for (int i = 1; i < 15; ++i) EXPECT_EQ(I.pal[i], images::pal4(images::STDCOLS[i])) << i;
    EXPECT_EQ(I.XDPM, 12000);
}

TEST_F(Pcx, FourPlanesGiveBitPOfEachPixel) {
    Bytes h = header(1, 4, 3, 1, 2);
    for (int i = 0; i < 48; ++i) h[16 + i] = static_cast<uchar>(i);
    // Pixel values 1, 6, 14: plane p holds bit p.  Each plane is 2 bytes.
    const Bytes data{0x80, 0, 0x60, 0, 0x60, 0, 0x20, 0};
    ASSERT_EQ(read(cat(h, data)), 1);
    EXPECT_EQ(I.rbpp, 4);
    const uchar want[] = {1, 6, 14};
    EXPECT_EQ(0, std::memcmp(I.row(0), want, 3));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(I.pal[i], images::pal4(images::palr(static_cast<uchar>(3 * i), static_cast<uchar>(3 * i + 1),
                                                       static_cast<uchar>(3 * i + 2))))
            << i;
}

TEST_F(Pcx, EightBitRowsAndPaletteWithPaddedLines) {
    // Width 3, so rows hold 4 bytes: a line of 4 goes straight into the row,
    // one of 6 is cut to the width.
    for (int bpl : {3, 4, 6}) {
        Bytes data;
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < bpl; ++i) data.push_back(static_cast<uchar>(i < 3 ? 10 * j + i : 99));
        ASSERT_EQ(read(cat(cat(header(8, 1, 3, 2, bpl, 72), data), trailer())), 1) << bpl;
        EXPECT_EQ(I.rbpp, 8);
        EXPECT_EQ(I.LL, 4);
        EXPECT_EQ(Bytes(I.row(0), I.row(0) + 3), (Bytes{0, 1, 2}));
        EXPECT_EQ(Bytes(I.row(1), I.row(1) + 3), (Bytes{10, 11, 12}));
        EXPECT_EQ(I.pal[200], images::pal4(100, 55, 200, 0));
        EXPECT_EQ(I.XDPM, 2880);
        EXPECT_EQ(I.YDPM, 2880);
    }
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(Pcx, SixteenBitsAreFiveBitsEachShiftedUp) {
    // Words: all fifteen colour bits (and bit 15); blue 1, green 2, red 3.
    const unsigned w2 = 1 | 2 << 5 | 3 << 10;
    const Bytes data{0xC2, 0xFF, static_cast<uchar>(w2), static_cast<uchar>(w2 >> 8)};
    ASSERT_EQ(read(cat(header(16, 1, 2, 1, 4), data)), 1);
    EXPECT_EQ(I.bpp, 24);
    EXPECT_EQ(I.rbpp, 16);
    EXPECT_EQ(Bytes(I.row(0), I.row(0) + 6), (Bytes{248, 248, 248, 8, 16, 24}));
}

TEST_F(Pcx, TwentyFourBitsArePlanesRedGreenBlue) {
    const Bytes data{1, 2, 0, 3, 4, 0, 5, 6, 0};  // bpl 3 for width 2
    ASSERT_EQ(read(cat(header(8, 3, 2, 1, 3), data)), 1);
    EXPECT_EQ(I.rbpp, 24);
    EXPECT_EQ(Bytes(I.row(0), I.row(0) + 6), (Bytes{5, 3, 1, 6, 4, 2}));
}

TEST_F(Pcx, WidthNotMatchingLinesWarnsAndReads) {
    Bytes h = header(1, 1, 100, 1, 14);
    ASSERT_EQ(read(cat(h, Bytes(14, 0x0F))), 1);
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0], (Shown{std::string("image may display corrupted"),
                                  std::string("mismatch in PCX file header")}));
    EXPECT_EQ(I.X, 100);
}

// A picture that is refused, with the message it must get.
struct Refusal {
    const char* what;
    Bytes file;
    std::string message;
};

Bytes with(Bytes b, std::size_t at, std::initializer_list<uchar> v) {
    for (uchar x : v) b[at++] = x;
    return b;
}

TEST_F(Pcx, RefusedFilesGetOneMessageAndAnEmptyRecord) {
    const Bytes h8 = header(8, 1, 4, 2, 4);
    const Bytes d8{1, 2, 3, 4, 5, 6, 7, 8};
    const Bytes good8 = cat(cat(h8, d8), trailer());
    const Refusal cases[] = {
        {"header cut short", Bytes(h8.begin(), h8.begin() + 127), "bad file"},
        {"not 10", with(good8, 0, {9}), "bad file"},
        {"one plane of 3 bits", cat(header(3, 1, 4, 1, 2), Bytes(2, 0)), "I can't handle 3 bits per pixel mode yet"},
        {"4 planes of 8 bits", cat(header(8, 4, 4, 1, 4), Bytes(16, 0)), "I can't handle 32 bits per pixel mode yet"},
        {"lines too short for 8 bits", with(good8, 66, {3, 0}), "bad file"},
        {"lines too short for 16 bits", cat(header(16, 1, 4, 1, 7), Bytes(7, 0)), "bad file"},
        {"lines too short for 1 bit", cat(header(1, 1, 9, 1, 1), Bytes(1, 0)), "bad file"},
        {"no bytes per line", with(good8, 66, {0, 0}), "bad file"},
        {"negative bytes per line", with(good8, 66, {0, 0x80}), "bad file"},
        {"last column before the first", with(good8, 4, {5, 0}),
         "the picture is -1 pixels wide: I can only take 1 to 32767"},
        {"too high", with(good8, 10, {0x3F, 0x9C}), "the picture is 40000 pixels high: I can only take 1 to 32767"},
        {"rows too long", cat(header(8, 3, 30000, 1, 30000), Bytes(10, 0)),
         "a row of the picture needs 90000 bytes: I can only take 65532"},
        {"data cut off", Bytes(good8.begin(), good8.begin() + 133), "eof"},
        {"too wide", with(good8, 8, {0xFF, 0x7F, 0xFF, 0x7F}),
         "the picture is 32768 pixels wide: I can only take 1 to 32767"},
        {"thousands of rows in a small file", with(good8, 10, {0x0F, 0x27}), "eof"},
        {"palette missing", cat(h8, d8), "eof"},
        {"not 12 after the rows", with(good8, 136, {11}), "ctrl-L after image not found"},
        {"palette cut short", Bytes(good8.begin(), good8.end() - 1), "eof"},
    };
    for (const auto& c : cases) {
        g_msgs.clear();
        I.reset(5, 5, 24, -1);
        EXPECT_EQ(read(c.file), 0) << c.what;
        ASSERT_EQ(g_msgs.size(), 1u) << c.what;
        EXPECT_EQ(g_msgs[0].text, c.message) << c.what;
        EXPECT_EQ(g_msgs[0].caption, "t.pcx") << c.what;
        expect_empty(I);
    }
    // The header stays in ph after a failure.
    read(cat(header(3, 1, 4, 1, 2), Bytes(2, 0)));
    EXPECT_EQ(images::ph.bitsperplane, 3);
    EXPECT_EQ(images::ph.X1, 3);
}

TEST_F(Pcx, MissingFileCannotBeOpened) {
    testing_util::TempDir d;
    const std::string f = d.file("none.pcx");
    EXPECT_EQ(images::pcxread(I, f.c_str()), 0);
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0], (Shown{std::string("I can't open this file"), f}));
    expect_empty(I);
}

// ------------------------------------------------------------ writer

// A picture of real depth rbpp with pixels and palette as pcxread gives them.
void fill(image& I, int w, int h, int rbpp, unsigned seed) {
    std::mt19937 rng(seed);
    I.reset(w, h, rbpp > 8 ? 24 : 8, static_cast<short>(rbpp));
    for (int j = 0; j < h; ++j) {
        uchar* r = I.row(static_cast<short>(j));
        for (int i = 0; i < I.LL; ++i) {
            uchar v = static_cast<uchar>(rng());
            if (rbpp == 1) v = (v & 1) ? 15 : 0;
            if (rbpp == 4) v &= 15;
            if (rbpp == 16) v &= 0xF8;
            if (j % 3 == 1 && i > 2) v = r[i - 3];  // some runs
            r[i] = v;
        }
    }
    for (auto& p : I.pal) p = images::pal4(static_cast<uchar>(rng()), static_cast<uchar>(rng()),
                                           static_cast<uchar>(rng()), 0);
    if (rbpp == 1)
        for (int i = 1; i < 15; ++i) I.pal[i] = images::pal4(images::STDCOLS[i]);
}

TEST_F(Pcx, RoundTripAtEveryDepth) {
    testing_util::TempDir d;
    for (int rbpp : {1, 4, 8, 16, 24}) {
        for (auto [w, h] : {std::pair{1, 1}, std::pair{13, 5}, std::pair{64, 3}, std::pair{200, 2}}) {
            owned_image J;
            fill(J, w, h, rbpp, static_cast<unsigned>(rbpp * 1000 + w));
            J.XDPM = J.YDPM = 5;
            Bytes mem;
            ASSERT_EQ(images::pcxwrite(mem, J, "m"), 1);
            const std::string f = d.file("rt.pcx");
            ASSERT_EQ(images::pcxwrite(f.c_str(), J), 1);
            EXPECT_EQ(testing_util::read_file(f), mem) << "file and memory versions differ";
            owned_image K;
            ASSERT_EQ(images::pcxread(K, f.c_str()), 1);
            EXPECT_EQ(images::matches(J, K), 1) << "read from the file";

            ASSERT_EQ(read(mem), 1) << rbpp << " " << w;
            EXPECT_EQ(images::matches(J, I), 1) << rbpp << " " << w;
            EXPECT_EQ(I.XDPM, 12000);
            const int bytes = rbpp > 8 ? 3 * w : w;
            for (short j = 0; j < h; ++j)
                EXPECT_EQ(0, std::memcmp(I.row(j), J.row(j), static_cast<std::size_t>(bytes))) << rbpp << " row " << j;
            if (rbpp <= 8) {
                const int n = rbpp == 8 ? 256 : 16;
                for (int i = 0; i < n; ++i) EXPECT_EQ(I.pal[i], J.pal[i]) << rbpp << " entry " << i;
            }
        }
    }
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(Pcx, WrittenHeaderAndTrailer) {
    owned_image J;
    fill(J, 101, 2, 8, 1);
    Bytes f;
    ASSERT_EQ(images::pcxwrite(f, J, "m"), 1);
    EXPECT_EQ(f[0], 10);
    EXPECT_EQ(f[1], 5);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 8);
    EXPECT_EQ(f[8] | f[9] << 8, 100);
    EXPECT_EQ(f[10] | f[11] << 8, 1);
    EXPECT_EQ(f[12] | f[13] << 8, 300);
    EXPECT_EQ(f[14] | f[15] << 8, 300);
    EXPECT_EQ(f[65], 1);
    EXPECT_EQ(f[66] | f[67] << 8, 101);  // odd, not rounded up
    EXPECT_EQ(f[68] | f[69] << 8, 1);
    ASSERT_GT(f.size(), 128u + 769u);
    EXPECT_EQ(f[f.size() - 769], 12);
    EXPECT_EQ(f[f.size() - 768 + 3 * 7], J.pal[7].red);
    EXPECT_EQ(f[f.size() - 1], J.pal[255].blue);

    fill(J, 9, 1, 4, 2);
    ASSERT_EQ(images::pcxwrite(f, J, "m"), 1);
    EXPECT_EQ(f[1], 3);  // version 3 for 16 colours
    EXPECT_EQ(f[3], 1);
    EXPECT_EQ(f[65], 4);
    EXPECT_EQ(f[66], 2);
    EXPECT_EQ(f[16 + 3 * 5], J.pal[5].red);

    fill(J, 9, 1, 1, 3);
    ASSERT_EQ(images::pcxwrite(f, J, "m"), 1);
    EXPECT_EQ(f[16], J.pal[0].red);
    EXPECT_EQ(f[19], J.pal[15].red);  // header colour 1 is entry 15
    EXPECT_EQ(f[22], J.pal[2].red);

    // A 16-bit pixel of 255s is the word with all fifteen colour bits set.
    J.reset(1, 1, 24, 16);
    std::memset(J.P, 255, 3);
    ASSERT_EQ(images::pcxwrite(f, J, "m"), 1);
    EXPECT_EQ(Bytes(f.begin() + 128, f.end()), (Bytes{193, 255, 127}));
}

TEST_F(Pcx, WriterRefusesWhatItCannotTakeAndLeavesTheFile) {
    testing_util::TempDir d;
    const std::string f = d.file("keep.pcx");
    testing_util::write_file(f, std::string("old"));
    const struct {
        int w, h, bpp, rbpp;
        bool block;
        std::string message;
    } cases[] = {
        {4, 4, 4, 4, true, "I can't write PCX from this mode of image yet"},
        {4, 4, 1, 1, true, "I can't write PCX from this mode of image yet"},
        {4, 4, 16, 16, true, "I can't write PCX from this mode of image yet"},
        {4, 4, 24, 8, true, "I can't write PCX from this mode of image yet"},
        {4, 4, 8, 24, true, "I can't write PCX from this mode of image yet"},
        {4, 4, 8, 2, true, "I can't write PCX from this mode of image yet"},
        {4, 4, 8, 8, false, "this picture has no pixels to write"},
        {0, 4, 8, 8, true, "this picture has no pixels to write"},
        {20000, 1, 24, 16, true, "the picture is 20000 pixels wide: 16-bit PCX can only take 16383"},
    };
    for (const auto& c : cases) {
        g_msgs.clear();
        owned_image J;
        J.reset(c.w, c.h, static_cast<short>(c.bpp), static_cast<short>(c.rbpp));
        if (!c.block) J = static_cast<uchar*>(nullptr);
        EXPECT_EQ(images::pcxwrite(f.c_str(), J), 0) << c.message;
        ASSERT_EQ(g_msgs.size(), 1u);
        EXPECT_EQ(g_msgs[0], (Shown{c.message, f}));
    }
    EXPECT_EQ(testing_util::read_file(f), (Bytes{'o', 'l', 'd'}));
}

TEST_F(Pcx, FailedWriteKeepsTheOldFile) {
    testing_util::TempDir d;
    const std::string f = d.file("keep.pcx");
    testing_util::write_file(f, std::string("old"));
    owned_image J;
    fill(J, 40, 30, 24, 4);
    for (int n : {1, 2, 30}) {
        g_msgs.clear();
        images::detail::fail_write_after(n);
        EXPECT_EQ(images::pcxwrite(f.c_str(), J), 0);
        images::detail::fail_write_after(0);
        ASSERT_EQ(g_msgs.size(), 1u);
        EXPECT_EQ(g_msgs[0], (Shown{std::string("I can't write this file"), f}));
        EXPECT_EQ(testing_util::read_file(f), (Bytes{'o', 'l', 'd'}));
    }
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(d.path())) ++files;
    EXPECT_EQ(files, 1) << "a temporary file was left behind";

    g_msgs.clear();
    EXPECT_EQ(images::pcxwrite(d.file("no/such/folder.pcx").c_str(), J), 0);
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0].text, "I can't open this file");
}

// ------------------------------------------------------------ hostile files

// Small valid files of every depth, as the writer makes them.
std::vector<Bytes> small_files() {
    std::vector<Bytes> out;
    for (int rbpp : {1, 4, 8, 16, 24}) {
        owned_image J;
        fill(J, 11, 3, rbpp, static_cast<unsigned>(rbpp));
        Bytes b;
        images::pcxwrite(b, J, "m");
        out.push_back(b);
    }
    return out;
}

// Every cut is refused with one message; every changed byte or flipped bit
// is read whole (every byte of the block touched) or refused, with at most
// a header warning before the one failure.
TEST_F(Pcx, DamagedFilesAreReadWholeOrRefused) {
    std::size_t read_ok = 0;
    for (const Bytes& whole : small_files()) {
        testing_util::damage_sweep(whole, [&](const testing_util::Damaged& d) {
            g_msgs.clear();
            const int ok = read(d.bytes);
            if (d.kind == testing_util::Damaged::cut) {
                EXPECT_EQ(ok, 0);
                EXPECT_EQ(g_msgs.size(), 1u);
            }
            if (ok) {
                ASSERT_NE(I.P, nullptr);
                EXPECT_EQ(testing_util::touch(I), static_cast<std::size_t>(I.LL) * I.Y + 7);
                ++read_ok;
            } else {
                expect_empty(I);
                EXPECT_GE(g_msgs.size(), 1u);
            }
            EXPECT_LE(g_msgs.size(), 2u);
        });
    }
    EXPECT_GT(read_ok, 10000u) << "the sweep should read many changed files";
}

}  // namespace
