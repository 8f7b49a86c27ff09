// PNG writing at 4096 x 4096 on UV layouts, in one run:
//
//   whole/KIND     korvel's whole process on the grid mesh of grid_mesh.h,
//                  `korvel --console -y -e [-f | --over GROUND] -s 4096 -o
//                  out.bmp MESH </dev/null`, then the same to out.png, taken
//                  in turn each iteration: wall and processor times of both
//                  (bmp_ms, png_ms, bmp_cpu_ms, png_cpu_ms), their ratio
//                  (png/bmp, by wall time), the PNG's size (bytes) and that of
//                  the same picture from the writer korvel had before
//                  (libspng and zlib, level 6, Up on every row: old_bytes).
//                  KIND: edges and fill (transparent: RGBA), over (a ground
//                  picture of 512 x 512 scaled under the edges: RGB).
//   pngwrite/...   pngwrite into memory, in this process, of the same
//                  pictures (read back from korvel's PNG files), of a
//                  synthetic layout (below) and of a picture like a
//                  photograph (smooth colours, noise), with the settings
//                  tried: the old writer, the writer as built on one thread
//                  and on every core, and other levels and row filters.
//                  cpu_ms is the processor time of every thread a write;
//                  peak_B/px the rise of the resident peak while it writes
//                  to /dev/null (once, in a child process), bytes a pixel:
//                  the writer's own memory, beyond the picture and the file.
//   Small/...      pngwrite of five small pictures like PngSuite's (32 x 32:
//                  a palette of 2, 16 and 256 colours, RGB, RGBA), the old
//                  writer and as built: the time is for the five.
//   Pillow         Pillow's PNG encoder (zlib level 6) on the synthetic
//                  layout, timed by Python in processor time around im.save()
//                  alone: compare it with the CPU column.
//
//   build/bench/png_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// The synthetic layout: 40 overlapping islands of a grid of 24-pixel squares
// split by a diagonal, as an unwrap packs them: white edges, light grey
// fill (alpha 96), some islands flipped (blue), overlaps red (alpha 128),
// the rest transparent black.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "grid_mesh.h"
#include "images.h"
#include "peak_memory.h"
#include "pngdeflate.h"
#include "quiet_run.h"

namespace fs = std::filesystem;
using images::detail::kFilterNone;
using images::detail::kFilterSub;
using images::detail::kFilterUp;
using images::detail::PngDeflate;

namespace {

constexpr int kSide = 4096;
const PngDeflate kOld{false, 6, kFilterUp, 0};  // the writer before libdeflate

const fs::path& work() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("korvel-png-bench-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

fs::path korvel() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "app" / "korvel"; }

// -------------------------------------------------------------- pictures

struct Picture {
    images::owned_image I;
    std::vector<std::uint8_t> alpha;  // empty: RGB
    bool ok = false;
};

enum Kind { kEdges, kFill, kOver, kSynthetic, kPhoto };
const char* const kKindName[] = {"edges", "fill", "over", "synthetic", "photo"};

// A 512 x 512 ground like a UV test texture: 8 x 8 squares, light and dark
// in turn, tinted red across and green down, lined darker.
const std::string& ground() {
    static const std::string path = [] {
        images::owned_image G;
        G.reset(512, 512, 24, -1);
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 512; ++x) {
                const bool light = ((x / 64) + (y / 64)) % 2 == 0, line = x % 64 == 0 || y % 64 == 0;
                const int base = line ? 40 : light ? 200 : 120;
                G.Row(static_cast<short>(y))[x] = images::pal3(static_cast<images::uchar>(base / 2),
                                                               static_cast<images::uchar>(base / 2 + y / 8),
                                                               static_cast<images::uchar>(base / 2 + x / 8));
            }
        const std::string p = (work() / "ground.bmp").string();
        return images::bmpwrite(p.c_str(), G) ? p : std::string();
    }();
    return path;
}

std::vector<std::string> korvel_args(Kind k, const std::string& out) {
    std::vector<std::string> a{"--console", "-y", "-e"};
    if (k == kFill) a.push_back("-f");
    if (k == kOver) a.insert(a.end(), {"--over", ground()});
    a.insert(a.end(), {"-s", std::to_string(kSide), "-o", out, bench_mesh::grid_mesh_path()});
    return a;
}

bool run_korvel(Kind k, const std::string& out, double* cpu) {
    static const std::vector<char*> env = bench_run::headless_environment();
    return bench_run::run_quietly(korvel().string(), korvel_args(k, out), env, cpu);
}

const Picture& synthetic() {
    static Picture L;
    if (L.ok) return L;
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
            L.alpha[static_cast<std::size_t>(y) * kSide + x] = a;
        }
    }
    L.ok = true;
    return L;
}

// Not a layout: smooth colours with noise of +-4 in every channel, as a
// photograph has them (RGB).
const Picture& photo() {
    static Picture P;
    if (P.ok) return P;
    P.I.reset(kSide, kSide, 24, -1);
    std::uint32_t seed = 777;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 24) % 9 - 4;
    };
    auto channel = [&](double v) { return static_cast<images::uchar>(std::clamp(static_cast<int>(v) + noise(), 0, 255)); };
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const double u = static_cast<double>(x) / kSide, v = static_cast<double>(y) / kSide;
            P.I.Row(static_cast<short>(y))[x] = images::pal3(channel(128 + 80 * std::sin(9 * u * v)),
                                                             channel(128 + 90 * std::cos(5 * v - 3 * u)),
                                                             channel(128 + 100 * std::sin(6 * u + 2 * v)));
        }
    P.ok = true;
    return P;
}

// The picture korvel draws for k, read back from its PNG (made once).
const Picture& picture(Kind k) {
    if (k == kSynthetic) return synthetic();
    if (k == kPhoto) return photo();
    static Picture made[3];
    Picture& P = made[k];
    if (!P.ok && fs::exists(korvel()) && !bench_mesh::grid_mesh_path().empty()) {
        const std::string f = (work() / (std::string(kKindName[k]) + "-picture.png")).string();
        P.ok = run_korvel(k, f, nullptr) && images::pngread(P.I, f.c_str(), &P.alpha);
    }
    return P;
}

std::size_t write_with(const PngDeflate& d, unsigned threads, const Picture& P, std::vector<std::uint8_t>& out) {
    const PngDeflate before = images::detail::png_deflate(d);
    const unsigned threads_before = images::pngwrite_threads(threads);
    const int ok = images::pngwrite(out, P.I, "bench.png", P.alpha.empty() ? nullptr : P.alpha.data());
    images::pngwrite_threads(threads_before);
    images::detail::png_deflate(before);
    return ok ? out.size() : 0;
}

// ------------------------------------------------------------ whole runs

void Whole(benchmark::State& state, Kind k) {
    const Picture& P = picture(k);  // korvel ran, and the old writer can be asked
    if (!P.ok) {
        state.SkipWithError("korvel is not built, or the grid mesh cannot be made");
        return;
    }
    const std::string bmp = (work() / "out.bmp").string(), png = (work() / "out.png").string();
    double bmp_s = 0, png_s = 0, bmp_cpu = 0, png_cpu = 0;
    for (auto _ : state) {
        using clock = std::chrono::steady_clock;
        const auto t0 = clock::now();
        const bool a = run_korvel(k, bmp, &bmp_cpu);
        const auto t1 = clock::now();
        const bool b = run_korvel(k, png, &png_cpu);
        const auto t2 = clock::now();
        if (!a || !b) {
            state.SkipWithError("korvel failed");
            return;
        }
        bmp_s += std::chrono::duration<double>(t1 - t0).count();
        png_s += std::chrono::duration<double>(t2 - t1).count();
    }
    std::vector<std::uint8_t> old;
    const double n = static_cast<double>(state.iterations());
    state.counters["bmp_ms"] = 1000 * bmp_s / n;
    state.counters["png_ms"] = 1000 * png_s / n;
    state.counters["bmp_cpu_ms"] = 1000 * bmp_cpu / n;
    state.counters["png_cpu_ms"] = 1000 * png_cpu / n;
    state.counters["png/bmp"] = png_s / bmp_s;
    state.counters["bytes"] = static_cast<double>(fs::file_size(png));
    state.counters["old_bytes"] = static_cast<double>(write_with(kOld, 1, P, old));
}

// ---------------------------------------------------------- in process

// Processor time of the whole process, every thread's, in seconds.
double process_cpu() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The rise of the resident peak (bytes) while one write to /dev/null runs
// in a child process: the writer's own memory, not the file's.  The child
// first gives back the memory its heap holds free, takes every block of
// 256 KiB or more as a new mapping, so that what the writer takes shows,
// and starts the peak over.
double peak_of_write(const PngDeflate& d, unsigned threads, const Picture& P) {
    return bench_peak::peak_in_child(
        [&] {
            mallopt(M_MMAP_THRESHOLD, 256 << 10);
            malloc_trim(0);
            std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here (Linux 4.0)
            images::detail::png_deflate(d);
            images::pngwrite_threads(threads);
        },
        [&] { images::pngwrite("/dev/null", P.I, P.alpha.empty() ? nullptr : P.alpha.data()); });
}

// Args: picture, blocks, level, filters, threads (0: every core).
void Write(benchmark::State& state) {
    const Picture& P = picture(static_cast<Kind>(state.range(0)));
    if (!P.ok) {
        state.SkipWithError("korvel is not built, or the grid mesh cannot be made");
        return;
    }
    const PngDeflate d{state.range(1) != 0, static_cast<int>(state.range(2)), static_cast<int>(state.range(3)), 0};
    if (d.blocks && !images::detail::png_blocks_built()) {
        state.SkipWithError("built without libdeflate");
        return;
    }
    const unsigned threads = static_cast<unsigned>(state.range(4));
    std::vector<std::uint8_t> out;
    const double pixels = static_cast<double>(P.I.X) * P.I.Y;
    state.counters["peak_B/px"] = peak_of_write(d, threads, P) / pixels;
    std::size_t bytes = 0;
    const double cpu0 = process_cpu();
    for (auto _ : state) {
        bytes = write_with(d, threads, P, out);
        if (!bytes) state.SkipWithError("pngwrite failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cpu_ms"] = 1000 * (process_cpu() - cpu0) / static_cast<double>(state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["MP/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate);
}

// Small pictures like PngSuite's, 32 x 32, each written once an iteration.
void Small(benchmark::State& state, bool old) {
    static Picture pictures[5];
    if (!pictures[0].ok) {
        const int colours[5] = {2, 16, 256, 0, 0};
        for (int i = 0; i < 5; ++i) {
            Picture& P = pictures[i];
            P.I.reset(32, 32, colours[i] ? 8 : 24, -1);
            for (int c = 0; c < 256; ++c)
                P.I.pal[c] = images::pal4(static_cast<images::uchar>(c), static_cast<images::uchar>(255 - c),
                                          static_cast<images::uchar>(c * 7), 0);
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x) {
                    const unsigned v = static_cast<unsigned>(x * 8 + y * 3);
                    if (colours[i])
                        P.I.row(static_cast<short>(y))[x] = static_cast<images::uchar>(v % colours[i]);
                    else
                        P.I.Row(static_cast<short>(y))[x] = images::pal3(static_cast<images::uchar>(v),
                                                                         static_cast<images::uchar>(x * y),
                                                                         static_cast<images::uchar>(255 - v));
                }
            if (i == 4) P.alpha.assign(32 * 32, 200);
            P.ok = true;
        }
    }
    const PngDeflate d = old ? kOld : images::detail::png_deflate();
    std::vector<std::uint8_t> out;
    double bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const Picture& P : pictures) bytes += static_cast<double>(write_with(d, 0, P, out));
    }
    state.counters["bytes"] = bytes;
}

// ---------------------------------------------------------------- Pillow

const char* const kPillow = R"PY(
import io, sys, time
from PIL import Image
raw, side, n = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
im = Image.frombytes('RGBA', (side, side), open(raw, 'rb').read())
for _ in range(n):
    b = io.BytesIO()
    t = time.process_time()
    im.save(b, format='PNG', compress_level=6)
    print(time.process_time() - t, len(b.getvalue()))
)PY";

void Pillow(benchmark::State& state) {
    const Picture& L = synthetic();
    const fs::path raw = work() / "synthetic.rgba", script = work() / "pillow.py";
    {
        std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * kSide + x;
                const images::pal3 c = L.I.Row(static_cast<short>(y))[x];
                rgba[4 * i] = c.red, rgba[4 * i + 1] = c.green, rgba[4 * i + 2] = c.blue, rgba[4 * i + 3] = L.alpha[i];
            }
        std::ofstream(raw, std::ios::binary)
            .write(reinterpret_cast<const char*>(rgba.data()), static_cast<std::streamsize>(rgba.size()));
        std::ofstream(script) << kPillow;
    }
    std::string said;
    bool ran = false;
    for (const char* python : {"/usr/bin/python3", "python3"}) {
        const std::string cmd = std::string(python) + " '" + script.string() + "' '" + raw.string() + "' " +
                                std::to_string(kSide) + " " + std::to_string(state.max_iterations) + " 2>/dev/null";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, p)) said += buf;
            ran = pclose(p) == 0;
        }
        if (ran) break;
        said.clear();
    }
    fs::remove(raw);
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
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(kSide) * kSide, benchmark::Counter::kIsIterationInvariantRate);
}

constexpr int kNoneUp = kFilterNone | kFilterUp, kAll3 = kFilterNone | kFilterSub | kFilterUp;

}  // namespace

BENCHMARK_CAPTURE(Whole, edges, kEdges)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Whole, fill, kFill)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Whole, over, kOver)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// For each picture: the old writer, the writer as built on every core and
// on one thread, then the settings it was chosen from.
BENCHMARK(Write)
    ->Name("pngwrite")
    ->ArgNames({"picture", "blocks", "level", "filters", "threads"})
    ->ArgsProduct({{kEdges, kOver, kSynthetic, kPhoto}, {0}, {6}, {kFilterUp}, {1}})
    ->ArgsProduct({{kEdges, kOver, kSynthetic, kPhoto}, {1}, {7}, {kNoneUp}, {0, 1}})
    ->ArgsProduct({{kEdges, kOver, kSynthetic, kPhoto}, {1}, {7}, {kFilterNone, kFilterSub, kFilterUp, kAll3}, {0}})
    ->ArgsProduct({{kEdges, kOver, kSynthetic}, {1}, {6, 8}, {kNoneUp}, {0}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(Small, old, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Small, as_built, false)->Unit(benchmark::kMicrosecond);
BENCHMARK(Pillow)->Name("Pillow/level:6")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work(), ec);
    return 0;
}
