// A library of meshes: 1,000 corpus meshes of a few hundred KB each, their
// layouts' edges drawn, in one korvel run on two threads against 1,000
// separate korvel runs (what a script calling korvel once per mesh pays).
//
//   one_run_j2      korvel -e -y -j 2 -o OUT/ @LIST        (1,000 meshes)
//   one_run_j1      the same on one thread
//   separate_runs   korvel --console -e -y -o OUT/NAMEtex.bmp NAME.obj, 1,000 times
//   report_j2       korvel --report=json -n -j 2 @LIST    (the audit alone)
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

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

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
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0) env.push_back(*e);
    env.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int e = posix_spawn(&pid, exe.c_str(), &io, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&io);
    if (e != 0) return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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

}  // namespace

BENCHMARK_CAPTURE(Grid, grid_edges, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(Grid, grid_report, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK_CAPTURE(OneRun, one_run_j2, "2", false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK_CAPTURE(OneRun, one_run_j1, "1", false)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(SeparateRuns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK_CAPTURE(OneRun, report_j2, "2", true)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    if (!library().dir.empty()) fs::remove_all(library().dir, ec);
    return 0;
}
