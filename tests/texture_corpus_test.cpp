// Every JPEG and TGA file of the shared corpus (wherever its manifests put
// it: reference renderings, textures beside meshes): each is read or
// refused with one message, and what we read matches Pillow's decoding of
// the same file where Pillow reads it (JPEG within 1 of each channel, for
// a Pillow built on another libjpeg; TGA exactly).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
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

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return s;
}

bool is_jpeg(const fs::path& p) {
    const std::string e = lower(p.extension().string());
    return e == ".jpg" || e == ".jpeg";
}

// The result is sorted because a directory iterator promises no order; with it, messages and file
// numbers come out the same from run to run.
std::vector<fs::path> textures() {
    std::vector<fs::path> out;
    for (auto& e : fs::recursive_directory_iterator(testing_util::shared_dir() / "corpus")) {
        if (!e.is_regular_file()) continue;
        const std::string ext = lower(e.path().extension().string());
        if (ext == ".jpg" || ext == ".jpeg" || ext == ".tga") out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Rgb {
    int w = 0, h = 0;
    std::vector<uchar> px;
};

TEST(TextureCorpus, EveryFileIsReadOrRefusedAndMatchesPillow) {
    KORVEL_NEED_CORPUS("bmp");
    const std::vector<fs::path> files = textures();
    if (files.empty()) GTEST_SKIP() << "no JPEG or TGA file in the shared corpus: skipped";
    const std::string py = testing_util::python_with_pillow();

    // Runs parallel to files. An entry keeps w at 0 when there is no Python or Pillow gave no
    // picture, and the loop below takes that as nothing to compare with.
    std::vector<Rgb> want(files.size());
    if (!py.empty()) {
        testing_util::TempDir out;
        // One Python process decodes the whole list, and the i-th path on the command line comes
        // back as i.rgb.
        std::string cmd = py + " '" + KORVEL_SOURCE_DIR + "/tests/pil_decode.py' '" + out.path().string() + "'";
        for (auto& f : files) cmd += " '" + f.string() + "'";
        ASSERT_EQ(testing_util::run(cmd + " 2>&1"), 0);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const auto bytes = testing_util::read_file(out.path() / (std::to_string(i) + ".rgb"));
            // The text before the first newline is the width and height. Pixel bytes may have the
            // value of a newline too, so the search must stop at the first.
            auto nl = std::find(bytes.begin(), bytes.end(), '\n');
            if (nl == bytes.end()) continue;
            std::istringstream(std::string(bytes.begin(), nl)) >> want[i].w >> want[i].h;
            want[i].px.assign(nl + 1, bytes.end());
        }
    }

    int compared = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::string f = files[i].string();
        SCOPED_TRACE(fs::relative(files[i], testing_util::shared_dir()).generic_string());
        const bool jpeg = is_jpeg(files[i]);
        if (jpeg && !images::kJpegSupported) continue;
        // Made before the read, so that what the reader says about this file is caught and counted
        // for this file alone.
        testing_util::Messages said;
        owned_image I;
        const int ok = jpeg ? images::jpegread(I, f.c_str()) : images::tgaread(I, f.c_str());
        if (!ok) {
            EXPECT_EQ(I.P, nullptr);
            EXPECT_EQ(said.lines().size(), 1u);
            continue;
        }
        EXPECT_TRUE(said.lines().empty());
        EXPECT_EQ(testing_util::touch(I), static_cast<std::size_t>(I.LL) * I.Y + 7);
        if (want[i].w == 0) continue;  // Pillow does not read it
        // The sizes are asserted, not just expected: the loops below index Pillow's pixels by our
        // width and height, and a mismatch would run past their end.
        ASSERT_EQ(I.X, want[i].w);
        ASSERT_EQ(I.Y, want[i].h);
        int worst = 0;
        for (int y = 0; y < I.Y; ++y)
            for (int x = 0; x < I.X; ++x) {
                const images::pal4 c =
                    I.bpp == 8 ? I.pal[I.row(static_cast<short>(y))[x]] : images::pal4(I.Row(static_cast<short>(y))[x]);
                // Pillow's rows are packed, three bytes a pixel with no padding: in a picture 4
                // wide, pixel (2, 1) starts at byte 3 * (1 * 4 + 2) = 18.
                const uchar* w = want[i].px.data() + 3 * (static_cast<std::size_t>(y) * I.X + x);
                for (int d : {std::abs(c.red - w[0]), std::abs(c.green - w[1]), std::abs(c.blue - w[2])})
                    worst = std::max(worst, d);
            }
        // The largest difference over the picture is checked once, which gives one failure for a
        // bad file instead of one for each pixel.
        EXPECT_LE(worst, jpeg ? 1 : 0);
        ++compared;
    }
    // Without this the test would pass even if each file were refused or skipped.
    if (!py.empty() && images::kJpegSupported) {
        EXPECT_GT(compared, 0);
    }
}

}  // namespace
