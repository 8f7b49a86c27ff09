#include "outfile.h"

#include <cerrno>
#include <filesystem>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#endif

namespace images {
namespace fs = std::filesystem;

namespace {

int write_fault_countdown = 0;

bool fault_now() {
    if (write_fault_countdown <= 0) return false;
    return --write_fault_countdown == 0;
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
        f_ = std::fopen(target, "wb");
        return;
    }
    fs::path real = follow_links(target);
    target_ = real.string();
    std::random_device rd;
    std::mt19937 gen(rd());
    for (int attempt = 0; attempt < 100 && !f_; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(gen()));
        temp_ = target_ + suffix;
        f_ = open_new(temp_.c_str());
        if (!f_ && errno != EEXIST) break;
    }
    if (!f_) {
        temp_.clear();
        return;
    }
    if (fs::is_regular_file(st)) fs::permissions(temp_, st.permissions(), ec);
}

OutFile::~OutFile() { abandon(); }

void OutFile::abandon() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
    if (!temp_.empty()) {
        std::error_code ec;
        fs::remove(temp_, ec);
        temp_.clear();
    }
}

bool OutFile::write(const void* p, std::size_t n) {
    if (!f_ || failed_) return false;
    if (n == 0) return true;
    if (fault_now() || std::fwrite(p, 1, n, f_) != n) failed_ = true;
    return !failed_;
}

bool OutFile::commit() {
    if (!f_) return false;
    bool ok = !failed_ && !fault_now() && std::fflush(f_) == 0 && !std::ferror(f_);
    ok = (std::fclose(f_) == 0) && ok;
    f_ = nullptr;
    if (!ok) {
        abandon();
        return false;
    }
    if (temp_.empty()) return true;
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) {
        abandon();
        return false;
    }
    temp_.clear();
    return true;
}

}  // namespace images
