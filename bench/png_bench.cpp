// pngwrite of a 4096 x 4096 RGBA picture laid out like a UV layout (mostly
// transparent ground, translucent fills of islands of faces, thin opaque
// white edges) beside Pillow's PNG encoder at the same zlib level, in one
// run.  Pillow is timed by Python itself in CPU time, around im.save()
// into memory only (the start of Python and the loading of the pixels not
// counted), and reported to Google Benchmark as manual time: compare it
// with the CPU column of the pngwrite rows.  Both encode into memory.  The rows of pngwrite also show the deflate settings tried: the
// zlib level, the row filters libspng chooses among, and zlib's strategy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "images.h"
#include "pngdeflate.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSide = 4096;
constexpr int kLevel = 6;  // zlib level of both encoders (Pillow's default too)

struct Layout {
    images::image I;  // 24 bits
    std::vector<std::uint8_t> alpha;
    fs::path raw;     // the same as RGBA bytes, top row first, for Pillow
};

// Islands of a grid of 24-pixel squares split by a diagonal, as an unwrap
// packs them: white edges, light grey fill (alpha 96), some islands flipped
// (blue), overlaps red (alpha 128), the rest transparent black.
const Layout& layout() {
    static Layout L;
    if (L.I.P) return L;
    struct Island {
        int x0, y0, x1, y1;
        bool flipped;
    };
    std::vector<Island> islands;
    std::uint32_t seed = 12345;
    auto rnd = [&](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int k = 0; k < 40; ++k) {
        const int w = 120 + rnd(700), h = 120 + rnd(700);
        const int x = rnd(kSide - w), y = rnd(kSide - h);
        islands.push_back({x, y, x + w, y + h, k % 7 == 3});
    }
    L.I.reset(kSide, kSide, 24, -1);
    L.alpha.assign(static_cast<std::size_t>(kSide) * kSide, 0);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        images::pal3* row = L.I.Row(static_cast<short>(y));
        for (int x = 0; x < kSide; ++x) {
            int covered = 0;
            bool flipped = false, edge = false;
            for (const Island& s : islands) {
                if (x < s.x0 || x > s.x1 || y < s.y0 || y > s.y1) continue;
                ++covered;
                flipped = s.flipped;
                const int u = (x - s.x0) % 24, v = (y - s.y0) % 24;
                edge = edge || u == 0 || v == 0 || u == v || x == s.x1 || y == s.y1;
            }
            images::pal3 c(0, 0, 0);
            std::uint8_t a = 0;
            if (edge) {
                c = images::pal3(255, 255, 255), a = 255;
            } else if (covered > 1) {
                c = images::pal3(60, 60, 255), a = 128;
            } else if (covered == 1) {
                c = flipped ? images::pal3(255, 140, 80) : images::pal3(200, 200, 200), a = 96;
            }
            row[x] = c;
            const std::size_t i = static_cast<std::size_t>(y) * kSide + x;
            L.alpha[i] = a;
            rgba[4 * i] = c.red, rgba[4 * i + 1] = c.green, rgba[4 * i + 2] = c.blue, rgba[4 * i + 3] = a;
        }
    }
    L.raw = fs::temp_directory_path() / "korvel-png-bench.rgba";
    std::ofstream(L.raw, std::ios::binary).write(reinterpret_cast<const char*>(rgba.data()),
                                                 static_cast<std::streamsize>(rgba.size()));
    return L;
}

void BM_pngwrite(benchmark::State& state) {
    const Layout& L = layout();
    const images::detail::PngDeflate old = images::detail::png_deflate(
        {static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2))});
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        if (!images::pngwrite(out, L.I, "bench.png", L.alpha.data())) state.SkipWithError("pngwrite failed");
        benchmark::DoNotOptimize(out.data());
    }
    images::detail::png_deflate(old);
    state.counters["bytes"] = static_cast<double>(out.size());
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

const char* const kPillow = R"PY(
import io, sys, time
from PIL import Image
raw, side, level, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
im = Image.frombytes('RGBA', (side, side), open(raw, 'rb').read())
for _ in range(n):
    b = io.BytesIO()
    t = time.process_time()
    im.save(b, format='PNG', compress_level=level)
    print(time.process_time() - t, len(b.getvalue()))
)PY";

void BM_Pillow(benchmark::State& state) {
    const Layout& L = layout();
    const fs::path script = fs::temp_directory_path() / "korvel-png-bench.py";
    std::ofstream(script) << kPillow;
    std::string said;
    bool ran = false;
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string cmd = std::string(python) + " '" + script.string() + "' '" + L.raw.string() + "' " +
                                std::to_string(kSide) + " " + std::to_string(kLevel) + " " +
                                std::to_string(state.max_iterations) + " 2>/dev/null";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) said += buf;
            ran = pclose(p) == 0;
        }
        if (ran) break;
        said.clear();
    }
    if (!ran) {
        state.SkipWithError("Python's Pillow (Debian: python3-pil) not found");
        for (auto _ : state) {
        }
        return;
    }
    std::istringstream times(said);
    double bytes = 0;
    for (auto _ : state) {
        double t = 0;
        times >> t >> bytes;
        state.SetIterationTime(t);
    }
    state.counters["bytes"] = bytes;
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

constexpr int kAll = 8 | 16 | 32 | 64 | 128, kNone = 8, kSub = 16, kUp = 32, kPaeth = 128;
constexpr int kDefault = 0, kFiltered = 1, kRle = 3;

}  // namespace

BENCHMARK(BM_Pillow)->Name("Pillow/level:6")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// The first row is pngwrite as built; the others the settings it was chosen from.
BENCHMARK(BM_pngwrite)
    ->ArgNames({"level", "filters", "strategy"})
    ->Args({kLevel, kUp, kDefault})
    ->Args({kLevel, kAll, kDefault})
    ->Args({kLevel, kAll, kFiltered})
    ->Args({kLevel, kNone, kDefault})
    ->Args({kLevel, kSub, kDefault})
    ->Args({kLevel, kPaeth, kDefault})
    ->Args({kLevel, kNone | kUp, kDefault})
    ->Args({kLevel, kUp, kRle})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
