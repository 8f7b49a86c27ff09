// Reading meshes through assimp: korvel's uv::read_mesh (assimp's import,
// then the conversion into a uv::Mesh: texture coordinates welded by
// position, corners, materials and objects) against assimp's own
// Assimp::Importer::ReadFile of the same file with the same flags
// (uv::scene_import_flags()), side by side in one run.
//
//   build/bench/scene_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//                           --benchmark_report_aggregates_only=true
//
// The files: a grid of 500 x 500 cells, two triangles a cell, over 501 x
// 501 shared vertices with a position, a normal and one UV set each
// (251,001 vertices, 500,000 triangles, 11 MB; written once as a .glb in
// the temporary folder), and the corpus's 2CylinderEngine.glb, spider.fbx
// and duck.dae (../shared/corpus/mesh beside the project, or
// $KORVEL_SHARED_DIR/corpus/mesh; skipped when absent).  Both sides free
// what they read inside the timing: assimp's scene when its Importer goes,
// korvel's mesh likewise.
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "childread.h"
#include "gltf_make.h"
#include "meshread.h"
#include "scene.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCells = 500;

// The grid as a .glb file in the temporary folder, made once.
std::string grid_glb() {
    const fs::path p = fs::temp_directory_path() / "korvel-bench-grid-500.glb";
    std::error_code ec;
    if (fs::file_size(p, ec) > 10'000'000 && !ec) return p.string();
    testing_util::GltfPrimitive g;
    constexpr int n = kCells + 1;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const float x = 2.0f * i / kCells - 1, z = 2.0f * j / kCells - 1;
            const float y = 0.1f * std::sin(6 * x) * std::cos(5 * z);
            g.position.insert(g.position.end(), {x, y, z});
            g.normal.insert(g.normal.end(), {0, 1, 0});
            g.texcoord.insert(g.texcoord.end(), {static_cast<float>(i) / kCells, static_cast<float>(j) / kCells});
        }
    for (std::uint32_t j = 0; j < kCells; ++j)
        for (std::uint32_t i = 0; i < kCells; ++i) {
            const std::uint32_t a = j * n + i, b = a + 1, c = a + n, d = c + 1;
            g.index.insert(g.index.end(), {a, b, d, a, d, c});
        }
    testing_util::GltfModel model;
    model.primitives = {g};
    model.materials = {"grid"};
    model.primitives[0].material = 0;
    const fs::path part = p.string() + ".part";
    const std::vector<std::uint8_t> bytes = testing_util::glb_bytes(model);
    std::ofstream(part, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fs::rename(part, p, ec);
    return ec ? std::string() : p.string();
}

fs::path corpus() {
    const char* shared = std::getenv("KORVEL_SHARED_DIR");
    return (shared ? fs::path(shared) : fs::path(KORVEL_SOURCE_DIR).parent_path() / "shared") / "corpus" / "mesh" / "assimp";
}

// here: in this process; else in korvel's reader process (childread.h),
// whose time the CPU column leaves out: compare wall times.
void KorvelRead(benchmark::State& state, const std::string& path, bool here) {
    uv::detail::read_in_this_process(here);
    for (auto _ : state) {
        uv::Mesh m;
        std::string why;
        if (uv::read_mesh(path, m, {}, why) != uv::ReadResult::ok) {
            state.SkipWithError(why.c_str());
            break;
        }
        benchmark::DoNotOptimize(m.faces.corner.data());
    }
}

void AssimpImport(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        Assimp::Importer importer;
        const aiScene* s = importer.ReadFile(path, uv::scene_import_flags());
        if (!s) {
            state.SkipWithError(importer.GetErrorString());
            break;
        }
        benchmark::DoNotOptimize(s);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<std::string, std::string>> files;
    const std::string grid = grid_glb();
    if (grid.empty()) {
        std::fprintf(stderr, "scene_bench: cannot write the grid to the temporary folder\n");
        return 1;
    }
    files.emplace_back("grid-500.glb", grid);
    for (const char* f : {"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", "FBX/spider.fbx", "Collada/duck.dae"}) {
        const fs::path p = corpus() / f;
        if (fs::exists(p)) files.emplace_back(p.filename().string(), p.string());
        else std::fprintf(stderr, "scene_bench: %s not found: skipped\n", p.string().c_str());
    }
    for (const auto& [name, path] : files) {
        benchmark::RegisterBenchmark(testing_util::cat("assimp/", name).c_str(), AssimpImport, path)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(testing_util::cat("korvel/", name).c_str(), KorvelRead, path, false)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(testing_util::cat("korvel-here/", name).c_str(), KorvelRead, path, true)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
