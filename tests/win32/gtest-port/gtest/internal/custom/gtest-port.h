// GoogleTest's own customisation point, put ahead of its stub for a
// Windows build.  MinGW-w64's GCC with the win32 thread model (before GCC
// 13) has no std::mutex or std::condition_variable, which GoogleTest's
// Notification needs; this one waits on an atomic flag instead.  Only
// GoogleTest's thread helpers use it, and korvel's tests start no threads.
#ifndef KORVEL_GTEST_CUSTOM_PORT_H_
#define KORVEL_GTEST_CUSTOM_PORT_H_

#include <cstddef>  // defines _GLIBCXX_HAS_GTHREADS when the library has threads

#if defined(__MINGW32__) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#include <atomic>

#define GTEST_HAS_NOTIFICATION_ 1

namespace testing {
namespace internal {

class Notification {
public:
    Notification() = default;
    Notification(const Notification&) = delete;
    Notification& operator=(const Notification&) = delete;

    void Notify() { notified_.store(true, std::memory_order_release); }
    void WaitForNotification() {
        while (!notified_.load(std::memory_order_acquire)) {
        }
    }

private:
    std::atomic<bool> notified_{false};
};

}  // namespace internal
}  // namespace testing
#endif

#endif  // KORVEL_GTEST_CUSTOM_PORT_H_
