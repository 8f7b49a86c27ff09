// The GIF reader on the shared corpus of files written by others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "images.h"
#include "report.h"
#include "testing.h"

using namespace images;
namespace fs = std::filesystem;

namespace {

const char* const kNotice = "info block found: movie file?";

// The messages shown so far other than the notice.
std::vector<std::string> failures_shown() {
    std::vector<std::string> out;
    for (const auto& m : testing_util::Messages::shown)
        if (m.text != kNotice) out.push_back(m.text);
    return out;
}

class GifCorpus : public ::testing::Test {
protected:
    // Reads the file under the corpus folder; its one failure message, if any.
    static int read(image& I, const fs::path& file, std::string* message = nullptr) {
        testing_util::Messages::shown.clear();
        const std::vector<std::uint8_t> bytes = testing_util::read_file(file);
        const int ok = gifread_memory(I, bytes, pal4(), file.string().c_str());
        const std::vector<std::string> failures = failures_shown();
        if (ok) {
            EXPECT_TRUE(failures.empty()) << file;
        } else {
            EXPECT_EQ(failures.size(), 1u) << file;
        }
        if (message) *message = failures.empty() ? "" : failures.back();
        return ok;
    }

    // Every pixel as red, green, blue through the palette, top row first.
    static std::vector<std::uint8_t> rgb(const image& I) {
        std::vector<std::uint8_t> v;
        for (int r = 0; r < I.Y; ++r)
            for (int c = 0; c < I.X; ++c) {
                const pal4 p = I.pal[I.row(static_cast<short>(r))[c]];
                v.insert(v.end(), {p.red, p.green, p.blue});
            }
        return v;
    }

    testing_util::Messages messages;
};

std::vector<fs::path> gif_files(const fs::path& dir) {
    std::vector<fs::path> files;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().extension() == ".gif") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// tests/gif_corpus_refused.txt: "path<TAB>message" per refused file.
std::map<std::string, std::string> refused_list() {
    std::map<std::string, std::string> list;
    std::ifstream in(fs::path(KORVEL_SOURCE_DIR) / "tests" / "gif_corpus_refused.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto tab = line.find('\t');
        if (tab != std::string::npos) list[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return list;
}

TEST_F(GifCorpus, EveryFileReadOrRefusedAsListed) {
    KORVEL_NEED_CORPUS("gif");
    const fs::path dir = testing_util::corpus("gif");
    const auto listed = refused_list();
    ASSERT_FALSE(listed.empty());
    std::map<std::string, std::string> refused;
    for (const fs::path& f : gif_files(dir)) {
        owned_image I;
        std::string message;
        if (!read(I, f, &message)) {
            EXPECT_EQ(I.P, nullptr);
            refused[fs::relative(f, dir).generic_string()] = message;
        } else {
            EXPECT_NE(I.P, nullptr) << f;
            EXPECT_EQ(I.bpp, 8);
        }
    }
    // Read as a diff: a change either way is a change of behaviour.
    EXPECT_EQ(refused, listed);
}

// The pygif suite: a .conf per file with the expected frames, and raw RGBA
// pixels of the first one.
struct Conf {
    std::map<std::string, std::map<std::string, std::string>> sections;
    const std::string& get(const std::string& s, const std::string& k) const {
        static const std::string none;
        auto i = sections.find(s);
        if (i == sections.end()) return none;
        auto j = i->second.find(k);
        return j == i->second.end() ? none : j->second;
    }
};

Conf read_conf(const fs::path& p) {
    Conf c;
    std::ifstream in(p);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const auto eq = line.find(" = ");
        if (eq != std::string::npos) c.sections[section][line.substr(0, eq)] = line.substr(eq + 3);
    }
    return c;
}

// Files the suite calls invalid that are read here, and why.
const std::set<std::string> kReadThoughInvalid = {
    "invalid-colors.gif",  // indices past the colour table are kept as they are
    "plain-text.gif",      // the plain-text extension is skipped; the image after it is read
};

// Files whose first frame is drawn from more than one image: only the first
// image is read here.
const std::set<std::string> kFrameOfSeveralImages = {
    "images-overlap.gif",
    "dispose-restore-previous.gif",
};

TEST_F(GifCorpus, PygifSuiteFirstFrames) {
    KORVEL_NEED_CORPUS("gif/pygif-suite");
    const fs::path dir = testing_util::corpus("gif/pygif-suite");
    const auto refused = refused_list();
    int compared = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".conf") continue;
        const Conf c = read_conf(e.path());
        const std::string input = c.get("config", "input");
        SCOPED_TRACE(input);
        const bool valid = !c.get("config", "frames").empty();
        owned_image I;
        std::string message;
        const int ok = read(I, dir / input, &message);
        if (!valid) {
            EXPECT_EQ(ok, kReadThoughInvalid.count(input));
            continue;
        }
        if (!ok) {
            // Only where the refusal list gives the reason.
            EXPECT_EQ(refused.count("pygif-suite/" + input), 1u) << message;
            continue;
        }
        const int w = std::stoi(c.get("config", "width")), h = std::stoi(c.get("config", "height"));
        if (I.X != w || I.Y != h) continue;  // the first image does not fill the screen
        if (kFrameOfSeveralImages.count(input)) continue;
        const std::string first = c.get("config", "frames").substr(0, c.get("config", "frames").find(','));
        const std::vector<std::uint8_t> want = testing_util::read_file(dir / c.get(first, "pixels"));
        ASSERT_EQ(want.size(), static_cast<std::size_t>(4 * w * h));
        const std::vector<std::uint8_t> got = rgb(I);
        for (int i = 0; i < w * h; ++i) {
            if (want[4 * i + 3] == 0) continue;  // transparent: the picture below shows
            const std::size_t g = 3 * static_cast<std::size_t>(i), k = 4 * static_cast<std::size_t>(i);
            EXPECT_TRUE(got[g] == want[k] && got[g + 1] == want[k + 1] && got[g + 2] == want[k + 2])
                << "pixel " << i;
        }
        ++compared;
    }
    EXPECT_GE(compared, 60);
}

TEST_F(GifCorpus, InterlacedTwinsEqualTheirPlainTwins) {
    KORVEL_NEED_CORPUS("gif");
    const fs::path dir = testing_util::corpus("gif");
    const std::pair<const char*, const char*> twins[] = {
        {"giflib/treescap.gif", "giflib/treescap-interlaced.gif"},
        {"wuffs/hippopotamus.regular.gif", "wuffs/hippopotamus.interlaced.gif"},
    };
    for (auto [plain, interlaced] : twins) {
        SCOPED_TRACE(interlaced);
        owned_image A, B;
        ASSERT_EQ(read(A, dir / plain), 1);
        ASSERT_EQ(read(B, dir / interlaced), 1);
        ASSERT_EQ(A.X, B.X);
        ASSERT_EQ(A.Y, B.Y);
        EXPECT_EQ(rgb(A), rgb(B));
        EXPECT_TRUE(matches(A, B));
    }
}

// Pillow as an independent decoder: the first frame of every file both read,
// where it fills the screen, must give the same colours.  Real-world files
// with deferred clear codes (codes sent on with a full table) are among them.
TEST_F(GifCorpus, SameColoursAsPillow) {
    KORVEL_NEED_CORPUS("gif");
    const std::string python = testing_util::python_with_pillow();
    if (python.empty()) GTEST_SKIP() << "python3 with Pillow (Debian python3-pil) not found: skipped";
    const fs::path dir = testing_util::corpus("gif");
    testing_util::TempDir out;
    // For each file Pillow reads whose first frame fills the screen: a file
    // of its RGB pixels under the temporary folder, named by the file's path.
    const std::string script = R"PY(
import os, sys
from PIL import Image
src, dst = sys.argv[1], sys.argv[2]
for root, _, names in os.walk(src):
    for n in names:
        if not n.endswith('.gif'):
            continue
        p = os.path.join(root, n)
        try:
            im = Image.open(p)
            box = im.tile[0][1] if im.tile else None
            if box != (0, 0) + im.size:
                continue
            im.load()
            rgb = im.convert('RGB').tobytes()
        except Exception:
            continue
        name = os.path.relpath(p, src).replace('/', '__')
        with open(os.path.join(dst, name + '.rgb'), 'wb') as f:
            f.write(rgb)
)PY";
    testing_util::write_file(out.path() / "dump.py", script);
    std::string log;
    ASSERT_EQ(testing_util::run(python + " '" + out.file("dump.py") + "' '" + dir.string() + "' '" +
                                    out.path().string() + "' 2>&1",
                                &log),
              0)
        << log;
    int compared = 0;
    for (const fs::path& f : gif_files(dir)) {
        std::string flat = fs::relative(f, dir).generic_string();
        for (std::size_t i; (i = flat.find('/')) != std::string::npos;) flat.replace(i, 1, "__");
        const fs::path expected = out.path() / (flat + ".rgb");
        if (!fs::exists(expected)) continue;
        // Indices past its colour table: the colours there are the record's
        // own palette entries, not Pillow's black.
        if (flat == "pygif-suite__invalid-colors.gif") continue;
        SCOPED_TRACE(f.string());
        owned_image I;
        if (!read(I, f)) continue;
        const std::vector<std::uint8_t> want = testing_util::read_file(expected);
        if (want.size() != 3 * static_cast<std::size_t>(I.X) * static_cast<std::size_t>(I.Y)) continue;
        EXPECT_TRUE(rgb(I) == want);
        ++compared;
    }
    EXPECT_GE(compared, 100);
    std::printf("compared %d files with Pillow\n", compared);
}

}  // namespace
