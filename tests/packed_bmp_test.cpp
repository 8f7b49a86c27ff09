// BMP output of pictures held at one byte per pixel with a real depth of
// 1 or 4 bits: packed to that depth, checked against hand-made files, an
// independent decoder and real files written by others.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

using namespace images;
using testing_util::read_file;
using testing_util::TempDir;
using Bytes = std::vector<std::uint8_t>;

namespace {

using Pic = owned_image;

using testing_util::Messages;

// Appends the low n bytes of v, lowest byte first, which is the byte order of BMP header fields. A
// size of 74 written with n = 4 becomes 74, 0, 0, 0. n may be at most 4, the width of v.
void put(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// File header and information header as a fresh record gives them.
Bytes head(int x, int y, int bpp, std::uint32_t pixel_bytes) {
    // Four bytes for each of the 2^bpp colours: 8 bytes at 1 bit, 64 at 4 bits.
    const std::uint32_t table = 4u << bpp;
    Bytes b = {'B', 'M'};
    // Total file size: the 10 x 3 picture gives 54 + 8 + 12 = 74, the 5 x 2 one 54 + 64 + 8 = 126.
    put(b, 54 + table + pixel_bytes, 4);
    put(b, 0, 4);
    // Offset of the first pixel row, 62 at 1 bit and 118 at 4 bits.
    put(b, 54 + table, 4);
    // Each pair is a value and its width in bytes. The widths add up to 40, the header size that
    // the first pair announces, so a changed width shifts everything behind it. The positive
    // height means that rows are stored from the bottom up.
    for (auto [v, n] : {std::pair{40u, 4}, {std::uint32_t(x), 4}, {std::uint32_t(y), 4}, {1u, 2}, {std::uint32_t(bpp), 2},
                        {0u, 4}, {0u, 4}, {12000u, 4}, {12000u, 4}, {1u << bpp, 4}, {1u << bpp, 4}})
        put(b, v, n);
    return b;
}

void append(Bytes& b, std::initializer_list<std::uint8_t> more) { b.insert(b.end(), more); }

// ------------------------------------------------------- hand-made files

// A 1-bit picture of 10 x 3, two colours:
//   row 0  #.#.#.#.#.      (# is colour 1)
//   row 1  ##########
//   row 2  ........##
Pic& one_bit_picture(Pic& I) {
    I.reset(10, 3, 1, -1);
    // Clears the rows and 7 bytes behind them, so the block must be at least that much longer than
    // LL * 3.
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * 3 + 7);
    // The leftmost pixel is the highest bit: 0xAA is 10101010 and 0x80 adds pixels 8 and 9 as 1
    // and 0. The low six bits of the second byte lie past the width.
    I.row(0)[0] = 0xAA, I.row(0)[1] = 0x80;
    I.row(1)[0] = 0xFF, I.row(1)[1] = 0xC0;
    I.row(2)[0] = 0x00, I.row(2)[1] = 0xC0;
    I.pal[0] = pal4(128, 0, 0);    // dark blue
    I.pal[1] = pal4(0, 200, 100);  // green
    return I;
}

Bytes one_bit_file() {
    // A row of 10 bits is padded to 4 bytes, so three rows make the 12 bytes given here.
    Bytes b = head(10, 3, 1, 12);
    append(b, {128, 0, 0, 0, 0, 200, 100, 0});  // colour table: entries 0 and 1
    append(b, {0x00, 0xC0, 0, 0});              // row 2 (the bottom row comes first)
    append(b, {0xFF, 0xC0, 0, 0});              // row 1
    append(b, {0xAA, 0x80, 0, 0});              // row 0
    return b;
}

// A 4-bit picture of 5 x 2 in the standard colours:
//   row 0  0 1 2 3 4
//   row 1  15 14 13 12 11
Pic& four_bit_picture(Pic& I) {
    I.reset(5, 2, 4, -1);
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * 2 + 7);
    // Two pixels to a byte, the left one in the high nibble. Five pixels fill two and a half
    // bytes, so the last low nibble is spare and stays 0.
    const std::uint8_t r0[] = {0x01, 0x23, 0x40}, r1[] = {0xFE, 0xDC, 0xB0};
    std::memcpy(I.row(0), r0, 3);
    std::memcpy(I.row(1), r1, 3);
    return I;
}

Bytes four_bit_file() {
    Bytes b = head(5, 2, 4, 8);
    // The picture sets no palette of its own, because a 4-bit file is expected to carry the
    // standard colours. Entries go out as blue, green, red and a zero byte.
    for (const pal3& c : STDCOLS) append(b, {c.blue, c.green, c.red, 0});
    append(b, {0xFE, 0xDC, 0xB0, 0});  // row 1
    append(b, {0x01, 0x23, 0x40, 0});  // row 0
    return b;
}

TEST(PackedBmp, OneBitRoundTrip) {
    Messages messages;
    TempDir dir;
    Pic packed, I;
    one_bit_picture(packed);
    // Depth 65 is 64 + 1: unpack the 1-bit picture to one byte per pixel and keep 1 as the real
    // depth. The result counts the rows converted, here 3.
    ASSERT_EQ(imageconv(I, packed, 65), 3);
    ASSERT_EQ(I.bpp, 8);
    ASSERT_EQ(I.rbpp, 1);
    const std::string f = dir.file("one.bmp");
    ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
    EXPECT_EQ(read_file(f), one_bit_file());
    EXPECT_TRUE(messages.shown.empty());
}

TEST(PackedBmp, FourBitRoundTrip) {
    Messages messages;
    TempDir dir;
    Pic packed, I;
    four_bit_picture(packed);
    // 68 is 64 + 4, the same unpacking for a 4-bit picture, and 2 is its height.
    ASSERT_EQ(imageconv(I, packed, 68), 2);
    ASSERT_EQ(I.rbpp, 4);
    const std::string f = dir.file("four.bmp");
    ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
    EXPECT_EQ(read_file(f), four_bit_file());
    EXPECT_TRUE(messages.shown.empty());
}

TEST(PackedBmp, BytesPastThePixelsDoNotReachTheFile) {
    // Whatever the unpacked record holds past its pixels (padding, spare
    // bytes, the next row in memory) the file's bits past the width are 0.
    TempDir dir;
    Pic I;
    I.reset(10, 3, 8, 1);
    // Fills the padding and spare bytes with ones before the pixels are set, so that any of them
    // leaking into the packed rows would show as set bits in the file.
    std::memset(I.P, 0xFF, static_cast<std::size_t>(I.LL) * 3 + 7);
    const char* rows[] = {"#.#.#.#.#.", "##########", "........##"};
    // In an unpacked 1-bit picture colour 1 is held as 15, not 1. That is why the second colour
    // goes into palette entry 15 below, while the file has it as entry 1.
    for (short j = 0; j < 3; ++j)
        for (int x = 0; x < 10; ++x) I.row(j)[x] = rows[j][x] == '#' ? 15 : 0;
    I.pal[0] = pal4(128, 0, 0);
    I.pal[15] = pal4(0, 200, 100);
    const std::string f = dir.file("one.bmp");
    ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
    EXPECT_EQ(read_file(f), one_bit_file());

    Pic K;
    K.reset(5, 2, 8, 4);
    std::memset(K.P, 0xFF, static_cast<std::size_t>(K.LL) * 2 + 7);
    const std::uint8_t r0[] = {0, 1, 2, 3, 4}, r1[] = {15, 14, 13, 12, 11};
    std::memcpy(K.row(0), r0, 5);
    std::memcpy(K.row(1), r1, 5);
    // Written over the 74-byte file of the first half; the expected result is 126 bytes.
    ASSERT_EQ(bmpwrite(f.c_str(), K), 1);
    EXPECT_EQ(read_file(f), four_bit_file());
}

TEST(PackedBmp, BlackAndWhiteTable) {
    TempDir dir;
    Pic I;
    I.reset(3, 1, 8, 1);
    // Only the upper colour is set. Entry 0 stays as reset left it and has to come out black.
    I.pal[15] = pal4(255, 255, 255);
    I.row(0)[0] = 15, I.row(0)[1] = 0, I.row(0)[2] = 15;
    const std::string f = dir.file("bw.bmp");
    ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
    const Bytes got = read_file(f);
    // 54 bytes of headers, two table entries of 4 bytes and one row padded to 4 bytes.
    ASSERT_EQ(got.size(), 66u);
    EXPECT_EQ(got[10], 62);  // imagestart
    EXPECT_EQ(Bytes(got.begin() + 54, got.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    // Pixels 15, 0, 15 pack to the bits 101 at the top of the byte, which is 0xA0.
    EXPECT_EQ(got[62], 0xA0);
}

TEST(PackedBmp, TheRecordIsNotChanged) {
    TempDir dir;
    Pic I;
    I.reset(7, 4, 8, 4);
    // Runs through the padding byte of each row as well, so the comparison below also notices a
    // change outside the pixels. Every value stays under 16, the range of a 4-bit picture.
    for (int i = 0; i < I.LL * 4; ++i) I.P[i] = static_cast<std::uint8_t>(i % 16);
    I.pal[3] = pal4(1, 2, 3, 4);
    I.bkgd = pal4(5, 6, 7, 0);
    const Bytes block(I.P, I.P + I.LL * 4);
    // Kept apart from the copy of the contents: a writer that packed the record and then unpacked
    // it into a new block could restore the bytes but not the address.
    uchar* const P = I.P;
    const std::string f = dir.file("same.bmp");
    ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
    EXPECT_EQ(I.P, P);
    EXPECT_EQ(Bytes(I.P, I.P + I.LL * 4), block);
    EXPECT_EQ(I.bpp, 8);
    EXPECT_EQ(I.rbpp, 4);
    EXPECT_EQ(I.LL, 8);
    EXPECT_EQ(I.ncolors, 256);
    EXPECT_EQ(I.pal[3], pal4(1, 2, 3, 4));
    EXPECT_EQ(I.bkgd, pal4(5, 6, 7, 0));
    // Rows of (7 + 1) / 2 = 4 bytes; the file's table is the standard one.
    const Bytes got = read_file(f);
    ASSERT_EQ(got.size(), 118u + 4 * 4);
    EXPECT_EQ(Bytes(got.begin() + 66, got.begin() + 70), (Bytes{170, 170, 0, 0}));  // entry 3 standard, not the record's
}

TEST(PackedBmp, Failures) {
    TempDir dir;
    {
        // A real depth the conversion refuses: its message only, no file.
        Messages messages;
        Pic I;
        I.reset(4, 4, 8, 2);
        std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * 4);
        const std::string f = dir.file("two.bmp");
        EXPECT_EQ(bmpwrite(f.c_str(), I), 0);
        EXPECT_EQ(messages.lines(), std::vector<std::string>{"bug in QOB: imageconv tried to convert bpp 8 to 2"});
        EXPECT_FALSE(std::filesystem::exists(f));
    }
    {
        // No pixels: nothing to convert, nothing written.
        Messages messages;
        Pic I, K;
        I.reset(4, 4, 8, 1);
        // Hands I's block over to K, so that the record given to bmpwrite has no pixels left.
        K << I;
        const std::string f = dir.file("none.bmp");
        EXPECT_EQ(bmpwrite(f.c_str(), I), 0);
        EXPECT_FALSE(std::filesystem::exists(f));
    }
    {
        // The file cannot be opened: the writer's own message.
        Messages messages;
        Pic I;
        I.reset(4, 4, 8, 4);
        std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * 4);
        // The folders in this path do not exist in the fresh temporary directory, so opening the
        // file for writing fails.
        const std::string f = dir.file("no/such/folder.bmp");
        EXPECT_EQ(bmpwrite(f.c_str(), I), 0);
        EXPECT_EQ(messages.lines(), std::vector<std::string>{f + ": I can't open this file"});
    }
}

// ------------------------------------------------- an independent decoder

// The file's pixels as Pillow reads them: "r,g,b" for each, rows from the top.
std::vector<std::string> pillow_pixels(const std::string& py, const std::string& f, int* w, int* h) {
    std::string out;
    const std::string cmd = py +
                            " -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                            "print(im.size[0], im.size[1]); "
                            "print(\" \".join(\"%d,%d,%d\" % p for p in im.convert(\"RGB\").getdata()))' '" +
                            f + "'";
    // On failure the list is empty and *w and *h keep the caller's values. The caller starts them
    // at 0, so its size checks then fail instead of reading past the list.
    if (testing_util::run(cmd, &out) != 0) return {};
    std::istringstream in(out);
    in >> *w >> *h;
    std::vector<std::string> px;
    // A pixel such as "30,20,10" has no blank inside, so each extraction yields one whole pixel.
    for (std::string s; in >> s;) px.push_back(s);
    return px;
}

// Red comes first here, as in Pillow's output, although pal4 is built blue first: pal4(10, 20, 30)
// gives "30,20,10".
std::string rgb(const pal4& p) {
    return std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue);
}

TEST(PackedBmp, PillowReadsTheColours) {
    const std::string py = testing_util::python_with_pillow();
    if (py.empty()) GTEST_SKIP() << "Python's Pillow (Debian package python3-pil) not found: skipped";
    TempDir dir;
    struct Case {
        short rbpp;
        int width;
    };
    // The widths cover different row ends: 13 bits stop inside a byte, 7 nibbles leave one spare,
    // and 16 nibbles fill 8 bytes with no padding at all.
    for (const Case c : {Case{1, 13}, Case{4, 7}, Case{4, 16}}) {
        SCOPED_TRACE("rbpp " + std::to_string(c.rbpp) + " width " + std::to_string(c.width));
        Pic I;
        I.reset(c.width, 5, 8, c.rbpp);
        std::memset(I.P, 0xFF, static_cast<std::size_t>(I.LL) * 5 + 7);
        // Each row's pattern is shifted against the one above, so swapped or mirrored rows would
        // show. At 1 bit, row 0 has colour 15 at x = 0, 4, 8 and 12, and row 1 at x = 1, 5 and 9.
        for (short j = 0; j < 5; ++j)
            for (int x = 0; x < c.width; ++x)
                I.row(j)[x] = static_cast<uchar>(c.rbpp == 1 ? ((x * 3 + j) % 4 == 0 ? 15 : 0) : (x + 3 * j) % 16);
        I.pal[0] = pal4(10, 20, 30);
        I.pal[15] = pal4(250, 240, 230);
        const std::string f = dir.file("p.bmp");
        ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
        int w = 0, h = 0;
        const std::vector<std::string> px = pillow_pixels(py, f, &w, &h);
        ASSERT_EQ(w, c.width);
        ASSERT_EQ(h, 5);
        ASSERT_EQ(px.size(), static_cast<std::size_t>(c.width) * 5);
        for (short j = 0; j < 5; ++j)
            for (int x = 0; x < c.width; ++x) {
                const uchar v = I.row(j)[x];
                // 16-colour files carry the standard colours, whatever the record's palette.
                const pal4 want = c.rbpp == 4 ? pal4(STDCOLS[v]) : I.pal[v];
                EXPECT_EQ(px[static_cast<std::size_t>(j) * c.width + x], rgb(want)) << x << "," << j;
            }
    }
}

// --------------------------------------------------- real files by others

// The pixel rows and colour table of an uncompressed, bottom-up 1- or 4-bit
// BMP file with a 40-byte information header.
struct PackedFile {
    int width = 0, height = 0, bpp = 0;
    std::size_t start = 0, stride = 0;
    Bytes bytes;
    // Row 0 is the bottom row, the first one in the file. There is no bounds check, so callers
    // first compare the size of bytes with start + stride * height.
    const std::uint8_t* row_from_bottom(int i) const { return bytes.data() + start + stride * i; }
};

std::uint32_t le(const Bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    // Starts at the highest byte and shifts it up as lower ones follow, the reverse of put.
    for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

PackedFile load(const std::filesystem::path& p) {
    PackedFile f;
    f.bytes = read_file(p);
    // A file too short for both headers comes back with its bytes but zero sizes; the caller's
    // check on the byte count reports it.
    if (f.bytes.size() < 54) return f;
    f.start = le(f.bytes, 10, 4);
    f.width = static_cast<int>(le(f.bytes, 18, 4));
    f.height = static_cast<int>(le(f.bytes, 22, 4));
    f.bpp = static_cast<int>(le(f.bytes, 28, 2));
    // Rounds a row up to a multiple of 4 bytes: 9 pixels at 4 bits are 36 bits, (36 + 31) / 32 = 2
    // words, so 8 bytes.
    f.stride = (static_cast<std::size_t>(f.width) * f.bpp + 31) / 32 * 4;
    return f;
}

TEST(PackedBmp, RealFilesSurviveUnpackingAndPacking) {
    KORVEL_NEED_CORPUS("bmp");
    const char* files[] = {"bmpsuite/g/pal1.bmp",        "bmpsuite/g/pal1bg.bmp",
                           "bmpsuite/g/pal4.bmp",        "golang-image/bmp_1bpp.bmp",
                           "golang-image/bmp_4bpp.bmp",  "twelvemonkeys/blauesglas_mono.bmp",
                           "twelvemonkeys/Blue_Lace_16.bmp"};
    TempDir dir;
    for (const char* name : files) {
        SCOPED_TRACE(name);
        const PackedFile in = load(testing_util::corpus("bmp") / name);
        ASSERT_GE(in.bytes.size(), 54u);
        ASSERT_EQ(le(in.bytes, 14, 4), 40u);
        ASSERT_EQ(le(in.bytes, 30, 4), 0u);  // uncompressed
        ASSERT_GE(in.bytes.size(), in.start + in.stride * in.height);
        // The file's packed picture as a record, its palette from the table.
        Pic P, I;
        ASSERT_NE(P.reset(in.width, in.height, static_cast<short>(in.bpp), -1), nullptr);
        // With equal row lengths the whole picture can be copied in one piece below, bottom row
        // first as in the file.
        ASSERT_EQ(static_cast<std::size_t>(P.LL), in.stride);
        std::memcpy(P.P, in.row_from_bottom(0), in.stride * in.height);
        // A table may hold fewer than 2^bpp entries, so reading also stops where the pixels start.
        // A 4-bit file with pixels at 102 yields 12 entries, and the others keep what reset gave
        // them.
        for (int i = 0; 54 + 4 * i + 4 <= static_cast<int>(in.start) && i < (1 << in.bpp); ++i)
            P.pal[i] = pal4(in.bytes[54 + 4 * i], in.bytes[55 + 4 * i], in.bytes[56 + 4 * i], in.bytes[57 + 4 * i]);
        ASSERT_EQ(imageconv(I, P, static_cast<short>(in.bpp + 64)), in.height);

        const std::string f = dir.file("out.bmp");
        ASSERT_EQ(bmpwrite(f.c_str(), I), 1);
        const PackedFile out = load(f);
        ASSERT_EQ(out.bpp, in.bpp);
        ASSERT_EQ(out.width, in.width);
        ASSERT_EQ(out.height, in.height);
        // The written table is full length even when the one read was shorter.
        ASSERT_EQ(out.start, 54u + (4u << in.bpp));
        ASSERT_EQ(out.bytes.size(), out.start + out.stride * out.height);
        // Tables are compared at 1 bit only, since 4-bit files are written with the standard
        // colours whatever they held before.
        if (in.bpp == 1) {
            EXPECT_EQ(Bytes(out.bytes.begin() + 54, out.bytes.begin() + 62), Bytes(in.bytes.begin() + 54, in.bytes.begin() + 62));
        }
        const int bits = in.width * in.bpp;
        for (int r = 0; r < in.height; ++r) {
            const std::uint8_t* a = in.row_from_bottom(r);
            const std::uint8_t* b = out.row_from_bottom(r);
            // Bit k counts from the left: k = 10 is in byte 1, shifted down by 5. The loop stops
            // at the width because the source file may have anything in its padding, while the
            // written padding must be 0.
            for (int k = 0; k < bits; ++k)
                ASSERT_EQ(a[k / 8] >> (7 - k % 8) & 1, b[k / 8] >> (7 - k % 8) & 1) << "row " << r << " bit " << k;
            for (int k = bits; k < static_cast<int>(out.stride) * 8; ++k)
                ASSERT_EQ(b[k / 8] >> (7 - k % 8) & 1, 0) << "padding, row " << r << " bit " << k;
        }
    }
}

}  // namespace
