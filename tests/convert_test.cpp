// Depth conversion: imageconv's set-up, dispatch, results and every path,
// bitpack and bitunpack.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

using namespace images;

namespace {

using Pic = owned_image;

using testing_util::Messages;

// A picture of the given depth with every byte of its block set to v.
void make(Pic& I, int x, int y, short bpp, short rbpp = -1, uchar v = 0) {
    ASSERT_NE(I.reset(x, y, bpp, rbpp), nullptr);
    std::memset(I.P, v, static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(y) + 7);
}

std::string colour(const pal4& p) {
    return std::to_string(p.blue) + "," + std::to_string(p.green) + "," + std::to_string(p.red) + "," +
           std::to_string(p.rsv);
}

// ------------------------------------------------------------ bit planes

TEST(Bitpack, Bytes) {
    struct Case {
        std::vector<uchar> in;  // at least a whole group of eight
        int n;
        uchar m;
        std::vector<uchar> want;
    };
    const Case cases[] = {
        {{1, 0, 1, 1, 0, 0, 0, 1}, 8, 0, {0xB1}},
        {{2, 3, 0, 0, 0, 0, 0, 2}, 8, 1, {0xC1}},
        {{200, 201, 15, 0, 255, 254, 1, 0}, 8, 0, {0x6A}},
        {{0x80, 0, 0, 0, 0, 0, 0, 0x80}, 8, 7, {0x81}},
        {{255, 255, 255, 255, 255, 255, 255, 255}, 8, 8, {0x00}},  // no bit 8 in a byte
        // n not a multiple of 8: the rest of the group fills the low bits
        {{1, 0, 1, 1, 1, 1, 1, 1}, 3, 0, {0xBF}},
        {{1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1}, 9, 0, {0xFF, 0x7F}},
    };
    for (const Case& c : cases) {
        std::vector<uchar> out(c.want.size() + 1, 0xEE);
        bitpack(out.data(), c.in.data(), c.n, c.m);
        EXPECT_EQ(std::vector<uchar>(out.begin(), out.end() - 1), c.want) << "n " << c.n << " m " << int(c.m);
        EXPECT_EQ(out.back(), 0xEE) << "wrote past (n + 7) / 8 bytes, n " << c.n;
    }
}

TEST(Bitunpack, WritesExactlyNBytes) {
    const uchar in[] = {0xB1, 0x5A, 0xFF};
    struct Case {
        int n;
        std::vector<uchar> want;
    };
    const Case cases[] = {
        {0, {}},
        {3, {1, 0, 1}},
        {8, {1, 0, 1, 1, 0, 0, 0, 1}},
        {12, {1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1}},
        {17, {1, 0, 1, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<uchar> out(c.want.size() + 1, 9);
        bitunpack(out.data(), in, c.n);
        EXPECT_EQ(std::vector<uchar>(out.begin(), out.end() - 1), c.want) << "n " << c.n;
        EXPECT_EQ(out.back(), 9) << "wrote past n bytes, n " << c.n;
    }
}

TEST(Bitpack, UnpackOfPackGivesTheBitsBack) {
    std::mt19937 rng(7);
    for (int n = 1; n <= 70; ++n) {
        std::vector<uchar> bytes(static_cast<std::size_t>(n) + 7);
        for (uchar& b : bytes) b = static_cast<uchar>(rng());
        for (uchar m = 0; m < 8; ++m) {
            std::vector<uchar> packed((n + 7) / 8), back(n);
            bitpack(packed.data(), bytes.data(), n, m);
            bitunpack(back.data(), packed.data(), n);
            for (int i = 0; i < n; ++i) ASSERT_EQ(back[i], bytes[i] >> m & 1) << "n " << n << " m " << int(m) << " i " << i;
        }
    }
}

// ---------------------------------------------------- set-up and dispatch

TEST(Imageconv, TargetOfEverySupportedPair) {
    struct Case {
        short from;
        short request;
        int result;  // 1 for a plain copy, else the height (3)
        short bpp, rbpp;
        int ncolors;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 1, 2},          {1, 8, 3, 8, 8, 256},         {1, 65, 3, 8, 1, 256},
        {1, 68, 3, 8, 4, 256},       {1, 100, 3, 8, 4, 256},       {1, 1329, 3, 8, 8, 256},
        {4, 4, 1, 4, 4, 16},         {4, 8, 3, 8, 8, 256},         {4, 68, 3, 8, 4, 256},
        {4, 100, 3, 8, 4, 256},      {8, 1, 3, 1, 1, 2},           {8, 4, 3, 4, 4, 16},
        {8, 8, 1, 8, 8, 256},        {8, 1329, 1, 8, 8, 256},      {8, 24, 3, 24, 24, 0},
        {8, 65, 3, 8, 1, 256},       {8, 68, 3, 8, 4, 256},        {8, 100, 3, 8, 4, 256},
        {8, 356, 3, 8, 4, 256},      {8, 24 - 256, 3, 24, 24, 0},  {16, 24, 3, 24, 24, 0},
        {24, 8, 3, 8, 8, 256},       {24, 1329, 3, 8, 8, 256},     {24, 16, 3, 16, 16, 0},
        {24, 24, 1, 24, 24, 0},      {24, 65, 3, 8, 1, 256},       {24, 68, 3, 8, 4, 256},
        {24, 100, 3, 8, 4, 256},     {24, 8 + 512, 3, 8, 8, 256},
    };
    Messages messages;
    for (const Case& c : cases) {
        SCOPED_TRACE("bpp " + std::to_string(c.from) + " request " + std::to_string(c.request));
        Pic I, J;
        make(I, 6, 3, c.from);
        I.XDPM = I.YDPM = 3000;
        I.bkgd = pal4(1, 2, 3, 0);
        EXPECT_EQ(imageconv(J, I, c.request), c.result);
        ASSERT_NE(J.P, nullptr);
        EXPECT_EQ(J.X, 6);
        EXPECT_EQ(J.Y, 3);
        EXPECT_EQ(J.bpp, c.bpp);
        EXPECT_EQ(J.rbpp, c.rbpp);
        EXPECT_EQ(J.ncolors, c.ncolors);
        EXPECT_EQ(J.XDPM, 12000);
        EXPECT_EQ(J.YDPM, 12000);
        EXPECT_EQ(J.bkgd, pal4(1, 2, 3, 0));
    }
    EXPECT_TRUE(messages.shown.empty());
}

TEST(Imageconv, RefusedPairs) {
    struct Case {
        short from;
        short request;
        const char* text;
    };
    const Case cases[] = {
        {1, 4, "imageconv tried to convert bpp 1 to 4"},
        {1, 16, "imageconv tried to convert bpp 1 to 16"},
        {1, 24, "imageconv tried to convert bpp 1 to 24"},
        {4, 1, "imageconv tried to convert bpp 4 to 1"},
        {4, 16, "imageconv tried to convert bpp 4 to 16"},
        {4, 24, "imageconv tried to convert bpp 4 to 24"},
        {4, 65, "imageconv tried to convert bpp 4 to 65"},
        {8, 16, "imageconv tried to convert bpp 8 to 16"},
        {8, 2, "imageconv tried to convert bpp 8 to 2"},
        {8, 0, "imageconv tried to convert bpp 8 to 0"},
        {8, -1, "imageconv tried to convert bpp 8 to 255"},
        {8, 32, "imageconv tried to convert bpp 8 to 32"},
        {16, 16, "imageconv tried to convert bpp 16 to 16"},
        {16, 8, "imageconv tried to convert bpp 16 to 8"},
        {16, 1329, "imageconv tried to convert bpp 16 to 8"},
        {16, 1, "imageconv tried to convert bpp 16 to 1"},
        {16, 65, "imageconv tried to convert bpp 16 to 65"},
        {24, 1, "imageconv tried to convert bpp 24 to 1"},
        {24, 4, "imageconv tried to convert bpp 24 to 4"},
        {16, 100, "imageconv tried to convert bpp 16 to 100"},  // refused after the pair palette is made
        {2, 100, "imageconv tried to convert bpp 2 to 68"},  // 100 from under 8 bits is 68
        {32, 24, "imageconv tried to convert bpp 32 to 24"},
        {-16376, 24, "imageconv tried to convert bpp -16376 to 24"},  // -16376 * 100 + 24 is 824 in 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Messages messages;
        Pic I, J;
        make(I, 5, 2, c.from);
        make(J, 3, 3, 8);  // an old picture in the target
        images::set_error(images::Error::none);
        EXPECT_EQ(imageconv(J, I, c.request), 0);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text, c.text);
        EXPECT_EQ(messages.shown[0].caption, "bug in QOB");
        EXPECT_EQ(images::last_error(), images::Error::bad_request);
        // No block that was never written: the target is empty.
        EXPECT_EQ(J.P, nullptr);
        EXPECT_EQ(J.X, 0);
        EXPECT_EQ(J.Y, 0);
    }
}

TEST(Imageconv, SourceWithoutPixelsEmptiesTheTargetQuietly) {
    Messages messages;
    Pic I, J;
    I.reset(0, 0, 1, -1);
    // A record whose block was moved away keeps its header but has no pixels.
    Pic K, L;
    make(K, 4, 4, 24);
    L << K;
    for (const image* from : {static_cast<const image*>(&I), static_cast<const image*>(&K)})
        for (short request : {8, 24, 65, 1329}) {
            make(J, 3, 3, 8);
            images::set_error(images::Error::none);
            EXPECT_EQ(imageconv(J, *from, request), 0);
            EXPECT_EQ(images::last_error(), images::Error::bad_request);
            EXPECT_EQ(J.P, nullptr);
            EXPECT_EQ(J.X, 0);
        }
    EXPECT_TRUE(messages.shown.empty());
}

TEST(Imageconv, TargetWithoutABlockFailsQuietly) {
    // A width beyond 32767 turns negative in 16 bits: the set-up gets no
    // block, as when memory runs out, and the result is 0 with no message.
    Messages messages;
    Pic I, J;
    make(I, 4, 4, 8);
    I.X = 40000;
    EXPECT_EQ(imageconv(J, I, 24), 0);
    EXPECT_EQ(J.P, nullptr);
    I.X = 4;
    I.Y = 65535;  // -1 in 16 bits
    EXPECT_EQ(imageconv(J, I, 8), 0);
    EXPECT_EQ(J.P, nullptr);
    I.Y = 4;
    EXPECT_TRUE(messages.shown.empty());
}

#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_ASAN 1
#endif
#endif

#if !defined(KORVEL_ASAN) && !defined(_WIN32)
// Caps the address space 8 MB above what the process uses, then converts an
// 8-bit picture that fits to 24 bits, which needs 24 MB; 0 when that fails
// quietly and leaves the target without a block.
int convert_out_of_memory() {
    Pic I, J;
    make(I, 4000, 2000, 8);
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    if (pages <= 0) return 2;
    const rlim_t cap = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (8 << 20);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = cap;
    if (setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    Messages messages;
    const int result = imageconv(J, I, 24);
    return result == 0 && J.P == nullptr && messages.shown.empty() ? 0 : 1;
}
#endif

TEST(ImageconvDeathTest, OutOfMemoryFailsQuietly) {
#if defined(KORVEL_ASAN)
    GTEST_SKIP() << "an address-space limit does not mix with AddressSanitizer: skipped";
#elif defined(_WIN32)
    GTEST_SKIP() << "no address-space limit to set on Windows: skipped";
#else
    EXPECT_EXIT(std::exit(convert_out_of_memory()), ::testing::ExitedWithCode(0), "");
#endif
}

// ------------------------------------------------------------ plain copy

TEST(Imageconv, PlainCopyOfEightBits) {
    Pic I, J;
    make(I, 5, 3, 8);
    for (int i = 0; i < 5 * 3; ++i) I.row(static_cast<short>(i / 5))[i % 5] = static_cast<uchar>(i * 17);
    I.pal[200] = pal4(9, 8, 7, 6);
    I.bkgd = pal4(4, 5, 6, 0);
    I.XDPM = 77;
    for (short request : {8, 1329}) {
        J.reset(0, 0, 1, -1);
        EXPECT_EQ(imageconv(J, I, request), 1);
        EXPECT_EQ(std::memcmp(J.P, I.P, static_cast<std::size_t>(I.LL) * 3), 0);
        EXPECT_EQ(std::memcmp(J.pal, I.pal, sizeof I.pal), 0);
        EXPECT_EQ(J.bkgd, I.bkgd);
        EXPECT_EQ(J.XDPM, 12000);
    }
}

TEST(Imageconv, PlainCopyOfTwentyFourBitsLeavesThePalette) {
    Pic I, J;
    make(I, 3, 2, 24, -1, 0x5A);
    I.pal[100] = pal4(1, 1, 1, 1);
    I.bkgd = pal4(0, 0, 9, 0);
    J.pal[100] = pal4(2, 2, 2, 2);
    EXPECT_EQ(imageconv(J, I, 24), 1);
    EXPECT_EQ(std::memcmp(J.P, I.P, static_cast<std::size_t>(I.LL) * 2), 0);
    EXPECT_EQ(J.pal[100], pal4(2, 2, 2, 2));
    EXPECT_EQ(J.bkgd, I.bkgd);
}

TEST(Imageconv, PlainCopyKeepsATargetOfTheRightShape) {
    Pic I, J;
    make(I, 7, 2, 8, 4, 3);
    make(J, 7, 2, 8, 8, 0);
    J.XDPM = 5;
    uchar* const block = J.P;
    EXPECT_EQ(imageconv(J, I, 8), 1);
    EXPECT_EQ(J.P, block);
    EXPECT_EQ(J.XDPM, 5);
    EXPECT_EQ(J.rbpp, 8);  // not reset: J's own real depth stays
    EXPECT_EQ(J.row(1)[6], 3);
    // Another depth or size is reset.
    EXPECT_EQ(imageconv(J, I, 24), 2);
    EXPECT_EQ(J.XDPM, 12000);
    // A record of the right shape whose block was moved away gets a new one.
    Pic K;
    make(K, 7, 2, 8);
    Pic L;
    L << K;
    EXPECT_EQ(imageconv(K, I, 8), 1);
    ASSERT_NE(K.P, nullptr);
    EXPECT_EQ(K.row(0)[0], 3);
}

TEST(Imageconv, ConvertsARecordIntoItself) {
    Pic I;
    make(I, 3, 2, 8, -1, 1);
    I.pal[1] = pal4(10, 20, 30);
    EXPECT_EQ(imageconv(I, I, 8), 1);
    EXPECT_EQ(imageconv(I, I, 24), 2);
    EXPECT_EQ(I.bpp, 24);
    EXPECT_EQ(I.Row(1)[2].red, 30);
}

// ------------------------------------------------------ the lossless paths

TEST(Imageconv, OneBitUnpackedToTwoColours) {
    Pic I, J;
    make(I, 11, 2, 1);
    I.pal[0] = pal4(10, 20, 30);
    I.pal[1] = pal4(200, 100, 50, 7);
    I.row(0)[0] = 0xB1;
    I.row(0)[1] = 0xE0;  // pixels 8, 9, 10 set
    I.row(1)[0] = 0x01;
    EXPECT_EQ(imageconv(J, I, 65), 2);
    EXPECT_EQ(J.bpp, 8);
    EXPECT_EQ(J.rbpp, 1);
    const uchar row0[11] = {15, 0, 15, 15, 0, 0, 0, 15, 15, 15, 15};
    const uchar row1[11] = {0, 0, 0, 0, 0, 0, 0, 15, 0, 0, 0};
    EXPECT_EQ(std::memcmp(J.row(0), row0, 11), 0);
    EXPECT_EQ(std::memcmp(J.row(1), row1, 11), 0);
    EXPECT_EQ(J.pal[0], pal4(10, 20, 30));
    EXPECT_EQ(J.pal[15], pal4(200, 100, 50, 7));
    for (int i = 1; i < 15; ++i) EXPECT_EQ(J.pal[i], pal4(STDCOLS[i])) << i;

    // And packed again: bit 1 where the value was 15, the two colours in 0 and 1.
    Pic K;
    EXPECT_EQ(imageconv(K, J, 1), 2);
    EXPECT_EQ(K.bpp, 1);
    EXPECT_EQ(K.ncolors, 2);
    EXPECT_EQ(K.row(0)[0], 0xB1);
    EXPECT_EQ(K.row(0)[1], 0xE0);
    EXPECT_EQ(K.row(1)[0], 0x01);
    EXPECT_EQ(K.row(1)[1], 0x00);
    EXPECT_EQ(K.pal[0], pal4(10, 20, 30));
    EXPECT_EQ(K.pal[1], pal4(200, 100, 50, 7));
}

TEST(Imageconv, BitPackingTakesTheLowestBitAndClearsWhatMeansNothing) {
    Pic I, J;
    make(I, 10, 1, 8, 1, 0xFF);  // every byte, padding and spare bytes, odd
    const uchar px[10] = {200, 201, 15, 0, 1, 2, 3, 4, 5, 6};
    std::memcpy(I.row(0), px, 10);
    EXPECT_EQ(imageconv(J, I, 1), 1);
    EXPECT_EQ(J.LL, 4);
    const uchar want[4] = {0x6A, 0x80, 0, 0};  // bits past pixel 9 and the padding are 0
    EXPECT_EQ(std::memcmp(J.row(0), want, 4), 0);
}

TEST(Imageconv, NibbleSplittingGivesTheStandardColours) {
    Pic I, J;
    make(I, 5, 2, 4);
    for (int i = 0; i < 16; ++i) I.pal[i] = pal4(static_cast<uchar>(i), 0, 0);
    const uchar r0[3] = {0x01, 0x23, 0x4F}, r1[3] = {0xFE, 0xDC, 0xBA};
    std::memcpy(I.row(0), r0, 3);
    std::memcpy(I.row(1), r1, 3);
    for (short request : {68, 8}) {
        EXPECT_EQ(imageconv(J, I, request), 2);
        const uchar w0[5] = {0, 1, 2, 3, 4}, w1[5] = {15, 14, 13, 12, 11};
        EXPECT_EQ(std::memcmp(J.row(0), w0, 5), 0);
        EXPECT_EQ(std::memcmp(J.row(1), w1, 5), 0);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(J.pal[i], pal4(STDCOLS[i])) << i;
    }
}

TEST(Imageconv, NibblePacking) {
    Pic I, J;
    make(I, 5, 2, 8, 4, 0xFF);
    const uchar r0[5] = {0, 1, 2, 3, 4}, r1[5] = {15, 0x1E, 13, 12, 11};
    std::memcpy(I.row(0), r0, 5);
    std::memcpy(I.row(1), r1, 5);
    I.pal[3] = pal4(1, 1, 1);
    EXPECT_EQ(imageconv(J, I, 4), 2);
    EXPECT_EQ(J.LL, 4);
    EXPECT_EQ(J.ncolors, 16);
    const uchar w0[4] = {0x01, 0x23, 0x40, 0}, w1[4] = {0xFE, 0xDC, 0xB0, 0};
    EXPECT_EQ(std::memcmp(J.row(0), w0, 4), 0);
    EXPECT_EQ(std::memcmp(J.row(1), w1, 4), 0);
    EXPECT_EQ(J.pal[3], pal4(STDCOLS[3]));
}

TEST(Imageconv, UnpackAndPackGiveThePictureBack) {
    std::mt19937 rng(11);
    for (int width : {1, 7, 8, 9, 13, 33, 64}) {
        SCOPED_TRACE("width " + std::to_string(width));
        for (short depth : {1, 4}) {
            Pic I, J, K;
            make(I, width, 5, depth);
            for (int i = 0; i < I.LL * 5; ++i) I.P[i] = static_cast<uchar>(rng());
            I.pal[0] = pal4(1, 2, 3);
            I.pal[1] = pal4(4, 5, 6);
            ASSERT_EQ(imageconv(J, I, static_cast<short>(depth + 64)), 5);
            ASSERT_EQ(imageconv(K, J, depth), 5);
            const int bits = width * depth;
            for (short j = 0; j < 5; ++j)
                for (int b = 0; b < bits; ++b)
                    ASSERT_EQ(K.row(j)[b / 8] >> (7 - b % 8) & 1, I.row(j)[b / 8] >> (7 - b % 8) & 1)
                        << "depth " << depth << " row " << j << " bit " << b;
        }
    }
}

TEST(Imageconv, PaletteLookupIntoTwentyFourBits) {
    Pic I, J;
    make(I, 640, 480, 8);
    for (short j = 0; j < 480; ++j)
        for (int x = 0; x < 640; ++x) I.row(j)[x] = static_cast<uchar>(x + j);
    for (int i = 0; i < 256; ++i) I.pal[i] = pal4(static_cast<uchar>(i), static_cast<uchar>(255 - i), static_cast<uchar>(i / 2), 99);
    EXPECT_EQ(imageconv(J, I, 24), 480);
    EXPECT_EQ(J.bpp, 24);
    for (short j : {0, 1, 479})
        for (int x : {0, 1, 639}) {
            const int v = (x + j) & 255;
            const pal3 p = J.Row(j)[x];
            EXPECT_EQ(p.blue, v);
            EXPECT_EQ(p.green, 255 - v);
            EXPECT_EQ(p.red, v / 2);
        }
}

TEST(Imageconv, SixteenBitRepackingIsUnscaled) {
    struct Case {
        uchar b0, b1, b2;  // a 24-bit pixel as stored
        unsigned word;
    };
    const Case cases[] = {
        {8, 4, 2, 0x4082},
        {128, 128, 128, 0x0000},
        {255, 255, 255, 0xFFFF},
        {31, 0, 0, 0xF800},
        {0, 63, 0, 0x07E0},
        {0, 0, 31, 0x001F},
    };
    for (const Case& c : cases) {
        Pic I, J, K;
        make(I, 1, 1, 24);
        I.row(0)[0] = c.b0;
        I.row(0)[1] = c.b1;
        I.row(0)[2] = c.b2;
        ASSERT_EQ(imageconv(J, I, 16), 1);  // one row
        EXPECT_EQ(J.bpp, 16);
        EXPECT_EQ(unsigned(J.row(0)[0] | J.row(0)[1] << 8), c.word) << int(c.b0) << "," << int(c.b1) << "," << int(c.b2);
        ASSERT_EQ(imageconv(K, J, 24), 1);
        EXPECT_EQ(K.row(0)[0], c.b0 % 32);
        EXPECT_EQ(K.row(0)[1], c.b1 % 64);
        EXPECT_EQ(K.row(0)[2], c.b2 % 32);
    }
}

TEST(Imageconv, EverySixteenBitWordSurvivesUnpackingAndPacking) {
    Pic I, J, K;
    make(I, 256, 256, 16);
    for (short j = 0; j < 256; ++j)
        for (int x = 0; x < 256; ++x) {
            I.row(j)[2 * x] = static_cast<uchar>(x);
            I.row(j)[2 * x + 1] = static_cast<uchar>(j);
        }
    ASSERT_EQ(imageconv(J, I, 24), 256);
    EXPECT_EQ(J.Row(0)[1].blue, 0);  // word 0x0001: blue field 1 in the last byte
    EXPECT_EQ(J.Row(0)[1].red, 1);
    ASSERT_EQ(imageconv(K, J, 16), 256);
    for (short j = 0; j < 256; ++j) ASSERT_EQ(std::memcmp(K.row(j), I.row(j), 512), 0) << "row " << j;
}

// ------------------------------------------------------------ colour cube

TEST(Reduce, RoundedCube) {
    struct Case {
        uchar b, g, r;
        int want;
    };
    const Case cases[] = {
        {255, 255, 255, 231}, {0, 0, 0, 16},    {25, 25, 25, 16},  {26, 26, 26, 59},
        {128, 0, 0, 124},     {0, 0, 128, 19},  {51, 102, 153, 67}, {0, 128, 0, 34},
    };
    Pic I, J;
    make(I, 8, 1, 24);
    for (int x = 0; x < 8; ++x) I.Row(0)[x] = pal3(cases[x].b, cases[x].g, cases[x].r);
    J.pal[240] = pal4(1, 2, 3, 4);
    EXPECT_EQ(imageconv(J, I, 8), 1);
    EXPECT_EQ(J.rbpp, 8);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(J.row(0)[x], cases[x].want) << int(cases[x].b) << "," << int(cases[x].g) << "," << int(cases[x].r);
    EXPECT_EQ(J.pal[231], pal4(255, 255, 255, 0));
    EXPECT_EQ(J.pal[16], pal4(0, 0, 0, 0));
    EXPECT_EQ(J.pal[16 + 36 * 1 + 6 * 2 + 3], pal4(51, 102, 153, 0));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(J.pal[i], pal4(STDCOLS[i])) << i;
    EXPECT_EQ(J.pal[240], pal4(1, 2, 3, 4));  // past the cube: as the record held it
}

// The levels of a cube index.
struct Levels {
    int b, g, r;
};
Levels levels(uchar v) { return {(v - 16) / 36, (v - 16) / 6 % 6, (v - 16) % 6}; }

TEST(Reduce, DitheredCubeStaysBetweenTheTwoNearestLevels) {
    Pic I, J;
    make(I, 256, 64, 24);
    std::mt19937 rng(3);
    for (short j = 0; j < 64; ++j)
        for (int x = 0; x < 256; ++x)
            I.Row(j)[x] = j == 0 ? pal3(0, 0, 0) : pal3(static_cast<uchar>(x), static_cast<uchar>(rng()), static_cast<uchar>(255 - x));
    EXPECT_EQ(imageconv(J, I, 1329), 64);
    EXPECT_EQ(J.bpp, 8);
    EXPECT_EQ(J.rbpp, 8);
    EXPECT_EQ(J.pal[231], pal4(255, 255, 255, 0));
    for (short j = 0; j < 64; ++j)
        for (int x = 0; x < 256; ++x) {
            const uchar v = J.row(j)[x];
            ASSERT_GE(v, 16);
            ASSERT_LE(v, 231);
            const pal3 p = I.Row(j)[x];
            const Levels l = levels(v);
            const int got[3] = {l.b, l.g, l.r}, comp[3] = {p.blue, p.green, p.red};
            for (int k = 0; k < 3; ++k) {
                const int t = 5 * comp[k];
                ASSERT_TRUE(got[k] == t / 256 || (got[k] == t / 256 + 1 && t % 256 != 0))
                    << "component " << comp[k] << " level " << got[k] << " at " << x << "," << j;
            }
            if (j == 0) {
                ASSERT_EQ(v, 16);  // black has nothing to round up
            }
        }
}

TEST(Reduce, DitheredLevelsAverageFiveVOver256) {
    Pic I;
    make(I, 200, 200, 24);
    for (uchar v : {25, 51, 100, 200, 255}) {
        for (short j = 0; j < 200; ++j)
            for (int x = 0; x < 200; ++x) I.Row(j)[x] = pal3(v, v, v);
        Pic J;
        ASSERT_EQ(imageconv(J, I, 1329), 200);
        double sum[3] = {};
        for (short j = 0; j < 200; ++j)
            for (int x = 0; x < 200; ++x) {
                const Levels l = levels(J.row(j)[x]);
                sum[0] += l.b;
                sum[1] += l.g;
                sum[2] += l.r;
            }
        // 40000 draws: the mean's standard deviation is at most 0.0025.
        for (double s : sum) EXPECT_NEAR(s / 40000, 5.0 * v / 256, 0.015) << "v " << int(v);
    }
}

TEST(Reduce, DitherContinuesOneSequence) {
    Pic I, A, B;
    make(I, 64, 64, 24, -1, 100);
    ASSERT_EQ(imageconv(A, I, 1329), 64);
    ASSERT_EQ(imageconv(B, I, 1329), 64);
    EXPECT_NE(std::memcmp(A.P, B.P, static_cast<std::size_t>(A.LL) * 64), 0);
}

// ------------------------------------------------ black and white, 16 colours

TEST(Reduce, BlackAndWhiteAndStandardColoursFromTwentyFourBits) {
    Pic I, J;
    make(I, 18, 1, 24);
    for (int i = 0; i < 16; ++i) I.Row(0)[i] = STDCOLS[i];
    I.Row(0)[16] = pal3(127, 127, 127);
    I.Row(0)[17] = pal3(0, 0, 128);
    ASSERT_EQ(imageconv(J, I, 65), 1);
    EXPECT_EQ(J.rbpp, 1);
    const uchar two[18] = {0, 15, 15, 15, 15, 15, 15, 15, 0, 15, 15, 15, 15, 15, 15, 15, 0, 15};
    EXPECT_EQ(std::memcmp(J.row(0), two, 18), 0);
    ASSERT_EQ(imageconv(J, I, 68), 1);
    EXPECT_EQ(J.rbpp, 4);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(J.row(0)[i], i);
    EXPECT_EQ(J.row(0)[16], 8);
    EXPECT_EQ(J.row(0)[17], 4);
}

TEST(Reduce, FromEightBitsThePaletteEntryDecides) {
    Pic I, J;
    make(I, 3, 1, 8);
    I.row(0)[0] = 200;
    I.row(0)[1] = 15;
    I.row(0)[2] = 3;
    I.pal[200] = pal4(0, 0, 255);
    I.pal[15] = pal4(0, 0, 0);
    ASSERT_EQ(imageconv(J, I, 65), 1);
    EXPECT_EQ(J.row(0)[0], 15);
    EXPECT_EQ(J.row(0)[1], 0);
    EXPECT_EQ(J.row(0)[2], 15);
    ASSERT_EQ(imageconv(J, I, 68), 1);
    EXPECT_EQ(J.row(0)[0], 12);
    EXPECT_EQ(J.row(0)[1], 0);
    EXPECT_EQ(J.row(0)[2], 3);
}

// ------------------------------------------------------------ checkerboard

TEST(Reduce, CheckerboardRegions) {
    struct Case {
        pal3 colour;
        uchar even, odd;  // where x + j is even, odd
    };
    const Case cases[] = {
        {pal3(255, 255, 255), 15, 15},
        {pal3(128, 128, 128), 0, 15},
        {pal3(85, 85, 85), 0, 7},  // the average of black and light grey comes first
        {pal3(42, 42, 42), 0, 8},
        {pal3(170, 0, 0), 1, 1},
        {pal3(0, 0, 0), 0, 0},
        {pal3(212, 0, 0), 1, 9},
    };
    for (short from : {24, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("bpp " + std::to_string(from) + " colour " + colour(pal4(c.colour)));
            Pic I, J;
            make(I, 5, 3, from);
            if (from == 24) {
                for (short j = 0; j < 3; ++j)
                    for (int x = 0; x < 5; ++x) I.Row(j)[x] = c.colour;
            } else {
                I.pal[77] = pal4(c.colour);
                std::memset(I.P, 77, static_cast<std::size_t>(I.LL) * 3);
            }
            ASSERT_EQ(imageconv(J, I, 100), 3);
            EXPECT_EQ(J.rbpp, 4);
            for (short j = 0; j < 3; ++j)
                for (int x = 0; x < 5; ++x) EXPECT_EQ(J.row(j)[x], (x + j) % 2 ? c.odd : c.even) << x << "," << j;
        }
    }
}

// The pair-average palette, made here from its definition.
void pair_palette(pal4* p) {
    for (int a = 0; a < 16; ++a)
        for (int b = 0; b < 16; ++b)
            p[16 * a + b] = pal4(static_cast<uchar>((STDCOLS[a].blue + STDCOLS[b].blue) / 2),
                                 static_cast<uchar>((STDCOLS[a].green + STDCOLS[b].green) / 2),
                                 static_cast<uchar>((STDCOLS[a].red + STDCOLS[b].red) / 2));
}

TEST(Reduce, CheckerboardPalette) {
    Pic I, J;
    make(I, 2, 2, 24);
    ASSERT_EQ(imageconv(J, I, 100), 2);
    pal4 want[256];
    pair_palette(want);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(J.pal[i], pal4(STDCOLS[i])) << i;
    for (int i = 16; i < 256; ++i) {
        EXPECT_EQ(J.pal[i].blue, want[i].blue) << i;
        EXPECT_EQ(J.pal[i].green, want[i].green) << i;
        EXPECT_EQ(J.pal[i].red, want[i].red) << i;
    }
    EXPECT_EQ(pal4(J.pal[17 * 9]), pal4(STDCOLS[9]));
}

TEST(Reduce, CheckerboardMatchesTheFullSearchEverywhere) {
    // Every pixel's pair is the nearest of all 256 pair averages by the
    // library's own full search, ties to the lowest index.  Rows 0..8 hold
    // a lattice of values on and beside the averages' levels, where ties
    // lie; the rest are random.
    const int W = 1024, H = 600;
    Pic I, J, R;
    make(I, W, H, 24);
    const uchar lattice[] = {0, 1, 20, 21, 22, 41, 42, 43, 63, 64, 84, 85, 86, 106, 126, 127, 128,
                             148, 149, 169, 170, 171, 190, 191, 211, 212, 213, 233, 234, 254, 255};
    constexpr int n = sizeof lattice;
    std::mt19937 rng(5);
    int k = 0;
    for (short j = 0; j < H; ++j)
        for (int x = 0; x < W; ++x, ++k) {
            if (k < n * n * n)
                I.Row(j)[x] = pal3(lattice[k / (n * n)], lattice[k / n % n], lattice[k % n]);
            else
                I.Row(j)[x] = pal3(static_cast<uchar>(rng()), static_cast<uchar>(rng()), static_cast<uchar>(rng()));
        }
    ASSERT_EQ(imageconv(J, I, 100), H);
    make(R, 1, 1, 8);
    pair_palette(R.pal);
    for (short j = 0; j < H; ++j)
        for (int x = 0; x < W; ++x) {
            const uchar v = R.nearest(pal4(I.Row(j)[x]), 1);
            ASSERT_EQ(J.row(j)[x], (x + j) % 2 ? v & 15 : v >> 4)
                << "colour " << colour(pal4(I.Row(j)[x])) << " at " << x << "," << j;
        }
}

TEST(Reduce, CheckerboardFromFewerThanEightBitsIsStandardColours) {
    Pic I, J;
    make(I, 4, 1, 4);
    I.row(0)[0] = 0x7F;
    I.row(0)[1] = 0x18;
    EXPECT_EQ(imageconv(J, I, 100), 1);
    const uchar want[4] = {7, 15, 1, 8};
    EXPECT_EQ(std::memcmp(J.row(0), want, 4), 0);
    EXPECT_EQ(J.pal[0x7F], pal4());  // no pair palette
    Pic K, L;
    make(K, 3, 1, 1);
    K.row(0)[0] = 0xA0;
    EXPECT_EQ(imageconv(L, K, 100), 1);
    EXPECT_EQ(L.rbpp, 4);
    const uchar want1[3] = {15, 0, 15};
    EXPECT_EQ(std::memcmp(L.row(0), want1, 3), 0);
}

}  // namespace
