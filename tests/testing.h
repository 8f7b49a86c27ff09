// testing.h - helpers shared by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "images.h"
#include "report.h"

// Whether the tests can start threads: MinGW's win32 thread model has no
// std::thread.
#if defined(_WIN32) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#define KORVEL_TEST_THREADS 0
#else
#define KORVEL_TEST_THREADS 1
#endif

namespace testing_util {

namespace fs = std::filesystem;

// The shared corpus folder, or empty when it is absent (tests then skip).
fs::path shared_dir();
// shared_dir() / sub, or empty when absent.
fs::path corpus(const std::string& sub);

// A fresh, empty folder for one test, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::vector<std::uint8_t> read_file(const fs::path& p);
// The same as text.
std::string read_text(const fs::path& p);
// s's lines, without their line breaks (a last line without one counts).
std::vector<std::string> lines_of(const std::string& s);
void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes);
void write_file(const fs::path& p, const std::string& text);

// Runs a shell command; returns its exit status and fills out with its
// standard output (and standard error when merge is set).
int run(const std::string& command, std::string* out = nullptr);

#ifdef KORVEL_BINARY
// Runs the built korvel on the terminal (--console) with args and no
// terminal on standard input; both its streams into out.
inline int korvel_run(const std::string& args, std::string* out) {
    return run(std::string("'") + KORVEL_BINARY + "' --console " + args + " </dev/null 2>&1", out);
}
#endif

// Records every message the library shows while it lives, and puts the
// handler before it back when it goes.
struct Messages {
    struct Shown {
        std::string text, caption;
        unsigned icon = images::kIconWarning;  // the library shows every box with this icon
        const void* owner = nullptr;           // and no owner window
        bool operator==(const Shown&) const = default;
    };
    static inline std::vector<Shown> shown;

    Messages();
    ~Messages();
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    // Each message as one line "caption: text".
    std::vector<std::string> lines() const;

private:
    images::MessageHandler old_;
};

// A damaged copy of a file, as damage_sweep makes them.
struct Damaged {
    enum Kind { cut, set, flipped };
    const std::vector<std::uint8_t>& bytes;  // the copy
    Kind kind;
    std::size_t at;  // cut: bytes kept; set, flipped: the byte changed
};

// Calls each() on every damaged copy of whole: cut short at every length
// from 0 to size - 1, then every byte set to its complement, to 0 and to
// 255, then each of its bits flipped in turn.  A failure inside each() is
// traced with the damage ("cut to 12 of 80 bytes", "byte 7 flipped 0x10").
void damage_sweep(const std::vector<std::uint8_t>& whole, const std::function<void(const Damaged&)>& each);

// Reads every byte of the block a record says it holds (LL * Y + 7) into a
// volatile sink, so that the reads cannot be optimised away and the
// sanitizers see a block that is short; returns how many it read.
std::size_t touch(const images::image& I);

// A Python interpreter that has Pillow (Debian's python3-pil serves the
// system's python3, which another one on the path may hide), or empty.
std::string python_with_pillow();

// s as one word for the shell: in single quotes, its own quotes escaped.
std::string shell_quoted(const std::string& s);

// The parts one after another: cat("'", path, "' ").  Built by appending,
// since "literal" + std::string is what GCC 12 at -O3 wrongly takes for
// overlapping copies.
template <class... Part>
std::string cat(const Part&... parts) {
    std::string s;
    ((s += parts), ...);
    return s;
}

// Bytes one run after another: cat(header, pixels).
inline std::vector<std::uint8_t> cat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A BMP colour table of n entries: blue i, green 2i, red 3i (mod 256),
// reserved 0; table_entry(i) is entry i as a palette holds it.
std::vector<std::uint8_t> colour_table(int n);
images::pal4 table_entry(int i);

}  // namespace testing_util

// Names py the interpreter of python_with_pillow(), or skips the current
// test when there is none.
#define KORVEL_NEED_PILLOW(py)                                                                  \
    const std::string py = ::testing_util::python_with_pillow();                               \
    if (py.empty()) GTEST_SKIP() << "Python's Pillow (Debian: python3-pil) not found: skipped"; \
    do {                                                                                        \
    } while (0)

// Skips the current test when the shared corpus is absent.
#define KORVEL_NEED_CORPUS(sub)                                                        \
    do {                                                                               \
        if (::testing_util::corpus(sub).empty())                                       \
            GTEST_SKIP() << "shared corpus folder " << (sub) << " not found beside the " \
                         << "project (../shared): skipped";                            \
    } while (0)
