#include "objread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "meshscan.h"

namespace uv {
namespace {

constexpr std::uint64_t kMaxIndex = 0xFFFFFFFFu;  // the most a uint32 array holds
constexpr std::size_t kBlock = 1 << 20;
// What a read may leave unfinished for the next: the head of a line or one
// corner, never more.
constexpr std::size_t kKeep = kMaxCorner + korvel::kLineHead + 1;

// Byte classes inside a face line.
enum : unsigned char { kOther = 0, kBlank = 1, kBreak = 2, kBackslash = 4, kHash = 8, kSlash = 16 };
constexpr unsigned char kEndsCorner = kBlank | kBreak | kBackslash | kHash;

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses() {
        for (unsigned char c : {' ', '\t', '\r', '\v', '\f'}) of[c] = kBlank;
        of[static_cast<unsigned char>('\n')] = kBreak;
        of[static_cast<unsigned char>('\\')] = kBackslash;
        of[static_cast<unsigned char>('#')] = kHash;
        of[static_cast<unsigned char>('/')] = kSlash;
    }
};
constexpr ByteClasses kClass;

inline unsigned char cls(const char* q) { return kClass.of[static_cast<unsigned char>(*q)]; }

// Where the text comes from; rewind() starts it again, or returns false.
struct Source {
    std::FILE* file = nullptr;
    long file_start = -1;
    std::span<const char> text;
    std::size_t at = 0;

    // Up to n bytes into out; 0 at the end.  Sets error on a failed read.
    std::size_t read(char* out, std::size_t n, bool& error) {
        if (file) {
            const std::size_t got = std::fread(out, 1, n, file);
            if (got == 0 && std::ferror(file)) error = true;
            return got;
        }
        const std::size_t got = std::min(n, text.size() - at);
        if (got) std::memcpy(out, text.data() + at, got);
        at += got;
        return got;
    }
    bool rewind() {
        if (!file) {
            at = 0;
            return true;
        }
        return file_start >= 0 && std::fseek(file, file_start, SEEK_SET) == 0;
    }
};

// One pass over the text.  The first pass (store false) counts; the second
// (store true) fills the mesh, whose arrays are already sized for exactly
// what the first pass found, and never lets them grow.  A single pass
// (store true, fixed false) lets them grow.
class Pass {
public:
    Pass(Mesh& m, bool store, bool fixed, std::uint64_t vt_total)
        : m_(m), store_(store), fixed_(fixed), vt_total_(vt_total) {}

    ReadResult run(Source& src);

    // What the first pass found, to size the arrays.
    std::uint64_t vt_seen = 0;
    std::uint64_t face_corners = 0, face_count = 0, line_corners = 0, line_count = 0;
    MeshCounts counts;

private:
    enum class State { line_start, skip_line, poly, long_corner };

    const char* scan(const char* p, const char* end, bool final);
    const char* poly(const char* q, const char* end, bool final);
    void vt_line(const char* s, std::size_t n);
    void begin_poly(bool face);
    void end_poly();
    void corner(bool has_vt, bool ok, bool negative, std::uint64_t value);
    void fail(ReadResult r) {
        if (error_ == ReadResult::ok) error_ = r;
    }

    Mesh& m_;
    const bool store_, fixed_;
    const std::uint64_t vt_total_;  // every vt line of the file, when known
    ReadResult error_ = ReadResult::ok;

    State state_ = State::line_start;
    bool continued_ = false;  // the last line of a face ended in a backslash
    // The polygon being read.
    bool open_ = false, face_ = false;
    Polygons* target_ = nullptr;
    std::uint64_t corners_ = 0;
    bool without_uv_ = false, bad_uv_ = false, overflow_ = false;
    std::size_t start_ = 0;
};

void Pass::vt_line(const char* s, std::size_t n) {
    if (++vt_seen > kMaxIndex) return fail(ReadResult::too_large);
    if (!store_) return;
    if (n > korvel::kLineHead) n = korvel::kLineHead;
    double uv[2];
    const int got = korvel::parse_two_numbers(s + 2, s + n, uv);
    if (got == 0) uv[0] = uv[1] = std::numeric_limits<double>::quiet_NaN();
    if (got == 1) uv[1] = 0.0;
    if (fixed_ && m_.vt.size() == m_.vt.capacity()) return fail(ReadResult::read_error);  // the file grew
    m_.vt.push_back(UV{uv[0], uv[1]});
}

void Pass::begin_poly(bool face) {
    open_ = true;
    face_ = face;
    target_ = face ? &m_.faces : &m_.lines;
    ++(face ? counts.faces : counts.lines);
    corners_ = 0;
    without_uv_ = bad_uv_ = overflow_ = false;
    start_ = target_->corner.size();
}

void Pass::corner(bool has_vt, bool ok, bool negative, std::uint64_t value) {
    ++corners_;
    if (!has_vt) {
        without_uv_ = true;
        return;
    }
    std::uint64_t index = 0;
    if (!ok || value == 0) {
        ok = false;
    } else if (negative) {
        ok = value <= vt_seen;
        index = vt_seen - value;
    } else {
        ok = value <= vt_total_;
        index = value - 1;
    }
    if (!ok) bad_uv_ = true;
    if (!store_ || without_uv_ || bad_uv_ || overflow_) return;
    std::vector<std::uint32_t>& c = target_->corner;
    if (fixed_ && c.size() == c.capacity()) {
        overflow_ = true;  // the first pass did not keep this polygon: nor will this one
        return;
    }
    if (c.size() >= kMaxIndex) return fail(ReadResult::too_large);
    c.push_back(static_cast<std::uint32_t>(index));
}

void Pass::end_poly() {
    open_ = false;
    MeshCounts& k = counts;
    bool kept = false;
    if (corners_ < (face_ ? 3u : 2u))
        ++(face_ ? k.faces_too_few : k.lines_too_few);
    else if (without_uv_)
        ++(face_ ? k.faces_without_uv : k.lines_without_uv);
    else if (bad_uv_)
        ++(face_ ? k.faces_bad_uv : k.lines_bad_uv);
    else
        kept = true;
    if (!store_) {
        if (kept) {
            (face_ ? face_count : line_count) += 1;
            std::uint64_t& total = face_ ? face_corners : line_corners;
            total += corners_;
            if (total > kMaxIndex) fail(ReadResult::too_large);
        }
        return;
    }
    std::vector<std::uint32_t>& c = target_->corner;
    if (!kept) {
        c.resize(start_);
        return;
    }
    std::vector<std::uint32_t>& e = target_->end;
    if (overflow_ || (fixed_ && e.size() == e.capacity())) return fail(ReadResult::read_error);  // the file changed
    e.push_back(static_cast<std::uint32_t>(c.size()));
}

// Reads the corners of a face line from q; stops at its end, or where the
// text in hand runs out (returning where to go on from).
const char* Pass::poly(const char* q, const char* end, bool final) {
    for (;;) {
        const unsigned char k = cls(q);
        if (k == kBlank) {
            ++q;
            continue;
        }
        if (k == kBreak) {
            if (q == end) {  // the guard byte: out of text
                if (final) end_poly();
                return q;
            }
            end_poly();
            state_ = State::line_start;
            return q + 1;
        }
        if (k == kHash) {
            end_poly();
            state_ = State::skip_line;
            return q;
        }
        if (k == kBackslash) {
            const char* r = q + 1;
            if (*r == '\r') ++r;
            if (*r == '\n') {
                if (r == end) {
                    if (!final) return q;  // a break may follow
                    end_poly();
                    return end;
                }
                continued_ = true;
                state_ = State::line_start;
                return r + 1;
            }
            ++q;  // a backslash inside a line is a blank
            continue;
        }
        // One corner: the v part, then the vt part, then anything.
        const char* t = q;
        while (!(cls(q) & (kEndsCorner | kSlash))) ++q;
        bool has_vt = false, ok = true, negative = false;
        std::uint64_t value = 0;
        if (*q == '/') {
            ++q;
            bool sign = false;
            if (*q == '-' || *q == '+') {
                negative = *q == '-';
                sign = true;
                ++q;
            }
            const char* digits = q;
            for (unsigned d; (d = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10; ++q)
                if (value <= kMaxIndex) value = value * 10 + d;
            if (q != digits) {
                has_vt = true;
                ok = (cls(q) & (kEndsCorner | kSlash)) != 0;
            } else if (sign || !(cls(q) & (kEndsCorner | kSlash))) {
                has_vt = true;  // something stands where the index should
                ok = false;
            }
            while (!(cls(q) & kEndsCorner)) ++q;
        }
        const std::size_t length = static_cast<std::size_t>(q - t);
        if (q == end && !final) {
            if (length <= kMaxCorner) return t;  // read it whole with what follows
            corner(true, false, false, 0);
            state_ = State::long_corner;
            return end;
        }
        if (length > kMaxCorner) has_vt = true, ok = false;
        corner(has_vt, ok, negative, value);
        if (error_ != ReadResult::ok) return end;
    }
}

// Reads [p, end), with a line break as guard byte at end.  final: no text
// follows.  Returns where to go on from when more text is in hand (at most
// kKeep bytes before end), or end.
const char* Pass::scan(const char* p, const char* end, bool final) {
    while (error_ == ReadResult::ok) {
        switch (state_) {
        case State::skip_line: {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!nl) return end;
            p = nl + 1;
            state_ = State::line_start;
            break;
        }
        case State::long_corner:
            while (!(cls(p) & kEndsCorner)) ++p;
            if (p == end && !final) return end;
            state_ = State::poly;
            break;
        case State::poly:
            p = poly(p, end, final);
            if (state_ == State::poly) return p;
            break;
        case State::line_start: {
            if (p == end) {
                if (final && open_) end_poly();
                return p;
            }
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (!nl && !final && static_cast<std::size_t>(end - p) < korvel::kLineHead) return p;
            const char* line_end = nl ? nl : end;
            const std::size_t n = static_cast<std::size_t>(line_end - p);
            const bool vt = n >= 2 && p[0] == 'v' && p[1] == 't';
            if (continued_) {
                continued_ = false;
                if (!vt) {
                    state_ = State::poly;
                    break;
                }
                end_poly();
            }
            state_ = State::skip_line;
            if (vt) {
                vt_line(p, n);
                break;
            }
            const char* q = p;
            const char* head_end = p + std::min(n, korvel::kLineHead);
            while (q < head_end && (*q == ' ' || *q == '\t')) ++q;
            // The keyword and the byte after it lie in the head, or the
            // line ends right after the keyword.
            const bool whole = nl || final;
            if (q >= head_end || !(q + 1 < head_end || (whole && q + 1 == line_end))) break;
            if (!(cls(q + 1) & kEndsCorner)) break;
            if (*q == 'v') {
                ++counts.v_lines;
            } else if (*q == 'f' || *q == 'l') {
                begin_poly(*q == 'f');
                state_ = State::poly;
                p = q + 1;
            }
            break;
        }
        }
    }
    return end;
}

ReadResult Pass::run(Source& src) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[kBlock + kKeep + 1]);
    if (!buf) return ReadResult::out_of_memory;
    std::size_t have = 0;
    bool final = false, read_failed = false;
    while (error_ == ReadResult::ok) {
        const std::size_t got = src.read(buf.get() + have, kBlock + kKeep - have, read_failed);
        if (read_failed) return ReadResult::read_error;
        final = got == 0;
        have += got;
        buf[have] = '\n';
        const char* end = buf.get() + have;
        const char* next = scan(buf.get(), end, final);
        if (final) break;
        have = static_cast<std::size_t>(end - next);
        std::memmove(buf.get(), next, have);
    }
    return error_;
}

// After a single pass: drops the polygons that name a vt line past the last.
void drop_missing(Polygons& p, std::size_t vt_count, std::uint64_t& bad) {
    std::size_t w = 0, wp = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const std::uint32_t a = p.first(i), b = p.last(i);
        const bool exists = std::all_of(p.corner.begin() + a, p.corner.begin() + b,
                                        [&](std::uint32_t c) { return c < vt_count; });
        if (!exists) {
            ++bad;
            continue;
        }
        for (std::uint32_t k = a; k < b; ++k) p.corner[w++] = p.corner[k];
        p.end[wp++] = static_cast<std::uint32_t>(w);
    }
    p.corner.resize(w);
    p.end.resize(wp);
}

ReadResult read(Source& src, Mesh& m) {
    m = Mesh{};
    ReadResult r = ReadResult::ok;
    try {
        if (src.rewind()) {
            Pass first(m, false, true, kMaxIndex);
            r = first.run(src);
            if (r == ReadResult::ok && !src.rewind()) r = ReadResult::read_error;
            if (r == ReadResult::ok) {
                m.vt.reserve(first.vt_seen);
                m.faces.corner.reserve(first.face_corners);
                m.faces.end.reserve(first.face_count);
                m.lines.corner.reserve(first.line_corners);
                m.lines.end.reserve(first.line_count);
                Pass second(m, true, true, first.vt_seen);
                r = second.run(src);
                m.counts = second.counts;
                m.counts.vt_lines = second.vt_seen;
                if (r == ReadResult::ok && second.vt_seen != first.vt_seen) r = ReadResult::read_error;
            }
        } else {
            Pass once(m, true, false, kMaxIndex);
            r = once.run(src);
            m.counts = once.counts;
            m.counts.vt_lines = once.vt_seen;
            drop_missing(m.faces, m.vt.size(), m.counts.faces_bad_uv);
            drop_missing(m.lines, m.vt.size(), m.counts.lines_bad_uv);
        }
    } catch (const std::bad_alloc&) {
        r = ReadResult::out_of_memory;
    } catch (const std::length_error&) {
        r = ReadResult::out_of_memory;
    }
    if (r != ReadResult::ok) m = Mesh{};
    return r;
}

}  // namespace

const char* read_result_text(ReadResult r) {
    switch (r) {
    case ReadResult::ok: return "ok";
    case ReadResult::read_error: return "I can't read this file";
    case ReadResult::out_of_memory: return "there is not enough memory for this mesh";
    case ReadResult::too_large: return "this mesh has more than 4294967295 texture coordinates or corners";
    }
    return "?";
}

ReadResult read_obj(std::FILE* f, Mesh& m) {
    Source src;
    src.file = f;
    src.file_start = std::ftell(f);
    return read(src, m);
}

ReadResult read_obj(std::span<const char> text, Mesh& m) {
    Source src;
    src.text = text;
    return read(src, m);
}

}  // namespace uv
