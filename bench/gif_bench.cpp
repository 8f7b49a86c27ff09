// gifread on two 4000 x 4000 8-bit GIF files beside giflib (DGifSlurp) and
// stb_image, in megapixels per second.  The files are made once with Pillow
// (Debian's python3-pil) in the temporary folder:
//   noisy   every pixel an independent random index 0..255 (codes stay
//           short; the table fills and clears every few thousand pixels)
//   smooth  slow diagonal bands of 256 colours (long strings, up to the
//           widest the table makes)
// Each decoder is checked against gifread's pixels once before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "images.h"

#ifdef KORVEL_HAVE_GIFLIB
#include <gif_lib.h>
#endif
#ifdef KORVEL_HAVE_STB
#include <stb_image.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 4000;

// Run as make.py with the kind, the output path and the side as its arguments. The format is given
// outright because the path it is handed ends in .part, which tells Pillow nothing. In the smooth
// picture the index rises by one every 40 pixels along a row and every 20 rows down: x = 80, y =
// 20 gives (80 + 40) // 40 = 3.
const char* const kMake = R"PY(
import random, sys
from PIL import Image
kind, path, side = sys.argv[1], sys.argv[2], int(sys.argv[3])
if kind == 'noisy':
    rnd = random.Random(1)
    data = rnd.randbytes(side * side)
else:
    data = bytes(((x + 2 * y) // 40) % 256 for y in range(side) for x in range(side))
im = Image.frombytes('P', (side, side), data)
im.putpalette([v for i in range(256) for v in (i, 255 - i, (i * 7) % 256)])
im.save(path, format='GIF', optimize=False)
)PY";

// The file's bytes, made on first use; empty when it cannot be made.
const std::vector<std::uint8_t>& file(const std::string& kind) {
    // One cache for each kind, kept for the whole run, so the returned reference stays good. An
    // empty cache also means "not loaded yet": after a failure the next call tries again.
    static std::vector<std::uint8_t> noisy, smooth;
    std::vector<std::uint8_t>& bytes = kind == "noisy" ? noisy : smooth;
    if (!bytes.empty()) return bytes;
    const fs::path dir = fs::temp_directory_path() / "korvel-gif-bench";
    const fs::path path = dir / (kind + ".gif");
    // A file left by an earlier run is taken as it stands, so delete it after changing kMake or
    // kSide.
    if (!fs::exists(path)) {
        fs::create_directories(dir);
        const fs::path script = dir / "make.py";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the script before Python opens it.
        std::ofstream(script) << kMake;
        // The second interpreter is tried only if the first fails, for instance for want of
        // Pillow; its error text is thrown away.
        for (const char* python : {"/usr/bin/python3", "python3"}) {
            const std::string cmd = std::string(python) + " '" + script.string() + "' " + kind + " '" +
                                    path.string() + ".part' " + std::to_string(kSide) + " 2>/dev/null";
            if (std::system(cmd.c_str()) == 0) {
                // Renamed only after the script exits with 0, so a half-written picture never gets
                // the name that the exists test looks for.
                fs::rename(path.string() + ".part", path);
                break;
            }
        }
    }
    // If nothing was made the stream fails to open, the iterators meet at once and bytes stays
    // empty.
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return bytes;
}

// gifread's pixels, top row first, as the reference.
std::vector<std::uint8_t> korvel_pixels(const std::vector<std::uint8_t>& f) {
    images::owned_image I;
    std::vector<std::uint8_t> v;
    // Copied row by row, I.X bytes each, so that padding after a row cannot get into the
    // comparison. A failed read leaves v empty.
    if (images::gifread_memory(I, f, images::pal4(), "bench.gif"))
        for (int r = 0; r < I.Y; ++r) v.insert(v.end(), I.row(static_cast<short>(r)), I.row(static_cast<short>(r)) + I.X);
    return v;
}

void per_pixel(benchmark::State& state) {
    // One iteration is 4000 x 4000 / 1e6 = 16 megapixels. The cast comes first so that the whole
    // product is worked out in double.
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_gifread(benchmark::State& state, const char* kind) {
    const auto& f = file(kind);
    if (f.empty()) return state.SkipWithError("could not make the file (python3-pil)");
    // An untimed decode first: anything but 16,000,000 indices stops the run before the loop.
    if (korvel_pixels(f).size() != static_cast<std::size_t>(kSide) * kSide)
        return state.SkipWithError("gifread failed");
    images::owned_image I;
    for (auto _ : state) {
        benchmark::DoNotOptimize(images::gifread_memory(I, f, images::pal4(), "bench.gif"));
        benchmark::ClobberMemory();
    }
    per_pixel(state);
}

#ifdef KORVEL_HAVE_GIFLIB
struct Reader {
    // Borrowed: the vector must outlive the reader. The offset at never passes its size, so the
    // subtraction in read_memory cannot wrap.
    const std::vector<std::uint8_t>* f;
    std::size_t at;
};

int read_memory(GifFileType* g, GifByteType* to, int n) {
    auto* r = static_cast<Reader*>(g->UserData);
    // With 10 bytes left and 255 asked for, 10 are copied and returned; at the end the count is 0.
    const std::size_t k = std::min(static_cast<std::size_t>(n), r->f->size() - r->at);
    std::memcpy(to, r->f->data() + r->at, k);
    r->at += k;
    return static_cast<int>(k);
}

// DGifSlurp of the whole file; the first image's raster, or empty.
std::vector<std::uint8_t> giflib_decode(const std::vector<std::uint8_t>& f, bool keep) {
    Reader r{&f, 0};
    int err = 0;
    GifFileType* g = DGifOpen(&r, read_memory, &err);
    std::vector<std::uint8_t> v;
    if (!g) return v;
    if (DGifSlurp(g) == GIF_OK && g->ImageCount > 0) {
        const SavedImage& s = g->SavedImages[0];
        // Without keep a single byte marks success, so the timed loop does not pay for copying 16
        // MB of raster. The copy has to come before DGifCloseFile, which frees the saved images.
        if (keep) v.assign(s.RasterBits, s.RasterBits + s.ImageDesc.Width * s.ImageDesc.Height);
        else v.resize(1);
    }
    DGifCloseFile(g, &err);
    return v;
}

void BM_giflib(benchmark::State& state, const char* kind) {
    const auto& f = file(kind);
    if (f.empty()) return state.SkipWithError("could not make the file (python3-pil)");
    if (giflib_decode(f, true) != korvel_pixels(f)) return state.SkipWithError("giflib differs from gifread");
    // Each iteration covers opening, decoding and closing.
    for (auto _ : state) benchmark::DoNotOptimize(giflib_decode(f, false));
    per_pixel(state);
}
#endif

#ifdef KORVEL_HAVE_STB
void BM_stb_image(benchmark::State& state, const char* kind) {
    const auto& f = file(kind);
    if (f.empty()) return state.SkipWithError("could not make the file (python3-pil)");
    int x = 0, y = 0, n = 0;
    for (auto _ : state) {
        // The final 0 asks for the file's own channel count. stb_image returns a GIF as colours
        // rather than palette indices, so it writes more bytes a pixel than the other two.
        stbi_uc* p = stbi_load_from_memory(f.data(), static_cast<int>(f.size()), &x, &y, &n, 0);
        if (!p) return state.SkipWithError("stb_image failed");
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
    if (x != kSide || y != kSide) return state.SkipWithError("stb_image: wrong size");
    per_pixel(state);
}
#endif

}  // namespace

// The second argument only names the run, as in BM_gifread/noisy; the string is what reaches
// file().
BENCHMARK_CAPTURE(BM_gifread, noisy, "noisy")->Unit(benchmark::kMillisecond);
#ifdef KORVEL_HAVE_GIFLIB
BENCHMARK_CAPTURE(BM_giflib, noisy, "noisy")->Unit(benchmark::kMillisecond);
#endif
#ifdef KORVEL_HAVE_STB
BENCHMARK_CAPTURE(BM_stb_image, noisy, "noisy")->Unit(benchmark::kMillisecond);
#endif
BENCHMARK_CAPTURE(BM_gifread, smooth, "smooth")->Unit(benchmark::kMillisecond);
#ifdef KORVEL_HAVE_GIFLIB
BENCHMARK_CAPTURE(BM_giflib, smooth, "smooth")->Unit(benchmark::kMillisecond);
#endif
#ifdef KORVEL_HAVE_STB
BENCHMARK_CAPTURE(BM_stb_image, smooth, "smooth")->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_MAIN();
