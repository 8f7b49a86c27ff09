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

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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

namespace fs = std::filesystem;

// The environment without a display.
std::vector<char*> headless_environment() {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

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

// Starts exe with args (standard input and output on /dev/null) and waits
// for it, adding the processor time it used to cpu (seconds); false when
// it did not exit with 0.
bool run(const std::string& exe, const std::vector<std::string>& args, const std::vector<char*>& env,
         double* cpu) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int e = posix_spawn(&pid, exe.c_str(), &io, nullptr, argv.data(), const_cast<char**>(env.data()));
    posix_spawn_file_actions_destroy(&io);
    if (e != 0) return false;
    int status = 0;
    rusage use{};
    if (wait4(pid, &status, 0, &use) != pid) return false;
    *cpu += static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
            static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Start(benchmark::State& state, const char* exe, bool headless) {
    if (!fs::exists(exe)) {
        state.SkipWithError("not built");
        return;
    }
    const std::vector<char*> env = headless_environment();
    std::vector<std::string> args{"--version"};
    if (headless)
        args = {"--console", "-y", "-o", (work() / "out.bmp").string(), (work() / "tiny.obj").string()};
    double cpu = 0;
    for (auto _ : state) {
        if (!run(exe, args, env, &cpu)) {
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
