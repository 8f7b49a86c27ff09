// korvel stopped by a signal: a handler that wakes a watching thread, and
// the watcher, which removes the pictures under way, tells what was done
// and ends the program by the same signal.
#include "interrupt.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "outfile.h"

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <system_error>
#include <thread>
#endif

namespace korvel {

namespace {

std::atomic<bool> stopping{false};  // a signal is ending korvel
std::atomic<bool> counting{false};
std::atomic<bool> telling{false};  // lines being written: the count is about to change
std::atomic<std::size_t> meshes_done{0}, meshes_total{0};

const char* signal_name(int sig) {
    switch (sig) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
#ifndef _WIN32
        case SIGHUP: return "SIGHUP";
#endif
    }
    return "a signal";
}

// Waits for the lines being written to be counted, removes the pictures
// under way and says what was done; no allocation and no stdio stream,
// whose lock the interrupted thread may hold.
void wind_up(int sig) {
    stopping.store(true);
#ifndef _WIN32
    // SIGPIPE ends korvel quietly, as any program in a pipe whose reader
    // has gone: there is no count to wait for nor a line to write.
    const bool quiet = sig == SIGPIPE;
    // Lines being written out get a quarter of a second to be counted: no
    // longer, for their reader may have stopped reading.
    for (int wait = 0; !quiet && wait < 250 && telling.load(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    images::stop_writing();
    if (quiet) return;
    const bool terminal = isatty(2) != 0;
#else
    images::stop_writing();
    const bool terminal = false;
#endif
    char line[200];
    // On a terminal the progress line gives way first.
    const char* clear = terminal ? "\r\033[K" : "";
    int n = counting.load()
                ? std::snprintf(line, sizeof line, "%skorvel: stopped by %s: %zu of %zu meshes done\n", clear,
                                signal_name(sig), meshes_done.load(), meshes_total.load())
                : std::snprintf(line, sizeof line, "%skorvel: stopped by %s\n", clear, signal_name(sig));
    if (n < 0) return;
    if (n >= static_cast<int>(sizeof line)) n = static_cast<int>(sizeof line) - 1;
#ifdef _WIN32
    (void)_write(2, line, static_cast<unsigned>(n));
#else
    for (const char* p = line; n > 0;) {
        const ssize_t w = ::write(2, p, static_cast<std::size_t>(n));
        if (w <= 0 && errno != EINTR) break;
        if (w > 0) p += w, n -= static_cast<int>(w);
    }
#endif
}

#ifdef _WIN32

// The system runs a console's SIGINT handler on a thread of its own.
void on_signal(int sig) {
    wind_up(sig);
    std::_Exit(128 + sig);
}

#else

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
int wake[2] = {-1, -1};  // the handler writes the signal's number to [1]

void on_signal(int sig) {
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(sig);
    if (::write(wake[1], &b, 1) < 0) {
        // Full of earlier signals: the watcher is at work already.
    }
    errno = saved;
    // SIGPIPE comes to the thread whose write found no reader: it goes no
    // further (nor on to end the program as if all went well) while the
    // watcher ends the program.  Other signals come to any thread, which
    // goes on: it may hold a lock the watcher needs.
    if (sig == SIGPIPE)
        for (;;) pause();
}

sigset_t our_signals() {
    sigset_t s;
    sigemptyset(&s);
    for (int sig : kSignals) sigaddset(&s, sig);
    return s;
}

[[noreturn]] void end_by(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached: the signal's default is to end the program
}

// The watcher: made with the signals blocked, so that no handler runs on it.
void watch() {
    unsigned char b = 0;
    for (;;) {
        const ssize_t r = ::read(wake[0], &b, 1);
        if (r == 1) break;
        if (r < 0 && errno == EINTR) continue;
        // The pipe is broken: the signals go back to their defaults.
        for (int sig : kSignals) std::signal(sig, SIG_DFL);
        return;
    }
    wind_up(b);
    end_by(b);
}

#endif

}  // namespace

void catch_signals() {
#ifdef _WIN32
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
#else
    if (pipe(wake) != 0) return;
    for (int fd : wake) fcntl(fd, F_SETFD, FD_CLOEXEC);
    fcntl(wake[1], F_SETFL, O_NONBLOCK);
    const sigset_t ours = our_signals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &ours, &old);
    bool started = true;
    try {
        std::thread(watch).detach();
    } catch (const std::system_error&) {
        started = false;  // no thread to spare: the signals keep their defaults
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (!started) {
        close(wake[0]);
        close(wake[1]);
        return;
    }
    for (int sig : kSignals) {
        struct sigaction was {};
        if (sigaction(sig, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(sig, &sa, nullptr);
    }
#endif
}

void count_meshes(std::size_t done, std::size_t total) {
    meshes_done.store(done);
    meshes_total.store(total);
    counting.store(true);
    telling.store(false);
}

void telling_meshes() {
    telling.store(true);
    if (!stopping.load()) return;
    // Too late: the program is ending, with the lines told so far counted.
    telling.store(false);
#ifndef _WIN32
    for (;;) pause();
#endif
}

}  // namespace korvel
