// Drawing a UV layout at 4096 x 4096 on the grid mesh (2,000,000 triangles,
// about 200 MB): the plain texture map's dots against edges, and against
// fill with edges, each the whole run (mesh read, picture drawn, BMP
// written), and the drawing alone with the mesh already in memory.
// ColourByStretch is korvel's --color-by stretch the same way: the mesh
// read with its positions, measured, each face coloured, the faces filled
// in their colours, the BMP written; beside FillEdges (--fill --edges).
//
//   build/bench/layout_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Long random edges: the time goes with the pixels drawn, not with how far
// the lines reach outside the picture.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "colourby.h"
#include "grid_mesh.h"
#include "images.h"
#include "meshscan.h"
#include "objread.h"
#include "ramp.h"
#include "raster.h"

namespace {

constexpr int kSize = 4096;

std::string out_path() { return (std::filesystem::temp_directory_path() / "korvel-bench-layout.bmp").string(); }

bool black(images::image& I) {
    if (!I.reset(kSize, kSize, 24, -1)) return false;
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * I.Y);
    return true;
}

// The plain texture map's way: the fast scan of vt lines on every core, a
// dot each (a dot's bytes are all 255, whichever thread stores them).
void Dots(benchmark::State& state) {
    const std::string mesh = bench_mesh::grid_mesh_path();
    for (auto _ : state) {
        images::owned_image I;
        if (!black(I)) return state.SkipWithError("no memory");
        std::FILE* f = std::fopen(mesh.c_str(), "rb");
        struct P {
            images::image* I;
            static void white(void* ctx, double u, double v) {
                if (!(u >= 0.0 && u < 1.0 && v >= 0.0 && v < 1.0)) return;
                const int c = std::min(static_cast<int>(kSize * u), kSize - 1);
                const int r = std::min(static_cast<int>(kSize * v), kSize - 1);
                auto* px = reinterpret_cast<std::uint8_t*>(&static_cast<P*>(ctx)->I->Row(static_cast<short>(r))[c]);
                for (int k = 0; k < 3; ++k) std::atomic_ref<std::uint8_t>(px[k]).store(255, std::memory_order_relaxed);
            }
        } p{&I};
        korvel::scan_vt_lines(f, P::white, &p, std::max(1u, std::thread::hardware_concurrency()));
        std::fclose(f);
        images::bmpwrite(out_path().c_str(), I);
    }
}

// The layout's way: the whole mesh read, then drawn.
void Layout(benchmark::State& state, bool fill) {
    const std::string mesh = bench_mesh::grid_mesh_path();
    uv::Style s;
    s.edges = true;
    s.fill = fill;
    for (auto _ : state) {
        images::owned_image I;
        if (!black(I)) return state.SkipWithError("no memory");
        std::FILE* f = std::fopen(mesh.c_str(), "rb");
        uv::Mesh m;
        if (uv::read_obj(f, m) != uv::ReadResult::ok) state.SkipWithError("read");
        std::fclose(f);
        uv::draw(m, I, nullptr, s);
        images::bmpwrite(out_path().c_str(), I);
    }
}
void Edges(benchmark::State& state) { Layout(state, false); }
void FillEdges(benchmark::State& state) { Layout(state, true); }

void ColourByStretch(benchmark::State& state) {
    const std::string mesh = bench_mesh::grid_mesh_path();
    for (auto _ : state) {
        images::owned_image I;
        if (!black(I)) return state.SkipWithError("no memory");
        std::FILE* f = std::fopen(mesh.c_str(), "rb");
        uv::Mesh m;
        uv::ReadOptions ro;
        ro.positions = true;
        if (uv::read_obj(f, m, ro) != uv::ReadResult::ok) state.SkipWithError("read");
        std::fclose(f);
        const uv::Colouring c = uv::colour_faces(m, uv::ColourBy::stretch, kSize, kSize, 2);
        uv::Style s;
        s.fill = true;
        s.face_colour = c.face;
        uv::draw(m, I, nullptr, s);
        images::bmpwrite(out_path().c_str(), I);
    }
}

const uv::Mesh& grid() {
    static const uv::Mesh m = [] {
        uv::Mesh g;
        std::FILE* f = std::fopen(bench_mesh::grid_mesh_path().c_str(), "rb");
        if (!f || uv::read_obj(f, g) != uv::ReadResult::ok) std::fprintf(stderr, "cannot read the grid mesh\n");
        if (f) std::fclose(f);
        return g;
    }();
    return m;
}

// The drawing alone; first arg 0: edges, 1: fill and edges, 2: fill and
// edges with an alpha plane (PNG's way), 3: fill and edges over a ground
// that is not black (the fill works in bands), 4: the fill alone in each
// face's colour (--color-by's drawing), 5: edges 3 pixels wide; second
// arg: the threads (0 one a core).
void Draw(benchmark::State& state) {
    const uv::Mesh& m = grid();
    images::owned_image I;
    if (!black(I)) return state.SkipWithError("no memory");
    std::vector<std::uint8_t> alpha(state.range(0) == 2 ? std::size_t{kSize} * kSize : 0);
    std::vector<uv::Rgba> colour(state.range(0) == 4 ? m.faces.size() : 0);
    for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = uv::cool_warm(static_cast<double>(i % 1000) / 1000);
    uv::Style s;
    s.edges = state.range(0) != 4;
    s.fill = state.range(0) >= 1 && state.range(0) <= 4;
    s.black_ground = state.range(0) != 3;
    s.face_colour = colour;
    s.line_width = state.range(0) == 5 ? 3 : 1;
    s.threads = static_cast<unsigned>(state.range(1));
    for (auto _ : state) {
        std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * I.Y);
        uv::draw(m, I, alpha.empty() ? nullptr : alpha.data(), s);
    }
}

// 2,000 random lines: arg 0 with ends inside the picture; arg 1 the same
// lines stretched 1000 times beyond it on both sides, so that each crosses
// the whole picture.  Reports the pixels lit (few are lit twice: lines
// cross at single pixels) and their rate.
void LongEdges(benchmark::State& state) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<double> d(0.0, 1.0);
    uv::Mesh m;
    const double stretch = state.range(0) ? 1000.0 : 1.0;
    for (std::uint32_t i = 0; i < 2000; ++i) {
        const double u0 = d(gen), v0 = d(gen), u1 = d(gen), v1 = d(gen);
        const double mu = (u0 + u1) / 2, mv = (v0 + v1) / 2;
        m.vt.push_back({mu + (u0 - mu) * stretch, mv + (v0 - mv) * stretch});
        m.vt.push_back({mu + (u1 - mu) * stretch, mv + (v1 - mv) * stretch});
        m.lines.corner.push_back(2 * i);
        m.lines.corner.push_back(2 * i + 1);
        m.lines.end.push_back(2 * i + 2);
    }
    images::owned_image I;
    if (!black(I)) return state.SkipWithError("no memory");
    uv::Style s;
    s.edges = true;
    std::uint64_t lit = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * I.Y);
        state.ResumeTiming();
        uv::draw(m, I, nullptr, s);
    }
    for (int r = 0; r < kSize; ++r)
        for (int c = 0; c < kSize; ++c) lit += I.Row(static_cast<short>(r))[c].red != 0;
    state.counters["pixels"] = static_cast<double>(lit);
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(lit), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// CPU times are the whole process's: the reading and the drawing run on
// every core.
BENCHMARK(Dots)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Edges)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(FillEdges)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(ColourByStretch)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(Draw)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(LongEdges)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

BENCHMARK_MAIN();
