#include "testing.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <random>

namespace testing_util {

fs::path shared_dir() {
    std::error_code ec;
    fs::path p = KORVEL_SHARED_DIR;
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
        if (fs::create_directory(path_, ec)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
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
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0)
        if (out) out->append(buf.data(), n);
#ifdef _WIN32
    return _pclose(pipe);
#else
    int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

std::string python_with_pillow() {
    for (const char* py : {"/usr/bin/python3", "python3"})
        if (run(std::string(py) + " -c 'import PIL' 2>/dev/null") == 0) return py;
    return {};
}

namespace {
int record(void*, const char* text, const char* caption, unsigned) {
    Messages::shown.push_back({text ? text : "", caption ? caption : ""});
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

}  // namespace testing_util
