#include "outfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <new>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif
#if defined(_WIN32) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
// MinGW's win32 thread model has no std::mutex: the system's own lock.
#define IMAGES_SRWLOCK 1
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <mutex>
#endif

namespace images {
namespace fs = std::filesystem;

namespace {

int write_fault_countdown = 0;

bool fault_now() {
    if (write_fault_countdown <= 0) return false;
    return --write_fault_countdown == 0;
}

// The temporaries of the OutFiles under way in every thread, for
// stop_writing().  One lock covers the list and each step that makes,
// renames or removes a temporary, so that after stop_writing() none is
// made or renamed into place.  It is held for one system call at a time,
// but a thread that waits for it sleeps: a spin lock whose holder the
// system has put aside burns the core the holder needs.
std::atomic<bool> stopped{false};

#ifdef IMAGES_SRWLOCK
SRWLOCK busy = SRWLOCK_INIT;
class Held {
public:
    Held() { AcquireSRWLockExclusive(&busy); }
    ~Held() { ReleaseSRWLockExclusive(&busy); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};
#else
std::mutex busy;  // constant-initialised, never destroyed in use
class Held {
public:
    Held() { busy.lock(); }
    ~Held() { busy.unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};
#endif

// Never destroyed: a signal may stop the writing while the program ends.
std::vector<std::string>& temporaries() {
    static auto* names = new std::vector<std::string>;
    return *names;
}

void forget(const std::string& temp) {
    std::vector<std::string>& t = temporaries();
    const auto at = std::find(t.begin(), t.end(), temp);
    if (at != t.end()) t.erase(at);
}

// Follows a chain of symbolic links from p to the path it ends at, also when
// that path does not exist yet; gives up (returning p) after 40 links.
fs::path follow_links(fs::path p) {
    std::error_code ec;
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(p, ec))) return p;
        fs::path to = fs::read_symlink(p, ec);
        if (ec) return p;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return p;
}

// Creates name for writing in binary, failing (errno EEXIST) when it exists.
std::FILE* open_new(const char* name) {
#ifdef _WIN32
    // The system's msvcrt.dll, which MinGW programs use, refuses fopen's "x".
    const int fd = _open(name, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) _close(fd);
    return f;
#else
    return std::fopen(name, "wbx");
#endif
}

}  // namespace

namespace detail {
void fail_write_after(int n) { write_fault_countdown = n; }
}  // namespace detail

OutFile::OutFile(const char* target) {
    std::error_code ec;
    fs::file_status st = fs::status(target, ec);
    if (fs::exists(st) && !fs::is_regular_file(st)) {
        target_ = target;  // a device or pipe: there is nothing to protect
        // Opened without the lock: a pipe's open waits for its reader.
        if (stopped.load()) errno = ECANCELED;
        else f_ = std::fopen(target, "wb");
        return;
    }
    fs::path real = follow_links(target);
    target_ = real.string();
    std::random_device rd;
    std::mt19937 gen(rd());
    {
        Held held;
        if (stopped.load()) {
            errno = ECANCELED;
            return;
        }
        try {
            temporaries().reserve(temporaries().size() + 1);  // so that the push_back below cannot fail
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return;
        }
        for (int attempt = 0; attempt < 100 && !f_; ++attempt) {
            char suffix[24];
            std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(gen()));
            temp_ = target_ + suffix;
            f_ = open_new(temp_.c_str());
            if (!f_ && errno != EEXIST) break;
        }
        if (!f_) {
            const int cause = errno;
            temp_.clear();
            errno = cause;
            return;
        }
        temporaries().push_back(temp_);
    }
    if (fs::is_regular_file(st)) fs::permissions(temp_, st.permissions(), ec);
}

OutFile::~OutFile() { abandon(); }

// Closes and removes what was written so far; errno is kept.
void OutFile::abandon() {
    const int cause = errno;
    if (f_) std::fclose(f_);
    f_ = nullptr;
    if (!temp_.empty()) {
        Held held;
        std::remove(temp_.c_str());  // gone already if stop_writing() came first
        forget(temp_);
        temp_.clear();
    }
    errno = cause;
}

bool OutFile::fail(int cause) {
    if (!cause_) cause_ = cause;
    abandon();
    errno = cause_;
    return false;
}

bool OutFile::write(const void* p, std::size_t n) {
    if (!f_) return false;
    if (!cause_ && n > 0) {
        errno = 0;
        if (stopped.load(std::memory_order_relaxed)) cause_ = ECANCELED;
        else if (fault_now()) cause_ = EIO;
        else if (std::fwrite(p, 1, n, f_) != n) cause_ = errno ? errno : EIO;
    }
    if (cause_) errno = cause_;
    return !cause_;
}

bool OutFile::commit() {
    if (!f_) return false;
    errno = 0;
    if (!cause_ && fault_now()) cause_ = EIO;
    if (!cause_ && (std::fflush(f_) != 0 || std::ferror(f_))) cause_ = errno ? errno : EIO;
    // A full disk may show only now, where the system writes at the close.
    if (std::fclose(f_) != 0 && !cause_) cause_ = errno ? errno : EIO;
    f_ = nullptr;
    if (cause_) return fail(cause_);
    if (temp_.empty()) return true;
    {
        Held held;
        std::error_code ec;
        if (stopped.load()) cause_ = ECANCELED;
        else fs::rename(temp_, target_, ec);
        if (ec) cause_ = ec.value();
        if (!cause_) {
            forget(temp_);
            temp_.clear();
            return true;
        }
    }
    return fail(cause_);
}

void stop_writing() {
    Held held;
    stopped.store(true);
    for (const std::string& t : temporaries()) std::remove(t.c_str());
    temporaries().clear();
}

}  // namespace images
