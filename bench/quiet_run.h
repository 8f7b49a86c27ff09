// quiet_run.h - starting a program as a script would, for the benchmarks:
// standard streams on /dev/null, no display in its environment.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace bench_run {

// This process's environment without DISPLAY and WAYLAND_DISPLAY, ended by
// a null pointer.
inline std::vector<char*> headless_environment() {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// Starts exe with args in env (as headless_environment gives it), its
// standard streams on /dev/null, and waits for it.  With cpu, adds the
// processor time (user and system, seconds) the program used.  True when
// it exited with 0.
inline bool run_quietly(const std::string& exe, const std::vector<std::string>& args, const std::vector<char*>& env,
                        double* cpu = nullptr) {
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
    if (cpu)
        *cpu += static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace bench_run
