// BMP reader: what it takes from real files, what it refuses, and round
// trips through the BMP writer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

namespace {

using images::image;
using images::owned_image;
using images::pal4;
using images::uchar;
using Bytes = std::vector<uchar>;
using testing_util::colour_table;
using testing_util::table_entry;

using Shown = testing_util::Messages::Shown;
// The list is a static member of the recorder, so this alias sees every message whichever Messages
// object is alive. It keeps growing within a test: a test that reads several files and counts
// messages must clear it before each read.
auto& g_msgs = testing_util::Messages::shown;

// Each test gets a fresh fixture, but within a test every read goes into the same I, so later
// reads also check that a used record is properly replaced.
class Bmp : public ::testing::Test {
protected:
    // Reads from memory; the name "t.bmp" only labels the picture and comes back as the caption of
    // a refusal.
    int read(const Bytes& b) { return images::bmpread(I, std::span<const uchar>(b), "t.bmp"); }

    // Declared before I, so it is built first and destroyed last.
    testing_util::Messages messages;
    owned_image I;
};

// The state a refusal must leave behind: no block and no size, but both depths at 1, not 0.
void expect_empty(const image& I) {
    EXPECT_EQ(I.P, nullptr);
    EXPECT_EQ(I.X, 0);
    EXPECT_EQ(I.Y, 0);
    EXPECT_EQ(I.bpp, 1);
    EXPECT_EQ(I.rbpp, 1);
}

// Stores the low byte first, as BMP fields are: 0x1234 becomes 34 12. Bits above the 16th are
// dropped, and the caller must make sure that at + 1 lies inside b.
void put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<uchar>(v);
    b[at + 1] = static_cast<uchar>(v >> 8);
}
// Low half first. Negative numbers cast to unsigned keep their two's complement form, so -2 is
// stored as FE FF FF FF.
void put32(Bytes& b, std::size_t at, unsigned v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A BMP file as other programs write them: an information header of hs
// bytes (the part past 40 filled with 0x77), a colour table, the rows.  A
// header said to be shorter than 40 bytes still takes 40 here.
struct Layout {
    // A negative h asks for a top-down file; rows must then be given top row first.
    int w = 2, h = 2, bpp = 8;
    // Both written into the header and used to size it, except below 40, where only the written
    // value is smaller.
    int hs = 40;
    unsigned compression = 0;
    Bytes table;          // raw colour table bytes
    Bytes rows;           // raw pixel data as it lies in the file
    unsigned size = 0;    // file size field; 0 = the true size
};

// Builds the file front to back: header, table, rows. The fields are not checked against each
// other, so a test can describe an inconsistent file.
Bytes make(const Layout& s) {
    // 14 bytes of file header come first. The minimum of 40 keeps the writes below in bounds: a
    // true 12-byte header would end at byte 26, while the last field is written at 46 to 49.
    Bytes b(14 + static_cast<std::size_t>(s.hs < 40 ? 40 : s.hs), 0);
    b[0] = 'B';
    b[1] = 'M';
    // Where the rows begin: with a 40-byte header and 256 colours, 54 + 1024 = 1078.
    const std::size_t start = b.size() + s.table.size();
    put32(b, 10, static_cast<unsigned>(start));
    put32(b, 14, static_cast<unsigned>(s.hs));
    put32(b, 18, static_cast<unsigned>(s.w));
    put32(b, 22, static_cast<unsigned>(s.h));
    put16(b, 26, 1);
    put16(b, 28, static_cast<unsigned>(s.bpp));
    put32(b, 30, s.compression);
    put32(b, 38, 2835);
    put32(b, 42, 2835);
    // Counts entries of 4 bytes, so a file without a table says 0.
    put32(b, 46, static_cast<unsigned>(s.table.size() / 4));
    // Filled with a non-zero value so that a reader taking the table from byte 54, whatever the
    // header size, would pick up wrong colours. With a 40-byte header the loop does nothing.
    for (std::size_t i = 54; i < b.size(); ++i) b[i] = 0x77;
    b.insert(b.end(), s.table.begin(), s.table.end());
    b.insert(b.end(), s.rows.begin(), s.rows.end());
    // Has to come last, since the true size is known only once the table and rows are appended.
    put32(b, 2, s.size ? s.size : static_cast<unsigned>(b.size()));
    return b;
}


// 8-bit, 3 x 2: bottom row 1 2 3, top row 4 5 6, each padded to 4 bytes.
Layout eight_bit(int hs = 40) {
    Layout s;
    s.w = 3;
    s.hs = hs;
    s.table = colour_table(256);
    s.rows = {1, 2, 3, 0, 4, 5, 6, 0};
    return s;
}

// Copies the first n bytes, not pixels, of row r counted from the top of the picture. At 24 bits a
// pixel takes 3 of them, and n must not exceed the row's length.
Bytes top(const image& I, short r, int n) { return Bytes(I.row(r), I.row(r) + n); }

// ------------------------------------------------------------ reading

TEST_F(Bmp, LargerInformationHeadersKeepTheirColourTable) {
    for (int hs : {40, 52, 56, 64, 108, 124}) {
        ASSERT_EQ(read(make(eight_bit(hs))), 1) << hs;
        // The record reports a plain 40-byte header whatever size the file had.
        EXPECT_EQ(I.size, 40) << hs;
        EXPECT_EQ(I.X, 3);
        EXPECT_EQ(I.Y, 2);
        EXPECT_EQ(I.bpp, 8);
        EXPECT_EQ(I.rbpp, 8);
        // Three pixels of one byte each, padded to a multiple of 4.
        EXPECT_EQ(I.LL, 4);
        EXPECT_EQ(I.XDPM, 2835);
        EXPECT_EQ(I.ncolors, 256);
        for (int i : {0, 1, 17, 255}) EXPECT_EQ(I.pal[i], table_entry(i)) << hs << " entry " << i;
        EXPECT_EQ(top(I, 0, 3), (Bytes{4, 5, 6})) << hs;
        EXPECT_EQ(top(I, 1, 3), (Bytes{1, 2, 3})) << hs;
    }
    // 24 bits after a 108-byte header: the pixels are right and the palette
    // is left alone.
    Layout s;
    s.hs = 108;
    s.w = 1;
    s.h = 1;
    s.bpp = 24;
    // One pixel of 3 bytes and one byte of padding.
    s.rows = {10, 20, 30, 0};
    ASSERT_EQ(read(make(s)), 1);
    EXPECT_EQ(top(I, 0, 3), (Bytes{10, 20, 30}));
    EXPECT_EQ(I.pal[0], pal4(images::STDCOLS[0]));
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(Bmp, ShortTableLeavesLaterEntriesAlone) {
    Layout s = eight_bit();
    // 16 entries take 64 bytes, so the rows start at 118 and the header's colour count says 16
    // too.
    s.table = colour_table(16);
    // The record gets marks in two entries beyond the table before the read; they survive only if
    // the reader stops at entry 15.
    I.reset(1, 1, 8, -1);
    I.pal[16] = pal4(9, 9, 9, 9);
    I.pal[255] = pal4(8, 8, 8, 8);
    ASSERT_EQ(read(make(s)), 1);
    EXPECT_EQ(I.pal[15], table_entry(15));
    EXPECT_EQ(I.pal[16], pal4(9, 9, 9, 9));
    EXPECT_EQ(I.pal[255], pal4(8, 8, 8, 8));
}

TEST_F(Bmp, TopDownRowsAreTurnedRightWayUp) {
    Layout s = eight_bit();
    // The row bytes stay the same, but 1 2 3 is now the top row instead of the bottom one.
    s.h = -2;
    ASSERT_EQ(read(make(s)), 1);
    EXPECT_EQ(I.Y, 2);
    EXPECT_EQ(top(I, 0, 3), (Bytes{1, 2, 3}));
    EXPECT_EQ(top(I, 1, 3), (Bytes{4, 5, 6}));
    // In the block the bottom row comes first, as in a bottom-up file.
    EXPECT_EQ(Bytes(I.P, I.P + 3), (Bytes{4, 5, 6}));

    // The same for 1-bit rows, which must be both unpacked and turned.
    Layout one;
    one.bpp = 1;
    one.w = 3;
    one.h = -2;
    one.table = {0, 0, 0, 0, 255, 255, 255, 0};
    one.rows = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};  // top 1 0 1, bottom 0 1 0
    ASSERT_EQ(read(make(one)), 1);
    EXPECT_EQ(top(I, 0, 3), (Bytes{15, 0, 15}));
    EXPECT_EQ(top(I, 1, 3), (Bytes{0, 15, 0}));
}

TEST_F(Bmp, OneAndFourBitsAreUnpacked) {
    Layout one;
    one.bpp = 1;
    one.w = 9;
    one.h = 1;
    one.table = {0, 0, 0, 0, 255, 255, 255, 0};
    // The bits are 1000 0001 1: the ninth pixel comes from the top bit of the second byte, and the
    // rest is padding.
    one.rows = {0x81, 0x80, 0, 0};
    ASSERT_EQ(read(make(one)), 1);
    // bpp is the depth in memory, one byte a pixel; rbpp keeps the real depth of the picture.
    EXPECT_EQ(I.bpp, 8);
    EXPECT_EQ(I.rbpp, 1);
    EXPECT_EQ(top(I, 0, 9), (Bytes{15, 0, 0, 0, 0, 0, 0, 15, 15}));
    EXPECT_EQ(I.pal[0], pal4(0, 0, 0, 0));
    // Set pixels are held as 15, so the file's second colour must move to entry 15. The entries
    // between keep the standard colours.
    EXPECT_EQ(I.pal[15], pal4(255, 255, 255, 0));
    EXPECT_EQ(I.pal[3], pal4(images::STDCOLS[3]));

    // 16 colours are held in the numbering of the standard colours: the
    // file's own table is not kept.
    Layout four;
    four.bpp = 4;
    four.w = 3;
    four.h = 1;
    four.hs = 124;
    four.table = colour_table(16);
    // The high half of a byte is the left pixel: 1F gives 1 and 15, 70 gives 7 and an unused half.
    four.rows = {0x1F, 0x70, 0, 0};
    ASSERT_EQ(read(make(four)), 1);
    EXPECT_EQ(I.rbpp, 4);
    EXPECT_EQ(top(I, 0, 3), (Bytes{1, 15, 7}));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(I.pal[i], pal4(images::STDCOLS[i])) << i;
    // Not the 2835 written in the file: a 16-colour picture does not keep the file's resolution.
    EXPECT_EQ(I.XDPM, 12000);
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(Bmp, FileSizeFieldIsOnlyAHint) {
    // Smaller than any header, just the headers, and far more than the file holds.
    for (unsigned size : {1u, 54u, 0x7FFFFFFFu}) {
        Layout s = eight_bit();
        s.size = size;
        ASSERT_EQ(read(make(s)), 1) << size;
        EXPECT_EQ(top(I, 0, 3), (Bytes{4, 5, 6}));
    }
    Layout s = eight_bit();
    s.rows.resize(100, 0xEE);  // bytes after the rows are not read
    ASSERT_EQ(read(make(s)), 1);
}

struct Refusal {
    const char* what;
    Bytes file;
    std::string message;
};

// Takes the file by value, so the caller's copy stays intact and calls can be nested to change two
// fields. Any width but 2 writes 4 bytes.
Bytes with(Bytes b, std::size_t at, unsigned v, int width = 4) {
    if (width == 2)
        put16(b, at, v);
    else
        put32(b, at, v);
    return b;
}

TEST_F(Bmp, RefusedFilesGetOneMessageAndAnEmptyRecord) {
    // 54 + 1024 + 8 = 1086 bytes. The cases below mostly change one field of it, so the cut at 600
    // falls inside the colour table.
    const Bytes good = make(eight_bit());
    Layout s24;
    // Has no rows at all, yet the message must be about the row length: 3 * 30000 = 90000 bytes is
    // refused before the missing data is noticed.
    s24.bpp = 24;
    s24.w = 30000;
    s24.h = 1;
    // A 12-byte header holds 16-bit sizes at 18 and 20. The 32-bit width 3 written at 18 therefore
    // reads as width 3 and, from its upper half, height 0.
    Layout os2 = eight_bit(12);
    Bytes ba = good;
    ba[1] = 'A';
    // Offsets: 10 start of the rows, 14 header size, 18 width, 22 height, 28 depth, 30
    // compression. Compression 2 and 3 are set on a file of 8 bits a pixel, a depth they don't
    // belong to. Height INT_MIN has no positive counterpart, so it gets "bad file" and not a
    // message with a height. The last case claims 600,000,000 bytes of rows in a file of 1086.
    const Refusal cases[] = {
        {"shorter than the file header", Bytes(good.begin(), good.begin() + 13), "bad file"},
        {"BA", ba, "bad file"},
        {"imagestart 2000", with(good, 10, 2000), "bad file"},
        {"imagestart inside the information header", with(good, 10, 50), "bad file"},
        {"imagestart negative", with(good, 10, 0xFFFFFFF0u), "bad file"},
        {"OS/2 header of 12 bytes: 16-bit height 0", make(os2), "the picture is 0 pixels high: I can only take 1 to 32767"},
        {"header larger than imagestart allows", with(good, 14, 2000), "bad file"},
        {"header size negative", with(good, 14, 0x80000000u), "bad file"},
        {"table cut short", Bytes(good.begin(), good.begin() + 600), "bad file"},
        {"rows cut short", Bytes(good.begin(), good.end() - 1), "bad file"},
        {"RLE4", with(good, 30, 2), "this file is compressed mode, I can't read it"},
        {"bit fields", with(good, 30, 3), "this file is compressed mode, I can't read it"},
        {"32 bits, rows cut short", with(good, 28, 32, 2), "bad file"},
        {"30000 bits", with(good, 28, 30000, 2), "I can't handle 30000 bits per pixel mode yet"},
        {"65535 bits", with(good, 28, 65535, 2), "I can't handle 65535 bits per pixel mode yet"},
        {"height INT_MIN", with(good, 22, 0x80000000u), "bad file"},
        {"width 0", with(good, 18, 0), "the picture is 0 pixels wide: I can only take 1 to 32767"},
        {"width -127", with(good, 18, static_cast<unsigned>(-127)),
         "the picture is -127 pixels wide: I can only take 1 to 32767"},
        {"width 40000", with(good, 18, 40000), "the picture is 40000 pixels wide: I can only take 1 to 32767"},
        {"height 0", with(good, 22, 0), "the picture is 0 pixels high: I can only take 1 to 32767"},
        {"height -40000", with(good, 22, static_cast<unsigned>(-40000)),
         "the picture is 40000 pixels high: I can only take 1 to 32767"},
        {"rows of 90000 bytes", make(s24), "a row of the picture needs 90000 bytes: I can only take 65532"},
        {"a huge picture in a small file", with(with(good, 18, 20000), 22, 30000), "bad file"},
    };
    for (const auto& c : cases) {
        g_msgs.clear();
        // Puts a picture into the record first, so that finding it empty afterwards shows the
        // refusal cleared it.
        I.reset(5, 5, 24, -1);
        EXPECT_EQ(read(c.file), 0) << c.what;
        // Must stop the test here, as the next checks index the first message.
        ASSERT_EQ(g_msgs.size(), 1u) << c.what;
        EXPECT_EQ(g_msgs[0].text, c.message) << c.what;
        if (c.message.rfind("imageconv", 0) != 0) {
            EXPECT_EQ(g_msgs[0].caption, "t.bmp") << c.what;
        }
        expect_empty(I);
    }
}

TEST_F(Bmp, MissingFileCannotBeOpened) {
    testing_util::TempDir d;
    const std::string f = d.file("none.bmp");
    EXPECT_EQ(images::bmpread(I, f.c_str()), 0);
    ASSERT_EQ(g_msgs.size(), 1u);
    // Compares text and caption together; for a file on disk the caption is its full path.
    EXPECT_EQ(g_msgs[0], (Shown{std::string("I can't open this file"), f}));
    expect_empty(I);
}

// ------------------------------------------------------------ round trips

// A picture of real depth rbpp as the library holds it.
void fill(image& J, int w, int h, int rbpp, unsigned seed) {
    // A fixed seed gives the same picture on every run, so a failure can be repeated.
    std::mt19937 rng(seed);
    // Depths below 8 are held as one byte a pixel, hence the separate memory depth.
    J.reset(w, h, rbpp < 8 ? 8 : static_cast<short>(rbpp), static_cast<short>(rbpp));
    // Runs over whole rows of LL bytes, so the padding is filled with random values as well.
    for (std::size_t k = 0; k < static_cast<std::size_t>(J.LL) * static_cast<std::size_t>(h); ++k) {
        uchar v = static_cast<uchar>(rng());
        // Only index values the library uses at this depth: 0 and 15 for 1 bit, 0 to 15 for 4
        // bits.
        if (rbpp == 1) v = (v & 1) ? 15 : 0;
        if (rbpp == 4) v &= 15;
        J.P[k] = v;
    }
    if (rbpp == 8 || rbpp == 1)
        for (int i = 0; i < 256; ++i)
            J.pal[i] = pal4(static_cast<uchar>(rng()), static_cast<uchar>(rng()), static_cast<uchar>(rng()), 0);
    // A 1-bit file carries just two colours, so the entries between must be the standard ones for
    // the palettes to agree after reading.
    if (rbpp == 1)
        for (int i = 1; i < 15; ++i) J.pal[i] = pal4(images::STDCOLS[i]);
    // Two different values, so that swapping them would show.
    J.XDPM = 3000;
    J.YDPM = 4000;
}

TEST_F(Bmp, RoundTripThroughTheWriterAtEveryDepth) {
    testing_util::TempDir d;
    const std::string f = d.file("rt.bmp");
    for (int rbpp : {1, 4, 8, 16, 24}) {
        // The widths exercise padding: at 1 bit, 13 pixels take 2 bytes and 33 take 5, padded to 4
        // and 8.
        for (auto [w, h] : {std::pair{1, 1}, std::pair{13, 5}, std::pair{33, 2}}) {
            owned_image J;
            fill(J, w, h, rbpp, static_cast<unsigned>(rbpp + w));
            ASSERT_EQ(images::bmpwrite(f.c_str(), J), 1);
            ASSERT_EQ(images::bmpread(I, f.c_str()), 1) << rbpp << " " << w;
            EXPECT_EQ(images::matches(J, I), 1) << rbpp << " " << w;
            // The bytes of a row that hold pixels. Padding is left out because fill() puts random
            // values there.
            const int bytes = rbpp == 24 ? 3 * w : rbpp == 16 ? 2 * w : w;
            for (short j = 0; j < h; ++j)
                EXPECT_EQ(top(I, j, bytes), top(J, j, bytes)) << rbpp << " row " << j;
            // Below 8 bits the resolution is not checked; a 16-colour picture comes back with
            // 12000, as tested above.
            if (rbpp >= 8) {
                EXPECT_EQ(I.XDPM, 3000);
                EXPECT_EQ(I.YDPM, 4000);
            }
            if (rbpp == 1) {
                EXPECT_EQ(I.pal[0], J.pal[0]);
                EXPECT_EQ(I.pal[15], J.pal[15]);
            }
            // The memory version reads the same bytes the same way.
            owned_image K;
            // The vector with the file's bytes is gone after this statement, so the comparisons
            // below also need K to own its pixels.
            ASSERT_EQ(images::bmpread(K, std::span<const uchar>(testing_util::read_file(f)), "m"), 1);
            EXPECT_EQ(images::matches(I, K), 1);
            // Both records come from the same file, so here even the padding must be equal.
            EXPECT_EQ(0, std::memcmp(I.P, K.P, static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y)));
        }
    }
    EXPECT_TRUE(g_msgs.empty());
}

TEST_F(Bmp, LargeHeaderFileWrittenAgainIsAPlainOne) {
    testing_util::TempDir d;
    const std::string f = d.file("again.bmp");
    ASSERT_EQ(read(make(eight_bit(124))), 1);
    ASSERT_EQ(images::bmpwrite(f.c_str(), I), 1);
    const Bytes b = testing_util::read_file(f);
    EXPECT_EQ(b[14], 40);
    // 1078 is 0x0436, stored as 36 04: the rows follow a 40-byte header and 256 entries of 4
    // bytes.
    EXPECT_EQ(b[10] | b[11] << 8, 54 + 1024);
    owned_image K;
    ASSERT_EQ(images::bmpread(K, f.c_str()), 1);
    EXPECT_EQ(images::matches(I, K), 1);
}

// ------------------------------------------------------------ hostile files

std::vector<Bytes> small_files() {
    // One file name is reused for every depth; each file is loaded into memory before the next
    // overwrites it.
    testing_util::TempDir d;
    const std::string f = d.file("s.bmp");
    std::vector<Bytes> out;
    for (int rbpp : {1, 4, 8, 16, 24}) {
        owned_image J;
        fill(J, 5, 3, rbpp, static_cast<unsigned>(rbpp));
        EXPECT_EQ(images::bmpwrite(f.c_str(), J), 1);
        out.push_back(testing_util::read_file(f));
    }
    // Built by hand to add a 124-byte header and top-down rows to the sweep.
    Layout top_down = eight_bit(124);
    top_down.h = -2;
    out.push_back(make(top_down));
    return out;
}

// Every cut is refused with one message; every changed byte or flipped bit
// is read whole (every byte of the block touched) or refused with one
// message, the record left empty.
TEST_F(Bmp, DamagedFilesAreReadWholeOrRefused) {
    std::size_t read_ok = 0;
    for (const Bytes& whole : small_files()) {
        testing_util::damage_sweep(whole, [&](const testing_util::Damaged& d) {
            // Needed for every damaged file, as the checks below count the messages of this read
            // alone.
            g_msgs.clear();
            const int ok = read(d.bytes);
            if (d.kind == testing_util::Damaged::cut) {
                EXPECT_EQ(ok, 0);
            }
            if (ok) {
                // Leaves only this call of the lambda, before the null block is touched; the sweep
                // itself goes on.
                ASSERT_NE(I.P, nullptr);
                EXPECT_TRUE(g_msgs.empty());
                EXPECT_EQ(testing_util::touch(I), static_cast<std::size_t>(I.LL) * I.Y + 7);
                ++read_ok;
            } else {
                expect_empty(I);
                EXPECT_EQ(g_msgs.size(), 1u);
            }
        });
    }
    // Without this the test would also pass if the reader refused everything.
    EXPECT_GT(read_ok, 10000u) << "the sweep should read many changed files";
}

}  // namespace
