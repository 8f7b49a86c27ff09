// The image record and its colour types.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "images.h"
#include "testing.h"

using namespace images;

namespace {

// Pins down the layout of an image record and the ownership of its pixel block. reset() takes
// width, height, stored depth and real depth (-1 for the same as stored) and derives row length,
// palette size and block from them; resetas() shapes one record like another, and leaves it alone
// where matches() already holds. The Owner tests follow single blocks by address through moves and
// a growing vector. The Colours tests need no record and fix the byte order and conversions of the
// colour types.
TEST(Record, FreshTextureMapRecord) {
    owned_image I;
    ASSERT_NE(I.reset(640, 640, 24, -1), nullptr);
    EXPECT_EQ(I.rbpp, 24);
    EXPECT_EQ(I.bpp, 24);
    // 640 pixels of 3 bytes make 1920, already a multiple of 4, so no padding is added.
    EXPECT_EQ(I.LL, 1920);
    EXPECT_EQ(I.ncolors, 0);
    EXPECT_EQ(I.ncolorimportant, 0);
    EXPECT_EQ(I.size, 40);
    EXPECT_EQ(I.planes, 1);
    EXPECT_EQ(I.XDPM, 12000);
    EXPECT_EQ(I.YDPM, 12000);
    EXPECT_EQ(I.compression, 0);
    EXPECT_EQ(I.imagesize, 0);
    EXPECT_EQ(I.bkgd, pal4(255, 255, 255, 255));
    EXPECT_EQ(I.frgd, pal4(255, 255, 255, 255));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(I.pal[i], pal4(STDCOLS[i])) << i;
    // The whole block, spare bytes included, is ours to touch.
    std::memset(I.P, 0xAB, 1228807);
}

TEST(Record, EmptyingReleasesTheBlock) {
    owned_image I;
    I.reset(10, 10, 8, -1);
    // An empty size drops the old block and returns null, yet the header is still filled in for
    // the new depth, as the two colours of 1 bit show.
    EXPECT_EQ(I.reset(0, 0, 1, -1), nullptr);
    EXPECT_EQ(I.P, nullptr);
    EXPECT_EQ(I.LL, 0);
    EXPECT_EQ(I.ncolors, 2);
    EXPECT_EQ(I.rbpp, 1);
}

TEST(Record, RealDepthApartFromStoredDepth) {
    owned_image I;
    I.reset(5, 5, 8, 4);
    EXPECT_EQ(I.bpp, 8);
    EXPECT_EQ(I.rbpp, 4);
    EXPECT_EQ(I.ncolors, 256);
    // A real depth of 0 is kept as given; it does not mean "as stored" the way -1 does.
    I.reset(5, 5, 8, 0);
    EXPECT_EQ(I.rbpp, 0);
}

TEST(Record, RowLengths) {
    struct Case { int x; short bpp; int LL; };
    // Rows are rounded up to 4 bytes: 9 pixels at 4 bits need 5 bytes and take 8. For 33 pixels at
    // an unsupported 2 bits, 1-bit counting gives 5 bytes and so 8, where true 2-bit rows would
    // take 12.
    const Case cases[] = {
        {1, 1, 4}, {1, 4, 4}, {1, 8, 4}, {1, 16, 4}, {1, 24, 4},
        {9, 4, 8}, {33, 1, 8}, {3, 16, 8}, {2000, 24, 6000}, {640, 24, 1920},
        {33, 2, 8}, {33, 32, 8},                     // unsupported depths: as for 1 bit
        {21844, 24, 65532},                           // the longest row the record holds
    };
    for (const Case& c : cases) {
        owned_image I;
        I.reset(c.x, 1, c.bpp, -1);
        EXPECT_EQ(I.LL, c.LL) << c.x << " pixels at " << c.bpp << " bits";
        EXPECT_NE(I.P, nullptr);
    }
}

TEST(Record, GeometryBeyondTheLimitsGetsNoBlock) {
    // 21845 pixels need 65535 bytes, which round up to 65536, just past the longest row. A height
    // of 32768 is one more than a signed 16-bit number holds.
    const long cases[][2] = {{32768, 1}, {1, 32768}, {21845, 1}, {-5, 5}, {5, -5}, {0, 5}};
    for (auto& c : cases) {
        owned_image I;
        EXPECT_EQ(I.reset(c[0], c[1], 24, -1), nullptr) << c[0] << " x " << c[1];
    }
#if LONG_MAX > 2147483647L  // long is 32 bits on Windows
    owned_image big;
    EXPECT_EQ(big.reset(1L << 40, 1, 24, -1), nullptr);
#endif
}

TEST(Record, IliffeRowsTopFirst) {
    owned_image I;
    I.reset(7, 3, 8, -1);
    uchar** rows = I.Iliffe();
    ASSERT_NE(rows, nullptr);
    // The block stores the bottom row first, so with three rows the top one starts two row lengths
    // in.
    EXPECT_EQ(rows[0], I.P + 2 * I.LL);
    EXPECT_EQ(rows[1], I.P + I.LL);
    EXPECT_EQ(rows[2], I.P);
    EXPECT_EQ(rows[0], I.row(0));
    EXPECT_EQ(I[2], I.P);
    // The array of row pointers belongs to the caller and comes from malloc; the rows themselves
    // stay part of I's block.
    std::free(rows);
    owned_image empty;
    empty.reset(0, 0, 1, -1);
    EXPECT_EQ(empty.Iliffe(), nullptr);
}

TEST(Record, RowAccessorsAgree) {
    owned_image I;
    I.reset(4, 2, 24, -1);
    // pal3 takes blue, green, red and lies in memory in that order, so pixel 1 fills bytes 3 to 5
    // with 1, 2, 3. ij names the column first.
    I.Row(0)[1] = pal3(1, 2, 3);
    EXPECT_EQ(I.row(0)[3], 1);
    EXPECT_EQ(I.row(0)[5], 3);
    EXPECT_EQ(I(0), I.Row(0));
    EXPECT_EQ((I(ij{1, 0}).red), 3);
    owned_image S;
    S.reset(4, 2, 16, -1);
    EXPECT_EQ(reinterpret_cast<uchar*>(S.ROw(1)), S.P);
}

TEST(Record, Matches) {
    owned_image a, b;
    a.reset(4, 4, 24, -1);
    b.reset(4, 4, 24, 16);
    EXPECT_EQ(matches(a, b), 1) << "24-bit records ignore the real depth";
    b.reset(0, 0, 1, -1);
    // The size and depth are set by hand to agree with a, which leaves the missing block as the
    // reason for the mismatch.
    b.X = 4, b.Y = 4, b.bpp = 24;
    EXPECT_EQ(matches(a, b), 0) << "one record has no block";

    owned_image c, d;
    c.reset(4, 4, 8, -1);
    d.reset(4, 4, 8, -1);
    // The palettes are made identical first, so that the single byte changed below is the only
    // difference.
    std::memcpy(d.pal, c.pal, sizeof c.pal);
    EXPECT_EQ(matches(c, d), 1);
    d.pal[200].rsv = 1;
    EXPECT_EQ(matches(c, d), 0) << "palettes differing in one rsv byte";
    d.reset(4, 4, 8, 4);
    EXPECT_EQ(matches(c, d), 0) << "real depths differ below 24 bits";
    d.reset(4, 5, 8, -1);
    EXPECT_EQ(matches(c, d), 0);
}

TEST(Record, ResetasKeepsAMatchingRecord) {
    owned_image I, J;
    I.reset(3, 3, 24, -1);
    J.reset(3, 3, 24, -1);
    // These fields differ from I's but do not count for matches(), so resetas() must leave them,
    // the pixels and the block alone.
    J.XDPM = 1;
    J.bkgd = pal4(1, 2, 3, 0);
    J.P[0] = 77;
    uchar* before = J.P;
    EXPECT_EQ(J.resetas(I), before);
    EXPECT_EQ(J.P[0], 77);
    EXPECT_EQ(J.XDPM, 1);
    EXPECT_EQ(J.bkgd, pal4(1, 2, 3, 0));
}

TEST(Record, ResetasCopiesTheHeader) {
    owned_image I, J;
    I.reset(5, 2, 8, 4);
    std::strcpy(I.packing, "carried");
    I.pal[100] = pal4(9, 8, 7, 6);
    I.bkgd = pal4(1, 1, 1, 0);
    J.reset(1, 1, 24, -1);
    ASSERT_NE(J.resetas(I), nullptr);
    EXPECT_NE(J.P, I.P);
    EXPECT_EQ(J.X, 5);
    EXPECT_EQ(J.rbpp, 4);
    EXPECT_STREQ(J.packing, "carried");
    EXPECT_EQ(J.pal[100], pal4(9, 8, 7, 6));
    EXPECT_EQ(J.bkgd, I.bkgd);
    EXPECT_EQ(matches(I, J), 1);
}

TEST(Record, MoveAndAdopt) {
    owned_image I, J;
    I.reset(6, 4, 24, -1);
    uchar* block = I.P;
    J.reset(1, 1, 8, -1);
    // Unlike a std::move, this hands over the block but leaves the source its size and depth.
    J << I;
    EXPECT_EQ(J.P, block);
    EXPECT_EQ(I.P, nullptr);
    EXPECT_EQ(I.X, 6);
    EXPECT_EQ(I.Y, 4);
    EXPECT_EQ(I.bpp, 24);
    EXPECT_EQ(J.X, 6);
    J << J;  // moving into itself changes nothing
    EXPECT_EQ(J.P, block);

    // Assigning a raw pointer swaps the block alone, so the new one must fit the geometry J
    // already has: 20 * 4 + 7 = 87 bytes.
    auto* fresh = static_cast<uchar*>(std::malloc(static_cast<std::size_t>(J.LL) * J.Y + 7));
    J = fresh;
    EXPECT_EQ(J.P, fresh);
    EXPECT_EQ(J.X, 6);
}

static_assert(!std::is_copy_constructible_v<owned_image> && !std::is_copy_assignable_v<owned_image>,
              "one owner per block");
static_assert(std::is_nothrow_move_constructible_v<owned_image> && std::is_nothrow_move_assignable_v<owned_image>,
              "containers move owners rather than copy them");

// Each block below is released exactly once: the sanitizer build reports a
// leak or a double free otherwise.
TEST(Owner, MovesHandTheBlockOver) {
    owned_image I;
    ASSERT_NE(I.reset(6, 4, 24, -1), nullptr);
    I.pal[3] = pal4(1, 2, 3, 4);
    uchar* block = I.P;

    owned_image J(std::move(I));
    EXPECT_EQ(J.P, block);
    EXPECT_EQ(J.X, 6);
    EXPECT_EQ(J.LL, 20);
    EXPECT_EQ(J.pal[3], pal4(1, 2, 3, 4));
    EXPECT_EQ(I.P, nullptr) << "the source is left empty";
    EXPECT_EQ(I.X, 0);
    EXPECT_EQ(I.LL, 0);

    owned_image K;
    ASSERT_NE(K.reset(3, 3, 8, -1), nullptr);  // K's own block goes with the assignment
    K = std::move(J);
    EXPECT_EQ(K.P, block);
    EXPECT_EQ(K.Y, 4);
    EXPECT_EQ(J.P, nullptr);
    EXPECT_EQ(J.X, 0);

    // The reference makes this a real self-move without the compiler warning about a plain one.
    owned_image& same = K;
    K = std::move(same);  // moving into itself changes nothing
    EXPECT_EQ(K.P, block);
    EXPECT_EQ(K.X, 6);

    I = std::move(K);  // the emptied first owner takes it back
    EXPECT_EQ(I.P, block);
    EXPECT_EQ(K.P, nullptr);
}

TEST(Owner, GrowingVectorKeepsEachBlock) {
    std::vector<owned_image> v;
    std::vector<uchar*> blocks;
    for (int i = 1; i <= 20; ++i) {  // several reallocations
        owned_image I;
        ASSERT_NE(I.reset(i, i, 8, -1), nullptr);
        I.P[0] = static_cast<uchar>(i);
        blocks.push_back(I.P);
        v.push_back(std::move(I));
        EXPECT_EQ(I.P, nullptr);
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].P, blocks[i]) << i;
        EXPECT_EQ(v[i].X, static_cast<int>(i) + 1);
        EXPECT_EQ(v[i].P[0], i + 1);
    }
    // Erasing move-assigns each later record over its neighbour, so block 3 is released and block
    // 4 ends up at index 3.
    v.erase(v.begin() + 3);  // the records after it move down one place
    EXPECT_EQ(v[3].P, blocks[4]);
    EXPECT_EQ(v.size(), 19u);
}

TEST(Colours, Conversions) {
    const pal3 c(1, 2, 3);
    pal4 p(c);
    EXPECT_EQ(p, pal4(1, 2, 3, 0));
    EXPECT_NE(p, pal4(1, 2, 3, 255));
    const palr r = p;
    EXPECT_EQ(r.red, 3);
    EXPECT_EQ(r.blue, 1);
    EXPECT_EQ(pal4(r), p);
    const pal3 back = p;
    EXPECT_EQ(back.green, 2);
    EXPECT_EQ(pal3(r).red, 3);
    EXPECT_EQ(static_cast<palr>(back).green, 2);
}

TEST(Colours, Pal2IsUnscaled) {
    // 255 alone can't tell cutting off high bits from scaling, since both give 31, 63 and 31. The
    // single ones below can: scaled down, they would become 0.
    pal2 w(palr(255, 255, 255));
    std::uint16_t bits;
    std::memcpy(&bits, &w, 2);
    EXPECT_EQ(bits, 0xFFFF);
    const palr back = w;
    EXPECT_EQ(back.red, 31);
    EXPECT_EQ(back.green, 63);
    EXPECT_EQ(back.blue, 31);
    pal2 b(palr(0, 0, 1));
    std::memcpy(&bits, &b, 2);
    EXPECT_EQ(bits, 0x0001) << "blue in bits 0 to 4";
    pal2 g(palr(0, 1, 0));
    std::memcpy(&bits, &g, 2);
    EXPECT_EQ(bits, 0x0020) << "green in bits 5 to 10";
    pal2 rr(palr(1, 0, 0));
    std::memcpy(&bits, &rr, 2);
    EXPECT_EQ(bits, 0x0800) << "red in bits 11 to 15";
}

TEST(Colours, StandardColours) {
    EXPECT_EQ(sizeof STDCOLS, 48u);
    EXPECT_EQ(pal4(STDCOLS[6]), pal4(0, 170, 170, 0)) << "entry 6 is red 170, green 170";
    EXPECT_EQ(pal4(STDCOLS[8]), pal4(85, 85, 85, 0));
    EXPECT_EQ(pal4(STDCOLS[15]), pal4(255, 255, 255, 0));
}

}  // namespace
