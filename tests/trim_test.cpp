// Trim to the box of the pixels that are not background.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "images.h"
#include "testing.h"

using namespace images;

namespace {

// Starts a test from known pixels: the constructor allocates through reset and then zeroes LL * Y
// bytes, so the padding at the end of each row is zero too. A test then sets bkgd and the few
// pixels that should survive trim(). The last argument goes straight to reset; passing 4 gives an
// 8-bit picture whose rbpp is 4.
struct Pic : owned_image {
    Pic(int x, int y, short depth, short real = -1) {
        reset(x, y, depth, real);
        std::memset(P, 0, static_cast<std::size_t>(LL) * Y);
    }
};

TEST(Trim, RefusesWithoutABackgroundOrADepth) {
    Pic I(6, 6, 24);
    // A pixel that differs from the rest, so the 0 from trim() can't be put down to an
    // all-background picture.
    I.Row(2)[3] = pal3(9, 9, 9);
    EXPECT_EQ(I.trim(), 0);  // fresh from reset: no background set
    EXPECT_EQ(I.X, 6);

    Pic S(6, 6, 16);
    // The background is set and a pixel differs here, which leaves the 16-bit depth as the reason
    // to refuse.
    S.bkgd = pal4(0, 0, 0, 0);
    S.ROw(1)[1] = pal2(palr(5, 5, 5));
    EXPECT_EQ(S.trim(), 0);
    EXPECT_EQ(S.X, 6);

    image E;
    E.reset(0, 0, 1, -1);
    E.bkgd = pal4(0, 0, 0, 0);
    // Gives the 0 x 0 picture a depth that trim() accepts elsewhere, so the refusal rests on its
    // lack of pixels.
    E.bpp = 24;
    EXPECT_EQ(E.trim(), 0);
}

TEST(Trim, SinglePixel) {
    Pic I(12, 10, 24);
    I.bkgd = pal4(0, 0, 0, 0);
    I.Row(7)[5] = pal3(1, 2, 3);
    I.pal[200] = pal4(4, 4, 4, 4);
    std::strcpy(I.packing, "pk");
    ASSERT_EQ(I.trim(), 1);
    EXPECT_EQ(I.X, 1);
    EXPECT_EQ(I.Y, 1);
    // One 24-bit pixel takes 3 bytes, and the row is padded to 4.
    EXPECT_EQ(I.LL, 4);
    EXPECT_EQ(I.Row(0)[0].blue, 1);
    EXPECT_EQ(I.Row(0)[0].green, 2);
    EXPECT_EQ(I.Row(0)[0].red, 3);
    EXPECT_EQ(I.bkgd, pal4(0, 0, 0, 0));
    EXPECT_EQ(I.pal[200], pal4(4, 4, 4, 4));
    EXPECT_STREQ(I.packing, "pk");
}

TEST(Trim, AllBackgroundIsKept) {
    Pic I(5, 4, 24);
    I.bkgd = pal4(0, 0, 0, 0);
    // Comparing this pointer after the call shows that a refused trim() leaves the pixel block in
    // place.
    uchar* before = I.P;
    EXPECT_EQ(I.trim(), 0);
    EXPECT_EQ(I.X, 5);
    EXPECT_EQ(I.P, before);
    // A colour equal in blue, green and red to the background is background,
    // whatever the pixel bytes around it hold.
    I.bkgd = pal4(7, 8, 9, 0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 5; ++c) I.Row(static_cast<short>(r))[c] = pal3(7, 8, 9);
    EXPECT_EQ(I.trim(), 0);
}

// Each case lists the points to set and the box expected around them. Points (2, 5) and (7, 1)
// span columns 2 to 7 and rows 1 to 5, so the box starts at (2, 1) and is 6 x 5.
TEST(Trim, Boxes) {
    struct Case { std::vector<std::pair<int, int>> pts; int x, y, w, h; };  // (column, row)
    const Case cases[] = {
        {{{0, 0}}, 0, 0, 1, 1},
        {{{9, 6}}, 9, 6, 1, 1},
        {{{2, 5}, {7, 1}}, 2, 1, 6, 5},
        {{{3, 3}, {3, 4}, {8, 3}}, 3, 3, 6, 2},
        {{{0, 3}, {9, 3}}, 0, 3, 10, 1},
        {{{4, 0}, {4, 6}}, 4, 0, 1, 7},
    };
    for (short depth : {8, 24}) {
        for (const Case& c : cases) {
            Pic I(10, 7, depth);
            I.bkgd = pal4(0, 0, 0, 0);  // index 0 in the standard colours
            // Values count up from 1, so no point matches the zero background and each can be told
            // apart after the move.
            int v = 1;
            for (auto [col, row] : c.pts) {
                // Multiplies before dividing to get a byte offset: column 7 is byte 7 at 8 bits
                // and byte 21 at 24 bits.
                uchar* q = I.row(static_cast<short>(row)) + col * depth / 8;
                std::memset(q, v++, static_cast<std::size_t>(depth / 8));
            }
            ASSERT_EQ(I.trim(), 1);
            EXPECT_EQ(I.X, c.w) << depth << " bits, first point " << c.pts[0].first;
            EXPECT_EQ(I.Y, c.h);
            // Restarts the count to visit the points in the same order, now shifted by the box's
            // corner. At 24 bits the first byte of each pixel stands for all three, which were set
            // alike.
            v = 1;
            for (auto [col, row] : c.pts)
                EXPECT_EQ(I.row(static_cast<short>(row - c.y))[(col - c.x) * depth / 8], v++);
        }
    }
}

TEST(Trim, EightBitReachingAllEdges) {
    Pic I(6, 5, 8);
    // All 256 entries differ, so index 40 is the only match for the background colour.
    for (int k = 0; k < 256; ++k) I.pal[k] = pal4(uchar(k), 0, uchar(255 - k), 0);
    I.bkgd = I.pal[40];  // background index 40
    for (int r = 0; r < 5; ++r) std::memset(I.row(static_cast<short>(r)), 40, 6);
    // These four pixels touch the top, bottom, left and right edges in turn, so the box is the
    // full 6 x 5.
    I.row(0)[3] = 1;
    I.row(4)[2] = 2;
    I.row(2)[0] = 3;
    I.row(1)[5] = 4;
    // Resolution and foreground get values unlike those checked after the trim, which shows that
    // they are reset while palette and background carry over.
    I.XDPM = I.YDPM = 2835;
    I.frgd = pal4(1, 1, 1, 0);
    // Keeps just the 6 pixel bytes of each row, leaving the padding out of the comparison.
    std::vector<uchar> rows;
    for (int r = 0; r < 5; ++r) rows.insert(rows.end(), I.row(static_cast<short>(r)), I.row(static_cast<short>(r)) + 6);
    pal4 pal[256];
    std::memcpy(pal, I.pal, sizeof pal);

    ASSERT_EQ(I.trim(), 1);  // a new record even when the box is the whole picture
    EXPECT_EQ(I.X, 6);
    EXPECT_EQ(I.Y, 5);
    for (int r = 0; r < 5; ++r) EXPECT_EQ(0, std::memcmp(I.row(static_cast<short>(r)), &rows[r * 6u], 6));
    EXPECT_EQ(0, std::memcmp(pal, I.pal, sizeof pal));
    EXPECT_EQ(I.bkgd, pal[40]);
    EXPECT_EQ(I.XDPM, 12000);
    EXPECT_EQ(I.YDPM, 12000);
    EXPECT_EQ(I.frgd, pal4(255, 255, 255, 255));
    EXPECT_EQ(I.ncolors, 256);
}

TEST(Trim, OnlyTheNearestIndexIsBackground) {
    Pic I(8, 8, 8);
    for (int k = 0; k < 256; ++k) I.pal[k] = pal4(uchar(k), uchar(k), uchar(k), 0);
    // Indices 50 and 77 now share one colour, but just 50 counts as background. The pixels of
    // index 77 at (6, 2) and (1, 5) therefore span columns 1 to 6 and rows 2 to 5, a 6 x 4 box.
    I.pal[77] = I.pal[50];  // a second entry of the background colour
    I.bkgd = I.pal[50];
    for (int r = 0; r < 8; ++r) std::memset(I.row(static_cast<short>(r)), 50, 8);
    I.row(2)[6] = 77;
    I.row(5)[1] = 77;
    ASSERT_EQ(I.trim(), 1);
    EXPECT_EQ(I.X, 6);
    EXPECT_EQ(I.Y, 4);

    // A 16-colour picture: the background index is the standard colour.
    Pic F(8, 8, 8, 4);
    F.bkgd = pal4(255, 255, 255, 0);  // white, index 15 whatever the palette says
    // Index 3 is white in the palette as well, yet its pixel must survive as a 1 x 1 picture,
    // because the background is matched against the standard colours.
    F.pal[3] = F.bkgd;
    for (int r = 0; r < 8; ++r) std::memset(F.row(static_cast<short>(r)), 15, 8);
    F.row(4)[4] = 3;
    ASSERT_EQ(F.trim(), 1);
    EXPECT_EQ(F.X, 1);
    EXPECT_EQ(F.rbpp, 4);
    EXPECT_EQ(F.row(0)[0], 3);
}

// Trims the same picture twice over differently filled heap memory. Row padding is written to a
// BMP along with the pixels, so stray bytes there would make equal pictures give unequal files.
TEST(Trim, RowTailsAreZeroAndFilesRepeat) {
    testing_util::TempDir dir;
    for (short depth : {8, 24}) {
        std::vector<uchar> file[2];
        for (int run = 0; run < 2; ++run) {
            Pic I(12, 6, depth);
            I.bkgd = pal4(0, 0, 0, 0);
            std::memset(I.row(2) + 3 * depth / 8, 9, static_cast<std::size_t>(5 * depth / 8));  // 5 x 1 at (3, 2)
            // Blocks of the trimmed size, freed full of a value of this run.
            static void* (*volatile get)(std::size_t) = std::malloc;
            // Allocating through the volatile pointer keeps the compiler from recognising malloc
            // and dropping the unused blocks.
            std::vector<void*> blocks;
            // The fill is 0x5A in the first run and 0x5B in the second, so leftovers that reached
            // the file would differ between runs.
            for (int k = 0; k < 8; ++k) blocks.push_back(std::memset(get(8 * 3 + 7), 0x5A + run, 8 * 3 + 7));
            for (void* p : blocks) std::free(p);
            ASSERT_EQ(I.trim(), 1);
            ASSERT_EQ(I.X, 5);
            // Covers the bytes after the fifth pixel: from byte 5 at 8 bits, from byte 15 at 24
            // bits.
            for (int i = 5 * depth / 8; i < I.LL; ++i) EXPECT_EQ(I.row(0)[i], 0) << depth << " bits, byte " << i;
            const std::string f = dir.file("trimmed.bmp");
            ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
            // Read back at once, since the second run writes to the same name.
            file[run] = testing_util::read_file(f);
        }
        EXPECT_EQ(file[0], file[1]) << depth << " bits";
    }
}

}  // namespace
