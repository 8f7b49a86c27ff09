// Reading meshes in a process of their own (childread.h).
#include "childread.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string_view>

#if !defined(_WIN32)
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <type_traits>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#define KORVEL_READ_IN_CHILD 1
extern char** environ;
#endif

namespace uv {
namespace {
std::atomic<bool> g_here{false};
}  // namespace

namespace detail {
void read_in_this_process(bool yes) { g_here = yes; }
}  // namespace detail

#ifndef KORVEL_READ_IN_CHILD

ReadResult read_in_child(ReadFunction read, const ReadRequest& q, Mesh& m, std::string& why) { return read(q, m, why); }

std::vector<std::string> reader_program_paths() { return {}; }

void serve_reads(int, long, ReadFunction) { std::abort(); }

#else

namespace {

// Writes everything in order, to a file through a buffer (arrays of 64 KiB
// and more straight from their memory) or into a block in memory; each
// array starts at a multiple of 8 bytes, so that it can be copied as it
// lies.
class Out {
public:
    explicit Out(int fd) : fd_(fd), buffer_(kBuffer) {}
    explicit Out(std::vector<char>& block) : block_(&block) {}

    bool finish() {
        flush();
        return ok_;
    }
    template <class T>
    void value(const T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes(&v, sizeof v);
    }
    template <class T>
    void array(const T* p, std::size_t n) {
        static_assert(std::is_trivially_copyable_v<T> && alignof(T) <= 8);
        static const char kZeros[8] = {};
        bytes(kZeros, (8 - written_ % 8) % 8);
        value<std::uint64_t>(n);
        bytes(p, n * sizeof(T));
    }
    template <class T>
    void array(const std::vector<T>& v) {
        array(v.data(), v.size());
    }
    void text(const std::string& s) {
        value<std::uint64_t>(s.size());
        bytes(s.data(), s.size());
    }
    void texts(const std::vector<std::string>& v) {
        value<std::uint64_t>(v.size());
        for (const std::string& s : v) text(s);
    }

private:
    static constexpr std::size_t kBuffer = 64 * 1024;

    void bytes(const void* p, std::size_t n) {
        if (n == 0) return;  // p may be null
        written_ += n;
        if (block_) {
            block_->insert(block_->end(), static_cast<const char*>(p), static_cast<const char*>(p) + n);
            return;
        }
        if (used_ + n > kBuffer) flush();
        if (n >= kBuffer) return raw(static_cast<const char*>(p), n);
        std::memcpy(buffer_.data() + used_, p, n);
        used_ += n;
    }
    void flush() {
        if (block_) return;
        raw(buffer_.data(), used_);
        used_ = 0;
    }
    void raw(const char* p, std::size_t n) {
        while (n > 0 && ok_) {
            const ssize_t w = ::write(fd_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                ok_ = false;
                break;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
    }

    int fd_ = -1;
    std::vector<char>* block_ = nullptr;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
    std::uint64_t written_ = 0;
    bool ok_ = true;
};

// Reads what Out wrote, in the same order, every length checked against
// what is left.  p is aligned to 8 bytes.
class In {
public:
    In(const unsigned char* p, std::size_t n) : base_(p), p_(p), end_(p + n) {}

    bool ok() const { return ok_; }
    template <class T>
    void value(T& v) {
        if (take(sizeof v)) std::memcpy(&v, p_ - sizeof v, sizeof v);
    }
    template <class T>
    void array(std::vector<T>& v) {
        take((8 - static_cast<std::size_t>(p_ - base_) % 8) % 8);
        std::uint64_t n = 0;
        value(n);
        if (!ok_ || n > static_cast<std::uint64_t>(end_ - p_) / sizeof(T)) {
            ok_ = false;
            return;
        }
        const auto* first = reinterpret_cast<const T*>(p_);
        v.assign(first, first + n);
        take(n * sizeof(T));
    }
    void text(std::string& s) {
        std::uint64_t n = 0;
        value(n);
        if (ok_ && n <= static_cast<std::uint64_t>(end_ - p_)) s.assign(reinterpret_cast<const char*>(p_), n);
        take(n);
    }
    void texts(std::vector<std::string>& v) {
        std::uint64_t n = 0;
        value(n);
        if (!ok_ || n > static_cast<std::uint64_t>(end_ - p_) / 8) {
            ok_ = false;
            return;
        }
        v.assign(n, std::string());
        for (std::string& s : v) text(s);
    }

private:
    bool take(std::uint64_t n) {
        if (!ok_ || n > static_cast<std::uint64_t>(end_ - p_)) return ok_ = false;
        p_ += n;
        return true;
    }

    const unsigned char* base_;
    const unsigned char* p_;
    const unsigned char* end_;
    bool ok_ = true;
};

template <class Stream, class P>
void polygons(Stream& s, P& p) {
    s.array(p.corner);
    s.array(p.end);
    s.array(p.vertex);
    s.array(p.material);
    s.array(p.object);
}

// A read's whole outcome, in one order for both sides.
template <class Stream, class R, class M, class W>
void outcome(Stream& s, R& r, M& m, W& why) {
    s.value(r);
    s.text(why);
    s.value(m.counts);
    s.value(m.uv_sets);
    s.value(m.uv_set);
    s.array(m.vt);
    s.array(m.v);
    polygons(s, m.faces);
    polygons(s, m.lines);
    s.texts(m.materials);
    s.texts(m.objects);
    s.texts(m.textures);
}

// A file in memory; -1 for none.
int memory_file() {
#if defined(__linux__)
    const int fd = memfd_create("korvel-mesh", MFD_CLOEXEC);
    if (fd >= 0) return fd;
#endif
    std::FILE* f = std::tmpfile();
    if (!f) return -1;
    const int copy = ::dup(::fileno(f));
    std::fclose(f);
    return copy;
}

bool send_all(int socket, const char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(socket, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool receive_all(int socket, char* p, std::size_t n) {
    while (n > 0) {
        const ssize_t r = ::recv(socket, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

// The reader's first words, once started: which protocol it speaks.
constexpr char kHello[8] = {'k', 'o', 'r', 'v', 'r', 'd', '0', '1'};

// The reader's answer: one byte, with a descriptor when the mesh is in it.
constexpr char kMesh = 'K', kNoMemory = 'M';

bool send_answer(int socket, char what, int fd) {
    char data = what;
    iovec io{&data, 1};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    for (;;) {
        const ssize_t w = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        return w == 1;
    }
}

// The answer's byte (0 when the reader is gone), and its descriptor or -1.
char receive_answer(int socket, int& fd) {
    fd = -1;
    char data = 0;
    iovec io{&data, 1};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t r;
    do {
        r = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    } while (r < 0 && errno == EINTR);
    if (r != 1) return 0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int)))
            std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return data;
}

// A request: its length, then the block.
std::vector<char> request_block(const ReadRequest& q) {
    std::vector<char> block;
    Out out(block);
    out.text(q.format);
    out.text(q.path);
    out.array(q.bytes.data(), q.bytes.size());
    out.value(q.options.positions);
    out.value(q.options.uv_set);
    out.value(q.options.threads);
    return block;
}

// The running program's folder, with its final '/'; empty when it cannot
// be told.
std::string folder_of_program() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return "";
    const std::string_view p(path, static_cast<std::size_t>(n));
    return std::string(p.substr(0, p.rfind('/') + 1));
}

std::string signal_name(int s) {
    switch (s) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGABRT: return "SIGABRT";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(s);
    }
}

// The outcome the reader wrote into fd.
ReadResult take_outcome(int fd, Mesh& m, std::string& why) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) return ReadResult::out_of_memory;
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return ReadResult::out_of_memory;
    ReadResult r = ReadResult::refused;
    In in(static_cast<const unsigned char*>(map), size);
    try {
        outcome(in, r, m, why);
    } catch (const std::bad_alloc&) {
        munmap(map, size);
        m = Mesh{};
        why.clear();
        return ReadResult::out_of_memory;
    }
    munmap(map, size);
    if (!in.ok()) {
        m = Mesh{};
        why = "the reading process gave back a broken mesh";
        return ReadResult::refused;
    }
    return r;
}

// This thread's reader process.
class Reader {
public:
    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { stop(false); }

    // False when no reader could be started.
    bool start(ReadFunction function) {
        const pid_t self = getpid();
        if (pid_ > 0 && owner_ != self) {
            // A process forked from this one's thread: the reader is its
            // parent's, not its own.
            ::close(socket_);
            pid_ = -1, socket_ = -1;
        }
        if (pid_ > 0) return true;
        int ends[2];
        pid_t pid = -1;
        {
            // One start at a time: a reader forked while another thread
            // starts one would hold that one's end of the socket.
            static std::mutex starting;
            const std::lock_guard<std::mutex> one(starting);
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
            pid = spawn(ends[1], self);
            if (pid < 0) pid = fork_serving(ends, self, function);
            ::close(ends[1]);
        }
        if (pid > 0) {
            socket_ = ends[0];
            pid_ = pid;
            owner_ = self;
            if (said_hello()) return true;
            stop(true);
            return false;
        }
        ::close(ends[0]);
        return false;
    }

    // The read through the reader; a reader that is gone is reaped, and
    // why says how it ended.
    ReadResult read(const ReadRequest& q, Mesh& m, std::string& why) {
        const std::vector<char> block = request_block(q);
        const std::uint64_t size = block.size();
        int fd = -1;
        const char answer = send_all(socket_, reinterpret_cast<const char*>(&size), sizeof size) &&
                                    send_all(socket_, block.data(), block.size())
                                ? receive_answer(socket_, fd)
                                : 0;
        if (answer == kMesh && fd >= 0) {
            const ReadResult r = take_outcome(fd, m, why);
            ::close(fd);
            return r;
        }
        if (fd >= 0) ::close(fd);
        if (answer == kNoMemory) return ReadResult::out_of_memory;
        const int status = stop(true);
        if (WIFSIGNALED(status))
            why = "assimp crashed on this file (" + signal_name(WTERMSIG(status)) + ")";
        else
            why = "assimp's reading process ended without an answer (status " +
                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        return ReadResult::refused;
    }

private:
    // The reader program started on socket end `end` (as kReaderSocket),
    // from the first of reader_program_paths() that starts; its process id,
    // or -1.
    static pid_t spawn(int end, pid_t self) {
        // dup2 onto itself would leave close-on-exec set: move it first.
        const int moved = end == kReaderSocket ? fcntl(end, F_DUPFD_CLOEXEC, kReaderSocket + 1) : end;
        if (moved < 0) return -1;
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attributes;
        pid_t pid = -1;
        if (posix_spawn_file_actions_init(&actions) == 0) {
            if (posix_spawnattr_init(&attributes) == 0) {
                sigset_t none;
                sigemptyset(&none);
                const std::string parent = std::to_string(self);
                if (posix_spawn_file_actions_adddup2(&actions, moved, kReaderSocket) == 0 &&
                    posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
                    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK) == 0) {
                    for (const std::string& path : reader_program_paths()) {
                        char serve[] = "--serve";
                        char* argv[] = {const_cast<char*>(path.c_str()), serve, const_cast<char*>(parent.c_str()),
                                        nullptr};
                        if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ) == 0) break;
                        pid = -1;
                    }
                }
                posix_spawnattr_destroy(&attributes);
            }
            posix_spawn_file_actions_destroy(&actions);
        }
        if (moved != end) ::close(moved);
        return pid;
    }

    // This process forked as the reader, where the program cannot be
    // started; its process id, or -1.
    static pid_t fork_serving(const int ends[2], pid_t self, ReadFunction function) {
        const pid_t pid = fork();
        if (pid == 0) {
            ::close(ends[0]);
            serve_reads(ends[1], self, function);
        }
        return pid;
    }

    // Whether the reader, once started, says it speaks this protocol:
    // false for a program that is not the reader, or one that ends or
    // keeps silent (a minute, for a start on a loaded machine).
    bool said_hello() const {
        pollfd p{socket_, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&p, 1, 60 * 1000);
        } while (ready < 0 && errno == EINTR);
        char hello[sizeof kHello];
        return ready == 1 && receive_all(socket_, hello, sizeof hello) &&
               std::memcmp(hello, kHello, sizeof hello) == 0;
    }

    // Ends the reader and returns how it ended: one that is gone is given
    // up to a second to end, one that lives is killed (it keeps nothing).
    int stop(bool gone) {
        int status = 0;
        if (pid_ <= 0) return status;
        ::close(socket_);
        pid_t got = 0;
        for (int tries = 0; gone && tries < 200; ++tries) {
            got = waitpid(pid_, &status, WNOHANG);
            if (got != 0 && !(got < 0 && errno == EINTR)) break;
            usleep(5000);
        }
        if (got == 0) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
        socket_ = -1;
        return status;
    }

    pid_t pid_ = -1;
    pid_t owner_ = -1;  // the process that started it
    int socket_ = -1;
};

}  // namespace

void serve_reads(int socket, long parent, ReadFunction read) {
    sigset_t stops;
    sigemptyset(&stops);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
        sigaddset(&stops, s);
        struct sigaction now {};
        if (sigaction(s, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) std::signal(s, SIG_DFL);
    }
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
#if defined(__linux__)
    prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
    if (getppid() != parent || !send_all(socket, kHello, sizeof kHello)) _exit(0);
    try {
        std::vector<char> block;
        for (;;) {
            std::uint64_t size = 0;
            if (!receive_all(socket, reinterpret_cast<char*>(&size), sizeof size)) _exit(0);
            block.resize(size);
            if (!receive_all(socket, block.data(), block.size())) _exit(0);
            ReadRequest q;
            std::vector<std::uint8_t> bytes;
            In in(reinterpret_cast<const unsigned char*>(block.data()), block.size());
            in.text(q.format);
            in.text(q.path);
            in.array(bytes);
            in.value(q.options.positions);
            in.value(q.options.uv_set);
            in.value(q.options.threads);
            if (!in.ok()) _exit(1);
            q.bytes = bytes;
            Mesh m;
            std::string why;
            ReadResult r = read(q, m, why);
            const int fd = memory_file();
            bool written = fd >= 0;
            if (written) {
                Out out(fd);
                outcome(out, r, m, why);
                written = out.finish();
            }
            if (!send_answer(socket, written ? kMesh : kNoMemory, written ? fd : -1)) _exit(0);
            if (fd >= 0) ::close(fd);
        }
    } catch (...) {  // no memory for a request
        _exit(1);
    }
}


std::vector<std::string> reader_program_paths() {
    std::vector<std::string> paths;
    if (const char* set = std::getenv("KORVEL_READER"); set && *set) paths.emplace_back(set);
    const std::string program = folder_of_program();
    if (!program.empty()) {
        paths.push_back(program + kReaderProgram);
        paths.push_back(program + "../lib/korvel/" + kReaderProgram);
    }
    Dl_info object{};
    if (dladdr(reinterpret_cast<void*>(&reader_program_paths), &object) && object.dli_fname) {
        const std::string name = object.dli_fname;
        const std::size_t slash = name.rfind('/');
        if (slash != std::string::npos && name.substr(0, slash + 1) != program)
            paths.push_back(name.substr(0, slash + 1) + kReaderProgram);
    }
    return paths;
}

ReadResult read_in_child(ReadFunction read, const ReadRequest& q, Mesh& m, std::string& why) {
    m = Mesh{};
    why.clear();
    if (g_here) return read(q, m, why);
    thread_local Reader reader;
    if (!reader.start(read)) return read(q, m, why);
    return reader.read(q, m, why);
}

#endif

}  // namespace uv
