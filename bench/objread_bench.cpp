// Reading the grid mesh of grid_mesh.h (about 200 MB): the default mode's
// texture-coordinate scan against the OBJ reader of the UV layout, in time
// and in peak memory.
//
//   build/bench/objread_bench [--benchmark_repetitions=3]
//
// Peak memory is the rise of the process's resident peak (VmHWM, reset
// through /proc/self/clear_refs before each benchmark) over its resident
// size at the start; "budget" is 16 bytes a texture coordinate plus 8 bytes
// a kept corner.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grid_mesh.h"
#include "meshscan.h"
#include "objread.h"

namespace {

long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    return -1;
}

// Resets the resident peak; returns the resident size now (kB).
long reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kb("VmRSS");
}

std::int64_t mesh_bytes() { return static_cast<std::int64_t>(std::filesystem::file_size(bench_mesh::grid_mesh_path())); }

void report(benchmark::State& state, long base_kb, double budget_bytes) {
    const double peak = 1024.0 * static_cast<double>(status_kb("VmHWM") - base_kb);
    state.counters["peak_MB"] = peak / 1e6;
    if (budget_bytes > 0) {
        state.counters["budget_MB"] = budget_bytes / 1e6;
        state.counters["peak/budget"] = peak / budget_bytes;
    }
    state.SetBytesProcessed(state.iterations() * mesh_bytes());
}

// The default mode's reading: every vt line plotted on a 640 x 640 grid.
void DefaultScan(benchmark::State& state) {
    std::vector<unsigned char> picture(640 * 640);
    const long base = reset_peak();
    for (auto _ : state) {
        std::FILE* f = std::fopen(bench_mesh::grid_mesh_path().c_str(), "rb");
        const korvel::VtScan scan = korvel::scan_vt_lines(
            f,
            [](void* ctx, double u, double v) {
                if (u >= 0 && u < 1 && v >= 0 && v < 1)
                    static_cast<unsigned char*>(ctx)[640 * static_cast<int>(640 * v) + static_cast<int>(640 * u)] = 1;
            },
            picture.data());
        std::fclose(f);
        if (scan.lines != bench_mesh::kTexCoords) state.SkipWithError("wrong vt count");
    }
    report(state, base, 0);
}

void check(benchmark::State& state, const uv::Mesh& m) {
    if (m.vt.size() != static_cast<std::size_t>(bench_mesh::kTexCoords) ||
        m.faces.size() != static_cast<std::size_t>(bench_mesh::kTriangles))
        state.SkipWithError("wrong mesh");
}

double budget() { return 16.0 * bench_mesh::kTexCoords + 8.0 * 3 * bench_mesh::kTriangles; }

// The OBJ reader on the file: two passes, arrays of exactly their size.
void ReadObj(benchmark::State& state) {
    const long base = reset_peak();
    for (auto _ : state) {
        std::FILE* f = std::fopen(bench_mesh::grid_mesh_path().c_str(), "rb");
        uv::Mesh m;
        if (uv::read_obj(f, m) != uv::ReadResult::ok) state.SkipWithError("read failed");
        std::fclose(f);
        check(state, m);
    }
    report(state, base, budget());
}

// The same text through a pipe, which is read once into growing arrays.
void ReadObjPipe(benchmark::State& state) {
    const long base = reset_peak();
    const std::string command = "cat '" + bench_mesh::grid_mesh_path() + "'";
    for (auto _ : state) {
        std::FILE* f = popen(command.c_str(), "r");
        uv::Mesh m;
        if (uv::read_obj(f, m) != uv::ReadResult::ok) state.SkipWithError("read failed");
        pclose(f);
        check(state, m);
    }
    report(state, base, budget());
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
