// jpegread: JPEG files Pillow writes (subsamplings, progressive, grey, odd
// sizes, restart markers, an EXIF orientation) read as Pillow decodes them;
// CMYK, broken and oversized files refused with one message and a code;
// the JFIF resolution; the damage sweep.  Without TurboJPEG in the build
// only the "built without" answer is tested.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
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

// GTEST_SKIP returns from the function it stands in, so this has to be a macro: inside a helper
// function it would leave only the helper and the test would run on. The do/while makes it a
// single statement that takes a semicolon.
#define NEED_JPEG()                                                                                 \
    do {                                                                                            \
        if (!images::kJpegSupported) GTEST_SKIP() << "built without TurboJPEG (JPEG): skipped";   \
    } while (0)

// What a refused read must leave behind: no pixels and a zero size, also when the image held a
// picture before the call.
void expect_empty(const images::image& I) {
    EXPECT_EQ(I.P, nullptr);
    EXPECT_EQ(I.X, 0);
    EXPECT_EQ(I.Y, 0);
}

// The pictures the tests use, written by Pillow into OUT: NAME.jpg for
// each name printed.  Noise with flat patches, so that the blocks hold both
// detail and runs of zeros.
const char* const kMake = R"PY(
import io, os, random, sys
from PIL import Image
random.seed(11)
out = sys.argv[1]
def picture(mode, w, h):
    n = len(mode) if mode != 'L' else 1
    im = Image.new(mode, (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            if (x // 8 + y // 8) % 3 == 0:
                v = tuple(random.randrange(256) for _ in range(n))
            else:
                v = tuple((x * 7 + y * 3 + 40 * c) % 256 for c in range(n))
            px[x, y] = v if n > 1 else v[0]
    return im
rgb = picture('RGB', 37, 23)
def save(name, im, **kw):
    im.save(os.path.join(out, name + '.jpg'), 'JPEG', **kw)
    print(name)
save('rgb-420', rgb, quality=90)
save('rgb-444', rgb, quality=95, subsampling=0)
save('rgb-422', rgb, quality=75, subsampling=1)
save('rgb-progressive', rgb, quality=85, progressive=True)
save('rgb-optimised-restarts', rgb, quality=80, optimize=True, restart_marker_blocks=2)
save('grey', picture('L', 33, 17), quality=90)
save('grey-progressive', picture('L', 8, 8), quality=50, progressive=True)
save('one-pixel', picture('RGB', 1, 1))
exif = Image.Exif()
exif[0x0112] = 6
save('exif-orientation-6', picture('RGB', 24, 9), exif=exif.tobytes())
save('dpi-254-by-127', picture('RGB', 16, 16), dpi=(254, 127))
save('cmyk', picture('CMYK', 8, 8))
)PY";

// The directory is a member, so the pictures stay on disk as long as this object does. file() only
// builds a path and does not check that the name was made.
struct Made {
    testing_util::TempDir dir;
    std::string py;
    std::vector<std::string> names;
    fs::path file(const std::string& name) const { return dir.path() / (name + ".jpg"); }
};

// Pillow's pictures, made once for the test program.
const Made& made(const std::string& py) {
    // An empty py marks the first call, and only that call runs the script; the interpreter given
    // later is not used. py is set before the run, so a failed script is reported once and not
    // tried again.
    static Made m;
    if (m.py.empty()) {
        m.py = py;
        testing_util::write_file(m.dir.path() / "make.py", std::string(kMake));
        std::string listed;
        // stderr is joined to stdout so that a Python traceback shows in the failure text. It also
        // means that any warning printed becomes an extra entry in names, which upsets the count
        // checked by the first test.
        EXPECT_EQ(testing_util::run(py + " '" + (m.dir.path() / "make.py").string() + "' '" + m.dir.path().string() +
                                        "' 2>&1",
                                    &listed),
                  0)
            << listed;
        std::istringstream s(listed);
        for (std::string l; std::getline(s, l);) m.names.push_back(l);
    }
    return m;
}

// px holds 3 * w * h bytes without row padding. An entry left at 0 by 0 means that no decoding was
// found for the file.
struct Rgb {
    int w = 0, h = 0;
    std::vector<uchar> px;  // red, green, blue, top row first
};

// Pillow's decoding of each file, through tests/pil_decode.py.
std::vector<Rgb> pillow(const std::string& py, const std::vector<fs::path>& files) {
    // Results are matched by position, not by name: the decoding of files[i] is read from i.rgb,
    // so the returned vector has the order and length of files.
    testing_util::TempDir out;
    std::string cmd = py + " '" + KORVEL_SOURCE_DIR + "/tests/pil_decode.py' '" + out.path().string() + "'";
    for (auto& f : files) cmd += " '" + f.string() + "'";
    EXPECT_EQ(testing_util::run(cmd + " 2>&1"), 0);
    std::vector<Rgb> got(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto bytes = testing_util::read_file(out.path() / (std::to_string(i) + ".rgb"));
        auto nl = std::find(bytes.begin(), bytes.end(), '\n');
        // Output without a header line leaves this entry at 0 by 0, and the caller's size check
        // then fails.
        if (nl == bytes.end()) continue;
        // The output is a text line with width and height, then raw pixels. Only the first newline
        // ends the header, so pixel bytes of value 10 do no harm.
        std::sscanf(std::string(bytes.begin(), nl).c_str(), "%d %d", &got[i].w, &got[i].h);
        got[i].px.assign(nl + 1, bytes.end());
    }
    return got;
}

TEST(JpegRead, PillowsFilesReadAsPillowDecodesThem) {
    NEED_JPEG();
    KORVEL_NEED_PILLOW(py);
    const Made& m = made(py);
    // The script prints a name after each save, so a run that stopped halfway gives fewer than 11.
    // Ten files are compared below; cmyk is left for the refusal test.
    ASSERT_EQ(m.names.size(), 11u);
    std::vector<fs::path> files;
    for (auto& n : m.names)
        if (n != "cmyk") files.push_back(m.file(n));
    const auto want = pillow(py, files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string name = files[i].stem().string();
        SCOPED_TRACE(name);
        Messages said;
        owned_image I;
        ASSERT_EQ(images::jpegread(I, files[i].string().c_str()), 1);
        EXPECT_TRUE(said.lines().empty());
        // The sizes must match before the pixel loop, because it indexes Pillow's buffer with this
        // image's X and Y; hence ASSERT and not EXPECT.
        ASSERT_EQ(I.X, want[i].w);
        ASSERT_EQ(I.Y, want[i].h);
        const bool grey = name.starts_with("grey");
        EXPECT_EQ(I.bpp, grey ? 8 : 24);
        EXPECT_EQ(I.rbpp, I.bpp);
        // The same libjpeg-turbo decodes for both where Pillow uses the
        // system's; another build's integer IDCT may differ by 1.
        int worst = 0;
        for (int y = 0; y < I.Y; ++y)
            for (int x = 0; x < I.X; ++x) {
                // Grey pictures store a palette index per pixel and colour ones the colour itself.
                // Both are turned into pal4, so the comparison below goes by named channel and not
                // by byte order.
                const images::pal4 c =
                    grey ? I.pal[I.row(static_cast<short>(y))[x]] : images::pal4(I.Row(static_cast<short>(y))[x]);
                // At width 37, pixel x = 5, y = 2 starts at byte 3 * (2 * 37 + 5) = 237.
                const uchar* w = want[i].px.data() + 3 * (static_cast<std::size_t>(y) * I.X + x);
                for (int k : {std::abs(c.red - w[0]), std::abs(c.green - w[1]), std::abs(c.blue - w[2])})
                    worst = std::max(worst, k);
            }
        EXPECT_LE(worst, 1);
        // The palette must be a plain grey ramp, entry n being (n, n, n); entry 77 is the sample.
        if (grey) {
            EXPECT_EQ(I.ncolors, 256);
            EXPECT_EQ(I.pal[77], images::pal4(77, 77, 77));
        }
    }
}

TEST(JpegRead, ResolutionAndOrientationAsTheFileHasThem) {
    NEED_JPEG();
    KORVEL_NEED_PILLOW(py);
    const Made& m = made(py);
    owned_image I;
    ASSERT_EQ(images::jpegread(I, m.file("dpi-254-by-127").string().c_str()), 1);
    // Dots per inch become dots per metre: 254 / 0.0254 = 10000 and 127 / 0.0254 = 5000. The two
    // differ so that swapped axes would show.
    EXPECT_EQ(I.XDPM, 10000);
    EXPECT_EQ(I.YDPM, 5000);
    // The EXIF orientation (a quarter turn) is not applied.
    ASSERT_EQ(images::jpegread(I, m.file("exif-orientation-6").string().c_str()), 1);
    // Applying the quarter turn would give 9 by 24.
    EXPECT_EQ(I.X, 24);
    EXPECT_EQ(I.Y, 9);
    ASSERT_EQ(images::jpegread(I, m.file("rgb-420").string().c_str()), 1);
    EXPECT_EQ(I.XDPM, 12000);  // Pillow's JFIF header gives no unit
}

TEST(JpegRead, FileAndMemoryAgree) {
    NEED_JPEG();
    KORVEL_NEED_PILLOW(py);
    const fs::path f = made(py).file("rgb-progressive");
    const auto bytes = testing_util::read_file(f);
    owned_image A, B;
    ASSERT_EQ(images::jpegread(A, f.string().c_str()), 1);
    ASSERT_EQ(images::jpegread(B, bytes, "b.jpg"), 1);
    ASSERT_EQ(A.X, B.X);
    // Only the 3 * X pixel bytes are compared, 111 at width 37, so padding after a row cannot
    // cause a difference.
    for (short y = 0; y < A.Y; ++y) EXPECT_EQ(std::memcmp(A.row(y), B.row(y), 3 * static_cast<std::size_t>(A.X)), 0);

    Messages said;
    testing_util::TempDir dir;
    const std::string missing = dir.file("missing.jpg");
    // A still holds the picture read above, so this also checks that a failed open clears the
    // image.
    EXPECT_EQ(images::jpegread(A, missing.c_str()), 0);
    expect_empty(A);
    EXPECT_EQ(images::last_error(), images::Error::cannot_open);
    EXPECT_EQ(said.lines(), std::vector<std::string>{missing + ": I can't open this file"});
}

// The width and height of the first frame header (SOF0..SOF2) set to w, h.
std::vector<uchar> resized(std::vector<uchar> f, unsigned w, unsigned h) {
    // The search starts after the two-byte SOI marker, and the bound keeps the writes up to f[i +
    // 8] inside the file. It looks at bytes, not segments, so the headers before the frame must
    // not contain such a pair.
    for (std::size_t i = 2; i + 9 < f.size(); ++i)
        if (f[i] == 0xFF && f[i + 1] >= 0xC0 && f[i + 1] <= 0xC2) {
            // After the marker come two length bytes and one precision byte, then height before
            // width, high byte first: 40000 is 0x9C40, stored as 9C 40. The compressed data stays
            // as it was, so only the header claims the new size.
            f[i + 5] = static_cast<uchar>(h >> 8), f[i + 6] = static_cast<uchar>(h);
            f[i + 7] = static_cast<uchar>(w >> 8), f[i + 8] = static_cast<uchar>(w);
            return f;
        }
    ADD_FAILURE() << "no frame header";
    return f;
}

TEST(JpegRead, RefusalsSayOneThing) {
    NEED_JPEG();
    KORVEL_NEED_PILLOW(py);
    const Made& m = made(py);
    const auto rgb = testing_util::read_file(m.file("rgb-420"));
    const auto grey = testing_util::read_file(m.file("grey"));
    using E = images::Error;
    // Each size case breaks one limit only: 40000 goes with a side of 8, and 30000 is an allowed
    // side whose row needs 3 * 30000 = 90000 bytes. A null message means that just the start of
    // the text is checked.
    const struct {
        const char* name;
        std::vector<uchar> bytes;
        E code;
        const char* message;
    } cases[] = {
        {"cmyk", testing_util::read_file(m.file("cmyk")), E::unsupported, "this is a CMYK JPEG picture, which I can't read"},
        {"empty", {}, E::broken, nullptr},
        {"not a JPEG", {'B', 'M', 1, 2, 3, 4, 5, 6}, E::broken, nullptr},
        {"cut in half", std::vector<uchar>(rgb.begin(), rgb.begin() + static_cast<long>(rgb.size() / 2)), E::broken,
         "bad JPEG file (Premature end of JPEG file)"},
        {"cut in the header", std::vector<uchar>(rgb.begin(), rgb.begin() + 100), E::broken, nullptr},
        {"40000 wide", resized(rgb, 40000, 8), E::too_large, "the picture is 40000 pixels wide: I can only take 1 to 32767"},
        {"40000 high", resized(grey, 8, 40000), E::too_large, "the picture is 40000 pixels high: I can only take 1 to 32767"},
        {"rows too long", resized(rgb, 30000, 30000), E::too_large,
         "a row of the picture needs 90000 bytes: I can only take 65532"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Messages said;
        owned_image I;
        EXPECT_EQ(images::jpegread(I, c.bytes, "x.jpg"), 0);
        expect_empty(I);
        EXPECT_EQ(images::last_error(), c.code);
        const auto lines = said.lines();
        // Exactly one line, and ASSERT because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        if (c.message)
            EXPECT_EQ(lines[0], std::string("x.jpg: ") + c.message);
        else
            EXPECT_EQ(lines[0].rfind("x.jpg: bad JPEG file (", 0), 0u) << lines[0];
    }
}

TEST(JpegRead, DamagedFilesAreReadOrRefusedCleanly) {
    NEED_JPEG();
    KORVEL_NEED_PILLOW(py);
    const auto whole = testing_util::read_file(made(py).file("grey-progressive"));
    // The reader runs once for each damaged copy, so a small file keeps the sweep short.
    ASSERT_LT(whole.size(), 2000u);
    int read = 0;
    // Damage may leave a file readable, so both outcomes pass, but neither may be mixed: a picture
    // comes without messages, a refusal with an empty image and one message.
    testing_util::damage_sweep(whole, [&](const testing_util::Damaged& d) {
        Messages said;
        owned_image I;
        if (images::jpegread(I, d.bytes, "d.jpg")) {
            ++read;
            EXPECT_TRUE(said.lines().empty());
            EXPECT_TRUE(I.bpp == 8 || I.bpp == 24);
            // The expected value is built from LL and Y, which ties the pixels touched to the size
            // the image claims. The cast makes the product a size_t before it can overflow an int.
            EXPECT_EQ(testing_util::touch(I), static_cast<std::size_t>(I.LL) * I.Y + 7);
        } else {
            expect_empty(I);
            EXPECT_EQ(said.lines().size(), 1u);
        }
    });
    // Without this, a reader that refused every copy would pass.
    EXPECT_GT(read, 0);
}

TEST(JpegWithout, SaysSo) {
    if (images::kJpegSupported) GTEST_SKIP() << "built with TurboJPEG: nothing to test here";
    Messages said;
    owned_image I;
    // The bytes begin like a JPEG and b.jpg is never created, yet both calls must give the same
    // answer: the missing support is reported ahead of any complaint about content or opening.
    const std::vector<uchar> bytes{0xFF, 0xD8, 0xFF};
    EXPECT_EQ(images::jpegread(I, bytes, "a.jpg"), 0);
    EXPECT_EQ(images::last_error(), images::Error::unsupported);
    EXPECT_EQ(images::jpegread(I, "b.jpg"), 0);
    expect_empty(I);
    const std::string no = "this library was built without JPEG support";
    EXPECT_EQ(said.lines(), (std::vector<std::string>{"a.jpg: " + no, "b.jpg: " + no}));
}

}  // namespace
