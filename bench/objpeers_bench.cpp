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
// in the same run.  peak_MB: the rise of the resident peak (VmHWM) over the
// resident size before one reading, in a child process of its own,
// measured once before the timings.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "grid_mesh.h"
#include "peak_memory.h"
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

// The rise of the resident peak (MB) while read() runs once in a child
// process; it is measured once for each row, the first time.
template <class Read>
void report_peak(benchmark::State& state, const std::string& row, Read read) {
    static std::map<std::string, double> peaks;
    auto [at, added] = peaks.try_emplace(row, -1.0);
    if (added) at->second = bench_peak::peak_in_child([&] { read(); }) / 1e6;
    state.counters["peak_MB"] = at->second;
}

void Korvel(benchmark::State& state) {
    const std::string path = bench_mesh::grid_mesh_path();
    uv::ReadOptions o;
    o.positions = true;
    o.threads = static_cast<unsigned>(state.range(0));
    const auto read = [&] {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        uv::Mesh m;
        const bool ok = f && uv::read_obj(f, m, o) == uv::ReadResult::ok;
        if (f) std::fclose(f);
        benchmark::DoNotOptimize(m.faces.corner.data());
        return ok;
    };
    for (auto _ : state)
        if (!read()) state.SkipWithError("korvel could not read the mesh");
    report_peak(state, "korvel" + std::to_string(o.threads), read);
}
BENCHMARK(Korvel)->Arg(0)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef KORVEL_HAVE_RAPIDOBJ
void Rapidobj(benchmark::State& state) {
    const std::string path = bench_mesh::grid_mesh_path();
    const auto read = [&] {
        rapidobj::Result r = rapidobj::ParseFile(path, rapidobj::MaterialLibrary::Ignore());
        benchmark::DoNotOptimize(r.attributes.positions.data());
        return !r.error;
    };
    for (auto _ : state)
        if (!read()) state.SkipWithError("rapidobj could not read the mesh");
    report_peak(state, "rapidobj", read);
}
BENCHMARK(Rapidobj)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

#ifdef KORVEL_HAVE_FAST_OBJ
void FastObj(benchmark::State& state) {
    const std::string path = bench_mesh::grid_mesh_path();
    const auto read = [&] {
        fastObjMesh* m = fast_obj_read(path.c_str());
        benchmark::DoNotOptimize(m);
        if (m) fast_obj_destroy(m);
        return m != nullptr;
    };
    for (auto _ : state)
        if (!read()) state.SkipWithError("fast_obj could not read the mesh");
    report_peak(state, "fast_obj", read);
}
BENCHMARK(FastObj)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
