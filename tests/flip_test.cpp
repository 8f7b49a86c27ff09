// Mirror flips and the quarter turn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

using namespace images;

namespace {

using Shown = testing_util::Messages::Shown;

struct Pic : owned_image {
    // Every byte of the block, padding included, gets its own value.
    Pic(int x, int y, short depth, unsigned seed = 1) {
        reset(x, y, depth, -1);
        std::size_t n = static_cast<std::size_t>(LL) * Y;
        for (std::size_t k = 0; k < n; ++k) P[k] = static_cast<uchar>((k * 131 + seed * 17 + (k >> 8)) & 255);
    }
    std::vector<uchar> block() const { return {P, P + static_cast<std::size_t>(LL) * Y}; }
    // Pixel (x, y) as bytes.
    std::vector<uchar> at(int x, int y) const {
        int n = bpp / 8;
        const uchar* q = row(static_cast<short>(y)) + n * x;
        return {q, q + n};
    }
};

TEST(Flip, TopToBottomMovesWholeRows) {
    for (short depth : {1, 4, 8, 16, 24}) {  // the depth plays no part
        for (int y : {1, 2, 5}) {
            Pic I(7, y, depth);
            const std::vector<uchar> before = I.block();
            I.tbflip();
            for (int r = 0; r < y; ++r)
                EXPECT_EQ(0, std::memcmp(I.row(static_cast<short>(r)), &before[static_cast<std::size_t>(r) * I.LL],
                                         static_cast<std::size_t>(I.LL)))
                    << depth << " bits, row " << r << " of " << y;
            I.tbflip();
            EXPECT_EQ(I.block(), before);
        }
    }
}

TEST(Flip, LeftToRightMirrorsPixels) {
    for (short depth : {8, 24}) {
        for (int x = 1; x <= 20; ++x) {  // odd and even, below and above the groups of four
            Pic I(x, 3, depth, static_cast<unsigned>(x));
            Pic J(x, 3, depth, static_cast<unsigned>(x));
            I.lrflip();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < x; ++c)
                    ASSERT_EQ(I.at(c, r), J.at(x - 1 - c, r)) << depth << " bits, width " << x << " at " << c;
            I.lrflip();
            for (int r = 0; r < 3; ++r)
                ASSERT_EQ(0, std::memcmp(I.row(static_cast<short>(r)), J.row(static_cast<short>(r)),
                                         static_cast<std::size_t>(x * depth / 8)));
        }
    }
}

TEST(Flip, OtherDepthsAndNoBlock) {
    testing_util::Messages boxes;
    const Shown bug{"not bpp==8 or bpp==24", "BUG FOUND", kIconWarning, nullptr};
    Pic S(1, 4, 16);  // one column, yet the message
    const std::vector<uchar> before = S.block();
    S.lrflip();
    EXPECT_EQ(S.block(), before);
    EXPECT_EQ(boxes.shown, std::vector<Shown>{bug});

    EXPECT_EQ(S.r90deg(), 0);
    EXPECT_EQ(S.X, 1);
    EXPECT_EQ(S.Y, 4);
    EXPECT_EQ(S.block(), before);
    EXPECT_EQ(boxes.shown, (std::vector<Shown>{bug, bug}));

    image E;
    E.reset(0, 0, 1, -1);
    E.bpp = 24;
    E.tbflip();
    E.lrflip();
    EXPECT_EQ(E.r90deg(), 0);
    E.bpp = 16;
    E.lrflip();
    EXPECT_EQ(boxes.shown.size(), 2u);  // nothing more shown
}

TEST(Turn, MapsEveryPixel) {
    // Sizes below, at and across the 64-pixel tiles.
    const int sizes[][2] = {{3, 2}, {1, 1}, {1, 9}, {9, 1}, {64, 64}, {65, 130}, {131, 70}};
    for (short depth : {8, 24}) {
        for (auto& s : sizes) {
            Pic I(s[0], s[1], depth, 3);
            Pic J(s[0], s[1], depth, 3);
            ASSERT_EQ(I.r90deg(), 1);
            ASSERT_EQ(I.X, s[1]);
            ASSERT_EQ(I.Y, s[0]);
            for (int i = 0; i < J.Y; ++i)
                for (int j = 0; j < J.X; ++j)
                    ASSERT_EQ(I.at(J.Y - 1 - i, j), J.at(j, i)) << depth << " bits " << s[0] << "x" << s[1];
        }
    }
}

TEST(Turn, CornersAndHeader) {
    Pic I(3, 2, 24);
    I.Row(1)[0] = pal3(1, 1, 1);  // bottom-left
    I.Row(0)[0] = pal3(2, 2, 2);  // top-left
    I.Row(0)[2] = pal3(3, 3, 3);  // top-right
    I.XDPM = 300;
    I.YDPM = 400;
    I.ncolors = 7;
    I.frgd = pal4(1, 2, 3, 0);
    I.bkgd = pal4(4, 5, 6, 0);
    std::strcpy(I.packing, "kept");
    ASSERT_EQ(I.r90deg(), 1);
    EXPECT_EQ(I.X, 2);
    EXPECT_EQ(I.Y, 3);
    EXPECT_EQ(I.LL, 8);
    EXPECT_EQ(I.Row(0)[0].red, 1);  // the former bottom-left is the new top-left
    EXPECT_EQ(I.Row(0)[1].red, 2);  // the former top-left is the new top-right
    EXPECT_EQ(I.Row(2)[1].red, 3);  // the former top-right is the new bottom-right
    EXPECT_EQ(I.XDPM, 12000);
    EXPECT_EQ(I.YDPM, 12000);
    EXPECT_EQ(I.ncolors, 0);
    EXPECT_EQ(I.frgd, pal4(255, 255, 255, 255));
    EXPECT_EQ(I.bkgd, pal4(4, 5, 6, 0));
    EXPECT_STREQ(I.packing, "kept");
}

TEST(Turn, FourTurnsRestore) {
    for (short depth : {8, 24}) {
        Pic I(13, 6, depth, 5);
        Pic J(13, 6, depth, 5);
        for (int k = 0; k < 256; ++k) I.pal[k] = J.pal[k] = pal4(uchar(k), uchar(k * 3), uchar(k * 7), uchar(k));
        I.bkgd = J.bkgd = pal4(9, 8, 7, 0);
        I.rbpp = J.rbpp = depth == 8 ? 4 : 24;
        I.XDPM = 1;
        I.frgd = pal4(0, 0, 0, 0);
        for (int k = 0; k < 4; ++k) ASSERT_EQ(I.r90deg(), 1);
        EXPECT_EQ(I.X, 13);
        EXPECT_EQ(I.Y, 6);
        EXPECT_EQ(I.rbpp, J.rbpp);
        for (int r = 0; r < 6; ++r)
            EXPECT_EQ(0, std::memcmp(I.row(static_cast<short>(r)), J.row(static_cast<short>(r)),
                                     static_cast<std::size_t>(13 * depth / 8)));
        EXPECT_EQ(0, std::memcmp(I.pal, J.pal, sizeof I.pal));
        EXPECT_EQ(I.bkgd, J.bkgd);
        EXPECT_EQ(I.XDPM, 12000);
        EXPECT_EQ(I.frgd, pal4(255, 255, 255, 255));
    }
}

// Leaves freed blocks of n bytes full of v, so that a new block that is not
// cleared shows it.  Called through a volatile pointer so that the compiler
// keeps the allocation.
void dirty_heap(std::size_t n, uchar v) {
    static void* (*volatile get)(std::size_t) = std::malloc;
    std::vector<void*> blocks;
    for (int k = 0; k < 8; ++k) {
        void* p = get(n);
        std::memset(p, v, n);
        blocks.push_back(p);
    }
    for (void* p : blocks) std::free(p);
}

// The bytes of each row past its pixels.
bool tails_zero(const image& I) {
    const int used = I.X * I.bpp / 8;
    for (int r = 0; r < I.Y; ++r)
        for (int i = used; i < I.LL; ++i)
            if (I.row(static_cast<short>(r))[i] != 0) return false;
    return true;
}

TEST(Turn, RowTailsAreZeroAndFilesRepeat) {
    testing_util::TempDir dir;
    for (short depth : {8, 24}) {
        std::vector<uchar> file[2];
        for (int run = 0; run < 2; ++run) {
            Pic I(5, 7, depth, 2);  // turned: 7 wide, rows with a tail at both depths
            dirty_heap(static_cast<std::size_t>(8 * 3) * 5 + 7, static_cast<uchar>(0x5A + run));
            ASSERT_EQ(I.r90deg(), 1);
            EXPECT_TRUE(tails_zero(I)) << depth << " bits";
            const std::string f = dir.file("turned.bmp");
            ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
            file[run] = testing_util::read_file(f);
        }
        EXPECT_EQ(file[0], file[1]) << depth << " bits";
    }
}

}  // namespace
