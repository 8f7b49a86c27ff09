// Every BMP and PCX file of the shared corpus: each is read or refused with
// one message, the refused ones exactly as tests/bmppcx_corpus_refused.txt
// lists them, and the pictures we read match their correct rendering (the
// corpus's reference PNGs for BMP, Pillow's decoding for PCX), both decoded
// by Pillow through tests/pil_decode.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

namespace {

namespace fs = std::filesystem;
using images::image;
using images::owned_image;
using images::uchar;

const char* const kWarningCaption = "mismatch in PCX file header";

// The pictures of a format folder: every file but the manifest and the
// reference renderings.
std::vector<fs::path> inputs(const std::string& format) {
    std::vector<fs::path> out;
    const fs::path dir = testing_util::corpus(format);
    for (auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const fs::path& p = e.path();
        const std::string name = p.filename().string();
        if (name == "MANIFEST.tsv" || p.parent_path().filename() == "ref") continue;
        if (name.ends_with(".png") || name.ends_with(".jpg")) continue;
        out.push_back(p);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string rel(const fs::path& p) { return fs::relative(p, testing_util::shared_dir() / "corpus").generic_string(); }

// Reads p with the reader of its folder; gives the failure message, or ""
// after a successful read.  Checks the record and the messages either way.
std::string read_one(image& I, const fs::path& p, bool pcx) {
    testing_util::Messages recorder;
    const std::string f = p.string();
    const int ok = pcx ? images::pcxread(I, f.c_str()) : images::bmpread(I, f.c_str());
    std::vector<std::pair<std::string, std::string>> failures;
    for (auto& m : recorder.shown)
        if (!(pcx && m.caption == kWarningCaption)) failures.emplace_back(m.text, m.caption);
    if (ok) {
        EXPECT_TRUE(failures.empty()) << rel(p) << ": read, but said " << failures[0].first;
        EXPECT_NE(I.P, nullptr) << rel(p);
        EXPECT_TRUE(I.X >= 1 && I.X <= images::kMaxSide && I.Y >= 1 && I.Y <= images::kMaxSide) << rel(p);
        return "";
    }
    EXPECT_EQ(I.P, nullptr) << rel(p);
    EXPECT_EQ(I.X, 0) << rel(p);
    EXPECT_EQ(failures.size(), 1u) << rel(p) << ": a refusal must say one thing";
    if (failures.empty()) return "(no message)";
    // The conversion that unpacks 1- and 4-bit pictures names itself.
    if (failures[0].second != f) {
        EXPECT_EQ(failures[0].first.rfind("imageconv", 0), 0u) << rel(p);
    }
    return failures[0].first;
}

// The listed refusals: path, TAB, message (TAB, why, for the reader).
std::map<std::string, std::string> listed() {
    std::map<std::string, std::string> out;
    std::ifstream in(std::string(KORVEL_SOURCE_DIR) + "/tests/bmppcx_corpus_refused.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string path, message;
        std::getline(s, path, '\t');
        std::getline(s, message, '\t');
        out[path] = message;
    }
    return out;
}

TEST(BmpPcxCorpus, EveryFileIsReadOrRefusedAsListed) {
    KORVEL_NEED_CORPUS("bmp");
    KORVEL_NEED_CORPUS("pcx");
    std::map<std::string, std::string> refused;
    int read = 0;
    for (const char* format : {"bmp", "pcx"}) {
        for (const fs::path& p : inputs(format)) {
            owned_image I;
            const std::string m = read_one(I, p, std::strcmp(format, "pcx") == 0);
            if (m.empty())
                ++read;
            else
                refused[rel(p)] = m;
        }
    }
    auto want = listed();
    // A PNG inside a BMP file is read where the library has PNG support.
    if (!images::kPngSupported)
        want["bmp/bmpsuite/q/rgb24png.bmp"] = "this file holds a PNG picture, which I can't read yet";
    std::string diff;
    for (auto& [path, m] : refused) {
        auto it = want.find(path);
        if (it == want.end() || it->second != m) diff += "  refused, not so listed: " + path + "\t" + m + "\n";
    }
    for (auto& [path, m] : want)
        if (!refused.count(path)) diff += "  listed, not refused:     " + path + "\t" + m + "\n";
    EXPECT_TRUE(diff.empty()) << "tests/bmppcx_corpus_refused.txt is out of date:\n" << diff;
    EXPECT_GT(read, 0);
}

// ---------------------------------------------------------------- Pillow

struct Rgb {
    int w = 0, h = 0;
    std::vector<uchar> px;  // red, green, blue; top row first
    bool ok() const { return w > 0; }
    const uchar* at(int x, int y) const { return px.data() + 3 * (static_cast<std::size_t>(y) * w + x); }
};

// Decodes the files with Pillow in one run.
std::vector<Rgb> pillow(const std::string& py, const std::vector<fs::path>& files) {
    testing_util::TempDir out;
    std::string cmd = py + " '" + KORVEL_SOURCE_DIR + "/tests/pil_decode.py' '" + out.path().string() + "'";
    for (auto& f : files) cmd += " '" + f.string() + "'";
    EXPECT_EQ(testing_util::run(cmd + " 2>&1"), 0);
    std::vector<Rgb> got(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto bytes = testing_util::read_file(out.path() / (std::to_string(i) + ".rgb"));
        if (bytes.empty()) continue;
        auto nl = std::find(bytes.begin(), bytes.end(), '\n');
        std::istringstream head(std::string(bytes.begin(), nl));
        Rgb r;
        head >> r.w >> r.h;
        r.px.assign(nl + 1, bytes.end());
        if (r.px.size() == 3u * r.w * r.h) got[i] = std::move(r);
    }
    return got;
}

// How the pixel at (x, y) of a record we read differs from the rendering,
// or "" when it does not.  cmp gives the record's own colour of a pixel as
// red, green, blue plus how many low bits to ignore.
template <class Colour>
std::string compare(const image& I, const Rgb& ref, Colour colour) {
    if (ref.w != I.X || ref.h != I.Y)
        return "size " + std::to_string(I.X) + "x" + std::to_string(I.Y) + ", rendering " + std::to_string(ref.w) +
               "x" + std::to_string(ref.h);
    long bad = 0;
    std::string first;
    for (int y = 0; y < I.Y; ++y)
        for (int x = 0; x < I.X; ++x) {
            const uchar* want = ref.at(x, y);
            if (!colour(x, y, want)) {
                if (!bad++) first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
            }
        }
    return bad ? std::to_string(bad) + " pixels differ, " + first : "";
}

bool same(const uchar* rgb, const uchar* want) { return rgb[0] == want[0] && rgb[1] == want[1] && rgb[2] == want[2]; }

// The record at 24 bits, as the depth conversion makes it.
struct As24 {
    owned_image J;
    explicit As24(const image& I) {
        EXPECT_NE(images::imageconv(J, I, 24), 0);
    }
    bool is(int x, int y, const uchar* want) const {
        const uchar* p = J.row(static_cast<short>(y)) + 3 * x;
        const uchar rgb[3] = {p[2], p[1], p[0]};
        return same(rgb, want);
    }
};

// Where each reference rendering of the manifest belongs: "REFERENCE ... for:
// a.bmp b.bmp", "... of a.bmp", "... for a.bmp", paths from the source's
// folder.
std::vector<std::pair<fs::path, fs::path>> references() {
    std::vector<std::pair<fs::path, fs::path>> out;
    const fs::path dir = testing_util::corpus("bmp");
    std::ifstream in(dir / "MANIFEST.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> col;
        std::istringstream s(line);
        for (std::string c; std::getline(s, c, '\t');) col.push_back(c);
        if (col.size() < 7 || col[6].rfind("REFERENCE", 0) != 0) continue;
        fs::path ref = dir / col[0];
        // The suite's viewer rendering of a file with non-square pixels is
        // stretched to twice its height; its editor rendering is the pixels.
        if (ref.filename() == "pal8nonsquare-v.png") ref.replace_filename("pal8nonsquare-e.png");
        // Pixels a run-length file leaves out are shown transparent; the
        // reader makes them index 0, which the "-0" rendering shows.
        for (const char* rle : {"pal4rlecut", "pal4rletrns", "pal8rlecut", "pal8rletrns"})
            if (ref.filename() == std::string(rle) + ".png") ref.replace_filename(std::string(rle) + "-0.png");
        const fs::path source = dir / fs::path(col[0]).begin()->string();
        std::istringstream words(col[6]);
        for (std::string w; words >> w;) {
            if (w.find('.') == std::string::npos || w.ends_with(".png")) continue;
            std::error_code ec;
            for (const fs::path& p : {source / w, ref.parent_path() / w})
                if (fs::is_regular_file(p, ec) && p != ref) {
                    out.emplace_back(p, ref);
                    break;
                }
        }
        // The PNG inside rgb24png.bmp is the suite's 24-bit picture.
        if (col[0] == "bmpsuite/ref/rgb24.png") out.emplace_back(dir / "bmpsuite/q/rgb24png.bmp", ref);
    }
    return out;
}

// Files whose correct rendering needs more than their pixels and palette.
const char* const kNotByPixels[] = {
    // Red and green are swapped in the pixels and swapped back by an
    // embedded colour profile, which the reader does not apply.
    "bmp/bmpsuite/q/rgb24prof2.bmp",
};

// How a BMP record we read differs from a rendering of its file.  Pixels
// that the file's alpha makes fully transparent are not compared (their
// colour in a rendering is arbitrary); channels of other than 8 bits may be
// 1 off, as renderings round where the reader repeats top bits.
std::string bmp_diff(const image& I, const fs::path& file, const Rgb& ref, const std::vector<uchar>& alpha) {
    const auto bytes = testing_util::read_file(file);
    const unsigned hs = bytes[14] | bytes[15] << 8;
    const unsigned depth = hs == 12 ? (bytes[24] | bytes[25] << 8) : (bytes[28] | bytes[29] << 8);
    auto seen = [&](int x, int y) { return alpha.empty() || alpha[static_cast<std::size_t>(y) * I.X + x] != 0; };
    if (I.rbpp == 4) {
        // Held in the numbering of the standard colours: each index
        // must give the file's own colour (2 bits: the four entries held).
        const std::size_t table = 14 + hs, entry = hs == 12 ? 3 : 4;
        return compare(I, ref, [&](int x, int y, const uchar* want) {
            const uchar v = I.row(static_cast<short>(y))[x];
            if (depth == 2) {
                const uchar rgb[3] = {I.pal[v].red, I.pal[v].green, I.pal[v].blue};
                return same(rgb, want);
            }
            const std::size_t e = table + entry * v;
            const uchar rgb[3] = {bytes[e + 2], bytes[e + 1], bytes[e]};
            return e + 3 < bytes.size() && same(rgb, want);
        });
    }
    if (I.rbpp == 16) {
        // The file's word as it is: 5 bits each of red (10-14), green
        // (5-9) and blue (0-4); renderings scale them to 8 bits.
        return compare(I, ref, [&](int x, int y, const uchar* want) {
            const uchar* p = I.row(static_cast<short>(y)) + 2 * x;
            const unsigned v = p[0] | p[1] << 8;
            return (v >> 10 & 31) == want[0] >> 3u && (v >> 5 & 31) == want[1] >> 3u && (v & 31) == want[2] >> 3u;
        });
    }
    As24 c(I);
    if (I.bpp == 24 && depth != 24) {
        return compare(I, ref, [&](int x, int y, const uchar* want) {
            if (!seen(x, y)) return true;
            const uchar* p = c.J.row(static_cast<short>(y)) + 3 * x;
            for (int k = 0; k < 3; ++k)
                if (std::abs(int{p[2 - k]} - int{want[k]}) > 1) return false;
            return true;
        });
    }
    return compare(I, ref, [&](int x, int y, const uchar* want) { return c.is(x, y, want); });
}

TEST(BmpPcxCorpus, BmpFilesWeReadMatchTheirReferences) {
    KORVEL_NEED_CORPUS("bmp");
    KORVEL_NEED_PILLOW(py);
    const auto pairs = references();
    ASSERT_GT(pairs.size(), 40u) << "reference renderings not found in the manifest";
    std::vector<fs::path> refs;
    for (auto& pr : pairs) refs.push_back(pr.second);
    const auto rendered = pillow(py, refs);
    int compared = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const fs::path& file = pairs[i].first;
        if (std::find(std::begin(kNotByPixels), std::end(kNotByPixels), rel(file)) != std::end(kNotByPixels)) continue;
        owned_image I;
        if (!read_one(I, file, false).empty()) continue;  // refused: listed elsewhere
        ASSERT_TRUE(rendered[i].ok()) << "Pillow could not decode " << rel(pairs[i].second);
        std::vector<uchar> alpha;
        ASSERT_EQ(images::bmpread(I, file.string().c_str(), &alpha), 1) << rel(file);
        EXPECT_EQ(bmp_diff(I, file, rendered[i], alpha), "") << rel(file) << " against " << rel(pairs[i].second);
        ++compared;
    }
    EXPECT_GT(compared, 60);
}

// Files without a reference rendering where Pillow's decoding is no oracle.
const char* const kPillowDiffers[] = {
    // Broken run-length data (runs past the end of a row, a delta past the
    // picture): the reader drops what lands outside a row, Pillow carries it
    // into the next one.
    "bmp/bmpsuite/b/badrle.bmp", "bmp/bmpsuite/b/badrle4.bmp", "bmp/bmpsuite/b/badrle4bis.bmp",
    "bmp/bmpsuite/b/badrle4ter.bmp", "bmp/bmpsuite/b/badrlebis.bmp", "bmp/bmpsuite/b/badrleter.bmp",
    // Indices past the colour table: the reader shows the palette entries
    // the record holds there, Pillow black.
    "bmp/bmpsuite/b/pal8badindex.bmp",
    // imagestart points into the colour table: the rows are taken from
    // there, as ever; Pillow takes them after the table.
    "bmp/pillow/mmap_error.bmp",
    // Pillow 9.4 misplaces these rows; checked against the uncompressed
    // version of the same picture below.
    "bmp/twelvemonkeys/blauesglas_4.rle", "bmp/twelvemonkeys/blauesglas_8.rle",
};

// The BMP files that have no reference rendering, against Pillow's decoding
// where Pillow reads them.
TEST(BmpPcxCorpus, OtherBmpFilesWeReadMatchPillow) {
    KORVEL_NEED_CORPUS("bmp");
    KORVEL_NEED_PILLOW(py);
    std::vector<fs::path> files;
    const auto pairs = references();
    for (const fs::path& p : inputs("bmp"))
        if (std::none_of(pairs.begin(), pairs.end(), [&](auto& pr) { return pr.first == p; }) &&
            std::find(std::begin(kPillowDiffers), std::end(kPillowDiffers), rel(p)) == std::end(kPillowDiffers))
            files.push_back(p);
    const auto rendered = pillow(py, files);
    int compared = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        owned_image I;
        std::vector<uchar> alpha;
        if (!read_one(I, files[i], false).empty() || !rendered[i].ok()) continue;
        ASSERT_EQ(images::bmpread(I, files[i].string().c_str(), &alpha), 1) << rel(files[i]);
        EXPECT_EQ(bmp_diff(I, files[i], rendered[i], alpha), "") << rel(files[i]);
        ++compared;
    }
    EXPECT_GT(compared, 30);
}

// The run-length versions of a picture against its uncompressed 16-bit
// version (4 bits a channel): the mean difference of a channel stays that
// of the colour reduction, a few levels, where misplaced rows give ~100.
TEST(BmpPcxCorpus, RunLengthPicturesMatchTheirUncompressedVersion) {
    KORVEL_NEED_CORPUS("bmp");
    const fs::path dir = testing_util::corpus("bmp") / "twelvemonkeys";
    owned_image plain;
    ASSERT_EQ(images::bmpread(plain, (dir / "blauesglas_16_bitmask444.bmp").string().c_str()), 1);
    for (const char* name : {"blauesglas_8.rle", "blauesglas_4.rle"}) {
        const fs::path file = dir / name;
        owned_image c;
        ASSERT_EQ(images::bmpread(c, file.string().c_str()), 1) << name;
        ASSERT_TRUE(c.X == plain.X && c.Y == plain.Y) << name;
        // A 16-colour picture is held in the standard colours' numbering:
        // its own colours come from the file's table.
        if (c.rbpp == 4) {
            const auto bytes = testing_util::read_file(file);
            for (int i = 0; i < 16; ++i)
                c.pal[i] = images::pal4(bytes[54 + 4 * i], bytes[55 + 4 * i], bytes[56 + 4 * i], 0);
            c.rbpp = 8;
        }
        As24 rgb(c);
        double sum = 0;
        for (short y = 0; y < c.Y; ++y)
            for (int k = 0; k < 3 * c.X; ++k) sum += std::abs(int{rgb.J.row(y)[k]} - int{plain.row(y)[k]});
        EXPECT_LT(sum / (3.0 * c.X * c.Y), 12.0) << name;
    }
}

TEST(BmpPcxCorpus, PcxFilesWeReadMatchPillow) {
    KORVEL_NEED_CORPUS("pcx");
    KORVEL_NEED_PILLOW(py);
    const auto files = inputs("pcx");
    const auto rendered = pillow(py, files);
    int compared = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        owned_image I;
        if (!read_one(I, files[i], true).empty() || !rendered[i].ok()) continue;
        std::string diff;
        if (I.rbpp == 4) {
            // Pillow 9.4 takes the planes of a 16-colour file at the wrong
            // places (it shows twelvemonkeys/rose.pcx scrambled): no oracle.
            if (rel(files[i]) == "pcx/pillow/p_4_planes.pcx") {
                EXPECT_EQ(I.row(0)[0], 3) << "planes 0 and 1 set";
            }
            continue;
        }
        if (I.rbpp == 1) {
            // Pillow shows a 1-bit file black and white whatever its header
            // colours; the record holds set pixels as 15.
            diff = compare(I, rendered[i], [&](int x, int y, const uchar* want) {
                return (I.row(static_cast<short>(y))[x] == 15) == (want[0] == 255);
            });
        } else {
            As24 c(I);
            diff = compare(I, rendered[i], [&](int x, int y, const uchar* want) { return c.is(x, y, want); });
        }
        EXPECT_EQ(diff, "") << rel(files[i]);
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

}  // namespace
