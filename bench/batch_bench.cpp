// A library of meshes: 1,000 corpus meshes of a few hundred KB each, their
// layouts' edges drawn, in one korvel run on two threads against 1,000
// separate korvel runs (what a script calling korvel once per mesh pays).
//
//   one_run_j2      korvel -e -y -j 2 -o OUT/ @LIST        (1,000 meshes)
//   one_run_j1      the same on one thread
//   separate_runs   korvel --console -e -y -o OUT/NAMEtex.bmp NAME.obj, 1,000 times
//   report_j2       korvel --report=json -n -j 2 @LIST    (the audit alone)
//
// And the HTML report of the 1,000 meshes against the audit with the
// thumbnails' work (their layouts' edges and fill at 256 x 256, written as
// PNG files), all on two threads:
//
//   json_s256_j2    korvel --report=json -n -s 256 -j 2 @LIST  (the audit alone, grid 256 x 256)
//   json_thumbs_j2  korvel --report=json -e -f -s 256 --format png -y -j 2 -o OUT/ @LIST
//   html_j2         korvel --report=html -n -y -j 2 -o OUT/ @LIST   (page and thumbnails;
//                   the audit's grid 640 x 640)
//   html_s256_j2    the same with -s 256 (the audit's grid as json_thumbs_j2's)
//   html_full_j2    korvel --report=html -y -j 2 -o OUT/ @LIST  (with the full-size
//                   pictures, edges and fill at 640 x 640)
//
// And the same work in this one process, each mesh read, its edges drawn at
// 640 x 640 and written as a BMP file, once with our reader and once with
// tinyobjloader (Debian's libtinyobjloader-dev, double precision, polygons
// kept as the file gives them):
//
//   in_process_read_obj_j2 / _j1     uv::read_obj, then uv::draw and bmpwrite
//   in_process_tinyobj_j2 / _j1      tinyobj::LoadObj, then the same
//   parse_read_obj / parse_tinyobj   the reading alone, one thread
//
// And the audit of one large mesh (grid_mesh.h, about 200 MB) against
// drawing its edges, whole runs of korvel at the default size:
//
//   grid_edges      korvel --console -e -y -o OUT.bmp grid.obj
//   grid_report     korvel --report -n grid.obj
//
// The meshes are symbolic links to corpus meshes (../shared/corpus/obj
// beside the project, or $KORVEL_SHARED_DIR/corpus/obj),
// taken in turn; korvel is the one built beside this program (../app).
// Time is wall-clock time for the 1,000 meshes; meshes_per_s the rate.
#include <benchmark/benchmark.h>

#include "grid_mesh.h"
#include "images.h"
#include "objread.h"
#include "quiet_run.h"
#include "raster.h"

#ifdef KORVEL_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// prefix, the number, suffix: numbered("m", 7, ".obj") is "m7.obj".
std::string numbered(const char* prefix, long n, const char* suffix = "") {
    std::string s = prefix;
    s += std::to_string(n);
    s += suffix;
    return s;
}

namespace fs = std::filesystem;

constexpr int kMeshes = 1000;

fs::path korvel() { return fs::canonical("/proc/self/exe").parent_path().parent_path() / "app" / "korvel"; }

struct Library {
    fs::path dir;
    std::vector<std::string> meshes;
    std::string list;
    std::uintmax_t bytes = 0;
};

const Library& library() {
    static const Library lib = [] {
        Library l;
        // The shared folder beside the project, whose build folder holds
        // this program (or KORVEL_SHARED_DIR).
        const char* shared = std::getenv("KORVEL_SHARED_DIR");
        const fs::path corpus =
            (shared ? fs::path(shared) : korvel().parent_path().parent_path().parent_path().parent_path() / "shared") /
            "corpus" / "obj";
        const char* picks[] = {"common-3d/spot.obj", "rapidobj/teapot.obj", "tinyrenderer/african_head.obj",
                               "raylib/plane.obj", "common-3d/spot_quadrangulated.obj"};
        l.dir = fs::temp_directory_path() / numbered("korvel-batch-", getpid());
        fs::create_directories(l.dir / "in");
        fs::create_directories(l.dir / "out");
        std::ofstream list(l.dir / "list.txt");
        for (int i = 0; i < kMeshes; ++i) {
            const fs::path src = corpus / picks[i % 5];
            if (!fs::exists(src)) return Library{};
            const fs::path link = l.dir / "in" / numbered("m", i, ".obj");
            fs::create_symlink(fs::canonical(src), link);
            l.bytes += fs::file_size(src);
            l.meshes.push_back(link.string());
            list << link.string() << "\n";
        }
        l.list = (l.dir / "list.txt").string();
        return l;
    }();
    return lib;
}

// Runs korvel with args, its streams on /dev/null and no display; true
// when it exited with 0.
bool run(const std::vector<std::string>& args) {
    static const std::string exe = korvel().string();
    static const std::vector<char*> env = bench_run::headless_environment();
    return bench_run::run_quietly(exe, args, env);
}

bool ready(benchmark::State& state) {
    if (!fs::exists(korvel())) {
        state.SkipWithError("korvel is not built");
        return false;
    }
    if (library().meshes.empty()) {
        state.SkipWithError("the corpus meshes are missing (../shared/corpus/obj)");
        return false;
    }
    return true;
}

void rates(benchmark::State& state) {
    state.counters["meshes_per_s"] =
        benchmark::Counter(static_cast<double>(kMeshes), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["MB_per_s"] = benchmark::Counter(static_cast<double>(library().bytes) / 1e6,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void OneRun(benchmark::State& state, const char* jobs, bool report) {
    if (!ready(state)) return;
    const Library& l = library();
    std::vector<std::string> args = {"-e", "-y", "-j", jobs, "-o", (l.dir / "out").string() + "/", "@" + l.list};
    if (report) args = {"--report=json", "-n", "-j", jobs, "@" + l.list};
    for (auto _ : state)
        if (!run(args)) {
            state.SkipWithError("korvel failed");
            return;
        }
    rates(state);
}

// The HTML report beside the JSON one with thumbnails' work.
enum class Html { json_s256, json_thumbs, page, page_s256, page_full };

void HtmlReport(benchmark::State& state, Html kind) {
    if (!ready(state)) return;
    const Library& l = library();
    const std::string out = (l.dir / "html").string() + "/";
    std::vector<std::string> args;
    switch (kind) {
        case Html::json_s256: args = {"--report=json", "-n", "-s", "256", "-j", "2"}; break;
        case Html::json_thumbs:
            args = {"--report=json", "-e", "-f", "-s", "256", "--format", "png", "-y", "-j", "2", "-o", out};
            break;
        case Html::page: args = {"--report=html", "-n", "-y", "-j", "2", "-o", out}; break;
        case Html::page_s256: args = {"--report=html", "-n", "-s", "256", "-y", "-j", "2", "-o", out}; break;
        case Html::page_full: args = {"--report=html", "-y", "-j", "2", "-o", out}; break;
    }
    args.push_back("@" + l.list);
    // A first run makes every file, so that each timed run replaces them
    // all, as the other runs do.
    if (!run(args)) {
        state.SkipWithError("korvel failed");
        return;
    }
    for (auto _ : state)
        if (!run(args)) {
            state.SkipWithError("korvel failed");
            return;
        }
    rates(state);
}

void SeparateRuns(benchmark::State& state) {
    if (!ready(state)) return;
    const Library& l = library();
    for (auto _ : state)
        for (int i = 0; i < kMeshes; ++i) {
            const std::string out = (l.dir / "out" / numbered("m", i, "tex.bmp")).string();
            if (!run({"--console", "-e", "-y", "-o", out, l.meshes[static_cast<std::size_t>(i)]})) {
                state.SkipWithError("korvel failed");
                return;
            }
        }
    rates(state);
}

void Grid(benchmark::State& state, bool report) {
    if (!ready(state)) return;
    const std::string mesh = bench_mesh::grid_mesh_path();
    const std::string out = (library().dir / "grid.bmp").string();
    std::vector<std::string> args = {"--console", "-e", "-y", "-o", out, mesh};
    if (report) args = {"--report", "-n", mesh};
    for (auto _ : state)
        if (!run(args)) {
            state.SkipWithError("korvel failed");
            return;
        }
}

// The in-process runs.  A reader fills a uv::Mesh from one file; true when
// it read it.
using Reader = bool (*)(const std::string& path, uv::Mesh& m);

bool our_reader(const std::string& path, uv::Mesh& m) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    const uv::ReadResult r = uv::read_obj(f, m);
    std::fclose(f);
    return r == uv::ReadResult::ok;
}

#ifdef KORVEL_HAVE_TINYOBJLOADER
// What a program built on tinyobjloader does: load, then gather every face
// and polyline whose corners all name a texture coordinate.
void keep(const std::vector<tinyobj::index_t>& corners, std::size_t begin, std::size_t n, std::size_t vts,
          uv::Polygons& into) {
    for (std::size_t k = begin; k < begin + n; ++k) {
        const int t = corners[k].texcoord_index;
        if (t < 0 || static_cast<std::size_t>(t) >= vts) return;
    }
    for (std::size_t k = begin; k < begin + n; ++k)
        into.corner.push_back(static_cast<std::uint32_t>(corners[k].texcoord_index));
    into.end.push_back(static_cast<std::uint32_t>(into.corner.size()));
}

bool tinyobj_reader(const std::string& path, uv::Mesh& m) {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), nullptr, false)) return false;
    m = uv::Mesh{};
    const std::size_t vts = attrib.texcoords.size() / 2;
    m.vt.resize(vts);
    for (std::size_t i = 0; i < vts; ++i) m.vt[i] = {attrib.texcoords[2 * i], attrib.texcoords[2 * i + 1]};
    m.counts.vt_lines = vts;
    for (const tinyobj::shape_t& shape : shapes) {
        std::size_t k = 0;
        for (const unsigned char n : shape.mesh.num_face_vertices) {
            keep(shape.mesh.indices, k, n, vts, m.faces);
            k += n;
        }
        k = 0;
        for (const int n : shape.lines.num_line_vertices) {
            keep(shape.lines.indices, k, static_cast<std::size_t>(n), vts, m.lines);
            k += static_cast<std::size_t>(n);
        }
    }
    return true;
}
#endif

// Reads mesh i and draws its edges into I at 640 x 640; true when drawn.
bool draw_one(Reader read, int i, images::image& I) {
    uv::Mesh m;
    if (!read(library().meshes[static_cast<std::size_t>(i)], m)) return false;
    if (!I.reset(640, 640, 24, -1)) return false;
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y));
    uv::Style s;
    s.edges = true;
    return uv::draw(m, I, nullptr, s) == uv::DrawResult::ok;
}

// draw_one, then the picture written as a BMP file.
bool map_one(Reader read, int i) {
    images::owned_image I;
    if (!draw_one(read, i, I)) return false;
    const std::string out = (library().dir / "out" / numbered("m", i, "tex.bmp")).string();
    return images::bmpwrite(out.c_str(), I) != 0;
}

// Whether read draws the five distinct meshes exactly as our reader does:
// the comparison is of the same work only when it does.
bool same_pictures(Reader read) {
    for (int i = 0; i < 5; ++i) {
        images::owned_image ours, theirs;
        if (!draw_one(our_reader, i, ours) || !draw_one(read, i, theirs)) return false;
        if (std::memcmp(ours.P, theirs.P, static_cast<std::size_t>(ours.LL) * static_cast<std::size_t>(ours.Y)) != 0)
            return false;
    }
    return true;
}

// The 1,000 meshes on `threads` threads, each taking the next mesh not yet
// taken (as korvel -j does); true when every one was written.
bool map_all(Reader read, int threads) {
    std::atomic<int> next{0};
    std::atomic<bool> ok{true};
    auto work = [&] {
        for (int i = next++; i < kMeshes; i = next++)
            if (!map_one(read, i)) ok = false;
    };
    std::vector<std::thread> others;
    for (int t = 1; t < threads; ++t) others.emplace_back(work);
    work();
    for (std::thread& t : others) t.join();
    return ok;
}

void InProcess(benchmark::State& state, Reader read, int threads) {
    if (!ready(state)) return;
    if (!read) {
        state.SkipWithError("tinyobjloader is not installed (Debian's libtinyobjloader-dev)");
        return;
    }
    if (!same_pictures(read)) {
        state.SkipWithError("the two readers draw different pictures");
        return;
    }
    for (auto _ : state)
        if (!map_all(read, threads)) {
            state.SkipWithError("a mesh was not mapped");
            return;
        }
    rates(state);
}

void Parse(benchmark::State& state, Reader read) {
    if (!ready(state)) return;
    if (!read) {
        state.SkipWithError("tinyobjloader is not installed (Debian's libtinyobjloader-dev)");
        return;
    }
    for (auto _ : state)
        for (int i = 0; i < kMeshes; ++i) {
            uv::Mesh m;
            if (!read(library().meshes[static_cast<std::size_t>(i)], m)) {
                state.SkipWithError("a mesh was not read");
                return;
            }
            benchmark::DoNotOptimize(m.faces.corner.data());
        }
    rates(state);
}

#ifdef KORVEL_HAVE_TINYOBJLOADER
constexpr Reader kTinyobj = tinyobj_reader;
#else
constexpr Reader kTinyobj = nullptr;
#endif

}  // namespace

BENCHMARK_CAPTURE(Grid, grid_edges, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Grid, grid_report, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(OneRun, one_run_j2, "2", false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(OneRun, one_run_j1, "1", false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(SeparateRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(OneRun, report_j2, "2", true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(HtmlReport, json_s256_j2, Html::json_s256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(HtmlReport, json_thumbs_j2, Html::json_thumbs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(HtmlReport, html_j2, Html::page)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(HtmlReport, html_s256_j2, Html::page_s256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(HtmlReport, html_full_j2, Html::page_full)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(InProcess, in_process_read_obj_j2, our_reader, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(InProcess, in_process_tinyobj_j2, kTinyobj, 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(InProcess, in_process_read_obj_j1, our_reader, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(InProcess, in_process_tinyobj_j1, kTinyobj, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK_CAPTURE(Parse, parse_read_obj, our_reader)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(Parse, parse_tinyobj, kTinyobj)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!library().dir.empty()) fs::remove_all(library().dir, ec);
    return 0;
}
