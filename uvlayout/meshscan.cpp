#include "meshscan.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace korvel {
namespace {

// The white space scanf skips before a number.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// scanf takes the longest text that could still begin a number, so "1e" or
// "1e+" is read whole (as 1) although the exponent has no digits.
// start..p is the number read so far.
const char* swallow_exponent_mark(const char* start, const char* p, const char* end, char mark) {
    for (const char* c = start; c < p; ++c)
        if (*c == mark || *c == mark - 32) return p;  // it has its exponent already
    if (p < end && (*p == mark || *p == mark - 32)) {
        ++p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
    }
    return p;
}

// The common short decimal ("0.123456", "-12.5"): at most 18 digits, no
// exponent.  The digits as an integer m below 2^53 and the divisor 10^k for
// k <= 22 are both exact doubles, so one division rounds correctly and
// gives strtod's value.  Anything else returns false and goes the long way.
bool short_decimal(const char*& p, const char* end, double* out) {
    static constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* s = p;
    const bool negative = s < end && *s == '-';
    if (negative) ++s;
    std::uint64_t m = 0;
    int digits = 0, fraction = 0;
    for (; s < end && static_cast<unsigned>(*s - '0') < 10; ++s, ++digits) m = m * 10 + static_cast<unsigned>(*s - '0');
    if (s < end && *s == '.')
        for (++s; s < end && static_cast<unsigned>(*s - '0') < 10; ++s, ++digits, ++fraction)
            m = m * 10 + static_cast<unsigned>(*s - '0');
    if (digits == 0 || digits > 18 || m > (std::uint64_t{1} << 53)) return false;
    if (s < end && ((*s | 32) == 'e' || (*s | 32) == 'x')) return false;
    const double d = static_cast<double>(m) / kPow10[fraction];
    *out = negative ? -d : d;
    p = s;
    return true;
}

// One number as "%lf" reads it, starting at p (white space already skipped).
// std::from_chars gives strtod's correctly rounded value for plain decimal
// forms; the forms it does not take (a leading '+', hexadecimal, inf, nan)
// and out-of-range values go through strtod on a bounded copy.
const char* parse_number(const char* p, const char* end, double* out) {
    if (const char* s = p; short_decimal(s, end, out)) return s;
    const char* q = p;
    if (q < end && (*q == '-' || *q == '+')) ++q;
    const bool plain = q < end && (*q == '.' || (*q >= '0' && *q <= '9')) &&
                       !(q + 1 < end && q[0] == '0' && (q[1] == 'x' || q[1] == 'X'));
    if (plain && *p != '+') {
        auto [ptr, ec] = std::from_chars(p, end, *out, std::chars_format::general);
        if (ec == std::errc()) return swallow_exponent_mark(p, ptr, end, 'e');
        if (ec != std::errc::result_out_of_range) return nullptr;
    }
    const bool hex = q + 1 < end && q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
    if (hex && !(q + 2 < end && (std::isxdigit(static_cast<unsigned char>(q[2])) ||
                                 (q[2] == '.' && q + 3 < end && std::isxdigit(static_cast<unsigned char>(q[3]))))))
        return nullptr;  // "0x" without digits is no number to scanf
    char buf[kLineHead + 1];
    std::size_t n = static_cast<std::size_t>(end - p);
    if (n > kLineHead) n = kLineHead;
    std::memcpy(buf, p, n);
    buf[n] = '\0';
    char* stop = nullptr;
    double d = std::strtod(buf, &stop);
    if (stop == buf) return nullptr;
    *out = d;
    return swallow_exponent_mark(p, p + (stop - buf), end, hex ? 'p' : 'e');
}

}  // namespace

int parse_numbers(const char* s, const char* end, double* out, int n) {
    int got = 0;
    while (got < n) {
        while (s < end && is_space(*s)) ++s;
        const char* next = s < end ? parse_number(s, end, &out[got]) : nullptr;
        if (!next) break;
        s = next;
        ++got;
    }
    return got;
}

namespace {

constexpr std::size_t kBlock = 1 << 20;
// A file smaller than this a thread is scanned on one.
constexpr std::uint64_t kPieceMin = 8u << 20;

// Pieces a thread, at most: a piece taken by whichever thread is free
// keeps both busy where the texture coordinates crowd one part of the file
// (a mesh's "vt" lines are mostly one block of it).
constexpr unsigned kPiecesPerThread = 8;

// A block of kBlock bytes to read into, or null.
std::unique_ptr<char[]> new_block() { return std::unique_ptr<char[]>(new (std::nothrow) char[kBlock]); }

// Scans the text read(buffer, n) gives (up to n bytes, 0 at its end, -1
// on a failure) through block, kBlock bytes at a time.
template <class Read>
VtScan scan_stream(Read read, char* block, VtPlot plot, void* ctx) {
    VtScan result;
    // The head of a line that runs across blocks.
    char carry[kLineHead];
    std::size_t carried = 0;
    bool in_line = false;     // a line began in an earlier block
    bool line_full = false;   // its head is complete: skip to its end

    auto examine = [&](const char* s, std::size_t n) {
        if (n > kLineHead) n = kLineHead;
        if (n < 2 || s[0] != 'v' || s[1] != 't') return;
        ++result.lines;
        double uv[2];
        const int got = parse_numbers(s + 2, s + n, uv, 2);
        if (got == 0) return;
        if (got == 1) uv[1] = 0.0;  // a missing v is 0
        plot(ctx, uv[0], uv[1]);
    };

    for (;;) {
        const long long n = read(block, kBlock);
        if (n < 0) result.read_error = true;
        if (n <= 0) break;
        const std::size_t got = static_cast<std::size_t>(n);
        const char* p = block;
        const char* const end = p + got;
        if (in_line) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', got));
            const char* stop = nl ? nl : end;
            if (!line_full) {
                std::size_t take = static_cast<std::size_t>(stop - p);
                if (take > kLineHead - carried) take = kLineHead - carried;
                std::memcpy(carry + carried, p, take);
                carried += take;
                line_full = carried == kLineHead;
            }
            if (!nl) continue;
            examine(carry, carried);
            in_line = false;
            p = nl + 1;
        }
        while (p < end) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!nl) {
                carried = static_cast<std::size_t>(end - p);
                if (carried > kLineHead) carried = kLineHead;
                std::memcpy(carry, p, carried);
                line_full = carried == kLineHead;
                in_line = true;
                break;
            }
            examine(p, static_cast<std::size_t>(nl - p));
            p = nl + 1;
        }
    }
    if (in_line) examine(carry, carried);  // a last line without a line break
    return result;
}

#ifndef _WIN32
// Bytes [at, at + n) of fd, as many as there are; -1 on a failure.
long long read_at(int fd, char* out, std::size_t n, std::uint64_t at) {
    ssize_t got;
    do got = ::pread(fd, out, n, static_cast<off_t>(at));
    while (got < 0 && errno == EINTR);
    return got;
}

// A regular file from offset base to its end in about as many pieces, each
// beginning after a line break: the pieces' beginnings, and the end.
std::vector<std::uint64_t> cut(int fd, std::uint64_t base, std::uint64_t size, unsigned pieces) {
    std::vector<std::uint64_t> cuts{base};
    char window[4096];
    for (unsigned k = 1; k < pieces; ++k) {
        std::uint64_t at = std::max(base + size / pieces * k, cuts.back() + 1), found = 0;
        while (!found && at < base + size) {
            const long long got = read_at(fd, window, sizeof window, at);
            if (got <= 0) return {};
            if (const void* nl = std::memchr(window, '\n', static_cast<std::size_t>(got)))
                found = at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - window) + 1;
            at += static_cast<std::uint64_t>(got);
        }
        if (!found || found >= base + size) break;
        cuts.push_back(found);
    }
    cuts.push_back(base + size);
    return cuts;
}
#endif

}  // namespace

VtScan scan_vt_lines(std::FILE* f, VtPlot plot, void* ctx, unsigned threads) {
#ifndef _WIN32
    struct stat st;
    const int fd = fileno(f);
    const long start = std::ftell(f);
    if (threads > 1 && fd >= 0 && start >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) >= 2 * kPieceMin + static_cast<std::uint64_t>(start)) {
        const std::uint64_t size = static_cast<std::uint64_t>(st.st_size) - static_cast<std::uint64_t>(start);
        threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, size / kPieceMin));
        const auto pieces = static_cast<unsigned>(std::min<std::uint64_t>(threads * kPiecesPerThread, size / kPieceMin));
        const std::vector<std::uint64_t> cuts = cut(fd, static_cast<std::uint64_t>(start), size, pieces);
        if (cuts.size() > 2) {
            std::vector<VtScan> part(cuts.size() - 1);
            std::atomic<std::size_t> next{0};
            // Takes pieces until none is left, reading them through one block.
            auto scan_pieces = [&] {
                const std::unique_ptr<char[]> block = new_block();
                for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < part.size();) {
                    if (!block) {
                        part[k].read_error = true;
                        continue;
                    }
                    std::uint64_t at = cuts[k];
                    part[k] = scan_stream(
                        [&](char* out, std::size_t n) {
                            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, cuts[k + 1] - at));
                            const long long got = n ? read_at(fd, out, n, at) : 0;
                            if (got > 0) at += static_cast<std::uint64_t>(got);
                            return got;
                        },
                        block.get(), plot, ctx);
                }
            };
            std::vector<std::thread> pool;
            try {
                while (pool.size() + 1 < threads) pool.emplace_back(scan_pieces);
            } catch (const std::system_error&) {
                // Fewer threads: the pieces are taken by those there are.
            }
            scan_pieces();
            for (std::thread& t : pool) t.join();
            VtScan all;
            for (const VtScan& p : part) all.lines += p.lines, all.read_error = all.read_error || p.read_error;
            std::fseek(f, 0, SEEK_END);
            return all;
        }
    }
#else
    (void)threads;
#endif
    const std::unique_ptr<char[]> block = new_block();
    if (!block) {
        VtScan failed;
        failed.read_error = true;
        return failed;
    }
    return scan_stream(
        [f](char* out, std::size_t n) -> long long {
            const std::size_t got = std::fread(out, 1, n, f);
            return got == 0 && std::ferror(f) ? -1 : static_cast<long long>(got);
        },
        block.get(), plot, ctx);
}

}  // namespace korvel
