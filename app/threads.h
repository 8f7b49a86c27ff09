// threads.h - the threads a batch runs on.  MinGW's win32 thread model has
// no std::thread or std::mutex; there a batch runs one mesh after another
// through stand-ins of the same shape (a "thread" runs its work when it is
// made, a wait finds the work done), and its output is the same.
#pragma once

#include <chrono>

#if defined(_WIN32) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define KORVEL_ONE_THREAD 1
#else
#include <condition_variable>
#include <mutex>
#include <thread>
#endif

namespace korvel {

#ifdef KORVEL_ONE_THREAD
struct Mutex {
    void lock() {}
    void unlock() {}
};
struct Lock {
    explicit Lock(Mutex&) {}
};
struct Condition {
    void notify_one() {}
    template <class Rep, class Period, class Done>
    bool wait_for(Lock&, std::chrono::duration<Rep, Period>, Done done) {
        return done();
    }
};
struct Thread {
    template <class Work>
    explicit Thread(Work work) {
        work();
    }
    void join() {}
    static unsigned hardware_concurrency() { return 1; }
};
#else
using Mutex = std::mutex;
using Lock = std::unique_lock<std::mutex>;
using Condition = std::condition_variable;
using Thread = std::thread;
#endif

}  // namespace korvel
