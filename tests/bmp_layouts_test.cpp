// BMP reader: the layouts beyond plain rows, each from hand-made bytes:
// 32-bit and bit-field pixels, run-length data, OS/2 headers, 2-bit
// pictures, oversized colour tables, and the compressions it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "images.h"
#include "testing.h"

namespace {

using images::owned_image;
using images::pal4;
using images::uchar;
using Bytes = std::vector<uchar>;
using testing_util::colour_table;
using testing_util::table_entry;

auto& g_msgs = testing_util::Messages::shown;

void add16(Bytes& b, unsigned v) {
    b.push_back(static_cast<uchar>(v));
    b.push_back(static_cast<uchar>(v >> 8));
}
void add32(Bytes& b, unsigned v) {
    add16(b, v & 0xFFFF);
    add16(b, v >> 16);
}

// A Windows information header of hs bytes (40 and up; masks, when given,
// at offset 40 on, the rest 0).
Bytes info(unsigned hs, int w, int h, unsigned bpp, unsigned compression, std::vector<unsigned> masks = {}) {
    Bytes b;
    add32(b, hs);
    add32(b, static_cast<unsigned>(w));
    add32(b, static_cast<unsigned>(h));
    add16(b, 1);
    add16(b, bpp);
    add32(b, compression);
    add32(b, 0);     // imagesize
    add32(b, 2835);  // resolution
    add32(b, 2835);
    add32(b, 0);  // ncolors
    add32(b, 0);
    for (unsigned m : masks) add32(b, m);
    b.resize(hs, 0);
    return b;
}

// The whole file: file header, information header, what follows it (masks
// and colour table), then the pixel data at imagestart.
Bytes bmp(const Bytes& head, const Bytes& between, const Bytes& pixels) {
    Bytes b = {'B', 'M'};
    add32(b, static_cast<unsigned>(14 + head.size() + between.size() + pixels.size()));
    add32(b, 0);
    add32(b, static_cast<unsigned>(14 + head.size() + between.size()));
    b.insert(b.end(), head.begin(), head.end());
    b.insert(b.end(), between.begin(), between.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}


class BmpLayout : public ::testing::Test {
protected:
    int read(const Bytes& b) { return images::bmpread(I, std::span<const uchar>(b), "t.bmp", &alpha); }
    Bytes row(short r, int n) const { return Bytes(I.row(r), I.row(r) + n); }

    testing_util::Messages messages;
    owned_image I;
    std::vector<uchar> alpha;
};

// ------------------------------------------------------------ 32 bits

TEST_F(BmpLayout, ThirtyTwoBitsWithoutMasksAreBlueGreenRedAndASpareByte) {
    const Bytes px = {
        // bottom row: two pixels, the fourth byte of each ignored
        1, 2, 3, 0xAA, 4, 5, 6, 0xBB,
        // top row
        7, 8, 9, 0xCC, 10, 11, 12, 0xDD,
    };
    ASSERT_EQ(read(bmp(info(40, 2, 2, 32, 0), {}, px)), 1);
    EXPECT_EQ(I.bpp, 24);
    EXPECT_EQ(I.rbpp, 24);
    EXPECT_EQ(I.compression, 0);
    EXPECT_EQ(I.LL, 8);
    EXPECT_EQ(row(0, 8), (Bytes{7, 8, 9, 10, 11, 12, 0, 0}));  // the padding zeroed
    EXPECT_EQ(row(1, 8), (Bytes{1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_TRUE(alpha.empty()) << "no alpha mask: no alpha plane";
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(BmpLayout, ThirtyTwoBitsWideRowsGoThroughTheFastPathIntact) {
    // 37 pixels a row (beyond 16-pixel groups and a tail), 3 rows.
    const int w = 37, h = 3;
    Bytes px;
    for (int k = 0; k < w * h; ++k) {
        px.push_back(static_cast<uchar>(k));
        px.push_back(static_cast<uchar>(k + 100));
        px.push_back(static_cast<uchar>(k + 200));
        px.push_back(0xEE);
    }
    ASSERT_EQ(read(bmp(info(40, w, -h, 32, 0), {}, px)), 1);  // top-down
    for (short r = 0; r < h; ++r)
        for (int x = 0; x < w; ++x) {
            const int k = r * w + x;
            const uchar* p = I.row(r) + 3 * x;
            ASSERT_EQ(p[0], static_cast<uchar>(k)) << r << " " << x;
            ASSERT_EQ(p[1], static_cast<uchar>(k + 100));
            ASSERT_EQ(p[2], static_cast<uchar>(k + 200));
        }
}

TEST_F(BmpLayout, BitFieldMasksPlaceAndScaleEachChannel) {
    struct Case {
        const char* what;
        unsigned bpp, compression, hs;
        std::vector<unsigned> masks;  // red, green, blue (alpha)
        bool after;                   // masks follow the 40-byte header
        unsigned pixel;               // the one pixel of the file
        Bytes bgr;                    // what the record holds
        int alpha;                    // -1: no alpha plane
    };
    const Case cases[] = {
        // x, blue, green, red from the high byte down
        {"32 bits xBGR", 32, 3, 40, {0xFFu, 0xFF00u, 0xFF0000u}, true, 0x00112233u, {0x11, 0x22, 0x33}, -1},
        // 10 bits each: their top 8 bits; 2 bits of alpha: 2 -> 170
        {"32 bits 10-10-10-2", 32, 6, 40, {0x3FF00000u, 0xFFC00u, 0x3FFu, 0xC0000000u}, true,
         (2u << 30) | (0x3FCu << 20) | (0x155u << 10) | 0x004u, {0x01, 0x55, 0xFF}, 170},
        // masks in a v5 header, alpha mask included
        {"32 bits ARGB in v5", 32, 3, 124, {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}, false, 0x80102030u,
         {0x30, 0x20, 0x10}, 0x80},
        // 5-6-5: 5 bits v -> v << 3 | v >> 2, 6 bits v -> v << 2 | v >> 4
        {"16 bits 5-6-5", 16, 3, 40, {0xF800u, 0x07E0u, 0x001Fu}, true, (1u << 11) | (33u << 5) | 16u,
         {0x84, 0x86, 0x08}, -1},
        // 1 bit -> 255, 3 bits 5 -> 182, 12 bits -> the top 8
        {"16 bits 1-3-12", 16, 3, 40, {0x8000u, 0x7000u, 0x0FFFu}, true, 0x8000u | (5u << 12) | 0xABCu,
         {0xAB, 182, 255}, -1},
        // 4-4-4-4 with alpha in a 56-byte header: 4 bits v -> v * 17
        {"16 bits 4-4-4-4 in a 56-byte header", 16, 3, 56, {0x0F00u, 0x00F0u, 0x000Fu, 0xF000u}, false, 0x1234u,
         {0x44, 0x33, 0x22}, 0x11},
        // a mask of no bits gives 0
        {"16 bits without blue", 16, 3, 40, {0xFF00u, 0x00FFu, 0u}, true, 0x1234u, {0, 0x34, 0x12}, -1},
    };
    for (const Case& c : cases) {
        Bytes px;
        if (c.bpp == 32) {
            add32(px, c.pixel);
        } else {
            add16(px, c.pixel);
            add16(px, 0);
        }
        Bytes between;
        if (c.after)
            for (unsigned m : c.masks) add32(between, m);
        ASSERT_EQ(read(bmp(info(c.hs, 1, 1, c.bpp, c.compression, c.after ? std::vector<unsigned>{} : c.masks), between,
                           px)),
                  1)
            << c.what;
        EXPECT_EQ(I.bpp, 24) << c.what;
        EXPECT_EQ(I.rbpp, 24) << c.what;
        EXPECT_EQ(row(0, 3), c.bgr) << c.what;
        if (c.alpha < 0) {
            EXPECT_TRUE(alpha.empty()) << c.what;
        } else {
            EXPECT_EQ(alpha, Bytes{static_cast<uchar>(c.alpha)}) << c.what;
        }
    }
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(BmpLayout, AlphaPlaneComesTopRowFirst) {
    // ALPHABITFIELDS: four masks after the 40-byte header; 1 x 2 bottom-up.
    Bytes masks;
    for (unsigned m : {0xFF0000u, 0xFF00u, 0xFFu, 0xFF000000u}) add32(masks, m);
    Bytes px;
    add32(px, 0x11000000u);  // bottom row: alpha 0x11
    add32(px, 0xEE000000u);  // top row: alpha 0xEE
    ASSERT_EQ(read(bmp(info(40, 1, 2, 32, 6), masks, px)), 1);
    EXPECT_EQ(alpha, (Bytes{0xEE, 0x11}));
    // Without a plane asked for, the same file reads the same way.
    owned_image J;
    const Bytes f = bmp(info(40, 1, 2, 32, 6), masks, px);
    ASSERT_EQ(images::bmpread(J, std::span<const uchar>(f), "t.bmp"), 1);
    EXPECT_EQ(std::memcmp(I.P, J.P, 8), 0);
}

TEST_F(BmpLayout, MaskOfSplitBitsIsRefused) {
    Bytes masks;
    for (unsigned m : {0x3FDu, 0xFF00u, 0xFFu}) add32(masks, m);  // red: bits 0, 2..9
    alpha.assign(3, 1);
    EXPECT_EQ(read(bmp(info(40, 1, 1, 32, 3), masks, Bytes(4, 0))), 0);
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0].text, "bad file");
    EXPECT_EQ(I.P, nullptr);
    EXPECT_TRUE(alpha.empty()) << "a refused read leaves the plane empty";
}

// ------------------------------------------------------------ run length

TEST_F(BmpLayout, Rle8RunsLiteralsEndsOfRowAndDeltas) {
    // 6 x 4, 8 bits.  Rows from the bottom (row 3 from the top first).
    const Bytes rle = {
        3, 7,           // bottom row: 7 7 7
        0, 3, 1, 2, 3,  // literal of 3 bytes, padded to an even count:
        0,              //   7 7 7 1 2 3
        0, 0,           // end of row
        2, 9,           // next row: 9 9
        0, 2, 2, 1,     // delta: 2 right, 1 up: x 4 of the row above
        0, 4, 4, 5, 6, 6,  // literal of 4 (already even): 4 5 past the row's end drops 6 6
        0, 0,           // end of row: on to the top row
        9, 8,           // a run of 9 in a row of 6: cut at the row's end
        0, 1,           // end of picture
        5, 5,           // never read
    };
    ASSERT_EQ(read(bmp(info(40, 6, 4, 8, 1), colour_table(256), rle)), 1);
    EXPECT_EQ(I.bpp, 8);
    EXPECT_EQ(I.rbpp, 8);
    EXPECT_EQ(I.compression, 0) << "the record holds plain rows";
    EXPECT_EQ(I.pal[200], table_entry(200));
    EXPECT_EQ(row(3, 6), (Bytes{7, 7, 7, 1, 2, 3}));
    EXPECT_EQ(row(2, 6), (Bytes{9, 9, 0, 0, 0, 0})) << "what the delta skips is index 0";
    EXPECT_EQ(row(1, 6), (Bytes{0, 0, 0, 0, 4, 5}));
    EXPECT_EQ(row(0, 6), (Bytes{8, 8, 8, 8, 8, 8}));
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(BmpLayout, Rle8EndsAtTheTopRowAndAtTheEndOfTheData) {
    const Bytes head = info(40, 3, 2, 8, 1);
    // An end of row on the top row ends the picture: what follows would
    // land above it.
    ASSERT_EQ(read(bmp(head, colour_table(4), {3, 1, 0, 0, 3, 2, 0, 0, 3, 3})), 1);
    EXPECT_EQ(row(0, 3), (Bytes{2, 2, 2}));
    EXPECT_EQ(row(1, 3), (Bytes{1, 1, 1}));
    // A delta that jumps past the top row ends it too; one past the end of
    // a row leaves the rest of the row out.
    ASSERT_EQ(read(bmp(head, colour_table(4), {0, 2, 200, 0, 3, 1, 0, 0, 0, 2, 0, 9, 3, 3})), 1);
    EXPECT_EQ(row(1, 3), (Bytes{0, 0, 0}));
    EXPECT_EQ(row(0, 3), (Bytes{0, 0, 0}));
    // Data that stops without an end of picture, in the middle of an item:
    // the rest is index 0.
    ASSERT_EQ(read(bmp(head, colour_table(4), {2, 1, 0})), 1);
    EXPECT_EQ(row(1, 3), (Bytes{1, 1, 0}));
    EXPECT_EQ(row(0, 3), (Bytes{0, 0, 0}));
    // A literal cut by the end of the file gives the pixels it has.
    ASSERT_EQ(read(bmp(head, colour_table(4), {0, 3, 1, 2})), 1);
    EXPECT_EQ(row(1, 3), (Bytes{1, 2, 0}));
    // No data at all.
    ASSERT_EQ(read(bmp(head, colour_table(4), {})), 1);
    EXPECT_EQ(row(0, 3), (Bytes{0, 0, 0}));
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(BmpLayout, Rle4IsHeldAsSixteenColours) {
    // 5 x 2, 4 bits.
    const Bytes rle = {
        5, 0x12,           // bottom row: 1 2 1 2 1
        0, 0,              // end of row
        0, 5, 0x34, 0x56, 0x70, 0,  // literal of 5 nibbles: 3 bytes padded to 4
        0, 1,              // end of picture
    };
    ASSERT_EQ(read(bmp(info(40, 5, 2, 4, 2), colour_table(16), rle)), 1);
    EXPECT_EQ(I.bpp, 8);
    EXPECT_EQ(I.rbpp, 4);
    EXPECT_EQ(row(1, 5), (Bytes{1, 2, 1, 2, 1}));
    EXPECT_EQ(row(0, 5), (Bytes{3, 4, 5, 6, 7}));
    // As an uncompressed 4-bit file: the standard colours, a fresh header.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(I.pal[i], pal4(images::STDCOLS[i])) << i;
    EXPECT_EQ(I.pal[16], pal4());
    EXPECT_EQ(I.XDPM, 12000);
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(BmpLayout, RunLengthRefusals) {
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"RLE8 top-down", bmp(info(40, 2, -2, 8, 1), colour_table(2), {0, 1})},
        {"RLE4 top-down", bmp(info(40, 2, -2, 4, 2), colour_table(2), {0, 1})},
        // 20000 x 20000 pixels from two bytes: more than so short a stream
        // may ask for.
        {"a huge picture from an end of picture", bmp(info(40, 20000, 20000, 8, 1), colour_table(2), {0, 1})},
    };
    for (const auto& c : cases) {
        g_msgs.clear();
        EXPECT_EQ(read(c.file), 0) << c.what;
        ASSERT_EQ(g_msgs.size(), 1u) << c.what;
        EXPECT_EQ(g_msgs[0].text, "bad file") << c.what;
        EXPECT_EQ(I.P, nullptr);
    }
}

TEST_F(BmpLayout, LongRunLengthFileReadsAlikeFromFileAndMemory) {
    // 700 x 30 in literals of 255 and 190 bytes: some 21 KB of data, more
    // than the file reader takes at once, so items straddle its refills.
    const int w = 700, h = 30;
    Bytes rle;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w;) {
            const int n = x + 255 <= w ? 255 : w - x;
            if (n < 3) {
                rle.push_back(static_cast<uchar>(n));
                rle.push_back(static_cast<uchar>(y));
            } else {
                rle.push_back(0);
                rle.push_back(static_cast<uchar>(n));
                for (int k = 0; k < n; ++k) rle.push_back(static_cast<uchar>(x + k + y));
                if (n & 1) rle.push_back(0);
            }
            x += n;
        }
        rle.push_back(0);
        rle.push_back(0);
    }
    const Bytes f = bmp(info(40, w, h, 8, 1), colour_table(256), rle);
    ASSERT_EQ(read(f), 1);
    testing_util::TempDir d;
    const std::string path = d.file("long.bmp");
    testing_util::write_file(path, f);
    owned_image J;
    ASSERT_EQ(images::bmpread(J, path.c_str()), 1);
    EXPECT_EQ(std::memcmp(I.P, J.P, static_cast<std::size_t>(I.LL) * h), 0);
    EXPECT_EQ(J.row(static_cast<short>(h - 1))[300], static_cast<uchar>(300));
    EXPECT_EQ(J.row(0)[699], static_cast<uchar>(699 + h - 1));
}

// ------------------------------------------------------------ headers

TEST_F(BmpLayout, Os2OneHeaderHasSixteenBitFieldsAndThreeByteColours) {
    Bytes head;
    add32(head, 12);
    add16(head, 3);  // width
    add16(head, 2);  // height (always bottom-up)
    add16(head, 1);  // planes
    add16(head, 8);  // bits per pixel
    const Bytes colours = {10, 20, 30, 40, 50, 60, 70, 80, 90};  // 3 entries: blue, green, red
    const Bytes px = {0, 1, 2, 0, 2, 1, 0, 0};
    ASSERT_EQ(read(bmp(head, colours, px)), 1);
    EXPECT_EQ(I.size, 40);
    EXPECT_EQ(I.X, 3);
    EXPECT_EQ(I.Y, 2);
    EXPECT_EQ(I.pal[0], pal4(10, 20, 30, 0));
    EXPECT_EQ(I.pal[2], pal4(70, 80, 90, 0));
    EXPECT_EQ(row(0, 3), (Bytes{2, 1, 0}));
    EXPECT_EQ(row(1, 3), (Bytes{0, 1, 2}));

    // 1 bit: the two 3-byte colours become entries 0 and 15.
    Bytes one = head;
    one[10] = 1;
    ASSERT_EQ(read(bmp(one, {0, 0, 0, 255, 255, 255}, {0x40, 0, 0, 0, 0x80, 0, 0, 0})), 1);
    EXPECT_EQ(I.rbpp, 1);
    EXPECT_EQ(row(0, 3), (Bytes{15, 0, 0}));
    EXPECT_EQ(I.pal[15], pal4(255, 255, 255, 0));
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(BmpLayout, Os2TwoHeaderOfSixteenBytesCountsTheRestAsZero) {
    Bytes head = info(40, 2, 1, 8, 0);
    head.resize(16);  // size, width, height, planes, depth
    head[0] = 16;
    ASSERT_EQ(read(bmp(head, colour_table(4), {3, 1, 0, 0})), 1);
    EXPECT_EQ(row(0, 2), (Bytes{3, 1}));
    EXPECT_EQ(I.pal[3], table_entry(3));
    EXPECT_EQ(I.XDPM, 0);
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(BmpLayout, TableOfMoreThan256EntriesGivesItsFirst256) {
    Bytes head = info(40, 2, 1, 8, 0);
    head[32] = 0x2C, head[33] = 1;  // ncolors 300
    ASSERT_EQ(read(bmp(head, colour_table(300), {255, 1, 0, 0})), 1);
    EXPECT_EQ(I.pal[255], table_entry(255));
    EXPECT_EQ(I.ncolors, 256);
    EXPECT_EQ(row(0, 2), (Bytes{255, 1})) << "the pixels come from imagestart, past the whole table";
}

TEST_F(BmpLayout, TwoBitsAreHeldLikeSixteenColoursWithTheirFourColours) {
    // 5 pixels: 0 1 2 3 | 2, then padding.
    const Bytes px = {0x1B, 0x80, 0, 0};
    ASSERT_EQ(read(bmp(info(40, 5, 1, 2, 0), colour_table(4), px)), 1);
    EXPECT_EQ(I.bpp, 8);
    EXPECT_EQ(I.rbpp, 4);
    EXPECT_EQ(row(0, 5), (Bytes{0, 1, 2, 3, 2}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(I.pal[i], table_entry(i)) << i;
    EXPECT_EQ(I.pal[4], pal4(images::STDCOLS[4]));
    EXPECT_EQ(I.pal[16], pal4());
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(BmpLayout, CompressionsItCannotReadHaveTheirOwnMessage) {
    const std::string os2 = "this file is compressed with OS/2 Huffman/RLE24, which I can't read yet";
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"OS/2 Huffman", bmp(info(64, 8, 1, 1, 3), colour_table(2), Bytes(4, 0)), os2},
        {"OS/2 RLE24", bmp(info(64, 1, 1, 24, 4), {}, Bytes(4, 0)), os2},
        {"JPEG", bmp(info(124, 1, 1, 0, 4), {}, {0xFF, 0xD8, 0xFF, 0xE0}), "this file holds a JPEG picture, which I can't read yet"},
        {"bit fields at 8 bits", bmp(info(40, 1, 1, 8, 3), colour_table(2), Bytes(4, 0)), "this file is compressed mode, I can't read it"},
        {"64 bits", bmp(info(40, 1, 1, 64, 0), {}, Bytes(8, 0)), "I can't handle 64 bits per pixel mode yet"},
    };
    for (const auto& c : cases) {
        g_msgs.clear();
        EXPECT_EQ(read(c.file), 0) << c.what;
        ASSERT_EQ(g_msgs.size(), 1u) << c.what;
        EXPECT_EQ(g_msgs[0].text, c.message) << c.what;
        EXPECT_EQ(g_msgs[0].caption, "t.bmp");
        EXPECT_EQ(I.P, nullptr);
    }
}

TEST_F(BmpLayout, PngInsideIsReadByThePngReader) {
    // A 3 x 2 24-bit picture with an alpha plane, as a PNG file after a v5
    // header of depth 0 and compression 5.
    owned_image P;
    P.reset(3, 2, 24, -1);
    for (short y = 0; y < 2; ++y)
        for (int k = 0; k < P.LL; ++k) P.row(y)[k] = static_cast<uchar>(10 * y + k);
    const Bytes plane = {255, 0, 128, 1, 2, 3};
    Bytes png;
    if (images::kPngSupported) ASSERT_EQ(images::pngwrite(png, P, "p.png", plane.data()), 1);
    else png = {0x89, 'P', 'N', 'G'};
    const Bytes f = bmp(info(124, 3, 2, 0, 5), {}, png);
    if (!images::kPngSupported) {
        EXPECT_EQ(read(f), 0);
        ASSERT_EQ(g_msgs.size(), 1u);
        EXPECT_EQ(g_msgs[0].text, "this file holds a PNG picture, which I can't read yet");
        return;
    }
    ASSERT_EQ(read(f), 1);
    EXPECT_EQ(I.bpp, 24);
    for (short y = 0; y < 2; ++y) EXPECT_EQ(row(y, 9), Bytes(P.row(y), P.row(y) + 9)) << y;
    EXPECT_EQ(alpha, plane);
    // The header's size must be the PNG's.
    EXPECT_EQ(read(bmp(info(124, 4, 2, 0, 5), {}, png)), 0);
    ASSERT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(g_msgs[0].text, "bad file");
    // A PNG that is not one: the PNG reader's one message.
    g_msgs.clear();
    EXPECT_EQ(read(bmp(info(124, 3, 2, 0, 5), {}, Bytes(png.begin(), png.begin() + 20))), 0);
    EXPECT_EQ(g_msgs.size(), 1u);
    EXPECT_EQ(I.P, nullptr);
}

TEST_F(BmpLayout, ReadPicturesAreWrittenAsPlainFilesAgain) {
    testing_util::TempDir d;
    const std::string f = d.file("again.bmp");
    Bytes masks;
    for (unsigned m : {0xF800u, 0x07E0u, 0x001Fu}) add32(masks, m);
    const Bytes files[] = {
        bmp(info(40, 2, 1, 16, 3), masks, {0xFF, 0xFF, 0x00, 0xF8}),
        bmp(info(40, 3, 2, 8, 1), colour_table(256), {3, 9, 0, 0, 0, 3, 1, 2, 3, 0}),
    };
    for (const Bytes& b : files) {
        ASSERT_EQ(read(b), 1);
        ASSERT_EQ(images::bmpwrite(f.c_str(), I), 1);
        owned_image J;
        ASSERT_EQ(images::bmpread(J, f.c_str()), 1);
        EXPECT_EQ(images::matches(I, J), 1);
        EXPECT_EQ(std::memcmp(I.P, J.P, static_cast<std::size_t>(I.LL) * I.Y), 0);
    }
}

}  // namespace
