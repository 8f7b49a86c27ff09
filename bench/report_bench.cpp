// The audit's cost on the grid mesh (2,000,000 triangles, about 200 MB) at
// 4096 x 4096, each the whole of a `korvel -n --report --size 4096` run
// but for starting the process:
//   Counts:   the mesh read without positions, the audit of its faces and
//             the coverage counted on the pixel grid (the report before
//             it measured anything in 3-D);
//   Measures: the mesh read with its positions, the same audit and
//             coverage with texel density, both stretches, the gap between
//             islands and the findings' thresholds (korvel::Report), and
//             its text.
// Processor time is the whole process's (the reader works on every core).
//
//   build/bench/report_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "audit.h"
#include "grid_mesh.h"
#include "objread.h"
#include "options.h"
#include "raster.h"
#include "uvreport.h"

namespace {

constexpr int kSize = 4096;

bool read_grid(uv::Mesh& m, bool positions) {
    std::FILE* f = std::fopen(bench_mesh::grid_mesh_path().c_str(), "rb");
    if (!f) return false;
    uv::ReadOptions o;
    o.positions = positions;
    const bool ok = uv::read_obj(f, m, o) == uv::ReadResult::ok;
    std::fclose(f);
    return ok;
}

void Counts(benchmark::State& state) {
    for (auto _ : state) {
        uv::Mesh m;
        if (!read_grid(m, false)) return state.SkipWithError("cannot read the grid mesh");
        const uv::Audit a = uv::audit(m);
        uv::Coverage c;
        if (uv::coverage(m, kSize, kSize, false, c) != uv::DrawResult::ok) return state.SkipWithError("no coverage");
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(c);
    }
}

void Measures(benchmark::State& state) {
    korvel::Options o;
    o.width = o.height = kSize;
    o.report = korvel::Options::Report::text;
    o.no_picture = true;
    for (auto _ : state) {
        uv::Mesh m;
        if (!read_grid(m, true)) return state.SkipWithError("cannot read the grid mesh");
        const korvel::Report r(m, o);
        std::string text = r.text("grid.obj", {});
        benchmark::DoNotOptimize(text);
    }
}

}  // namespace

BENCHMARK(Counts)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(Measures)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

BENCHMARK_MAIN();
