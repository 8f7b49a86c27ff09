// peak_memory.h - the memory a piece of work takes, for the benchmarks: the
// rise of the resident peak (Linux's VmHWM) over the resident size just
// before the work, while it runs once in a child process of its own, so
// that nothing this process did before counts.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

namespace bench_peak {

// A field of /proc/self/status in KiB; -1 when it is not there.
inline long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::stol(line.substr(n + 1));
    return -1;
}

// The rise in bytes while work() runs in a forked child, prepare() having
// run there first (before the resident size is taken); -1 when it could
// not be measured.
template <class Prepare, class Work>
double peak_in_child(Prepare prepare, Work work) {
    int fd[2];
    if (pipe(fd) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        prepare();
        const long base = status_kb("VmRSS");
        work();
        const double rise = 1024.0 * static_cast<double>(status_kb("VmHWM") - base);
        if (write(fd[1], &rise, sizeof rise) != sizeof rise) _exit(1);
        _exit(0);
    }
    double rise = -1;
    close(fd[1]);
    if (pid < 0 || read(fd[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    close(fd[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return rise;
}

template <class Work>
double peak_in_child(Work work) {
    return peak_in_child([] {}, work);
}

}  // namespace bench_peak
