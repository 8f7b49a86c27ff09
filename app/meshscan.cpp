#include "meshscan.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>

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

// One number as "%lf" reads it, starting at p (white space already skipped).
// std::from_chars gives strtod's correctly rounded value for plain decimal
// forms; the forms it does not take (a leading '+', hexadecimal, inf, nan)
// and out-of-range values go through strtod on a bounded copy.
const char* parse_number(const char* p, const char* end, double* out) {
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

int parse_two_numbers(const char* s, const char* end, double out[2]) {
    int got = 0;
    while (got < 2) {
        while (s < end && is_space(*s)) ++s;
        const char* next = s < end ? parse_number(s, end, &out[got]) : nullptr;
        if (!next) break;
        s = next;
        ++got;
    }
    return got;
}

VtScan scan_vt_lines(std::FILE* f, VtPlot plot, void* ctx) {
    constexpr std::size_t kBlock = 1 << 20;
    VtScan result;
    std::unique_ptr<char[]> block(new (std::nothrow) char[kBlock]);
    if (!block) {
        result.read_error = true;
        return result;
    }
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
        const int got = parse_two_numbers(s + 2, s + n, uv);
        if (got == 0) return;
        if (got == 1) uv[1] = 0.0;  // a missing v is 0
        plot(ctx, uv[0], uv[1]);
    };

    for (;;) {
        const std::size_t got = std::fread(block.get(), 1, kBlock, f);
        if (got == 0) break;
        const char* p = block.get();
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
    if (std::ferror(f)) result.read_error = true;
    if (in_line) examine(carry, carried);  // a last line without a line break
    return result;
}

}  // namespace korvel
