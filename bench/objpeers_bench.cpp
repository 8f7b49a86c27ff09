// Whole-mesh OBJ reading beside two other readers, in one run: rapidobj
// (multi-threaded) and fast_obj (one thread), kept in ../shared/peers for
// benchmarks only.  Every reader reads the grid mesh of grid_mesh.h (about
// 200 MB: positions, texture coordinates, normals, 2,000,000 triangles)
// from the page cache, positions, texture coordinates and faces at least.
//
//   build/bench/objpeers_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
//
// Rows: korvel's reader with positions on every core and on one, rapidobj
// (ParseFile, its own threads), fast_obj.  Compare ratios of rows measured
// in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "grid_mesh.h"
#include "objread.h"

#ifdef KORVEL_HAVE_RAPIDOBJ
#include "rapidobj/rapidobj.hpp"
#endif
#ifdef KORVEL_HAVE_FAST_OBJ
extern "C" {
#include "fast_obj/fast_obj.h"
}
#endif

namespace {

void Korvel(benchmark::State& state) {
    const std::string path = bench_mesh::grid_mesh_path();
    uv::ReadOptions o;
    o.positions = true;
    o.threads = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        uv::Mesh m;
        if (!f || uv::read_obj(f, m, o) != uv::ReadResult::ok) state.SkipWithError("korvel could not read the mesh");
        if (f) std::fclose(f);
        benchmark::DoNotOptimize(m.faces.corner.data());
    }
}
BENCHMARK(Korvel)->Arg(0)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KORVEL_HAVE_RAPIDOBJ
void Rapidobj(benchmark::State& state) {
    const std::string path = bench_mesh::grid_mesh_path();
    for (auto _ : state) {
        rapidobj::Result r = rapidobj::ParseFile(path, rapidobj::MaterialLibrary::Ignore());
        if (r.error) state.SkipWithError("rapidobj could not read the mesh");
        benchmark::DoNotOptimize(r.attributes.positions.data());
    }
}
BENCHMARK(Rapidobj)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef KORVEL_HAVE_FAST_OBJ
void FastObj(benchmark::State& state) {
    const std::string path = bench_mesh::grid_mesh_path();
    for (auto _ : state) {
        fastObjMesh* m = fast_obj_read(path.c_str());
        if (!m) state.SkipWithError("fast_obj could not read the mesh");
        benchmark::DoNotOptimize(m);
        if (m) fast_obj_destroy(m);
    }
}
BENCHMARK(FastObj)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
