// The palette check of 16-colour pictures and the background marking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

using namespace images;

namespace {

const char kNsp[] = "This image's palette is nonstandard and may upset mode-conversions etc.";
const char kBlackCaption[] = "This PCX image shows all black because its palette somehow got zeroed.";
const char kGreys[] = "the greys are swopped";
const char kRedBlue[] = "the red and blue bits are swopped all through";
const char kTry[] = "try `show header' option to see what you've got";
const char kHelp[] = "The palette of this PCX file is all zero.";

// Records the library's boxes and serves the program's text resources.
struct Boxes {
    testing_util::Messages messages;
    ResourceHandler old_resources;
    // Installs the test's text source and keeps the previous one, which the destructor puts back,
    // so one test's texts do not reach the next.
    explicit Boxes(ResourceHandler resources = with_help) : old_resources(set_resource_handler(resources)) {}
    ~Boxes() { set_resource_handler(old_resources); }
    // Knows one name only; any other request gets null, as from a program without that text.
    static const char* with_help(const char* name) { return std::strcmp(name, "hpcxblack") == 0 ? kHelp : nullptr; }
    static const char* none(const char*) { return nullptr; }

    // (text, caption) of every box so far; each checked for owner and icon.
    std::vector<std::pair<std::string, std::string>> shown() const {
        // Rebuilt from all messages since construction, not just those since the last call, so a
        // test can check that a later step added nothing.
        std::vector<std::pair<std::string, std::string>> v;
        for (const testing_util::Messages::Shown& m : messages.shown) {
            EXPECT_EQ(m.owner, nullptr);
            EXPECT_EQ(m.icon, kIconWarning);
            v.emplace_back(m.text, m.caption);
        }
        return v;
    }
};

using Shown = std::vector<std::pair<std::string, std::string>>;

struct Pic : owned_image {
    Pic(int x, int y, short depth, short real = -1) {
        reset(x, y, depth, real);
        // Zeroes the padding along with the pixels, which gives block() defined bytes to compare
        // throughout.
        std::memset(P, 0, static_cast<std::size_t>(LL) * Y);
    }
    std::vector<uchar> block() const { return {P, P + static_cast<std::size_t>(LL) * Y}; }
};

TEST(CheckPal, Faults) {
    using Fix = void (*)(image&);
    // The fixes capture nothing, which lets them convert to the plain function pointer Fix.
    struct Case { const char* what; Fix fix; Shown want; };
    const Case cases[] = {
        {"standard", [](image&) {}, {}},
        {"all black", [](image& I) { std::fill(I.pal, I.pal + 16, pal4()); }, {{kHelp, kBlackCaption}}},
        {"all near black", [](image& I) { for (int i = 0; i < 16; ++i) I.pal[i] = pal4(64, 30, 64, 0); },
         {{kHelp, kBlackCaption}}},
        {"greys", [](image& I) { std::swap(I.pal[7], I.pal[8]); }, {{kGreys, kNsp}}},
        {"red and blue",
         [](image& I) { for (int i = 0; i < 16; ++i) I.pal[i] = pal4(STDCOLS[rbswop[i]]); },
         {{kRedBlue, kNsp}}},
        {"both",
         [](image& I) {
             // The red-blue exchange maps 7 and 8 to themselves, so swapping those two afterwards
             // adds a second, separate fault. Both are reported, the greys first.
             for (int i = 0; i < 16; ++i) I.pal[i] = pal4(STDCOLS[rbswop[i]]);
             std::swap(I.pal[7], I.pal[8]);
         },
         {{kGreys, kNsp}, {kRedBlue, kNsp}}},
        {"1 and 2", [](image& I) { std::swap(I.pal[1], I.pal[2]); }, {{kTry, kNsp}}},
        {"greys and 1 and 2",
         [](image& I) {
             // Exchanging 1 and 2 matches neither known swap, so after the greys have been
             // reported the general hint follows for the rest.
             std::swap(I.pal[1], I.pal[2]);
             std::swap(I.pal[7], I.pal[8]);
         },
         {{kGreys, kNsp}, {kTry, kNsp}}},
        {"near colours pass",
         [](image& I) {
             I.pal[1] = pal4(168, 2, 0, 0);
             // White is missed by 5, 15 and 25 here and still passes, so the comparison allows a
             // margin.
             I.pal[15] = pal4(250, 240, 230, 77);  // rsv plays no part
         },
         {}},
        {"entries past 15 play no part", [](image& I) { std::fill(I.pal + 16, I.pal + 256, pal4(0x55, 0x55, 0x55, 0x55)); }, {}},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, so that its list holds the boxes of this case alone.
        Boxes boxes;
        Pic I(4, 4, 8, 4);
        c.fix(I);
        const std::vector<uchar> before = I.block();
        I.checkpal();
        EXPECT_EQ(boxes.shown(), c.want) << c.what;
        EXPECT_EQ(I.block(), before);
    }
}

TEST(CheckPal, OnlySixteenColourPictures) {
    Boxes boxes;
    Pic A(4, 4, 8), B(4, 4, 24), C(4, 4, 8, 1);
    for (image* I : {static_cast<image*>(&A), static_cast<image*>(&B), static_cast<image*>(&C)}) {
        // An all-black palette would bring up a box on a 16-colour picture, so silence here shows
        // that the depth is what decides.
        std::fill(I->pal, I->pal + 256, pal4());
        I->checkpal();
    }
    EXPECT_TRUE(boxes.shown().empty());
}

TEST(CheckPal, MissingHelpText) {
    Boxes boxes(Boxes::none);
    Pic I(4, 4, 8, 4);
    std::fill(I.pal, I.pal + 256, pal4());
    I.checkpal();
    // Without the help text the box still appears, with an empty text under the same caption.
    EXPECT_EQ(boxes.shown(), (Shown{{"", kBlackCaption}}));
}

TEST(CheckPal, SwapTables) {
    const uchar grey[16] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13, 14, 15};
    EXPECT_EQ(0, std::memcmp(greyswop, grey, 16));
    for (int i = 0; i < 16; ++i) {
        // Exchanging the blue (1) and red (4) bits, an involution.
        EXPECT_EQ(rbswop[i], (i & 10) | (i & 1) << 2 | (i & 4) >> 2) << i;
        EXPECT_EQ(rbswop[rbswop[i]], i);
        EXPECT_EQ(greyswop[greyswop[i]], i);
        // A red-blue exchanged colour is the standard colour rbswop gives.
        const pal3 c = STDCOLS[i];
        EXPECT_EQ(pal4(STDCOLS[rbswop[i]]), pal4(c.red, c.green, c.blue, 0)) << i;
    }
}

TEST(NotBak, SixteenColours) {
    for (short white : {1, 0}) {
        Pic I(5, 3, 8, 4);  // LL 8: three padding bytes a row
        // Marks the padding with a value that neither setting of white writes, for the check on
        // columns 5 to 7.
        std::memset(I.P, 0x77, static_cast<std::size_t>(I.LL) * I.Y);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c) I.row(static_cast<short>(r))[c] = uchar((r * 5 + c) % 16);
        I.bkgd = pal4(255, 255, 255, 0);  // white, standard colour 15
        // If the palette were searched, pixels of value 4 would count as background and stay 4.
        // They are expected to be overwritten like the others.
        I.pal[4] = I.bkgd;                // the palette plays no part
        notbak(I, white);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 5; ++c) {
                const int was = (r * 5 + c) % 16;
                // The pixels run from 0 to 14, so each one differs from background 15 and becomes
                // 15 or 0 according to white.
                EXPECT_EQ(I.row(static_cast<short>(r))[c], white ? 15 : (was == 15 ? 15 : 0));
            }
            for (int c = 5; c < 8; ++c) EXPECT_EQ(I.row(static_cast<short>(r))[c], 0x77);
        }
    }
    // Packed two to a byte: nibble by nibble; the spare nibble of an odd width stays.
    Pic N(3, 1, 4, 4);
    // The pixels are 1, 15 and 15, and the last 9 is the spare nibble. With white 0 only the 1
    // changes, to 0.
    N.P[0] = 0x1F;
    N.P[1] = 0xF9;
    N.bkgd = pal4(255, 255, 255, 0);
    notbak(N, 0);
    EXPECT_EQ(N.P[0], 0x0F);
    EXPECT_EQ(N.P[1], 0xF9);
}

TEST(NotBak, TrueColour) {
    const pal3 px[4] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 255}, {0, 0, 0}};
    struct Case { pal4 bkgd; short white; pal3 want[4]; };
    const pal3 W(255, 255, 255), K(0, 0, 0);
    // The match is exact: against a black background the pixel with blue 1 already turns white. A
    // last background byte of 255 means no background, so even black pixels are then overwritten.
    const Case cases[] = {
        {pal4(0, 0, 0, 0), 1, {K, W, W, K}},
        {pal4(0, 0, 0, 0), 0, {K, K, K, K}},
        {pal4(0, 0, 255, 0), 1, {W, W, {0, 0, 255}, W}},
        {pal4(0, 0, 0, 255), 1, {W, W, W, W}},  // as after a reset: no background
        {pal4(0, 0, 0, 255), 0, {K, K, K, K}},
    };
    for (short real : {24, 16}) {  // a 16-bit picture held at 24 bits counts the same
        for (const Case& c : cases) {
            Pic I(4, 1, 24, real);
            for (int k = 0; k < 4; ++k) I.Row(0)[k] = px[k];
            I.bkgd = c.bkgd;
            notbak(I, c.white);
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(pal4(I.Row(0)[k]), pal4(c.want[k])) << k;
            }
        }
    }
    // Held at 16 bits: each word judged as its 24-bit unpacking.
    Pic S(3, 1, 16);
    const std::uint16_t words[3] = {0x0000, 0x0800, 0x0001};  // red field 1 unpacks to the blue byte
    std::memcpy(S.P, words, 6);
    // The field's value is carried over unscaled, so red field 1 equals a blue byte of 1. Only the
    // word 0x0800 matches and is kept.
    S.bkgd = pal4(1, 0, 0, 0);
    notbak(S, 1);
    std::uint16_t got[3];
    std::memcpy(got, S.P, 6);
    EXPECT_EQ(got[0], 0xFFFF);
    EXPECT_EQ(got[1], 0x0800);
    EXPECT_EQ(got[2], 0xFFFF);

    // The same as unpacking to 24 bits, marking, and packing again.
    for (short white : {1, 0}) {
        Pic A(9, 2, 16);
        // The red field cycles through 0, 1 and 2, so every third pixel has the background colour
        // and the others must change.
        for (int k = 0; k < 9 * 2; ++k) A.ROw(static_cast<short>(k / 9))[k % 9] = pal2(palr(uchar(k % 3), 7, 9));
        A.bkgd = pal4(1, 7, 9, 0);  // the unpacking of red field 1, green 7, blue 9
        owned_image U, V;
        // Has to come before A itself is marked below, since U must start from the same untouched
        // pixels.
        ASSERT_GT(imageconv(U, A, 24), 0);
        U.bkgd = A.bkgd;
        notbak(U, white);
        ASSERT_GT(imageconv(V, U, 16), 0);
        notbak(A, white);
        // 18 bytes are the 9 pixels of a row; padding is left out of the comparison.
        for (int r = 0; r < 2; ++r) EXPECT_EQ(0, std::memcmp(A.row(static_cast<short>(r)), V.row(static_cast<short>(r)), 18));
    }
}

TEST(NotBak, RefusedDepths) {
    Boxes boxes;
    Pic A(4, 4, 8), B(4, 4, 8, 1);
    for (int k = 0; k < 16; ++k) A.P[k] = B.P[k] = uchar(k);
    const std::vector<uchar> a = A.block(), b = B.block();
    notbak(A, 1);
    notbak(B, 0);
    EXPECT_EQ(A.block(), a);
    EXPECT_EQ(B.block(), b);
    const std::pair<std::string, std::string> msg{"I can't do this to 2-color or 256-color images", ""};
    // One box for each refused picture, with an empty caption.
    EXPECT_EQ(boxes.shown(), (Shown{msg, msg}));

    image E;  // no block: nothing, not even a message
    // Its depth of 1 would be refused if there were pixels, so the count staying at 2 shows that
    // the missing block is noticed before the depth.
    E.reset(0, 0, 1, -1);
    notbak(E, 1);
    EXPECT_EQ(boxes.shown().size(), 2u);
}

}  // namespace
