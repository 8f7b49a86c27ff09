// tgaread: every image type, depth, colour map size and origin from files
// made here (checked against the picture they were made from, and against
// Pillow's decoding of the same bytes), files Pillow writes, alpha planes,
// broken files refused with one message and a code, the damage sweep, and
// the header test that format detection goes by.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;
using images::owned_image;
using images::uchar;
using testing_util::Messages;

// The fallback keeps l[0] from reading an empty list when a read fails without saying anything.
std::string first(const Messages& said) {
    const auto l = said.lines();
    return l.empty() ? "(no message)" : l[0];
}

// What a refused read must leave behind: no pixels and a zero size, whatever the record held
// before.
void expect_empty(const images::image& I) {
    EXPECT_EQ(I.P, nullptr);
    EXPECT_EQ(I.X, 0);
    EXPECT_EQ(I.Y, 0);
}

// ------------------------------------------------------------ the picture

// A 5 x 3 picture of six colours, with runs inside rows and runs that go
// on from one row into the next (index 2 across rows 0-1, 5 across 1-2).
constexpr int kW = 5, kH = 3;
// Rows are listed top first. The runs across rows show up in the stream only for some origins:
// top-left gives four 2s and six 5s in a row, while bottom-left order puts the 5s of row 2 before
// the 2s of row 1 and no run crosses a row.
constexpr int kIndex[kH][kW] = {{0, 1, 1, 2, 2}, {2, 2, 3, 4, 5}, {5, 5, 5, 5, 5}};
// Red, green, blue: every channel a 5-bit value widened (v << 3 | v >> 2),
// so that 15- and 16-bit files hold the same picture exactly.
constexpr uchar kRgb[6][3] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 132}, {33, 66, 132}, {198, 99, 33}, {255, 255, 255}};
// Values lie on both sides of 128, so the single attribute bit of a 16-bit pixel comes out as 1,
// 0, 1, 1, 0, 1 for colours 0 to 5.
constexpr uchar kAlpha[6] = {255, 0, 200, 255, 10, 255};
// 60 and 61 are neighbours, so a reader that loses the lowest bit of a grey gives itself away.
constexpr uchar kGrey[6] = {0, 60, 61, 128, 200, 255};

// One TGA variant to build and to expect. The low three bits of type tell mapped (1), true colour
// (2) and grey (3) apart, and bit 8 adds run-length encoding, so 9, 10 and 11 are the encoded
// forms. In desc, 0x20 means top row first, 0x10 right to left, and the low four bits count the
// attribute bits.
struct Kind {
    const char* name;
    int type, depth;
    int cmtype = 0, cmdepth = 0, cmfirst = 0;
    int desc = 0;  // origin bits and attribute bits
    int idlen = 0;
    bool pillow = true;  // Pillow reads it
};

// The file pixel of colour k at the kind's depth.
std::vector<uchar> pixel(const Kind& k, int c, int depth) {
    // The depth comes as its own argument, not from k, because the entries of a colour map are
    // built here too and have a depth apart from that of the pixels.
    const uchar* rgb = kRgb[c];
    if ((k.type & 7) == 3) {
        if (depth == 16) return {kGrey[c], kAlpha[c]};
        return {kGrey[c]};
    }
    if (depth == 15 || depth == 16) {
        // Five bits a channel, blue lowest and red highest. Colour 3 (33, 66, 132) gives 4, 8 and
        // 16, so w = 16 | 8 << 5 | 4 << 10 = 0x1110; at 16 bits its alpha of 255 sets the top bit,
        // making 0x9110.
        unsigned w = (rgb[2] >> 3) | (rgb[1] >> 3) << 5 | (rgb[0] >> 3) << 10;
        if (depth == 16 && kAlpha[c] >= 128) w |= 0x8000;
        // Low byte first: 0x9110 is stored as 0x10, 0x91.
        return {static_cast<uchar>(w), static_cast<uchar>(w >> 8)};
    }
    // The file keeps blue first, while kRgb lists red first.
    if (depth == 24) return {rgb[2], rgb[1], rgb[0]};
    return {rgb[2], rgb[1], rgb[0], kAlpha[c]};
}

// The pixels in the file's order, run-length encoded when the type says
// so: runs of equal pixels and literal packets of up to 128, in one stream
// over all rows, or (by_row) ending at every row's end, as Pillow wants
// them.
std::vector<uchar> pixel_data(const Kind& k, bool by_row) {
    // Each pixel is kept as its own byte string, so the run search below compares whole pixels and
    // works the same at any depth.
    std::vector<std::vector<uchar>> px;
    for (int r = 0; r < kH; ++r)
        for (int x = 0; x < kW; ++x) {
            // Turns the r-th row of the file into a row of the picture. Without 0x20 the file
            // starts at the bottom, so r = 0 gives y = 2.
            const int y = k.desc & 0x20 ? r : kH - 1 - r;
            const int c = kIndex[y][k.desc & 0x10 ? kW - 1 - x : x];
            // A mapped pixel holds the index as the file counts it, from cmfirst on: with a first
            // index of 250 the six colours become 250 to 255, the last that fit in a byte.
            px.push_back((k.type & 7) == 1 ? std::vector<uchar>{static_cast<uchar>(k.cmfirst + c)}
                                           : pixel(k, c, k.depth));
        }
    std::vector<uchar> out;
    if (!(k.type & 8)) {
        for (auto& p : px) out.insert(out.end(), p.begin(), p.end());
        return out;
    }
    for (std::size_t i = 0; i < px.size();) {
        // The pixel number where the packet must stop at the latest. By row, i = 7 lies in the
        // second row of 5, so end is (7 / 5 + 1) * 5 = 10.
        const std::size_t end = by_row ? (i / kW + 1) * kW : px.size();
        std::size_t n = 1;
        while (i + n < end && n < 128 && px[i + n] == px[i]) ++n;
        if (n > 1) {
            // A run is a byte with the high bit set and the length less one, then the pixel once:
            // five equal pixels start with 0x84.
            out.push_back(static_cast<uchar>(0x80 | (n - 1)));
            out.insert(out.end(), px[i].begin(), px[i].end());
        } else {
            while (i + n < end && n < 128 && px[i + n] != px[i + n - 1]) ++n;
            // The search above stops at the second pixel of a run, when the first is already
            // counted as a literal; it is handed back. For 0 1 1, n reaches 2 and drops to 1,
            // leaving a literal 0 and then a run of two. n can't fall to 0, since a run starting
            // at i itself was taken by the branch above.
            if (i + n < end && n < 128 && px[i + n] == px[i + n - 1]) --n;  // the next run's start
            // A literal packet has the high bit clear and also stores its length less one, so 0
            // announces one pixel.
            out.push_back(static_cast<uchar>(n - 1));
            for (std::size_t j = 0; j < n; ++j) out.insert(out.end(), px[i + j].begin(), px[i + j].end());
        }
        i += n;
    }
    return out;
}

// Builds a whole file in the order the format sets: header, image ID, colour map, pixels. cmlen is
// the number of map entries; the pixels use six colours whatever it says, so 5 yields a file whose
// highest index has no entry.
std::vector<uchar> tga(const Kind& k, int cmlen = 6, bool by_row = false) {
    std::vector<uchar> f(18, 0);
    f[0] = static_cast<uchar>(k.idlen);
    f[1] = static_cast<uchar>(k.cmtype);
    f[2] = static_cast<uchar>(k.type);
    if (k.cmtype) {
        // First index, map length, width and height are 16-bit fields, low byte first. Just the
        // low bytes are set here, so values passed in must stay below 256.
        f[3] = static_cast<uchar>(k.cmfirst);
        f[5] = static_cast<uchar>(cmlen);
        f[7] = static_cast<uchar>(k.cmdepth);
    }
    f[12] = kW;
    f[14] = kH;
    f[16] = static_cast<uchar>(k.depth);
    f[17] = static_cast<uchar>(k.desc);
    for (int i = 0; i < k.idlen; ++i) f.push_back(static_cast<uchar>('A' + i));
    for (int c = 0; c < (k.cmtype ? cmlen : 0); ++c) {
        // A map entry is stored like a true-colour pixel of the map's depth, hence the stand-alone
        // kind of type 2: passing k could give a grey entry. The remainder repeats the six colours
        // if a longer map is asked for.
        const auto e = pixel(Kind{"", 2, 0}, c % 6, k.cmdepth);
        f.insert(f.end(), e.begin(), e.end());
    }
    return testing_util::cat(f, pixel_data(k, by_row));
}

// Tests below pick kinds by position (0, 4, 6, 13, 14, 16 and 19), so new kinds belong at the end;
// one put in the middle would quietly change what those tests check.
const Kind kKinds[] = {
    {"mapped-24", 1, 8, 1, 24},
    {"mapped-15-top-first-index-3", 1, 8, 1, 15, 3, 0x20, 0, false},
    {"mapped-16", 1, 8, 1, 16},
    {"mapped-32", 1, 8, 1, 32, 0, 0, 0, false},  // Pillow 9 takes no 32-bit maps
    {"mapped-24-rle-top", 9, 8, 1, 24, 0, 0x20},
    {"mapped-32-rle-first-index-250", 9, 8, 1, 32, 250, 0, 0, false},
    {"true-24-with-id", 2, 24, 0, 0, 0, 0, 7},
    {"true-24-top-right", 2, 24, 0, 0, 0, 0x30},
    {"true-24-bottom-right", 2, 24, 0, 0, 0, 0x10},
    {"true-24-with-a-map-to-skip", 2, 24, 1, 24, 0, 0x20, 0, false},  // Pillow 9 fails on it
    {"true-15", 2, 15, 0, 0, 0, 0, 0, false},
    {"true-16-attribute-bit", 2, 16, 0, 0, 0, 1},
    {"true-32", 2, 32, 0, 0, 0, 8},
    {"true-24-rle", 10, 24},
    {"true-32-rle-top", 10, 32, 0, 0, 0, 0x28},
    {"true-16-rle-right", 10, 16, 0, 0, 0, 0x11},
    {"grey-8", 3, 8},
    {"grey-16", 3, 16, 0, 0, 0, 0x28},
    {"grey-8-rle-top", 11, 8, 0, 0, 0, 0x20},
    {"grey-16-rle", 11, 16, 0, 0, 0, 8},
};

// Whether the kind carries alpha, and that alpha of colour c.
bool has_alpha(const Kind& k) {
    // A mapped picture takes its alpha from the map entries, so the depth of the map decides, not
    // that of the pixels.
    if ((k.type & 7) == 1) return k.cmdepth == 32;
    if ((k.type & 7) == 3) return k.depth == 16;
    // A 16-bit true-colour pixel has a spare top bit either way; it counts as alpha only when desc
    // declares attribute bits.
    return k.depth == 32 || (k.depth == 16 && (k.desc & 15));
}
// One bit of alpha can only come back as 0 or 255: at 16 bits true colour, 200 is read as 255 and
// 10 as 0. In the other kinds with alpha the full byte survives.
uchar alpha_of(const Kind& k, int c) { return k.depth == 16 && (k.type & 7) == 2 ? (kAlpha[c] >= 128 ? 255 : 0) : kAlpha[c]; }

TEST(TgaRead, EveryTypeDepthAndOrigin) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        const auto file = tga(k);
        // The alpha plane is optional for the caller, so each kind is read both with a place for
        // it and with a null pointer.
        for (bool with_alpha : {false, true}) {
            Messages said;
            owned_image I;
            // Starts with two junk bytes, so a reader that leaves the vector alone is caught: the
            // size must become 15 or 0.
            std::vector<uchar> alpha{1, 2};
            ASSERT_EQ(images::tgaread(I, file, k.name, with_alpha ? &alpha : nullptr), 1) << first(said);
            EXPECT_TRUE(said.lines().empty());
            ASSERT_EQ(I.X, kW);
            ASSERT_EQ(I.Y, kH);
            // Mapped and grey pictures both come out as 8 bits with a palette; true colour becomes
            // 24 bits at each file depth.
            const bool indexed = (k.type & 7) != 2;
            EXPECT_EQ(I.bpp, indexed ? 8 : 24);
            EXPECT_EQ(I.rbpp, I.bpp);
            if (with_alpha) {
                EXPECT_EQ(alpha.size(), has_alpha(k) ? static_cast<std::size_t>(kW * kH) : 0u);
            }
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    // Picture coordinates, not file order: the reader has to undo the origin, so
                    // the same table holds for each of the four origins.
                    const int c = kIndex[y][x];
                    images::pal4 got;
                    if ((k.type & 7) == 1) {
                        // The index is expected as stored in the file, not shifted to start at 0.
                        EXPECT_EQ(I.row(static_cast<short>(y))[x], k.cmfirst + c) << x << "," << y;
                        got = I.pal[I.row(static_cast<short>(y))[x]];
                    } else if (indexed) {
                        EXPECT_EQ(I.row(static_cast<short>(y))[x], kGrey[c]);
                        got = I.pal[I.row(static_cast<short>(y))[x]];
                    } else {
                        got = images::pal4(I.Row(static_cast<short>(y))[x]);
                    }
                    const uchar g = kGrey[c];
                    // This constructor takes blue first, hence the reversed order of the kRgb
                    // channels.
                    const images::pal4 want = (k.type & 7) == 3 ? images::pal4(g, g, g)
                                                                : images::pal4(kRgb[c][2], kRgb[c][1], kRgb[c][0]);
                    EXPECT_EQ(got, want) << x << "," << y;
                    if (with_alpha && has_alpha(k)) {
                        EXPECT_EQ(alpha[static_cast<std::size_t>(y) * kW + x], alpha_of(k, c)) << x << "," << y;
                    }
                }
            if ((k.type & 7) == 1) {
                // The count runs from index 0 and so includes unused entries below the first: 3 +
                // 6 = 9, and 250 + 6 = 256, a full palette.
                EXPECT_EQ(I.ncolors, k.cmfirst + 6);
            }
        }
    }
}

TEST(TgaRead, FileAndMemoryAgree) {
    testing_util::TempDir dir;
    const Kind& k = kKinds[14];  // 32-bit run-length, top first
    const auto bytes = tga(k);
    testing_util::write_file(dir.path() / "a.tga", bytes);
    owned_image A, B;
    std::vector<uchar> a, b;
    ASSERT_EQ(images::tgaread(A, dir.file("a.tga").c_str(), &a), 1);
    ASSERT_EQ(images::tgaread(B, bytes, "a.tga", &b), 1);
    EXPECT_EQ(a, b);
    // Compares the 15 bytes of pixels in a row and leaves out what a row may hold after them.
    for (short y = 0; y < A.Y; ++y) EXPECT_EQ(std::memcmp(A.row(y), B.row(y), 3 * kW), 0) << y;

    Messages said;
    const std::string missing = dir.file("missing.tga");
    // A and a still hold the picture read above, so this also shows that a failed read clears old
    // contents.
    EXPECT_EQ(images::tgaread(A, missing.c_str(), &a), 0);
    expect_empty(A);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(images::last_error(), images::Error::cannot_open);
    EXPECT_EQ(said.lines(), std::vector<std::string>{missing + ": I can't open this file"});
}

// ------------------------------------------------------------- refusals

struct Refusal {
    const char* name;
    std::vector<uchar> bytes;
    images::Error code;
    // The text after the "x.tga: " that the test puts in front.
    const char* message;
};

// Takes the file by value, so the good file stays intact and calls can be nested to change several
// bytes. at must lie within the file.
std::vector<uchar> with(std::vector<uchar> f, std::size_t at, uchar v) {
    f[at] = v;
    return f;
}
// f without its last n bytes (erased, not resized: a shrinking resize is
// taken by GCC 12 under the sanitizers for a growing one of unknown size).
std::vector<uchar> cut(std::vector<uchar> f, std::size_t n) {
    // The min keeps the start of the erased range inside the vector: cutting more than there is
    // leaves an empty file.
    f.erase(f.end() - static_cast<std::ptrdiff_t>(std::min(n, f.size())), f.end());
    return f;
}

TEST(TgaRead, BrokenFilesAreRefusedWithOneMessage) {
    using E = images::Error;
    // Three good files that the cases below spoil: colour-mapped, run-length true colour and plain
    // 8-bit grey.
    const auto mapped = tga(kKinds[0]);
    const auto rle = tga(kKinds[13]);
    const auto grey = tga(kKinds[16]);
    auto long_run = rle;
    // The file ends with a run packet of one header byte and one 3-byte pixel, so its header is 4
    // from the end. 13 of the 15 pixels come before it, and 13 + 11 = 24 is too many.
    long_run[long_run.size() - 4] = 0x80 | 10;  // the last run (5 pixels) made 11
    std::vector<uchar> huge(18, 0);
    huge[2] = 3;
    huge[12] = huge[13] = huge[14] = 0x7F;  // 32639 x 32639 grey in 18 bytes
    huge[16] = 8;
    // Most entries change a byte or two of a good file, so that the check under test is the one
    // that refuses it. In "rows too long" the width is 0x7FFF = 32767, so a row takes 98301 bytes,
    // rounded up to a multiple of 4: 98304. In "index past the map" the map has entries 0 to 4 and
    // the first stored pixel, from the bottom row, is 5.
    const Refusal cases[] = {
        {"header cut", std::vector<uchar>(mapped.begin(), mapped.begin() + 17), E::broken,
         "this is not a TGA file: it ends within its header"},
        {"colour map type 2", with(grey, 1, 2), E::broken, "this is not a TGA file (colour map type 2)"},
        {"no image data", with(grey, 2, 0), E::unsupported, "TGA image type 0, which I can't read"},
        {"huffman", with(grey, 2, 32), E::unsupported, "TGA image type 32, which I can't read"},
        {"mapped without map", with(with(tga(kKinds[6]), 2, 1), 16, 8), E::broken,
         "this colour-mapped TGA picture has no colour map"},
        {"map entries of 8 bits", with(mapped, 7, 8), E::unsupported,
         "TGA colour map entries of 8 bits, which I can't read"},
        {"16-bit indices", with(mapped, 16, 16), E::unsupported,
         "a TGA picture of type 1 at 16 bits a pixel, which I can't read"},
        {"true colour at 8 bits", with(tga(kKinds[6]), 16, 8), E::unsupported,
         "a TGA picture of type 2 at 8 bits a pixel, which I can't read"},
        {"interleaved", with(grey, 17, 0x40), E::unsupported, "an interleaved TGA picture, which I can't read"},
        {"width 0", with(grey, 12, 0), E::too_large, "the picture is 0 pixels wide: I can only take 1 to 32767"},
        {"rows too long", with(with(rle, 12, 0xFF), 13, 0x7F), E::too_large,
         "a row of the picture needs 98304 bytes: I can only take 65532"},
        {"huge picture, 18 bytes", huge, E::broken, "the file ends before the picture does"},
        {"pixels cut", cut(grey, 1), E::broken, "the file ends before the picture does"},
        {"packets cut", cut(rle, 1), E::broken, "the file ends before the picture does"},
        {"map cut", std::vector<uchar>(mapped.begin(), mapped.begin() + 18 + 10), E::broken,
         "the file ends before the picture does"},
        {"image ID cut", with(std::vector<uchar>(grey.begin(), grey.begin() + 20), 0, 200), E::broken,
         "the file ends before the picture does"},
        {"a run past the picture", long_run, E::broken, "a run-length packet runs past the end of the picture"},
        {"index past the map", tga(kKinds[0], 5), E::broken, "a pixel's colour index (5) is not in the colour map"},
        {"index below the map", with(tga(kKinds[0]), 3, 1), E::broken,
         "a pixel's colour index (0) is not in the colour map"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Messages said;
        owned_image I;
        // Not empty beforehand, so the check below proves that a refusal clears it.
        std::vector<uchar> alpha{9};
        EXPECT_EQ(images::tgaread(I, c.bytes, "x.tga", &alpha), 0);
        expect_empty(I);
        EXPECT_TRUE(alpha.empty());
        EXPECT_EQ(images::last_error(), c.code);
        // Comparing the whole list checks the wording and that nothing else was said.
        EXPECT_EQ(said.lines(), std::vector<std::string>{std::string("x.tga: ") + c.message});
    }
}

// Every cut, changed byte and flipped bit of a run-length and a mapped
// file: read (a whole record) or refused (empty, one message).
TEST(TgaRead, DamagedFilesAreReadOrRefusedCleanly) {
    // Run-length files of three sorts: mapped with 24-bit entries, 32-bit true colour and 16-bit
    // grey. The last two carry alpha, so its plane goes through the sweep as well.
    for (int which : {4, 14, 19}) {
        const auto whole = tga(kKinds[which]);
        SCOPED_TRACE(kKinds[which].name);
        testing_util::damage_sweep(whole, [&](const testing_util::Damaged& d) {
            Messages said;
            owned_image I;
            std::vector<uchar> alpha;
            const int ok = images::tgaread(I, d.bytes, "d.tga", &alpha);
            // The files made here have no bytes after the last packet, so a shortened one always
            // lacks something. A changed byte may still leave a valid file, for instance with
            // another colour, and so either outcome is allowed there.
            if (d.kind == testing_util::Damaged::cut) {
                EXPECT_EQ(ok, 0);
            }
            if (ok) {
                EXPECT_TRUE(said.lines().empty());
                EXPECT_EQ(testing_util::touch(I), static_cast<std::size_t>(I.LL) * I.Y + 7);
                // Measured against the size the reader reports, not kW by kH, because the damage
                // may have hit the width, the height or the attribute bits in the header.
                EXPECT_TRUE(alpha.empty() || alpha.size() == static_cast<std::size_t>(I.X) * I.Y);
            } else {
                expect_empty(I);
                EXPECT_TRUE(alpha.empty());
                EXPECT_EQ(said.lines().size(), 1u);
            }
        });
    }
}

TEST(TgaRead, HeaderPlausibility) {
    // The 18 header bytes are enough to accept each kind; the map and the pixels are not passed.
    for (const Kind& k : kKinds) EXPECT_TRUE(images::tga_header_plausible(tga(k).data(), 18)) << k.name;
    const auto grey = tga(kKinds[16]);
    EXPECT_FALSE(images::tga_header_plausible(grey.data(), 17));
    // Each entry writes v at byte at of a good grey header, and that one change must make it
    // implausible. {5, 1}, for example, gives a length to a colour map that byte 1 says is absent,
    // and {17, 0x40} marks the rows as interleaved.
    const struct {
        std::size_t at;
        uchar v;
    } bad[] = {{1, 2}, {2, 0}, {2, 4}, {2, 32}, {16, 12}, {17, 0x40}, {17, 0x09}, {12, 0}, {14, 0}, {5, 1}};
    for (auto b : bad) EXPECT_FALSE(images::tga_header_plausible(with(grey, b.at, b.v).data(), 18)) << b.at;
    // A PCX header (10, 5, 1, 8 ...) and a BMP are not TGA headers.
    std::vector<uchar> pcx(128, 0);
    // Byte 2 alone would pass for a colour-mapped TGA; the 5 in byte 1 is no colour map type.
    pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[8] = 4, pcx[10] = 4, pcx[65] = 1, pcx[66] = 6;
    EXPECT_FALSE(images::tga_header_plausible(pcx.data(), pcx.size()));
    // Here the letter M falls on the colour map type. 20 bytes are more than a TGA header needs,
    // so it is not refused for being short.
    std::vector<uchar> bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0};
    EXPECT_FALSE(images::tga_header_plausible(bmp.data(), bmp.size()));
}

// ----------------------------------------------------------------- Pillow

// For the i-th file: OUT/i.rgba holds "W H A\n" (A 1 when Pillow sees
// alpha) and the pixels as red, green, blue, alpha, top row first; OUT/i.err
// Pillow's complaint.
const char* const kOracle = R"PY(
import os, sys
from PIL import Image
out = sys.argv[1]
for i, path in enumerate(sys.argv[2:]):
    try:
        with Image.open(path) as im:
            im.load()
            has = im.mode in ('RGBA', 'LA') or (im.mode == 'P' and im.palette.mode == 'RGBA')
            data = im.convert('RGBA').tobytes()
            head = b'%d %d %d\n' % (im.size[0], im.size[1], int(has))
        with open(os.path.join(out, '%d.rgba' % i), 'wb') as f:
            f.write(head + data)
    except Exception as e:
        with open(os.path.join(out, '%d.err' % i), 'w') as f:
            f.write('%s: %s\n' % (type(e).__name__, e))
)PY";

// Pillow's answer for one file: either err is set and the rest keeps its defaults, or the size and
// four bytes a pixel are.
struct Rgba {
    int w = 0, h = 0;
    bool has_alpha = false;
    std::vector<uchar> px;
    std::string err;
};

// Decodes the files in one Python process and returns the answers in the order of files. dir must
// be writable: the script and its out directory are put there.
std::vector<Rgba> pillow(const std::string& py, const fs::path& dir, const std::vector<fs::path>& files) {
    testing_util::write_file(dir / "oracle.py", std::string(kOracle));
    fs::create_directory(dir / "out");
    std::string cmd = py + " '" + (dir / "oracle.py").string() + "' '" + (dir / "out").string() + "'";
    for (auto& f : files) cmd += " '" + f.string() + "'";
    std::string said;
    // The script catches the errors of single files, so a failing exit means that it could not run
    // at all. It is an EXPECT since gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(testing_util::run(cmd + " 2>&1", &said), 0) << said;
    std::vector<Rgba> out(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path base = dir / "out" / std::to_string(i);
        if (fs::exists(base.string() + ".err")) {
            auto e = testing_util::read_file(base.string() + ".err");
            out[i].err.assign(e.begin(), e.end());
            continue;
        }
        auto b = testing_util::read_file(base.string() + ".rgba");
        // The header is digits and spaces, so the first newline ends it; later ones are pixel
        // values.
        auto nl = std::find(b.begin(), b.end(), '\n');
        int a = 0;
        std::sscanf(std::string(b.begin(), nl).c_str(), "%d %d %d", &out[i].w, &out[i].h, &a);
        out[i].has_alpha = a != 0;
        out[i].px.assign(nl + 1, b.end());
    }
    return out;
}

// "" when the file reads as Pillow decoded it, else the first difference.
// shift drops the low bits Pillow and we widen 5-bit channels differently
// in (Pillow v * 255 / 31, we v << 3 | v >> 2: the same 5 top bits).
std::string differs(const std::string& path, const Rgba& want, int shift) {
    Messages said;
    owned_image I;
    std::vector<uchar> alpha;
    if (!images::tgaread(I, path.c_str(), &alpha)) return "refused: " + first(said);
    // Must come before the loops, which index Pillow's pixels by our size.
    if (I.X != want.w || I.Y != want.h) return "another size";
    // Checked one way only: where Pillow reports no alpha, ours is neither required nor compared.
    if (want.has_alpha && alpha.empty()) return "no alpha plane";
    for (int y = 0; y < I.Y; ++y)
        for (int x = 0; x < I.X; ++x) {
            const images::pal4 c =
                I.bpp == 8 ? I.pal[I.row(static_cast<short>(y))[x]] : images::pal4(I.Row(static_cast<short>(y))[x]);
            const uchar* w = want.px.data() + 4 * (static_cast<std::size_t>(y) * I.X + x);
            const std::size_t at = static_cast<std::size_t>(y) * I.X + x;
            // With a shift of 3, the 5-bit value 4 agrees: Pillow widens it to 32, we to 33, and
            // both give 4 again. Alpha is compared in full whatever the shift.
            if (c.red >> shift != w[0] >> shift || c.green >> shift != w[1] >> shift || c.blue >> shift != w[2] >> shift ||
                (want.has_alpha && alpha[at] != w[3])) {
                char m[160];
                std::snprintf(m, sizeof m, "pixel (%d, %d): %d %d %d alpha %d, Pillow %d %d %d alpha %d", x, y, c.red,
                              c.green, c.blue, alpha.empty() ? 255 : alpha[at], w[0], w[1], w[2], w[3]);
                return m;
            }
        }
    return "";
}

TEST(TgaPillow, OurFilesReadAsPillowReadsThem) {
    KORVEL_NEED_PILLOW(py);
    testing_util::TempDir dir;
    std::vector<fs::path> files;
    std::vector<const Kind*> kinds;
    // files and kinds grow together, so that index i means the same picture in both although some
    // kinds are left out.
    for (const Kind& k : kKinds) {
        if (!k.pillow) continue;
        files.push_back(dir.path() / (std::string(k.name) + ".tga"));
        testing_util::write_file(files.back(), tga(k, 6, true));
        kinds.push_back(&k);
    }
    const auto want = pillow(py, dir.path(), files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(kinds[i]->name);
        ASSERT_TRUE(want[i].err.empty()) << want[i].err;
        // The type matters as well as the depth: a 16-bit grey pixel is a full byte of grey and
        // one of alpha, and must match exactly.
        const bool five = kinds[i]->depth == 16 && (kinds[i]->type & 7) == 2;
        const bool five_map = kinds[i]->cmdepth == 16 && (kinds[i]->type & 7) == 1;
        EXPECT_EQ(differs(files[i].string(), want[i], five || five_map ? 3 : 0), "");
    }
}

// Pictures Pillow writes (its own run-length packets, its orientations),
// of noise, read as Pillow reads them back.
TEST(TgaPillow, PillowsFilesReadAsPillowReadsThem) {
    KORVEL_NEED_PILLOW(py);
    testing_util::TempDir dir;
    // The seed is fixed, so each run makes the same pixels. Runs of 40 are longer than a row of
    // 37, so equal pixels go on across row ends in the source pictures.
    const std::string make = R"PY(
import os, random, sys
from PIL import Image
random.seed(7)
out = sys.argv[1]
w, h = 37, 23
def noise(n):
    # runs and single pixels mixed, so both packet kinds occur
    b = bytearray()
    while len(b) < n:
        v = bytes(random.randrange(256) for _ in range(n // (w * h)))
        b += v * random.choice((1, 1, 2, 5, 40))
    return bytes(b[:n])
names = []
for mode, n in (('RGB', 3), ('RGBA', 4), ('L', 1), ('LA', 2), ('P', 1)):
    im = Image.frombytes(mode, (w, h), noise(w * h * n))
    if mode == 'P':
        im.putpalette(bytes(random.randrange(256) for _ in range(768)))
    for comp in (None, 'tga_rle'):
        for orient in (-1, 1):
            name = os.path.join(out, '%s-%s-%d.tga' % (mode, comp, orient))
            kw = {'orientation': orient}
            if comp: kw['compression'] = comp
            im.save(name, **kw)
            print(name)
)PY";
    testing_util::write_file(dir.path() / "make.py", make);
    std::string listed;
    ASSERT_EQ(testing_util::run(py + " '" + (dir.path() / "make.py").string() + "' '" + dir.path().string() + "'",
                                &listed),
              0)
        << listed;
    std::vector<fs::path> files;
    // The script prints one path a line. Each turn takes the text up to the next newline, and the
    // loop ends when none is left.
    for (std::size_t at = 0, nl; (nl = listed.find('\n', at)) != std::string::npos; at = nl + 1)
        files.emplace_back(listed.substr(at, nl - at));
    // Five modes, with and without run-length encoding, in two orientations: 5 * 2 * 2 = 20. A
    // wrong count also shows stray output that was taken for a path.
    ASSERT_EQ(files.size(), 20u);
    const auto want = pillow(py, dir.path(), files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].filename().string());
        ASSERT_TRUE(want[i].err.empty()) << want[i].err;
        // No shift here: these modes have 8 bits a channel, so nothing is widened and the values
        // must be equal.
        EXPECT_EQ(differs(files[i].string(), want[i], 0), "");
    }
}

}  // namespace
