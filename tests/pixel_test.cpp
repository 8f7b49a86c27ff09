// Reading single pixels by position.
#include <gtest/gtest.h>

#include <cstring>

#include "images.h"
#include "testing.h"

using namespace images;

namespace {

struct Pic : owned_image {
    Pic(int x, int y, short depth) {
        reset(x, y, depth, -1);
        std::memset(P, 0, static_cast<std::size_t>(LL) * Y);
    }
};

const pal4 kOutside(255, 255, 255, 255);

TEST(Pixel, EightBitPaletteOrIndex) {
    Pic I(5, 6, 8);
    I.row(3)[2] = 7;
    I.pal[7] = pal4(10, 20, 30, 0);
    EXPECT_EQ(I.pixel(ij(2, 3), 1), pal4(10, 20, 30, 0));
    EXPECT_EQ(I.pixel(ij(2, 3), 0), pal4(7, 0, 0, 0));
    I.pal[7].rsv = 9;  // the entry as stored, rsv included
    EXPECT_EQ(I.pixel(ij(2, 3), 1), pal4(10, 20, 30, 9));
    EXPECT_EQ(I.pix(3, 2, 99), 7);
    // Row 0 is the top row: the last row of the block.
    I.P[5 * I.LL + 4] = 42;
    EXPECT_EQ(I.pix(0, 4, 0), 42);
    EXPECT_EQ(I.pixel(ij(4, 0), 0), pal4(42, 0, 0, 0));
    EXPECT_EQ(I[ij(4, 0)], 42);
    EXPECT_EQ(I(4, 0), 42);
}

TEST(Pixel, TwentyFourBit) {
    Pic I(4, 3, 24);
    I.Row(1)[3] = pal3(11, 22, 33);
    for (int rp : {0, 1}) EXPECT_EQ(I.pixel(ij(3, 1), rp), pal4(11, 22, 33, 0));
    EXPECT_EQ(I(ij(3, 1)).green, 22);
    I(ij(0, 2)) = pal3(1, 2, 3);
    EXPECT_EQ(I.P[0], 1);  // bottom row first in the block
}

TEST(Pixel, OutsideThePicture) {
    Pic I(4, 3, 24);
    const int pts[][2] = {{-1, 0}, {4, 0}, {0, -1}, {0, 3}, {-32768, 1}, {100000, 1}, {1, 2147483647}};
    for (auto& p : pts) {
        EXPECT_EQ(I.pixel(ij(p[0], p[1]), 1), kOutside) << p[0] << "," << p[1];
        if (p[0] > -32769 && p[0] < 32768 && p[1] < 32768) {
            EXPECT_EQ(I.pix(static_cast<short>(p[1]), static_cast<short>(p[0]), 77), 77);
        }
    }
    Pic J(4, 3, 8);
    EXPECT_EQ(J.pix(-1, 0, 5), 5);
    EXPECT_EQ(J.pix(0, 4, 5), 5);
    EXPECT_EQ(J.pixel(ij(4, 0), 0), kOutside);
    image E;  // no block
    E.reset(0, 0, 1, -1);
    EXPECT_EQ(E.pixel(ij(0, 0), 1), kOutside);
}

// Packed and 16-bit pictures are read within the pixel's row.  The pictures
// are one row high, so any read past the row leaves the block (ASan).
TEST(Pixel, PackedAndSixteenBit) {
    Pic B(20, 1, 1);  // LL 4
    B.P[1] = 0x81;    // pixels 8 and 15
    B.pal[1] = pal4(1, 2, 3, 0);
    EXPECT_EQ(B.pixel(ij(8, 0), 0), pal4(1, 0, 0, 0));
    EXPECT_EQ(B.pixel(ij(15, 0), 1), pal4(1, 2, 3, 0));
    EXPECT_EQ(B.pixel(ij(9, 0), 0), pal4(0, 0, 0, 0));
    EXPECT_EQ(B.pix(0, 15, 9), 1);
    EXPECT_EQ(B.pix(0, 19, 9), 0);

    Pic N(7, 1, 4);
    N.P[3] = 0xA5;  // pixels 6 (high nibble) and 7 (beyond the width)
    EXPECT_EQ(N.pixel(ij(6, 0), 0), pal4(10, 0, 0, 0));
    EXPECT_EQ(N.pix(0, 6, 0), 10);

    Pic W(3, 1, 16);
    pal2 w(palr(31, 1, 2));  // red 31, green 1, blue 2
    std::memcpy(W.P + 4, &w, 2);
    // As the 24-bit unpacking reads it: the red field first, in the blue byte.
    EXPECT_EQ(W.pixel(ij(2, 0), 1), pal4(31, 1, 2, 0));
    owned_image U;
    ASSERT_GT(imageconv(U, W, 24), 0);
    EXPECT_EQ(U.pixel(ij(2, 0), 1), W.pixel(ij(2, 0), 1));

    Pic D(40, 1, 2);  // a depth the record does not lay out
    EXPECT_EQ(D.pixel(ij(39, 0), 0), kOutside);
    EXPECT_EQ(D.pix(0, 39, 6), 6);
}

}  // namespace
