// korvel's start, as a script that runs it once per mesh pays it: the
// whole program started and waited for, side by side with the same
// program built without GTK and one linked against GTK (bench/startup.cmake
// builds both from this tree).
//
//   version   korvel --version
//   headless  korvel --console -y -o out.bmp tiny.obj </dev/null
//
// Each run has no display in its environment and its output goes to
// /dev/null.  Time is the wall-clock time of one whole run; the counter
// child_ms is the processor time (user and system) the started program
// itself used, which a loaded machine disturbs less.
#include <benchmark/benchmark.h>

#include "quiet_run.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder with a tiny mesh, for the headless run.
const fs::path& work() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("korvel-startup-" + std::to_string(getpid()));
        fs::create_directories(d);
        std::ofstream(d / "tiny.obj") << "v 0 0 0\nvt 0.25 0.75\nvt 0.5 0.5\nf 1/1 1/2 1/1\n";
        return d;
    }();
    return dir;
}

void Start(benchmark::State& state, const char* exe, bool headless) {
    if (!fs::exists(exe)) {
        state.SkipWithError("not built");
        return;
    }
    const std::vector<char*> env = bench_run::headless_environment();
    std::vector<std::string> args{"--version"};
    if (headless)
        args = {"--console", "-y", "-o", (work() / "out.bmp").string(), (work() / "tiny.obj").string()};
    double cpu = 0;
    for (auto _ : state) {
        if (!bench_run::run_quietly(exe, args, env, &cpu)) {
            state.SkipWithError("korvel failed");
            return;
        }
    }
    state.counters["child_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK_CAPTURE(Start, version_korvel, KORVEL_BINARY, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Start, version_without_gtk, KORVEL_NOGTK_BINARY, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Start, version_gtk_linked, KORVEL_GTKLINKED_BINARY, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Start, headless_korvel, KORVEL_BINARY, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Start, headless_without_gtk, KORVEL_NOGTK_BINARY, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Start, headless_gtk_linked, KORVEL_GTKLINKED_BINARY, true)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(work(), ec);
    return 0;
}
