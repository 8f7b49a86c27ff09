// The GIF reader on small files made here, byte by byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

using namespace images;

namespace {

using Bytes = std::vector<std::uint8_t>;

// ------------------------------------------------------------ file makers

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A colour table of n entries, entry i = (red i, green 100 + i, blue 200 - i).
Bytes colours(int n) {
    Bytes b;
    for (int i = 0; i < n; ++i) {
        b.push_back(static_cast<std::uint8_t>(i));
        b.push_back(static_cast<std::uint8_t>(100 + i));
        b.push_back(static_cast<std::uint8_t>(200 - i));
    }
    return b;
}

// "GIF89a", a 1x1 screen and a global table of 2 << size_bits entries.
Bytes screen(int size_bits = 1) {
    return cat({{'G', 'I', 'F', '8', '9', 'a',
                 1, 0, 1, 0,                                  // screen 1 x 1
                 static_cast<std::uint8_t>(0x80 | size_bits), // global table, 2 << n entries
                 0, 0},                                       // background, aspect
                colours(2 << size_bits)});
}

// ',' and an image descriptor at (0, 0).
Bytes image_at(int wide, int high, std::uint8_t misc = 0) {
    return {',', 0, 0, 0, 0,
            static_cast<std::uint8_t>(wide), static_cast<std::uint8_t>(wide >> 8),
            static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(high >> 8), misc};
}

struct Code {
    unsigned value, width;
};

// The minimum code size byte, then the codes packed least significant bit
// first into sub-blocks of up to `block` bytes, then the zero length.
Bytes data(int m, const std::vector<Code>& codes, std::size_t block = 255) {
    Bytes packed;
    std::uint32_t acc = 0;
    unsigned bits = 0;
    for (const Code& c : codes) {
        acc |= c.value << bits;
        bits += c.width;
        for (; bits >= 8; bits -= 8, acc >>= 8) packed.push_back(static_cast<std::uint8_t>(acc));
    }
    if (bits) packed.push_back(static_cast<std::uint8_t>(acc));
    Bytes b{static_cast<std::uint8_t>(m)};
    for (std::size_t i = 0; i < packed.size(); i += block) {
        const std::size_t n = std::min(block, packed.size() - i);
        b.push_back(static_cast<std::uint8_t>(n));
        b.insert(b.end(), packed.begin() + static_cast<std::ptrdiff_t>(i),
                 packed.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    b.push_back(0);
    return b;
}

// One code width after each clear: literal codes (below clear) only, each
// behind a clear code, so every code has the starting width m + 1.
std::vector<Code> cleared_literals(int m, const std::vector<unsigned>& pixels) {
    const unsigned w = static_cast<unsigned>(m) + 1, clear = 1u << m;
    std::vector<Code> codes;
    for (unsigned p : pixels) {
        codes.push_back({clear, w});
        codes.push_back({p, w});
    }
    codes.push_back({clear + 1, w});
    return codes;
}

// ---------------------------------------------------------------- fixture

const pal4 kBkgd(1, 2, 3, 0);

auto& seen = testing_util::Messages::shown;

class Gif : public ::testing::Test {
protected:

    static int read(image& I, const Bytes& file) { return gifread_memory(I, file, kBkgd, "t.gif"); }

    // The pixels top row first, one value per pixel.
    static std::vector<unsigned> pixels(const image& I) {
        std::vector<unsigned> v;
        for (int r = 0; r < I.Y; ++r)
            for (int c = 0; c < I.X; ++c) v.push_back(I.row(static_cast<short>(r))[c]);
        return v;
    }

    static void expect_empty(const image& I) {
        EXPECT_EQ(I.P, nullptr);
        EXPECT_EQ(I.X, 0);
        EXPECT_EQ(I.Y, 0);
        EXPECT_EQ(I.bpp, 1);
        EXPECT_EQ(I.rbpp, 1);
    }

private:
    testing_util::Messages recorder;
};

// ------------------------------------------------------------- the codes

TEST_F(Gif, CodeSizeTwoWidensAtEight) {
    // clear 4, end 5, first free code 6, 3-bit codes until code 8 is next.
    const Bytes f = cat({screen(1), image_at(3, 3), data(2, {
        {4, 3},  // clear
        {0, 3},  // 0
        {1, 3},  // 1              makes 6 = 0 1
        {6, 3},  // 0 1 (row 0 ends inside it)   makes 7 = 1 0, next 8: 4 bits
        {7, 4},  // 1 0            makes 8 = 0 1 1
        {2, 4},  // 2              makes 9 = 1 0 2
        {3, 4},  // 3
        {0, 4},  // 0
        {5, 4},  // end
    })});
    owned_image I;
    ASSERT_EQ(read(I, f), 1);
    EXPECT_EQ(pixels(I), (std::vector<unsigned>{0, 1, 0, 1, 1, 0, 2, 3, 0}));
    EXPECT_TRUE(seen.empty());
}

TEST_F(Gif, CodeSizeEightStartsAtNineBits) {
    const Bytes f = cat({screen(7), image_at(2, 2), data(8, {
        {256, 9},  // clear
        {10, 9},
        {200, 9},  // makes 258 = 10 200
        {258, 9},  // 10 200
        {257, 9},  // end
    })});
    owned_image I;
    ASSERT_EQ(read(I, f), 1);
    EXPECT_EQ(pixels(I), (std::vector<unsigned>{10, 200, 10, 200}));
}

TEST_F(Gif, CodeEqualToNextFreeCode) {
    // The code not yet made is the previous string and its own first byte.
    const Bytes f = cat({screen(1), image_at(4, 2), data(2, {
        {4, 3},  // clear
        {2, 3},  // 2
        {1, 3},  // 1              makes 6 = 2 1
        {6, 3},  // 2 1            makes 7 = 1 2, next 8: 4 bits
        {8, 4},  // next free: (2 1) + 2 = 2 1 2, makes 8
        {0, 4},  // 0
        {5, 4},  // end
    })});
    owned_image I;
    ASSERT_EQ(read(I, f), 1);
    EXPECT_EQ(pixels(I), (std::vector<unsigned>{2, 1, 2, 1, 2, 1, 2, 0}));
}

TEST_F(Gif, FullTableWithoutClearThenClear) {
    // Literals only: the code made while reading literal j (j >= 1) is
    // lit[j-1] lit[j], so code 6 + j - 1 stands for that pair.  4090 of them
    // fill the table (codes 6..4095); the width follows the next free code.
    const int m = 2;
    std::vector<Code> codes{{4, 3}};
    std::vector<unsigned> want, lit;
    unsigned next = 6;
    for (int j = 0; next < 4096; ++j) {
        lit.push_back(static_cast<unsigned>(j * 7 + j / 5) % 4);
        codes.push_back({lit.back(), std::min(12u, static_cast<unsigned>(std::bit_width(next)))});
        want.push_back(lit.back());
        if (j > 0) ++next;
    }
    ASSERT_EQ(next, 4096u);
    auto pair = [&](unsigned code) {
        want.push_back(lit[code - 6]);
        want.push_back(lit[code - 5]);
    };
    // With the table full, codes keep 12 bits and make nothing.
    codes.push_back({4095, 12});
    pair(4095);
    codes.push_back({1000, 12});
    pair(1000);
    codes.push_back({3, 12});
    want.push_back(3);
    codes.push_back({4, 12});  // clear: back to 3 bits
    codes.push_back({2, 3});
    want.push_back(2);
    codes.push_back({6, 3});  // next free: 2 2
    want.insert(want.end(), {2, 2});
    codes.push_back({5, 3});  // end

    const Bytes f = cat({screen(1), image_at(static_cast<int>(want.size()), 1), data(m, codes)});
    owned_image I;
    ASSERT_EQ(read(I, f), 1);
    EXPECT_EQ(pixels(I), want);
}

TEST_F(Gif, EndCodeEarlyAndDataRunningOutFillWithZero) {
    struct Case {
        const char* what;
        Bytes data;
    };
    const Case cases[] = {
        {"end code", data(2, {{4, 3}, {3, 3}, {2, 3}, {5, 3}})},
        {"zero-length block", data(2, {{4, 3}, {3, 3}, {2, 3}})},
        {"end of file", {2, 1, 3 << 3 | 4}},  // one byte: clear and 3, then the file ends
        {"no code size", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        seen.clear();
        owned_image I;
        ASSERT_EQ(read(I, cat({screen(1), image_at(3, 3), c.data})), 1);
        std::vector<unsigned> want(9, 0);
        if (c.data.size() > 3) want[0] = 3, want[1] = 2;
        if (c.data.size() == 3) want[0] = 3;
        EXPECT_EQ(pixels(I), want);
        EXPECT_TRUE(seen.empty());
        // Padding and spare bytes are defined too.
        for (int i = 0; i < I.LL * 3 + 7; ++i) {
            if (i % I.LL >= 3 || i >= I.LL * 3) {
                EXPECT_EQ(I.P[i], 0) << i;
            }
        }
    }
}

TEST_F(Gif, CodesAfterTheLastRowAreNotRead) {
    const Bytes f = cat({screen(1), image_at(3, 1), data(2, {
        {4, 3},  // clear
        {1, 3},  // 1
        {2, 3},  // 2          makes 6 = 1 2
        {6, 3},  // 1 2: only its first byte fits
        {0, 4},  // then codes that would fail: 15 was never made
        {15, 4},
    })});
    owned_image I;
    ASSERT_EQ(read(I, f), 1);
    EXPECT_EQ(pixels(I), (std::vector<unsigned>{1, 2, 1}));
    EXPECT_TRUE(seen.empty());
}

// ------------------------------------------------------------- the blocks

TEST_F(Gif, RecordFields) {
    const Bytes f = cat({screen(1), image_at(5, 2), data(2, cleared_literals(2, {1, 2, 3, 0, 1, 2, 3, 0, 1, 2}))});
    owned_image I;
    I.pal[100] = pal4(9, 9, 9, 9);
    ASSERT_EQ(read(I, f), 1);
    EXPECT_EQ(I.X, 5);
    EXPECT_EQ(I.Y, 2);
    EXPECT_EQ(I.bpp, 8);
    EXPECT_EQ(I.rbpp, 8);
    EXPECT_EQ(I.LL, 8);
    EXPECT_EQ(I.bkgd, kBkgd);
    EXPECT_EQ(I.pal[0], pal4(200, 100, 0, 0));  // blue, green, red
    EXPECT_EQ(I.pal[3], pal4(197, 103, 3, 0));
    EXPECT_EQ(I.pal[4], pal4(STDCOLS[4]));       // past palsize: as reset leaves it
    EXPECT_EQ(I.pal[100], pal4(9, 9, 9, 9));
    EXPECT_EQ(pixels(I), (std::vector<unsigned>{1, 2, 3, 0, 1, 2, 3, 0, 1, 2}));
}

TEST_F(Gif, LocalTableOverGlobal) {
    // 256-entry global table, then a 4-entry local one (entry i = 50 + i).
    const Bytes local = {50, 0, 0, 51, 0, 0, 52, 0, 0, 53, 0, 0};
    const Bytes f = cat({screen(7), image_at(1, 1, 0x81), local, data(2, {{4, 3}, {3, 3}, {5, 3}})});
    owned_image I;
    ASSERT_EQ(read(I, f), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(I.pal[i], pal4(0, 0, static_cast<uchar>(50 + i))) << i;
    for (int i = 4; i < 16; ++i) EXPECT_EQ(I.pal[i], pal4(STDCOLS[i])) << i;
}

TEST_F(Gif, NoGlobalTableButLocal) {
    const Bytes f = cat({{'G', 'I', 'F', '8', '7', 'a', 1, 0, 1, 0, 0x00, 0, 0},  // no global table
                         image_at(1, 1, 0x80), colours(2), data(2, {{4, 3}, {1, 3}, {5, 3}})});
    owned_image I;
    ASSERT_EQ(read(I, f), 1);
    EXPECT_EQ(I.pal[1], pal4(199, 101, 1, 0));
}

TEST_F(Gif, EachExtensionBlockGivesANotice) {
    const Bytes f = cat({screen(1),
                         {'!', 0xF9, 4, 0, 0, 0, 0, 0},            // graphic control: one sub-block
                         {'!', 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0},  // comment: two sub-blocks
                         image_at(1, 1), data(2, {{4, 3}, {2, 3}, {5, 3}})});
    owned_image I;
    ASSERT_EQ(read(I, f), 1);
    ASSERT_EQ(seen.size(), 2u);
    for (auto& m : seen) EXPECT_EQ(m, (testing_util::Messages::Shown{"info block found: movie file?", "t.gif"}));
    EXPECT_EQ(pixels(I), std::vector<unsigned>{2});
}

TEST_F(Gif, InterlacedRowsComeOutInPlace) {
    // The data gives rows in pass order: 0 8 16 .., 4 12 .., 2 6 .., 1 3 ..
    for (int high = 1; high <= 19; ++high) {
        SCOPED_TRACE(high);
        std::vector<int> order;
        const int passes[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
        for (auto [start, step] : passes)
            for (int r = start; r < high; r += step) order.push_back(r);
        // Row order[k] comes k-th; each row is 2 pixels, both k.
        std::vector<unsigned> delivered;
        for (std::size_t k = 0; k < order.size(); ++k) delivered.insert(delivered.end(), 2, static_cast<unsigned>(k));
        const Bytes f = cat({screen(1), image_at(2, high, 0x40), data(5, cleared_literals(5, delivered))});
        owned_image I;
        ASSERT_EQ(read(I, f), 1);
        std::vector<unsigned> want(static_cast<std::size_t>(2 * high));
        for (std::size_t k = 0; k < order.size(); ++k)
            want[2 * static_cast<std::size_t>(order[k])] = want[2 * static_cast<std::size_t>(order[k]) + 1] =
                static_cast<unsigned>(k);
        EXPECT_EQ(pixels(I), want);
        if (high == 16) {
            EXPECT_EQ(I.row(1)[0], 8u);  // row 1 is the 9th delivered
        }
    }
}

TEST_F(Gif, InterlacedDataEndingEarlyFillsTheRemainingRows) {
    // 4 rows delivered 0, 2, 1, 3 (pass 1: 0; pass 3: 2; pass 4: 1, 3): only
    // rows 0 and 2 arrive.
    const Bytes f = cat({screen(1), image_at(1, 4, 0x40), data(2, {{4, 3}, {1, 3}, {2, 3}, {5, 3}})});
    owned_image I;
    ASSERT_EQ(read(I, f), 1);
    EXPECT_EQ(pixels(I), (std::vector<unsigned>{1, 0, 2, 0}));
}

// ------------------------------------------------------------- refusals

TEST_F(Gif, RefusalsLeaveTheRecordEmptyWithOneMessage) {
    const Bytes ok_head = cat({screen(1), image_at(2, 1)});
    struct Case {
        const char* message;
        Bytes file;
    };
    const Case cases[] = {
        {"header not read", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0}},
        {"not GIF version 87a or 89a", cat({{'g', 'i', 'f', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, image_at(1, 1)})},
        {"not GIF version 87a or 89a", {'G', 'I', 'F', '9', '0', 'a', 1, 0, 1, 0, 0, 0, 0}},
        {"bad image header", cat({screen(1), {';'}})},     // trailer right after the header
        {"bad image header", screen(1)},                 // end of file where a block is due
        {"image header not read", cat({screen(1), {',', 0, 0, 0, 0, 1, 0, 1}})},
        {"no palette", cat({{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x07, 0, 0}, image_at(1, 1), data(2, {})})},
        {"bad image size 0 x 1", cat({screen(1), image_at(0, 1), data(2, {{4, 3}, {5, 3}})})},
        {"bad image size 1 x 0", cat({screen(1), image_at(1, 0), data(2, {{4, 3}, {5, 3}})})},
        {"bad image size 40000 x 1", cat({screen(1), image_at(40000, 1), data(2, {{4, 3}, {5, 3}})})},
        {"bad LZW minimum code size 0", cat({ok_head, data(0, {{2, 2}, {0, 2}})})},
        {"bad LZW minimum code size 12", cat({ok_head, data(12, {{4096, 13}, {0, 13}})})},
        {"bad LZW code 7", cat({ok_head, data(2, {{4, 3}, {1, 3}, {7, 3}})})},    // next free is 6
        {"bad LZW code 6", cat({ok_head, data(2, {{4, 3}, {6, 3}})})},            // first after clear
        {"bad LZW code 6", cat({ok_head, data(2, {{6, 3}})})},                    // first of all
        {"bad LZW code 6", cat({ok_head, data(2, {{4, 3}, {1, 3}, {4, 3}, {6, 3}})})},  // after a clear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        seen.clear();
        owned_image I;
        I.reset(4, 4, 24, -1);  // a block to release
        EXPECT_EQ(read(I, c.file), 0);
        expect_empty(I);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, c.message);
        EXPECT_EQ(seen[0].caption, "t.gif");
    }
}

TEST_F(Gif, MinimumCodeSizeOneAndEleven) {
    struct Case {
        int m;
        std::vector<Code> codes;
        std::vector<unsigned> pixels;
    };
    const Case cases[] = {
        // clear 2, end 3, first free code 4: with the first code the next
        // free one passes 3, so the width is 3 bits from the second code on,
        // as giflib reads such files.
        {1, {{2, 2}, {1, 2}, {0, 3}, {4, 3}, {3, 3}}, {1, 0, 1, 0}},
        // clear 2048: 12 bits from the start; 2047 keeps its low byte.
        {11, {{2048, 12}, {7, 12}, {2047, 12}, {2050, 12}, {2049, 12}}, {7, 255, 7, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        owned_image I;
        ASSERT_EQ(read(I, cat({screen(1), image_at(4, 1), data(c.m, c.codes)})), 1);
        EXPECT_EQ(pixels(I), c.pixels);
    }
}

TEST_F(Gif, FileVersion) {
    testing_util::TempDir dir;
    const Bytes f = cat({screen(1), image_at(2, 1), data(2, {{4, 3}, {3, 3}, {1, 3}, {5, 3}})});
    testing_util::write_file(dir.path() / "a.gif", f);
    owned_image I;
    ASSERT_EQ(gifread(I, dir.file("a.gif").c_str(), kBkgd), 1);
    EXPECT_EQ(pixels(I), (std::vector<unsigned>{3, 1}));

    EXPECT_EQ(gifread(I, dir.file("missing.gif").c_str(), kBkgd), 0);
    expect_empty(I);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "file not found");
    EXPECT_EQ(seen[0].caption, dir.file("missing.gif"));
}

TEST_F(Gif, HeaderAccessors) {
    GIFheader h;
    h.misc = 0xF7;  // global, resolution field 7, sorted 0, size 7
    EXPECT_EQ(h.globalpal(), 1);
    EXPECT_EQ(h.globalpalsize(), 256);
    EXPECT_EQ(h.globalpalsorted(), 0);
    EXPECT_EQ(h.bitspercolor(), 8);
    h.misc = 0x08;
    EXPECT_EQ(h.globalpal(), 0);
    EXPECT_EQ(h.globalpalsize(), 2);
    EXPECT_EQ(h.globalpalsorted(), 1);
    EXPECT_EQ(h.bitspercolor(), 1);
    GIFimageheader ih;
    ih.misc = 0xE2;
    EXPECT_EQ(ih.localpal(), 1);
    EXPECT_EQ(ih.interlaced(), 1);
    EXPECT_EQ(ih.localpalsorted(), 1);
    EXPECT_EQ(ih.localpalsize(), 8);
    ih.misc = 0x00;
    EXPECT_EQ(ih.localpal() | ih.interlaced() | ih.localpalsorted(), 0);
}

// ------------------------------------------------------- damaged files

// Every cut of a small file: before the image data it is refused with one
// message; from there on it is read, its pixels a prefix of the whole
// picture and index 0 after.  Then every byte changed three ways and every
// bit flipped: read or refused cleanly (the sanitizers watch the rest).
TEST_F(Gif, TruncatedAndMutatedFiles) {
    const Bytes head = cat({screen(1), {'!', 0xF9, 4, 0, 0, 0, 0, 0}, image_at(5, 3, 0x40)});
    const Bytes f = cat({head, data(2, {
        {4, 3}, {1, 3}, {2, 3}, {6, 3}, {8, 4}, {3, 4}, {9, 4}, {0, 4}, {12, 4}, {5, 4},
    }, 3)});
    owned_image whole;
    ASSERT_EQ(read(whole, f), 1);
    const std::vector<unsigned> full = pixels(whole);
    // Delivered 1 2 1 2 1 | 2 1 3 1 2 | 1 3 0 0 0 as rows 0, 2, 1.
    ASSERT_EQ(full, (std::vector<unsigned>{1, 2, 1, 2, 1, 1, 3, 0, 0, 0, 2, 1, 3, 1, 2}));
    auto in_data_order = [](std::vector<unsigned> v) {
        std::swap_ranges(v.begin() + 5, v.begin() + 10, v.begin() + 10);
        return v;
    };

    const std::string notice = "info block found: movie file?";
    std::size_t read_ok = 0;
    testing_util::damage_sweep(f, [&](const testing_util::Damaged& d) {
        seen.clear();
        owned_image I;
        const int ok = read(I, d.bytes);
        if (d.kind == testing_util::Damaged::cut) {
            const std::size_t n = d.at;
            ASSERT_EQ(ok, n >= head.size() ? 1 : 0);
            const std::size_t messages = n > screen(1).size() ? 1 : 0;  // the extension's notice
            if (!ok) {
                expect_empty(I);
                EXPECT_EQ(seen.size(), messages + 1);
                return;
            }
            EXPECT_EQ(seen.size(), 1u);
            const std::vector<unsigned> got = in_data_order(pixels(I)), want = in_data_order(full);
            std::size_t k = 0;
            while (k < got.size() && got[k] == want[k]) ++k;
            for (std::size_t j = k; j < got.size(); ++j) EXPECT_EQ(got[j], 0u) << j;
            return;
        }
        if (ok) {
            ASSERT_NE(I.P, nullptr);
            EXPECT_EQ(testing_util::touch(I), static_cast<std::size_t>(I.LL) * I.Y + 7);
            for (auto& m : seen) EXPECT_EQ(m.text, notice);
            ++read_ok;
        } else {
            expect_empty(I);
            ASSERT_GE(seen.size(), 1u);
            EXPECT_NE(seen.back().text, notice);
            for (std::size_t j = 0; j + 1 < seen.size(); ++j) EXPECT_EQ(seen[j].text, notice);
        }
    });
    EXPECT_GT(read_ok, 100u) << "the sweep should read many changed files";
}

}  // namespace
