/*
 * Gives the tests scratch folders, whole-file reads and writes, shell commands, damaged copies of
 * a file and a record of the messages the library shows. Path lookups answer with an empty path
 * when nothing is there, so a test can skip instead of failing. Objects that change outside state
 * undo it in their destructors: the scratch folder is deleted and the former message handler comes
 * back. Recorded messages sit in one static list, which the handler appends to and a new Messages
 * object clears, so two objects alive together share it.
 */
#include "testing.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>

namespace testing_util {

fs::path shared_dir() {
    std::error_code ec;
    fs::path p = KORVEL_SHARED_DIR;
    // With an error_code, is_directory reports a failure as false instead of throwing, so a folder
    // that cannot be examined counts as absent.
    return fs::is_directory(p, ec) ? p : fs::path();
}

fs::path corpus(const std::string& sub) {
    fs::path s = shared_dir();
    if (s.empty()) return {};
    std::error_code ec;
    fs::path p = s / "corpus" / sub;
    return fs::exists(p, ec) ? p : fs::path();
}

TempDir::TempDir() {
    std::random_device rd;
    for (;;) {
        path_ = fs::temp_directory_path() / ("korvel-test-" + std::to_string(rd()));
        std::error_code ec;
        // create_directory returns false for a folder that already exists, so a taken name draws
        // another number and a folder left by another run is not adopted.
        if (fs::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that cannot be opened gives the same empty vector as an empty file; a test that cares
    // must check for existence itself.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const fs::path& p) {
    const std::vector<std::uint8_t> b = read_file(p);
    return std::string(b.begin(), b.end());
}

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> v;
    std::size_t at = 0;
    while (at < s.size()) {
        const std::size_t nl = s.find('\n', at);
        // In the last line nl is npos, and substr stops at the end of s. "a\nb" and "a\nb\n" both
        // give a and b, since a final break leaves nothing to start another line.
        v.push_back(s.substr(at, nl - at));
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return v;
}

void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream o(p, std::ios::binary);
    o.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const fs::path& p, const std::string& text) {
    std::ofstream o(p, std::ios::binary);
    o << text;
}

int run(const std::string& command, std::string* out) {
#ifdef _WIN32
    // The command interpreter's pipe; _pclose gives the exit code itself.
    std::FILE* pipe = _popen(command.c_str(), "rb");
#else
    std::FILE* pipe = popen(command.c_str(), "r");
#endif
    if (!pipe) return -1;
    std::array<char, 4096> buf;
    std::size_t n;
    // The pipe is drained even when out is null, so a command with much output can finish before
    // it is closed.
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        if (out) out->append(buf.data(), n);
#ifdef _WIN32
    return _pclose(pipe);
#else
    int status = pclose(pipe);
    // pclose returns a wait status, not an exit code. A shell ended by a signal gives -1, as does
    // a pipe that could not be opened.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string python_with_pillow() {
    for (const char* py : {"/usr/bin/python3", "python3"})
        if (run(std::string(py) + " -c 'import PIL' 2>/dev/null") == 0) return py;
    return {};
}

std::string shell_quoted(const std::string& s) {
    std::string o = "'";
    for (char c : s) {
        // A single quote cannot stand inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        if (c == '\'') o += "'\\''";
        else o += c;
    }
    o += '\'';
    return o;
}

void damage_sweep(const std::vector<std::uint8_t>& whole, const std::function<void(const Damaged&)>& each) {
    const std::size_t size = whole.size();
    for (std::size_t n = 0; n < size; ++n) {
        SCOPED_TRACE("cut to " + std::to_string(n) + " of " + std::to_string(size) + " bytes");
        const std::vector<std::uint8_t> copy(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        each({copy, Damaged::cut, n});
    }
    std::vector<std::uint8_t> copy = whole;
    char what[64];
    for (std::size_t at = 0; at < size; ++at) {
        const std::uint8_t was = whole[at];
        // A byte that is already 0 or 255 makes one of these copies equal to whole, so each() must
        // accept undamaged input too.
        for (int v : {static_cast<std::uint8_t>(~was), std::uint8_t{0}, std::uint8_t{255}}) {
            std::snprintf(what, sizeof what, "byte %zu of %zu set to 0x%02X", at, size, v);
            SCOPED_TRACE(what);
            copy[at] = static_cast<std::uint8_t>(v);
            each({copy, Damaged::set, at});
        }
        for (int b = 0; b < 8; ++b) {
            std::snprintf(what, sizeof what, "byte %zu of %zu flipped 0x%02X", at, size, 1 << b);
            SCOPED_TRACE(what);
            copy[at] = static_cast<std::uint8_t>(was ^ (1 << b));
            each({copy, Damaged::flipped, at});
        }
        // The buffer is reused for the next byte, so the original value goes back first; otherwise
        // damage would pile up.
        copy[at] = was;
    }
}

std::size_t touch(const images::image& I) {
    const std::size_t n = static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y) + 7;
    volatile unsigned sink = 0;
    std::size_t k = 0;
    for (; k < n; ++k) sink = sink + I.P[k];
    return k;
}

namespace {
int record(void* owner, const char* text, const char* caption, unsigned icon) {
    Messages::shown.push_back({text ? text : "", caption ? caption : "", icon, owner});
    return 1;
}
}  // namespace

Messages::Messages() : old_(images::set_message_handler(record)) { shown.clear(); }

Messages::~Messages() { images::set_message_handler(old_); }

std::vector<std::string> Messages::lines() const {
    std::vector<std::string> out;
    for (const Shown& m : shown) out.push_back(m.caption + ": " + m.text);
    return out;
}

std::vector<std::uint8_t> colour_table(int n) {
    std::vector<std::uint8_t> t;
    for (int i = 0; i < n; ++i) {
        t.push_back(static_cast<std::uint8_t>(i));
        // The cast keeps the low 8 bits: entry 200 is stored as 200, 144, 88, 0.
        t.push_back(static_cast<std::uint8_t>(2 * i));
        t.push_back(static_cast<std::uint8_t>(3 * i));
        t.push_back(0);
    }
    return t;
}

images::pal4 table_entry(int i) {
    return images::pal4(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(2 * i),
                        static_cast<std::uint8_t>(3 * i), 0);
}

}  // namespace testing_util
