// PCX files in the layouts other writers use for 4 to 16 colours (one plane
// of 2 or 4 bits, two or three planes of 1 bit), held like 16-colour
// pictures; one-bit files whose two header colours are the same; and the
// corpus files of these kinds against netpbm's pcxtoppm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "images.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;
using images::image;
using images::pal4;
using images::uchar;
using Bytes = std::vector<uchar>;
using testing_util::cat;

auto& g_msgs = testing_util::Messages::shown;

// A PCX header: `planes` planes of `bits` bits, w x h pixels, bpl bytes a
// plane line; header colour i is (16 i, 16 i + 1, 16 i + 2) unless `colours`
// gives them (red, green, blue, ...).
Bytes header(int bits, int planes, int w, int h, int bpl, const Bytes& colours = {}) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = static_cast<uchar>(bits);
    b[8] = static_cast<uchar>(w - 1);
    b[9] = static_cast<uchar>((w - 1) >> 8);
    b[10] = static_cast<uchar>(h - 1);
    b[11] = static_cast<uchar>((h - 1) >> 8);
    b[12] = b[14] = 72;
    for (int i = 0; i < 48; ++i) b[16 + i] = static_cast<uchar>(16 * (i / 3) + i % 3);
    std::copy(colours.begin(), colours.end(), b.begin() + 16);
    b[65] = static_cast<uchar>(planes);
    b[66] = static_cast<uchar>(bpl);
    b[67] = static_cast<uchar>(bpl >> 8);
    b[68] = 1;
    return b;
}

// Header colour i as header() makes it.
pal4 colour(int i) {
    return pal4(static_cast<uchar>(16 * i + 2), static_cast<uchar>(16 * i + 1), static_cast<uchar>(16 * i), 0);
}

class PcxLayouts : public ::testing::Test {
protected:
    int read(const Bytes& b) { return images::pcxread(I, std::span<const uchar>(b), "t.pcx"); }
    Bytes row(short r) const { return Bytes(I.row(r), I.row(r) + I.X); }

    testing_util::Messages messages;
    images::owned_image I;
};

// A file of a new layout and the pixels it must give, top row first.
struct Case {
    const char* what;
    Bytes file;
    std::vector<Bytes> rows;
};

std::vector<Case> cases() {
    return {
        {"one plane of 2 bits (CGA)",
         // 6 pixels, 2 bytes a line: 00 01 10 11 | 11 10 (00 00 padding),
         // the byte E0 escaped as a run of 1
         cat(header(2, 1, 6, 2, 2), {0x1B, 0xC1, 0xE0,
                                     // row 1: a run of 2 bytes 0x55 = 01 01 01 01 | 01 01
                                     0xC2, 0x55}),
         {{0, 1, 2, 3, 3, 2}, {1, 1, 1, 1, 1, 1}}},
        {"one plane of 4 bits (nibbles)",
         // 5 pixels, 4 bytes a line where 3 would do: 0 F | 7 8 | C 3 | 3 0
         // (C3 escaped as a run of 1)
         cat(header(4, 1, 5, 1, 4), {0x0F, 0x78, 0xC1, 0xC3, 0x30}),
         {{0, 15, 7, 8, 12}}},
        {"two planes of 1 bit",
         // 9 pixels, 2 bytes a plane: plane 0 = 1010 1010 1, plane 1 = 1100 1100 0
         // (CC escaped)
         cat(header(1, 2, 9, 1, 2), {0xAA, 0x80, 0xC1, 0xCC, 0x00}),
         {{3, 2, 1, 0, 3, 2, 1, 0, 1}}},
        {"three planes of 1 bit",
         // 8 pixels, 1 byte a plane: planes 0, 1, 2 = F0, CC, AA (the first
         // two escaped)
         cat(header(1, 3, 8, 2, 1), {0xC1, 0xF0, 0xC1, 0xCC, 0xAA,
                                     // row 1: plane 0 = 0F, planes 1 and 2 one run of 2 x 81
                                     0x0F, 0xC2, 0x81}),
         {{7, 3, 5, 1, 6, 2, 4, 0}, {6, 0, 0, 0, 1, 1, 1, 7}}},
    };
}

TEST_F(PcxLayouts, NewLayoutsAreHeldLikeSixteenColourPictures) {
    for (const Case& c : cases()) {
        g_msgs.clear();
        ASSERT_EQ(read(c.file), 1) << c.what;
        EXPECT_EQ(I.bpp, 8) << c.what;
        EXPECT_EQ(I.rbpp, 4) << c.what;
        EXPECT_EQ(I.XDPM, 2880) << c.what;
        ASSERT_EQ(I.Y, static_cast<int>(c.rows.size())) << c.what;
        for (short j = 0; j < I.Y; ++j) EXPECT_EQ(row(j), c.rows[static_cast<std::size_t>(j)]) << c.what << " row " << j;
        for (int i = 0; i < 16; ++i) EXPECT_EQ(I.pal[i], colour(i)) << c.what << " entry " << i;
        // Only the nibble file's line holds more whole bytes than its width
        // needs (4 for 3).
        EXPECT_EQ(g_msgs.size(), std::strstr(c.what, "4 bits") ? 1u : 0u) << c.what;
    }
}

TEST_F(PcxLayouts, WrittenBackAsSixteenColourFiles) {
    for (const Case& c : cases()) {
        ASSERT_EQ(read(c.file), 1) << c.what;
        Bytes out;
        ASSERT_EQ(images::pcxwrite(out, I, "m"), 1) << c.what;
        EXPECT_EQ(out[1], 3) << c.what;   // version 3
        EXPECT_EQ(out[3], 1) << c.what;   // bits per plane
        EXPECT_EQ(out[65], 4) << c.what;  // planes
        images::owned_image J;
        ASSERT_EQ(images::pcxread(J, std::span<const uchar>(out), "m"), 1) << c.what;
        EXPECT_EQ(J.rbpp, 4);
        EXPECT_EQ(images::matches(I, J), 1) << c.what;
        for (short j = 0; j < I.Y; ++j) EXPECT_EQ(0, std::memcmp(I.row(j), J.row(j), static_cast<std::size_t>(I.X)));
        EXPECT_EQ(0, std::memcmp(I.pal, J.pal, 16 * sizeof I.pal[0])) << c.what;
    }
}

// The colours pcxtoppm falls back on when the header's say nothing.
const pal4 kFallback[4] = {pal4(0, 0, 0, 0), pal4(255, 255, 255, 0), pal4(0, 170, 0, 0), pal4(170, 170, 0, 0)};

TEST_F(PcxLayouts, HeaderColoursThatSayNothingGiveTheFallbackColours) {
    const Bytes line{0x1B};  // 4 pixels of 2 bits: 0 1 2 3
    // All 16 header colours one grey, or all black.
    ASSERT_EQ(read(cat(header(2, 1, 4, 1, 1, Bytes(48, 0x40)), line)), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(I.pal[i], kFallback[i]) << i;
    ASSERT_EQ(read(cat(header(1, 2, 4, 1, 1, Bytes(48, 0)), {0x50, 0x30})), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(I.pal[i], kFallback[i]) << i;
    EXPECT_EQ(row(0), (Bytes{0, 1, 2, 3}));
    // The four colours the pixels can name are one grey, the rest differ:
    // the header's colours stand (pcxtoppm shows the picture all grey).
    ASSERT_EQ(read(cat(header(2, 1, 4, 1, 1, Bytes(12, 0x40)), line)), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(I.pal[i], pal4(0x40, 0x40, 0x40, 0)) << i;
    EXPECT_EQ(I.pal[4], colour(4));
}

TEST_F(PcxLayouts, OneBitFilesWithEqualHeaderColoursAreBlackAndWhite) {
    const Bytes data{0xA0};  // 1010
    for (const Bytes& colours : {Bytes(48, 0), Bytes{9, 8, 7, 9, 8, 7}}) {
        ASSERT_EQ(read(cat(header(1, 1, 4, 1, 1, colours), data)), 1);
        EXPECT_EQ(I.rbpp, 1);
        EXPECT_EQ(row(0), (Bytes{15, 0, 15, 0}));
        EXPECT_EQ(I.pal[0], pal4(0, 0, 0, 0));
        EXPECT_EQ(I.pal[15], pal4(255, 255, 255, 0));
        for (int i = 1; i < 15; ++i) EXPECT_EQ(I.pal[i], pal4(images::STDCOLS[i])) << i;
        // Written back, the header colours are black and white.
        Bytes out;
        ASSERT_EQ(images::pcxwrite(out, I, "m"), 1);
        EXPECT_EQ(Bytes(out.begin() + 16, out.begin() + 22), (Bytes{0, 0, 0, 255, 255, 255}));
    }
    // Colours that differ in one component only are kept.
    ASSERT_EQ(read(cat(header(1, 1, 4, 1, 1, {9, 8, 7, 9, 8, 6}), data)), 1);
    EXPECT_EQ(I.pal[0], pal4(7, 8, 9, 0));
    EXPECT_EQ(I.pal[15], pal4(6, 8, 9, 0));
}

TEST_F(PcxLayouts, LinesTooShortOrUnknownLayoutsAreRefusedWithOneMessage) {
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } refused[] = {
        // 9 pixels of 2 bits need 3 bytes.
        {"2 bits, 2 bytes a line", cat(header(2, 1, 9, 1, 2), Bytes(2, 0)), "bad file"},
        // 5 pixels of 4 bits need 3 bytes.
        {"4 bits, 2 bytes a line", cat(header(4, 1, 5, 1, 2), Bytes(2, 0)), "bad file"},
        {"two planes, no bytes a line", cat(header(1, 2, 1, 1, 0), Bytes(2, 0)), "bad file"},
        {"three planes, 1 byte for 9 pixels", cat(header(1, 3, 9, 1, 1), Bytes(3, 0)), "bad file"},
        {"one plane of 3 bits", cat(header(3, 1, 8, 1, 3), Bytes(3, 0)), "I can't handle 3 bits per pixel mode yet"},
        {"five planes of 1 bit", cat(header(1, 5, 8, 1, 1), Bytes(5, 0)), "I can't handle 5 bits per pixel mode yet"},
        {"three planes cut short", cat(header(1, 3, 8, 2, 1), Bytes(4, 0)), "eof"},
    };
    for (const auto& c : refused) {
        g_msgs.clear();
        EXPECT_EQ(read(c.file), 0) << c.what;
        ASSERT_EQ(g_msgs.size(), 1u) << c.what;
        EXPECT_EQ(g_msgs[0].text, c.message) << c.what;
        EXPECT_EQ(I.P, nullptr);
        EXPECT_EQ(I.X, 0);
    }
}

// Every cut and every changed byte of the new layouts' files: refused with
// one message, or read into a record whose every byte can be touched.
TEST_F(PcxLayouts, HostileVariantsNeverBreakTheRecord) {
    for (const Case& c : cases()) {
        for (std::size_t n = 0; n < c.file.size(); ++n) {
            g_msgs.clear();
            EXPECT_EQ(read(Bytes(c.file.begin(), c.file.begin() + static_cast<std::ptrdiff_t>(n))), 0) << c.what << n;
            EXPECT_EQ(std::count_if(g_msgs.begin(), g_msgs.end(), [](auto& m) { return m.caption == "t.pcx"; }), 1);
        }
        for (std::size_t at = 0; at < c.file.size(); ++at)
            for (uchar v : {uchar{0}, uchar{1}, uchar{0xFF}}) {
                Bytes b = c.file;
                b[at] = v;
                g_msgs.clear();
                if (read(b)) {
                    volatile unsigned sum = 0;
                    for (std::size_t k = 0; k < static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y) + 7; ++k)
                        sum = sum + I.P[k];
                    if (I.bpp == 8 && I.rbpp == 4) {
                        for (short j = 0; j < I.Y; ++j)
                            for (int i = 0; i < I.X; ++i) ASSERT_LT(I.row(j)[i], 16) << c.what;
                    }
                } else {
                    EXPECT_EQ(I.P, nullptr);
                    EXPECT_GE(g_msgs.size(), 1u);
                }
                EXPECT_LE(g_msgs.size(), 2u);
            }
    }
}

// ------------------------------------------------------------ pcxtoppm

struct Ppm {
    int w = 0, h = 0;
    Bytes px;  // red, green, blue; top row first
};

// pcxtoppm's decoding of f, or w 0 when it refuses the file.
Ppm pcxtoppm(const fs::path& f, const testing_util::TempDir& d) {
    const std::string out = d.file("out.ppm");
    Ppm p;
    if (testing_util::run("pcxtoppm '" + f.string() + "' > '" + out + "' 2>/dev/null") != 0) return p;
    const Bytes b = testing_util::read_file(out);
    std::istringstream head(std::string(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(b.size(), 64))));
    std::string magic;
    int maxval = 0;
    head >> magic >> p.w >> p.h >> maxval;
    const std::size_t start = static_cast<std::size_t>(head.tellg()) + 1;
    if (magic != "P6" || maxval != 255 || b.size() != start + 3u * static_cast<std::size_t>(p.w) * p.h) return Ppm{};
    p.px.assign(b.begin() + static_cast<std::ptrdiff_t>(start), b.end());
    return p;
}

#define NEED_PCXTOPPM()                                                                  \
    do {                                                                                 \
        if (testing_util::run("command -v pcxtoppm >/dev/null 2>&1") != 0)               \
            GTEST_SKIP() << "netpbm's pcxtoppm (Debian: netpbm) not found: skipped";     \
    } while (0)

// The PCX files of 16 colours or fewer in a folder (and below), one-bit
// files included.
std::vector<fs::path> few_colour_files(const fs::path& dir) {
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().filename() == "MANIFEST.tsv") continue;
        const Bytes b = testing_util::read_file(e.path());
        if (b.size() >= 128 && b[0] == 10 && b[3] * b[65] <= 4) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Reads each file that pcxtoppm reads and compares the colours of every
// pixel; gives the names of the files compared.
std::vector<std::string> compare_with_pcxtoppm(const std::vector<fs::path>& files) {
    testing_util::TempDir d;
    std::vector<std::string> compared;
    for (const fs::path& f : files) {
        images::owned_image I;
        int ok;
        {
            testing_util::Messages quiet;
            ok = images::pcxread(I, f.string().c_str());
        }
        const Ppm want = pcxtoppm(f, d);
        const std::string name = f.filename().string();
        // pcxtoppm cuts pictures wider than their lines, which we refuse, and
        // refuses files that say they are not run-length encoded, which we
        // decode all the same.
        if (!ok || want.w == 0) continue;
        EXPECT_EQ(I.X, want.w) << name;
        EXPECT_EQ(I.Y, want.h) << name;
        EXPECT_EQ(I.bpp, 8) << name;
        if (I.X != want.w || I.Y != want.h || I.bpp != 8) continue;
        long bad = 0;
        for (short y = 0; y < I.Y; ++y)
            for (int x = 0; x < I.X; ++x) {
                const pal4& c = I.pal[I.row(y)[x]];
                const uchar* p = want.px.data() + 3 * (static_cast<std::size_t>(y) * want.w + x);
                bad += c.red != p[0] || c.green != p[1] || c.blue != p[2];
            }
        EXPECT_EQ(bad, 0) << name << ": pixels unlike pcxtoppm's";
        compared.push_back(name);
    }
    return compared;
}

void expect_compared(const std::vector<std::string>& compared, std::initializer_list<const char*> names) {
    for (const char* must : names)
        EXPECT_NE(std::find(compared.begin(), compared.end(), must), compared.end()) << must << " not compared";
}

// The fuzz target's named seeds of these layouts: hand-made files, one
// whose header colours say nothing.
TEST(PcxLayoutsPcxtoppm, SeedsMatchPcxtoppm) {
    NEED_PCXTOPPM();
    const std::initializer_list<const char*> seeds = {
        "cga-two-bits-a-pixel.pcx",  "cga-one-colour-header.pcx",   "nibbles-four-bits-a-pixel.pcx",
        "two-planes-of-one-bit.pcx", "three-planes-of-one-bit.pcx", "one-bit-equal-header-colours.pcx"};
    std::vector<fs::path> files;
    for (const char* s : seeds) files.push_back(fs::path(KORVEL_SOURCE_DIR) / "fuzz/regressions/pcx" / s);
    expect_compared(compare_with_pcxtoppm(files), seeds);
}

// The corpus's files of each new layout, and its one-bit files (one of
// them with both header colours black).
TEST(PcxLayoutsPcxtoppm, CorpusMatchesPcxtoppm) {
    KORVEL_NEED_CORPUS("pcx");
    NEED_PCXTOPPM();
    const auto compared = compare_with_pcxtoppm(few_colour_files(testing_util::corpus("pcx")));
    expect_compared(compared, {"CGA_FSD.PCX", "CGA_RGBI.PCX", "CGA_TST1.PCX", "animals.pcx", "1plane2bppCompressed.pcx",
                               "1plane4bppCompressed.pcx", "2plane1bppCompressed.pcx", "3plane1bppCompressed.pcx",
                               "no-palette-monochrome.pcx"});
}

}  // namespace
