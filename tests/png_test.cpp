// pngread and pngwrite: every PngSuite file against Pillow's decoding (the
// fuzz seeds also against Pillow's pixels kept in tests/png_seeds), the
// broken ones refused with one message each, round trips through memory
// and files (Pillow reading what we write), atomic writes, hostile headers.
// Without libspng in the build only the "built without" answers are tested.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "images.h"
#include "outfile.h"
#include "pngdeflate.h"
#include "report.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;
using images::image;
using images::uchar;
using images::owned_image;
using testing_util::Messages;

#define NEED_PNG()                                                                          \
    do {                                                                                    \
        if (!images::kPngSupported) GTEST_SKIP() << "built without libspng (PNG): skipped"; \
    } while (0)

// ------------------------------------------------------------- the oracle

// For the i-th file: OUT/i.rgba holds "W H A\n" (A 1 when the file has
// transparency) and W*H pixels of red, green, blue, alpha, top row first;
// OUT/i.err Pillow's complaint.  Pillow scales grey samples below 8 bits
// and keeps 16-bit grey whole, where tRNS names the file's own sample
// value: grey pictures are rebuilt here from their samples.
const char* const kOracle = R"PY(
import os, sys
from PIL import Image
out = sys.argv[1]
for i, path in enumerate(sys.argv[2:]):
    try:
        raw = open(path, 'rb').read()
        depth, ctype = raw[24], raw[25]
        with Image.open(path) as im:
            im.load()
            t = im.info.get('transparency')
            has = ctype in (4, 6) or t is not None
            if ctype == 0:
                px = bytearray()
                scale = 1 if depth == 16 else 255 // ((1 << depth) - 1)
                for v in im.getdata():
                    g = v >> 8 if depth == 16 else v
                    px += bytes((g, g, g, 0 if t is not None and v // scale == t else 255))
                data = bytes(px)
            else:
                data = im.convert('RGBA').tobytes()
            head = b'%d %d %d\n' % (im.size[0], im.size[1], int(has))
        with open(os.path.join(out, '%d.rgba' % i), 'wb') as f:
            f.write(head + data)
    except Exception as e:
        with open(os.path.join(out, '%d.err' % i), 'w') as f:
            f.write('%s: %s\n' % (type(e).__name__, e))
)PY";

struct Rgba {
    int w = 0, h = 0;
    bool has_alpha = false;
    std::vector<uchar> px;
    std::string err;
    const uchar* at(int x, int y) const { return px.data() + 4 * (static_cast<std::size_t>(y) * w + x); }
};

std::vector<Rgba> pillow(const std::string& py, const std::vector<fs::path>& files) {
    testing_util::TempDir dir;
    testing_util::write_file(dir.path() / "oracle.py", std::string(kOracle));
    fs::create_directory(dir.path() / "out");
    std::string cmd = py + " '" + (dir.path() / "oracle.py").string() + "' '" + (dir.path() / "out").string() + "'";
    for (auto& f : files) cmd += " '" + f.string() + "'";
    std::string said;
    EXPECT_EQ(testing_util::run(cmd + " 2>&1", &said), 0) << said;
    std::vector<Rgba> out(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const fs::path base = dir.path() / "out" / std::to_string(i);
        if (fs::exists(base.string() + ".err")) {
            auto e = testing_util::read_file(base.string() + ".err");
            out[i].err.assign(e.begin(), e.end());
            continue;
        }
        auto b = testing_util::read_file(base.string() + ".rgba");
        auto nl = std::find(b.begin(), b.end(), '\n');
        int a = 0;
        std::sscanf(std::string(b.begin(), nl).c_str(), "%d %d %d", &out[i].w, &out[i].h, &a);
        out[i].has_alpha = a != 0;
        out[i].px.assign(nl + 1, b.end());
    }
    return out;
}

// Pixel (x, y) of a record as red, green, blue.
void colour(const image& I, int x, int y, uchar* rgb) {
    images::pal4 c;
    if (I.bpp == 8)
        c = I.pal[I.row(static_cast<short>(y))[x]];
    else
        c = images::pal4(I.Row(static_cast<short>(y))[x]);
    rgb[0] = c.red;
    rgb[1] = c.green;
    rgb[2] = c.blue;
}

// "" when I (and alpha) show what Pillow saw, else the first difference.
std::string differs(const image& I, const std::vector<uchar>& alpha, const Rgba& want) {
    if (I.X != want.w || I.Y != want.h)
        return "size " + std::to_string(I.X) + "x" + std::to_string(I.Y) + ", Pillow " + std::to_string(want.w) +
               "x" + std::to_string(want.h);
    if (want.has_alpha != !alpha.empty()) return want.has_alpha ? "no alpha plane" : "an alpha plane";
    if (!alpha.empty() && alpha.size() != static_cast<std::size_t>(want.w) * want.h) return "alpha plane size";
    for (int y = 0; y < I.Y; ++y)
        for (int x = 0; x < I.X; ++x) {
            uchar c[3];
            colour(I, x, y, c);
            const uchar* w = want.at(x, y);
            const uchar a = alpha.empty() ? 255 : alpha[static_cast<std::size_t>(y) * I.X + x];
            if (std::memcmp(c, w, 3) != 0 || a != w[3]) {
                char m[160];
                std::snprintf(m, sizeof m, "pixel (%d, %d): %d %d %d alpha %d, Pillow %d %d %d alpha %d", x, y, c[0],
                              c[1], c[2], a, w[0], w[1], w[2], w[3]);
                return m;
            }
        }
    return "";
}

std::vector<fs::path> suite(bool broken) {
    std::vector<fs::path> out;
    for (auto& e : fs::directory_iterator(testing_util::corpus("png/pngsuite/png")))
        if (e.path().extension() == ".png" && (e.path().filename().string()[0] == 'x') == broken)
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// Equal records: geometry, depth, pixels and (8 bits) palette.
bool same(const image& A, const image& B) {
    if (A.X != B.X || A.Y != B.Y || A.bpp != B.bpp || A.rbpp != B.rbpp || !A.P || !B.P) return false;
    const std::size_t row = static_cast<std::size_t>(A.X) * (A.bpp / 8);
    for (short y = 0; y < A.Y; ++y)
        if (std::memcmp(A.row(y), B.row(y), row) != 0) return false;
    return A.bpp != 8 || std::memcmp(A.pal, B.pal, sizeof A.pal) == 0;
}

// ------------------------------------------------------------- PngSuite

TEST(PngSuite, GoodFilesReadAsPillowDecodesThem) {
    NEED_PNG();
    KORVEL_NEED_CORPUS("png/pngsuite/png");
    KORVEL_NEED_PILLOW(py);
    auto files = suite(false);
    ASSERT_GT(files.size(), 150u);
    // The fuzz seeds add grey tRNS in an interlaced 2-bit picture.  Pillow
    // matches a 16-bit tRNS colour against samples cut to 8 bits: that seed
    // is checked below instead.
    for (auto& e : fs::directory_iterator(fs::path(KORVEL_SOURCE_DIR) / "fuzz/regressions/png"))
        if (e.path().filename() != "rgb-16-bits-trns-phys.png") files.push_back(e.path());
    const auto want = pillow(py, files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string f = files[i].string(), name = files[i].filename().string();
        ASSERT_TRUE(want[i].err.empty()) << name << ": Pillow said " << want[i].err;
        const auto bytes = testing_util::read_file(files[i]);
        const int depth = bytes[24], ctype = bytes[25];
        Messages said;
        owned_image I, J, K;
        std::vector<uchar> alpha, alpha2;
        ASSERT_EQ(images::pngread(I, f.c_str(), &alpha), 1) << name;
        EXPECT_TRUE(said.shown.empty()) << name << ": " << said.lines()[0];
        EXPECT_EQ(I.bpp, ctype == 3 || (ctype == 0 && depth <= 8) ? 8 : 24) << name;
        EXPECT_EQ(I.rbpp, I.bpp) << name;
        EXPECT_EQ(differs(I, alpha, want[i]), "") << name;
        // The memory variant gives the same; so does a read without alpha
        // (libspng's RGB8 conversion in place of RGBA8).
        ASSERT_EQ(images::pngread(J, std::span<const uchar>(bytes), name.c_str(), &alpha2), 1) << name;
        EXPECT_TRUE(same(I, J)) << name;
        EXPECT_EQ(alpha, alpha2) << name;
        ASSERT_EQ(images::pngread(K, std::span<const uchar>(bytes), name.c_str()), 1) << name;
        EXPECT_TRUE(same(I, K)) << name;
    }
}

// The pixels of a PAM file (RGB or RGB_ALPHA, 8 bits) as RGBA; has_alpha
// for RGB_ALPHA.
Rgba read_pam(const fs::path& p) {
    const auto b = testing_util::read_file(p);
    Rgba out;
    std::size_t at = 0;
    int depth = 0;
    for (;;) {
        const auto nl = std::find(b.begin() + static_cast<std::ptrdiff_t>(at), b.end(), '\n');
        if (nl == b.end()) return Rgba{};
        const std::string line(b.begin() + static_cast<std::ptrdiff_t>(at), nl);
        at = static_cast<std::size_t>(nl - b.begin()) + 1;
        if (line == "ENDHDR") break;
        std::sscanf(line.c_str(), "WIDTH %d", &out.w);
        std::sscanf(line.c_str(), "HEIGHT %d", &out.h);
        std::sscanf(line.c_str(), "DEPTH %d", &depth);
        if (line == "TUPLTYPE RGB_ALPHA") out.has_alpha = true;
    }
    const std::size_t n = static_cast<std::size_t>(out.w) * static_cast<std::size_t>(out.h);
    if (depth != (out.has_alpha ? 4 : 3) || b.size() - at != n * static_cast<std::size_t>(depth)) return Rgba{};
    for (std::size_t i = 0; i < n; ++i) {
        const uchar* q = b.data() + at + i * static_cast<std::size_t>(depth);
        out.px.insert(out.px.end(), {q[0], q[1], q[2], depth == 4 ? q[3] : uchar{255}});
    }
    return out;
}

// The fuzz seeds pixel by pixel against what Pillow once decoded of them,
// kept in tests/png_seeds as PAM files (made by expected.py there): this
// needs neither the corpus nor Pillow.  rgb-16-bits-trns-phys.png has a
// test of its own below (Pillow matches its 16-bit tRNS on cut samples).
TEST(PngRead, SeedsGiveThePixelsStoredForThem) {
    NEED_PNG();
    const fs::path src(KORVEL_SOURCE_DIR);
    int checked = 0;
    for (auto& e : fs::directory_iterator(src / "tests/png_seeds")) {
        if (e.path().extension() != ".pam") continue;
        const std::string name = e.path().stem().string() + ".png";
        const Rgba want = read_pam(e.path());
        ASSERT_GT(want.w, 0) << e.path() << ": not a PAM file of RGB or RGB_ALPHA";
        const auto bytes = testing_util::read_file(src / "fuzz/regressions/png" / name);
        ASSERT_FALSE(bytes.empty()) << name;
        Messages said;
        for (bool with_alpha : {true, false}) {
            owned_image I;
            std::vector<uchar> alpha;
            ASSERT_EQ(images::pngread(I, std::span<const uchar>(bytes), name.c_str(), with_alpha ? &alpha : nullptr),
                      1)
                << name;
            Rgba opaque = want;  // without alpha asked for, the colours alone
            if (!with_alpha) {
                opaque.has_alpha = false;
                for (std::size_t i = 3; i < opaque.px.size(); i += 4) opaque.px[i] = 255;
            }
            EXPECT_EQ(differs(I, alpha, with_alpha ? want : opaque), "")
                << name << (with_alpha ? "" : " without alpha");
        }
        EXPECT_TRUE(said.shown.empty()) << name;
        ++checked;
    }
    EXPECT_EQ(checked, 5);
}

// 3 x 3, 16 bits a sample: (30000 x, 30000 y, 500), tRNS (30000, 30000,
// 500), pHYs 3780 by 2835 a metre.
TEST(PngRead, SixteenBitTransparentColourAndResolution) {
    NEED_PNG();
    owned_image I;
    std::vector<uchar> alpha;
    const std::string f = std::string(KORVEL_SOURCE_DIR) + "/fuzz/regressions/png/rgb-16-bits-trns-phys.png";
    ASSERT_EQ(images::pngread(I, f.c_str(), &alpha), 1);
    EXPECT_EQ(alpha, (std::vector<uchar>{255, 255, 255, 255, 0, 255, 255, 255, 255}));
    EXPECT_EQ(images::pal4(I.Row(1)[1]), images::pal4(500 >> 8, 30000 >> 8, 30000 >> 8));  // high bytes
    EXPECT_EQ(I.XDPM, 3780);
    EXPECT_EQ(I.YDPM, 2835);
}

TEST(PngSuite, BrokenFilesAreRefusedWithOneMessage) {
    NEED_PNG();
    KORVEL_NEED_CORPUS("png/pngsuite/png");
    const auto files = suite(true);
    ASSERT_GE(files.size(), 14u);
    for (const fs::path& p : files) {
        const std::string f = p.string(), name = p.filename().string();
        for (bool memory : {false, true}) {
            Messages said;
            owned_image I;
            std::vector<uchar> alpha{1, 2, 3};
            const auto bytes = testing_util::read_file(p);
            const int ok = memory ? images::pngread(I, std::span<const uchar>(bytes), name.c_str(), &alpha)
                                  : images::pngread(I, f.c_str(), &alpha);
            EXPECT_EQ(ok, 0) << name;
            EXPECT_EQ(I.P, nullptr) << name;
            EXPECT_EQ(I.X, 0) << name;
            EXPECT_TRUE(alpha.empty()) << name;
            ASSERT_EQ(said.shown.size(), 1u) << name;
            EXPECT_EQ(said.shown[0].caption, memory ? name : f);
            EXPECT_EQ(said.shown[0].text.rfind("bad PNG file (", 0), 0u) << name << ": " << said.shown[0].text;
        }
    }
}

// ------------------------------------------------------------ round trips

// A picture with every pixel different from its neighbours: index or colour
// from (x, y), palette entries distinct.
void fill(image& I, int w, int h, short bpp, int colours) {
    I.reset(w, h, bpp, -1);
    for (int i = 0; i < 256; ++i) I.pal[i] = images::pal4(uchar(i * 7), uchar(255 - i), uchar(i * 13 + 5), 0);
    for (short y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned v = static_cast<unsigned>(x * 31 + y * 17 + x * y);
            if (bpp == 8)
                I.row(y)[x] = static_cast<uchar>(v % colours);
            else if (bpp == 24)
                I.Row(y)[x] = images::pal3(uchar(v), uchar(v >> 3), uchar(x ^ y));
            else
                I.ROw(y)[x] = images::pal2(images::palr(uchar(v), uchar(v >> 2), uchar(x + y)));
        }
}

std::vector<uchar> plane(int w, int h) {
    std::vector<uchar> a(static_cast<std::size_t>(w) * h);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uchar>(i * 37 % 256);
    return a;
}

struct Case {
    int w, h;
    short bpp;
    int colours;  // 8 bits: indices used, 0..colours-1
    int file_depth;
    bool alpha;
};
const Case kCases[] = {
    {1, 1, 8, 1, 1, false},   {7, 3, 8, 2, 1, false},    {9, 5, 8, 3, 2, false},  {33, 4, 8, 16, 4, false},
    {17, 9, 8, 256, 8, false}, {5, 5, 24, 0, 8, false},  {1, 7, 24, 0, 8, false}, {13, 6, 16, 0, 8, false},
    {11, 4, 24, 0, 8, true},  {10, 3, 8, 200, 8, true},
};

TEST(PngRoundTrip, WhatIsWrittenReadsBackTheSame) {
    NEED_PNG();
    testing_util::TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.bpp) +
                     (c.alpha ? " with alpha" : ""));
        Messages said;
        owned_image I, J, K;
        fill(I, c.w, c.h, c.bpp, c.colours);
        I.XDPM = 2835 + c.w;  // a resolution of its own
        I.YDPM = 3780 + c.h;
        const auto a = plane(c.w, c.h);
        std::vector<uchar> png, back;
        ASSERT_EQ(images::pngwrite(png, I, "mem.png", c.alpha ? a.data() : nullptr), 1);
        ASSERT_GT(png.size(), 33u);
        EXPECT_EQ(png[24], c.file_depth);
        EXPECT_EQ(png[25], c.alpha ? 6 : c.bpp == 8 ? 3 : 2);
        // The file variant writes the same bytes.
        const std::string f = dir.file("rt.png");
        ASSERT_EQ(images::pngwrite(f.c_str(), I, c.alpha ? a.data() : nullptr), 1);
        EXPECT_EQ(testing_util::read_file(f), png);

        ASSERT_EQ(images::pngread(J, std::span<const uchar>(png), "mem.png", &back), 1);
        EXPECT_TRUE(said.shown.empty());
        EXPECT_EQ(back, c.alpha ? a : std::vector<uchar>{});
        EXPECT_EQ(J.XDPM, I.XDPM);  // the resolution goes through pHYs
        EXPECT_EQ(J.YDPM, I.YDPM);
        if (c.bpp == 8 && !c.alpha) {
            EXPECT_EQ(J.ncolors, c.colours);
            for (short y = 0; y < c.h; ++y) EXPECT_EQ(std::memcmp(I.row(y), J.row(y), c.w), 0) << "row " << y;
            EXPECT_EQ(std::memcmp(I.pal, J.pal, 4 * c.colours), 0);
        } else {
            ASSERT_EQ(J.bpp, 24);
            for (short y = 0; y < c.h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    uchar p[3], q[3];
                    colour(J, x, y, q);
                    if (c.bpp == 16) {  // 5 and 6 bits widened to 8: the fields are the top bits
                        const images::pal2 s = I.ROw(y)[x];
                        ASSERT_EQ(q[0] >> 3, s.red) << "pixel " << x << ", " << y;
                        ASSERT_EQ(q[1] >> 2, s.green) << "pixel " << x << ", " << y;
                        ASSERT_EQ(q[2] >> 3, s.blue) << "pixel " << x << ", " << y;
                        continue;
                    }
                    colour(I, x, y, p);
                    ASSERT_EQ(std::memcmp(p, q, 3), 0) << "pixel " << x << ", " << y;
                }
        }
    }
}

TEST(PngRoundTrip, SixteenBitFieldsSpanTheWholeRange) {
    // Full fields are full intensity and empty ones none, in each channel
    // apart.
    NEED_PNG();
    owned_image I, J;
    I.reset(4, 1, 16, -1);
    I.ROw(0)[0] = images::pal2(images::palr(31, 63, 31));
    I.ROw(0)[1] = images::pal2(images::palr(0, 0, 0));
    I.ROw(0)[2] = images::pal2(images::palr(31, 0, 0));
    I.ROw(0)[3] = images::pal2(images::palr(0, 63, 31));
    std::vector<uchar> png;
    ASSERT_EQ(images::pngwrite(png, I, "w.png"), 1);
    ASSERT_EQ(images::pngread(J, std::span<const uchar>(png), "w.png"), 1);
    const images::pal3 want[4] = {{255, 255, 255}, {0, 0, 0}, {0, 0, 255}, {255, 255, 0}};  // blue, green, red
    for (int x = 0; x < 4; ++x) EXPECT_EQ(images::pal4(J.Row(0)[x]), images::pal4(want[x])) << "pixel " << x;
}

TEST(PngRoundTrip, PillowReadsWhatIsWritten) {
    NEED_PNG();
    KORVEL_NEED_PILLOW(py);
    testing_util::TempDir dir;
    std::vector<fs::path> files;
    std::vector<std::vector<uchar>> alphas;
    std::vector<owned_image> pictures(std::size(kCases));
    for (std::size_t i = 0; i < std::size(kCases); ++i) {
        const Case& c = kCases[i];
        fill(pictures[i], c.w, c.h, c.bpp, c.colours);
        alphas.push_back(c.alpha ? plane(c.w, c.h) : std::vector<uchar>{});
        files.push_back(dir.path() / ("p" + std::to_string(i) + ".png"));
        ASSERT_EQ(images::pngwrite(files.back().string().c_str(), pictures[i], c.alpha ? alphas[i].data() : nullptr),
                  1);
    }
    const auto want = pillow(py, files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        ASSERT_TRUE(want[i].err.empty()) << files[i] << ": " << want[i].err;
        if (kCases[i].bpp == 16) continue;  // widened on the way; checked above
        EXPECT_EQ(differs(pictures[i], alphas[i], want[i]), "") << "case " << i;
    }
}

// ------------------------------------------------------------- failures

TEST(PngWrite, AFailedWriteKeepsTheOldFile) {
    NEED_PNG();
    testing_util::TempDir dir;
    const std::string f = dir.file("old.png");
    owned_image I, big;
    fill(I, 300, 200, 24, 0);
    fill(big, 700, 600, 24, 0);  // two blocks, on two threads where there are blocks
    const unsigned before = images::pngwrite_threads(2);
    for (const image* P : {static_cast<const image*>(&I), static_cast<const image*>(&big)}) {
        testing_util::write_file(f, std::string("old contents"));
        // Every write in turn fails (the close and rename last), until the
        // writer gets through.
        int n = 1;
        for (;; ++n) {
            Messages said;
            images::detail::fail_write_after(n);
            const int ok = images::pngwrite(f.c_str(), *P);
            images::detail::fail_write_after(0);
            EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
                << "a temporary left";
            if (ok) break;
            EXPECT_EQ(said.lines(), std::vector<std::string>{f + ": I can't write this file"}) << n;
            auto kept = testing_util::read_file(f);
            ASSERT_EQ(std::string(kept.begin(), kept.end()), "old contents") << n;
            ASSERT_LT(n, 1000);
        }
        EXPECT_GT(n, 3);
        owned_image J;
        EXPECT_EQ(images::pngread(J, f.c_str()), 1);
        EXPECT_EQ(J.X, P->X);
    }
    images::pngwrite_threads(before);
    Messages said;
    const std::string nowhere = dir.file("no/such/folder.png");
    EXPECT_EQ(images::pngwrite(nowhere.c_str(), I), 0);
    EXPECT_EQ(said.lines(), std::vector<std::string>{nowhere + ": I can't open this file"});
}

// The system's cause survives the threads: the message is made after they
// are done, on the thread whose write failed.
TEST(PngWrite, AFullDeviceIsToldWithItsCause) {
    NEED_PNG();
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full: skipped";
    owned_image big;
    fill(big, 700, 600, 24, 0);
    const unsigned before = images::pngwrite_threads(2);
    Messages said;
    EXPECT_EQ(images::pngwrite("/dev/full", big), 0);
    images::pngwrite_threads(before);
    EXPECT_EQ(said.lines(), std::vector<std::string>{"/dev/full: I can't write this file"});
    EXPECT_EQ(images::last_error(), images::Error::cannot_write);
    EXPECT_EQ(images::last_cause(), ENOSPC);
}

TEST(PngWrite, RefusesWhatItCannotWriteWithOneMessage) {
    NEED_PNG();
    owned_image empty, packed;
    empty.reset(0, 0, 1, -1);
    packed.reset(16, 4, 4, -1);  // packed 4 bits: the library holds these at 8
    std::memset(packed.P, 0, static_cast<std::size_t>(packed.LL) * packed.Y);
    for (const image* I : {static_cast<const image*>(&empty), static_cast<const image*>(&packed)}) {
        Messages said;
        std::vector<uchar> out{1, 2};
        EXPECT_EQ(images::pngwrite(out, *I, "x.png"), 0);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(said.shown.size(), 1u);
    }
}

// A PNG made by hand: signature, IHDR with the given fields, then chunks.
uint32_t crc(const uchar* p, std::size_t n) {
    uint32_t c = 0xffffffffu;
    for (std::size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}
void put32(std::vector<uchar>& v, uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uchar>(x >> s));
}
void chunk(std::vector<uchar>& v, const char* type, const std::vector<uchar>& data) {
    put32(v, static_cast<uint32_t>(data.size()));
    const std::size_t at = v.size();
    v.insert(v.end(), type, type + 4);
    v.insert(v.end(), data.begin(), data.end());
    put32(v, crc(v.data() + at, v.size() - at));
}
std::vector<uchar> header_only(uint32_t w, uint32_t h, uchar depth, uchar ctype) {
    std::vector<uchar> v{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uchar> ih;
    put32(ih, w);
    put32(ih, h);
    ih.insert(ih.end(), {depth, ctype, 0, 0, 0});
    chunk(v, "IHDR", ih);
    if (ctype == 3) chunk(v, "PLTE", {0, 0, 0, 255, 255, 255});
    chunk(v, "IDAT", {0x78, 0x9c});  // a deflate stream that ends at once
    chunk(v, "IEND", {});
    return v;
}

TEST(PngRead, HostileHeadersAreRefusedBeforeAnythingIsAllocated) {
    NEED_PNG();
    struct {
        uint32_t w, h;
        uchar depth, ctype;
        const char* says;
    } const cases[] = {
        {2147483647u, 1, 8, 3, "the picture is 2147483647 pixels wide: I can only take 1 to 32767"},
        {32768, 1, 8, 0, "the picture is 32768 pixels wide: I can only take 1 to 32767"},
        {1, 32768, 1, 3, "the picture is 32768 pixels high: I can only take 1 to 32767"},
        {21845, 1, 8, 2, "a row of the picture needs 65536 bytes: I can only take 65532"},
        {30000, 30000, 16, 6, "a row of the picture needs 90000 bytes: I can only take 65532"},
        {0, 5, 8, 2, "bad PNG file ("},
        {21844, 32767, 8, 2, "bad PNG file ("},  // within the limits; the data is missing
        {32767, 32767, 8, 3, "bad PNG file ("},
    };
    for (const auto& c : cases) {
        Messages said;
        owned_image I;
        std::vector<uchar> alpha;
        const auto png = header_only(c.w, c.h, c.depth, c.ctype);
        EXPECT_EQ(images::pngread(I, std::span<const uchar>(png), "h.png", &alpha), 0) << c.w << "x" << c.h;
        EXPECT_EQ(I.P, nullptr);
        ASSERT_EQ(said.shown.size(), 1u) << c.w << "x" << c.h;
        EXPECT_EQ(said.shown[0].text.rfind(c.says, 0), 0u) << said.shown[0].text;
    }
}

TEST(PngRead, CutFilesAndNonPngsAreRefusedWithOneMessage) {
    NEED_PNG();
    owned_image I;
    fill(I, 40, 30, 24, 0);
    const auto a = plane(40, 30);
    std::vector<uchar> png;
    ASSERT_EQ(images::pngwrite(png, I, "m.png", a.data()), 1);
    for (std::size_t cut : {std::size_t{0}, std::size_t{7}, std::size_t{20}, std::size_t{33}, png.size() / 2,
                            png.size() - 13}) {
        Messages said;
        owned_image J;
        std::vector<uchar> alpha;
        EXPECT_EQ(images::pngread(J, std::span<const uchar>(png.data(), cut), "m.png", &alpha), 0) << cut;
        EXPECT_EQ(J.P, nullptr);
        EXPECT_TRUE(alpha.empty());
        EXPECT_EQ(said.shown.size(), 1u) << cut;
    }
    Messages said;
    testing_util::TempDir dir;
    const std::string missing = dir.file("missing.png");
    EXPECT_EQ(images::pngread(I, missing.c_str()), 0);
    EXPECT_EQ(said.lines(), std::vector<std::string>{missing + ": I can't open this file"});
}

// ----------------------------------------------------------- big pictures
//
// Where the library has libdeflate, pictures of more than one block
// (pngdeflate.h: about 1 MiB of rows) are deflated a block at a time on
// several threads and joined into one zlib stream.

// The chunk types of a PNG file in order, after its signature, lengths and
// CRCs are checked; empty, with the fault in *bad, when one is wrong.
std::vector<std::string> chunk_types(const std::vector<uchar>& png, std::string* bad) {
    static const uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<std::string> types;
    if (png.size() < 8 || std::memcmp(png.data(), kSignature, 8) != 0) {
        *bad = "no signature";
        return {};
    }
    for (std::size_t at = 8; at < png.size();) {
        if (png.size() - at < 12) {
            *bad = "a chunk cut short at " + std::to_string(at);
            return {};
        }
        const uchar* p = png.data() + at;
        const std::size_t n = std::size_t{p[0]} << 24 | std::size_t{p[1]} << 16 | std::size_t{p[2]} << 8 | p[3];
        if (png.size() - at - 12 < n) {
            *bad = "a chunk longer than the file at " + std::to_string(at);
            return {};
        }
        const uchar* c = p + 8 + n;
        const uint32_t stored = uint32_t{c[0]} << 24 | uint32_t{c[1]} << 16 | uint32_t{c[2]} << 8 | c[3];
        types.emplace_back(reinterpret_cast<const char*>(p + 4), 4);
        if (crc(p + 4, n + 4) != stored) {
            *bad = "the CRC of chunk " + std::to_string(types.size() - 1) + " (" + types.back() + ")";
            return {};
        }
        at += 12 + n;
    }
    return types;
}

// A UV layout as korvel draws one: cells of 9 pixels cut by a diagonal,
// white edges, a grey fill at alpha 96 with every fifth column of cells
// flipped (blue) and a band of overlaps (red at alpha 128), the rest
// transparent black; over a ground, the same opaque on a gradient.
void layout(owned_image& I, std::vector<uchar>& alpha, int w, int h, bool ground) {
    ASSERT_NE(I.reset(w, h, 24, -1), nullptr);
    alpha.assign(ground ? 0 : static_cast<std::size_t>(w) * h, 0);
    const int mx = std::min(20, w / 10), my = std::min(10, h / 10);  // margins of ground
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int u = x % 9, v = y % 9;
            const bool inside = x >= mx && x < w - mx && y >= my && y < h - my;
            const bool edge = inside && (u == 0 || v == 0 || u == v);
            images::pal3 c = ground ? images::pal3(uchar(x / 16), uchar(y / 16), uchar(128)) : images::pal3(0, 0, 0);
            uchar a = 0;
            if (edge) {
                c = images::pal3(255, 255, 255), a = 255;
            } else if (inside && y / 9 % 11 == 3) {
                c = images::pal3(60, 60, 255), a = 128;
            } else if (inside) {
                c = x / 9 % 5 == 2 ? images::pal3(255, 140, 80) : images::pal3(200, 200, 200), a = 96;
            }
            I.Row(static_cast<short>(y))[x] = c;
            if (!ground) alpha[static_cast<std::size_t>(y) * w + x] = a;
        }
}

// Random pixels, which deflate stores as they are.
void noise(owned_image& I, std::vector<uchar>& alpha, int w, int h) {
    I.reset(w, h, 24, -1);
    alpha.resize(static_cast<std::size_t>(w) * h);
    uint32_t s = 99;
    auto next = [&] { return static_cast<uchar>((s = s * 1664525u + 1013904223u) >> 24); };
    for (short y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) I.Row(y)[x] = images::pal3(next(), next(), next());
    for (uchar& a : alpha) a = next();
}

// The IDAT chunks a picture's rows take where blocks are written.
std::size_t blocks_of(std::size_t row_bytes, std::size_t rows) {
    const std::size_t per = images::detail::png_block_rows(row_bytes);
    return (rows + per - 1) / per;
}

// Writes each picture on 1, 2 and 7 threads (the same bytes each time,
// one IDAT a block), reads it back (the same pixels and alpha), and gives
// the files written for Pillow to decode.
struct Written {
    std::string name;
    const image* I;
    const std::vector<uchar>* alpha;  // empty: none
    fs::path file;
};
void write_on_threads(Written& w, std::size_t row_bytes, const fs::path& dir) {
    SCOPED_TRACE(w.name);
    const uchar* a = w.alpha->empty() ? nullptr : w.alpha->data();
    std::vector<uchar> first;
    for (unsigned threads : {1u, 2u, 7u}) {
        const unsigned before = images::pngwrite_threads(threads);
        std::vector<uchar> png;
        Messages said;
        const int ok = images::pngwrite(png, *w.I, "big.png", a);
        images::pngwrite_threads(before);
        ASSERT_EQ(ok, 1) << threads << " threads";
        if (threads == 1) {
            first = png;
            continue;
        }
        ASSERT_EQ(png.size(), first.size()) << threads << " threads";
        EXPECT_TRUE(png == first) << threads << " threads";
    }
    std::string bad;
    const auto types = chunk_types(first, &bad);
    ASSERT_FALSE(types.empty()) << bad;
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    if (images::detail::png_blocks_built()) {
        EXPECT_EQ(static_cast<std::size_t>(std::count(types.begin(), types.end(), "IDAT")),
                  blocks_of(row_bytes, static_cast<std::size_t>(w.I->Y)));
    }

    owned_image J;
    std::vector<uchar> back;
    ASSERT_EQ(images::pngread(J, std::span<const uchar>(first), "big.png", &back), 1);
    ASSERT_EQ(J.X, w.I->X);
    ASSERT_EQ(J.Y, w.I->Y);
    EXPECT_EQ(back, *w.alpha);
    for (short y = 0; y < J.Y; ++y)
        for (int x = 0; x < J.X; ++x) {
            uchar p[3], q[3];
            colour(*w.I, x, y, p);
            colour(J, x, y, q);
            ASSERT_EQ(std::memcmp(p, q, 3), 0) << "pixel " << x << ", " << y;
        }
    w.file = dir / (w.name + ".png");
    testing_util::write_file(w.file, first);
}

TEST(PngBlocks, LayoutsAndOthersGiveTheSameBytesOnAnyNumberOfThreads) {
    NEED_PNG();
    testing_util::TempDir dir;
    owned_image edges, over, rough, pal8, pal4;
    std::vector<uchar> edges_a, over_a, rough_a, none;
    layout(edges, edges_a, 1100, 700, false);  // RGBA, 3 blocks
    layout(over, over_a, 1500, 800, true);     // RGB, 4 blocks
    noise(rough, rough_a, 700, 700);           // RGBA, 2 blocks, stored
    fill(pal8, 2500, 500, 8, 256);             // palette, 8 bits: 2 blocks
    fill(pal4, 4000, 600, 8, 16);              // palette, 4 bits: 2 blocks
    std::vector<Written> all{{"edges", &edges, &edges_a, {}}, {"over", &over, &over_a, {}},
                             {"noise", &rough, &rough_a, {}}, {"palette8", &pal8, &none, {}},
                             {"palette4", &pal4, &none, {}}};
    const std::size_t row_bytes[] = {4 * 1100, 3 * 1500, 4 * 700, 2500, 2000};
    for (std::size_t i = 0; i < all.size(); ++i) write_on_threads(all[i], row_bytes[i], dir.path());
    if (::testing::Test::HasFailure()) return;

    KORVEL_NEED_PILLOW(py);
    std::vector<fs::path> files;
    for (const Written& w : all) files.push_back(w.file);
    const auto want = pillow(py, files);
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_TRUE(want[i].err.empty()) << all[i].name << ": " << want[i].err;
        EXPECT_EQ(differs(*all[i].I, *all[i].alpha, want[i]), "") << all[i].name;
    }
}

// Heights about the block's rows (one row; one short of a block, a block,
// one over; two blocks and one over), one column, and the widest rows the
// record holds (24 bits: 21844 pixels, 12 rows a block; 8 bits: 32767).
TEST(PngBlocks, EveryBlockBoundary) {
    NEED_PNG();
    testing_util::TempDir dir;
    const int per = static_cast<int>(images::detail::png_block_rows(4 * 2000));  // 131 rows of 2000 RGBA pixels
    struct Size {
        int w, h;
        int colours;  // 0: RGBA; else a palette picture of so many colours
    } const sizes[] = {
        {2000, 1, 0},       {2000, per - 1, 0}, {2000, per, 0},       {2000, per + 1, 0}, {2000, 2 * per + 1, 0},
        {1, 300, 0},        {21844, 25, 0},     {32767, 256, 2},      {1, 1, 0},
    };
    std::vector<owned_image> pictures(std::size(sizes));
    std::vector<std::vector<uchar>> alphas(std::size(sizes));
    std::vector<Written> all;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const Size& z = sizes[i];
        if (z.colours) {
            fill(pictures[i], z.w, z.h, 8, z.colours);
        } else {
            layout(pictures[i], alphas[i], z.w, z.h, false);
            alphas[i][0] = 7;  // a pixel of its own in the top row
        }
        all.push_back({std::to_string(z.w) + "x" + std::to_string(z.h), &pictures[i], &alphas[i], {}});
        const std::size_t row_bytes = z.colours ? (static_cast<std::size_t>(z.w) + 7) / 8 : 4 * std::size_t(z.w);
        write_on_threads(all.back(), row_bytes, dir.path());
    }
    if (::testing::Test::HasFailure()) return;

    KORVEL_NEED_PILLOW(py);
    std::vector<fs::path> files;
    for (const Written& w : all) files.push_back(w.file);
    const auto want = pillow(py, files);
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_TRUE(want[i].err.empty()) << all[i].name << ": " << want[i].err;
        EXPECT_EQ(differs(*all[i].I, *all[i].alpha, want[i]), "") << all[i].name;
    }
}

// Every PngSuite picture read, written back and read again, by us and by
// Pillow: the same pixels and transparency (16-bit samples as their high
// bytes, interlaced files written plain).
TEST(PngSuite, PicturesWrittenBackDecodeTheSame) {
    NEED_PNG();
    KORVEL_NEED_CORPUS("png/pngsuite/png");
    KORVEL_NEED_PILLOW(py);
    testing_util::TempDir dir;
    const auto files = suite(false);
    std::vector<owned_image> read(files.size());
    std::vector<std::vector<uchar>> alphas(files.size());
    std::vector<fs::path> written;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].filename().string();
        ASSERT_EQ(images::pngread(read[i], files[i].string().c_str(), &alphas[i]), 1) << name;
        written.push_back(dir.path() / name);
        ASSERT_EQ(images::pngwrite(written.back().string().c_str(), read[i],
                                   alphas[i].empty() ? nullptr : alphas[i].data()),
                  1)
            << name;
        owned_image J;
        std::vector<uchar> back;
        ASSERT_EQ(images::pngread(J, written.back().string().c_str(), &back), 1) << name;
        EXPECT_EQ(back, alphas[i]) << name;
        ASSERT_TRUE(J.X == read[i].X && J.Y == read[i].Y) << name;
        for (short y = 0; y < J.Y; ++y)
            for (int x = 0; x < J.X; ++x) {
                uchar p[3], q[3];
                colour(read[i], x, y, p);
                colour(J, x, y, q);
                ASSERT_EQ(std::memcmp(p, q, 3), 0) << name << " pixel " << x << ", " << y;
            }
    }
    const auto want = pillow(py, written);
    for (std::size_t i = 0; i < written.size(); ++i) {
        ASSERT_TRUE(want[i].err.empty()) << written[i].filename() << ": " << want[i].err;
        EXPECT_EQ(differs(read[i], alphas[i], want[i]), "") << written[i].filename();
    }
}

// ------------------------------------------------------ without libspng

TEST(PngWithout, EveryEntryPointSaysSo) {
    if (images::kPngSupported) GTEST_SKIP() << "built with libspng: nothing to test here";
    Messages said;
    owned_image I;
    fill(I, 2, 2, 24, 0);
    std::vector<uchar> out{1}, alpha{1};
    EXPECT_EQ(images::pngwrite(out, I, "a.png"), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(images::pngwrite("/nonexistent/b.png", I), 0);
    EXPECT_EQ(images::pngread(I, std::span<const uchar>(out), "c.png", &alpha), 0);
    EXPECT_TRUE(alpha.empty());
    EXPECT_EQ(I.P, nullptr);
    EXPECT_EQ(images::pngread(I, "d.png"), 0);
    const std::string no = "this library was built without PNG support";
    EXPECT_EQ(said.lines(), (std::vector<std::string>{"a.png: " + no, "/nonexistent/b.png: " + no, "c.png: " + no,
                                                      "d.png: " + no}));
}

}  // namespace
