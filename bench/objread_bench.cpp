// Reading the grid mesh of grid_mesh.h (about 200 MB): the default mode's
// texture-coordinate scan against the OBJ reader of the UV layout, in time
// and in peak memory.
//
//   build/bench/objread_bench [--benchmark_repetitions=3]
//
// Peak memory is measured once for each, before the timings, in a child
// process of its own (so that memory freed by one reading and kept by the
// allocator does not hide the next one's): the rise of the resident peak
// (VmHWM) over the resident size before the reading.  "budget" is 16 bytes
// a texture coordinate plus 8 bytes a kept corner.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "grid_mesh.h"
#include "peak_memory.h"
#include "meshscan.h"
#include "objread.h"

namespace {

double peak_scan = -1, peak_read = -1, peak_pipe = -1;

std::int64_t mesh_bytes() { return static_cast<std::int64_t>(std::filesystem::file_size(bench_mesh::grid_mesh_path())); }

void report(benchmark::State& state, double peak, double budget_bytes) {
    state.counters["peak_MB"] = peak / 1e6;
    if (budget_bytes > 0) {
        state.counters["budget_MB"] = budget_bytes / 1e6;
        state.counters["peak/budget"] = peak / budget_bytes;
    }
    state.SetBytesProcessed(state.iterations() * mesh_bytes());
}

// The default mode's reading: every vt line plotted on a 640 x 640 grid.
long default_scan(std::vector<unsigned char>& picture) {
    std::FILE* f = std::fopen(bench_mesh::grid_mesh_path().c_str(), "rb");
    const korvel::VtScan scan = korvel::scan_vt_lines(
        f,
        [](void* ctx, double u, double v) {
            if (u >= 0 && u < 1 && v >= 0 && v < 1)
                static_cast<unsigned char*>(ctx)[640 * static_cast<int>(640 * v) + static_cast<int>(640 * u)] = 1;
        },
        picture.data());
    std::fclose(f);
    return scan.lines;
}

void DefaultScan(benchmark::State& state) {
    std::vector<unsigned char> picture(640 * 640);
    for (auto _ : state)
        if (default_scan(picture) != bench_mesh::kTexCoords) state.SkipWithError("wrong vt count");
    report(state, peak_scan, 0);
}

void check(benchmark::State& state, const uv::Mesh& m) {
    if (m.vt.size() != static_cast<std::size_t>(bench_mesh::kTexCoords) ||
        m.faces.size() != static_cast<std::size_t>(bench_mesh::kTriangles))
        state.SkipWithError("wrong mesh");
}

double budget() { return 16.0 * bench_mesh::kTexCoords + 8.0 * 3 * bench_mesh::kTriangles; }

bool read_file(uv::Mesh& m) {
    std::FILE* f = std::fopen(bench_mesh::grid_mesh_path().c_str(), "rb");
    const bool ok = uv::read_obj(f, m) == uv::ReadResult::ok;
    std::fclose(f);
    return ok;
}

bool read_pipe(uv::Mesh& m) {
    std::FILE* f = popen(("cat '" + bench_mesh::grid_mesh_path() + "'").c_str(), "r");
    const bool ok = uv::read_obj(f, m) == uv::ReadResult::ok;
    pclose(f);
    return ok;
}

// The OBJ reader on the file: two passes, arrays reserved once.
void ReadObj(benchmark::State& state) {
    for (auto _ : state) {
        uv::Mesh m;
        if (!read_file(m)) state.SkipWithError("read failed");
        check(state, m);
    }
    report(state, peak_read, budget());
}

// The same text through a pipe, which is read once into growing arrays.
void ReadObjPipe(benchmark::State& state) {
    for (auto _ : state) {
        uv::Mesh m;
        if (!read_pipe(m)) state.SkipWithError("read failed");
        check(state, m);
    }
    report(state, peak_pipe, budget());
}

}  // namespace

BENCHMARK(DefaultScan)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadObj)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReadObjPipe)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    if (bench_mesh::grid_mesh_path().empty()) {
        std::fprintf(stderr, "objread_bench: cannot write the grid mesh to the temporary folder\n");
        return 1;
    }
    peak_scan = bench_peak::peak_in_child([] {
        std::vector<unsigned char> picture(640 * 640);
        default_scan(picture);
    });
    peak_read = bench_peak::peak_in_child([] {
        uv::Mesh m;
        read_file(m);
    });
    peak_pipe = bench_peak::peak_in_child([] {
        uv::Mesh m;
        read_pipe(m);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
