// Reading a large mesh: the texture-map maker against a line-by-line
// fgets + sscanf baseline and the speed limit of streaming the file while
// counting its lines.  Reports MB/s of mesh text.
//
//   build/bench/texmap_bench [--benchmark_repetitions=3]
//
// The mesh (1,000,000 lines each of v, vt, vn and f, about 150 MB) is made
// once in the temporary folder and reused.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "images.h"
#include "korvel.h"
#include "status.h"
#include "meshscan.h"
#include "scripted.h"

namespace {

const std::string& mesh_path() {
    static const std::string path = [] {
        const auto p = std::filesystem::temp_directory_path() / "korvel-bench-mesh-1m.obj";
        std::error_code ec;
        const auto have = std::filesystem::file_size(p, ec);
        if (!ec && have > 100'000'000) return p.string();
        std::FILE* f = std::fopen(p.string().c_str(), "wb");
        std::mt19937 gen(42);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        constexpr int n = 1'000'000;
        for (int i = 0; i < n; ++i)
            std::fprintf(f, "v %.6f %.6f %.6f\n", unit(gen) * 10 - 5, unit(gen) * 10 - 5, unit(gen) * 10 - 5);
        for (int i = 0; i < n; ++i) std::fprintf(f, "vt %.6f %.6f\n", unit(gen), unit(gen));
        for (int i = 0; i < n; ++i) std::fprintf(f, "vn %.6f %.6f %.6f\n", unit(gen), unit(gen), unit(gen));
        for (int i = 0; i < n; ++i) {
            const int a = 1 + i % (n - 2);
            std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, a + 1, a + 1, a + 1, a + 2, a + 2, a + 2);
        }
        std::fclose(f);
        return p.string();
    }();
    return path;
}

std::int64_t mesh_bytes() { return static_cast<std::int64_t>(std::filesystem::file_size(mesh_path())); }

// The whole texture map: save dialog answered, mesh read, picture written.
void TexMap(benchmark::State& state) {
    plat::ScriptedFrontend front;
    plat::set_frontend(&front);
    const auto out = std::filesystem::temp_directory_path() / "korvel-bench-texmap.bmp";
    std::strcpy(file, mesh_path().c_str());
    for (auto _ : state) {
        front.answers.push_back(out.string());
        MakeTexMap(nullptr);
    }
    if (!korvel::window_status.all_written()) state.SkipWithError("texture map not written");
    state.SetBytesProcessed(state.iterations() * mesh_bytes());
    std::filesystem::remove(out);
}

// The line-by-line way: 256-byte fgets and sscanf("%lf%lf") per vt line.
void FgetsSscanf(benchmark::State& state) {
    images::owned_image I;
    I.reset(640, 640, 24, -1);
    for (auto _ : state) {
        std::FILE* f = std::fopen(mesh_path().c_str(), "r");
        char L[256];
        long count = 0;
        double u = 0, v = 0;
        while (std::fgets(L, sizeof L, f)) {
            if (L[0] == 'v' && L[1] == 't') {
                std::sscanf(L + 2, "%lf%lf", &u, &v);
                ++count;
                if (u >= 0 && u < 1 && v >= 0 && v < 1)
                    I.Row(static_cast<short>(640 * v))[static_cast<int>(640 * u)] = images::pal3(255, 255, 255);
            }
        }
        std::fclose(f);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(state.iterations() * mesh_bytes());
}

// The limit: 1 MiB reads, lines counted with memchr.
void StreamCountLines(benchmark::State& state) {
    std::unique_ptr<char[]> block(new char[1 << 20]);
    for (auto _ : state) {
        std::FILE* f = std::fopen(mesh_path().c_str(), "rb");
        long lines = 0;
        std::size_t got;
        while ((got = std::fread(block.get(), 1, 1 << 20, f)) > 0) {
            const char* p = block.get();
            const char* end = p + got;
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
                ++lines;
                ++p;
            }
        }
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * mesh_bytes());
}

}  // namespace

BENCHMARK(StreamCountLines)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TexMap)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FgetsSscanf)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    mesh_path();  // made before any timing
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
