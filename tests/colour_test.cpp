// Colour matching: to2, to16, image::nearest and colfit.
#include <gtest/gtest.h>

#include <vector>

#include "images.h"
#include "testing.h"

using namespace images;

namespace {

struct Case {
    pal4 colour;  // blue, green, red
    int want;
};

TEST(To2, OnlyTheLargestComponentCounts) {
    const Case cases[] = {
        {pal4(127, 127, 127), 0},
        {pal4(0, 0, 128), 15},
        {pal4(128, 0, 0), 15},
        {pal4(0, 128, 0), 15},
        {pal4(0, 0, 0, 255), 0},  // rsv takes no part
        {pal4(STDCOLS[8]), 0},    // dark grey 85
        {pal4(STDCOLS[1]), 15},   // dark blue 170
        {pal4(255, 255, 255), 15},
    };
    for (const Case& c : cases)
        EXPECT_EQ(to2(c.colour), c.want) << int(c.colour.blue) << "," << int(c.colour.green) << "," << int(c.colour.red);
}

TEST(To16, Thresholds) {
    const Case cases[] = {
        // greys: black to 64, dark grey 65..160, light grey 161..223, white from 224
        {pal4(64, 64, 64), 0},
        {pal4(65, 65, 65), 8},
        {pal4(160, 160, 160), 8},
        {pal4(161, 161, 161), 7},
        {pal4(223, 223, 223), 7},
        {pal4(224, 224, 224), 15},
        // hues: dark below 192, bright from 192
        {pal4(255, 0, 0), 9},
        {pal4(128, 0, 0), 1},
        {pal4(0, 0, 191), 4},
        {pal4(0, 0, 192), 12},
        {pal4(0, 191, 191), 6},
        {pal4(0, 192, 192), 14},
        // a component counts only when strictly above half the largest
        {pal4(200, 101, 0), 11},
        {pal4(200, 100, 0), 9},
        {pal4(101, 0, 200), 13},
        {pal4(100, 0, 200), 12},
        {pal4(0, 0, 64, 255), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(to16(c.colour), c.want) << int(c.colour.blue) << "," << int(c.colour.green) << "," << int(c.colour.red);
}

TEST(To16, EveryStandardColourIsItself) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(to16(pal4(STDCOLS[i])), i);
}

// A picture whose palette holds the standard colours and black elsewhere.
struct Palette : owned_image {
    explicit Palette(short rbpp_) {
        reset(1, 1, 8, rbpp_);
        for (int i = 16; i < 256; ++i) pal[i] = pal4(0, 0, 0);
    }
};

TEST(Nearest, TiesGoToTheLowestIndex) {
    Palette I(8);
    I.pal[3] = I.pal[9] = pal4(1, 2, 3);
    EXPECT_EQ(I.nearest(pal4(1, 2, 3), 0), 3);
    EXPECT_EQ(I.nearest(pal4(0, 2, 4), 0), 3);
    // Black is entry 0 and every entry from 16 on.
    EXPECT_EQ(I.nearest(pal4(0, 0, 0), 1), 0);
}

TEST(Nearest, FindsTheNearestEntryHoweverFarEveryEntryIs) {
    Palette I(8);
    // Entry 12 (red 255) is 85 * 85 * 2 = 14450 away; black is further.
    EXPECT_EQ(I.nearest(pal4(85, 85, 255), 0), 12);
    // Nothing nearer than 48387: entry 200 white among blacks.
    for (int i = 0; i < 256; ++i) I.pal[i] = pal4(0, 0, 0);
    I.pal[200] = pal4(255, 255, 255);
    EXPECT_EQ(I.nearest(pal4(128, 128, 128), 0), 200);
    EXPECT_EQ(I.nearest(pal4(127, 127, 127), 0), 0);
}

TEST(Nearest, RsvTakesNoPart) {
    Palette I(8);
    I.pal[40] = pal4(10, 20, 30, 255);
    EXPECT_EQ(I.nearest(pal4(10, 20, 30, 0), 0), 40);
}

TEST(Nearest, ShortCutsByRealDepth) {
    // Real depth 2 answers by to2 whatever the palette holds and n is.
    Palette two(2);
    for (int i = 0; i < 256; ++i) two.pal[i] = pal4(1, 1, 1);
    for (int n : {0, 1}) {
        EXPECT_EQ(two.nearest(pal4(1, 1, 1), n), 0);
        EXPECT_EQ(two.nearest(pal4(0, 0, 200), n), 15);
    }
    // A 16-colour picture answers by to16 with n = 0, by the palette otherwise.
    Palette sixteen(4);
    sixteen.pal[5] = pal4(255, 0, 0);  // not the standard magenta
    EXPECT_EQ(sixteen.nearest(pal4(255, 0, 0), 0), 9);
    EXPECT_EQ(sixteen.nearest(pal4(255, 0, 0), 1), 5);
    // Real depth 1 has no short cut: the palette decides.
    Palette mono(1);
    EXPECT_EQ(mono.nearest(pal4(170, 0, 0), 0), 1);
}

TEST(Colfit, NearestOfTheFirstNEntries) {
    const pal3 s[] = {pal3(0, 0, 0), pal3(100, 100, 100), pal3(100, 100, 100), pal3(101, 100, 100)};
    EXPECT_EQ(colfit(pal4(101, 100, 100), s, 0), 0);
    EXPECT_EQ(colfit(pal4(101, 100, 100), s, -5), 0);
    EXPECT_EQ(colfit(pal4(101, 100, 100), s, 3), 1);  // equal entries: the first
    EXPECT_EQ(colfit(pal4(101, 100, 100), s, 4), 3);
    EXPECT_EQ(colfit(pal4(255, 255, 255, 7), s, 4), 3);
    // Far from everything: still the nearest.
    const pal3 far[] = {pal3(0, 0, 0), pal3(255, 255, 255)};
    EXPECT_EQ(colfit(pal4(200, 200, 200), far, 2), 1);
}

TEST(Colfit, IndexAbove255IsTakenModulo256) {
    std::vector<pal3> s(300, pal3(0, 0, 0));
    s[260] = pal3(9, 9, 9);
    EXPECT_EQ(colfit(pal4(9, 9, 9), s.data(), 300), 4);
    EXPECT_EQ(colfit(pal4(9, 9, 9), s.data(), 260), 0);
}

}  // namespace
