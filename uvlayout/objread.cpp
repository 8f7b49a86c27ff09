#include "objread.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "meshscan.h"

#ifdef __linux__
#include <sys/mman.h>
#endif
#include <sys/stat.h>  // fstat: read_obj's look at the file before and after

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
    std::size_t block = kBlock;  // a read's size (less for a short text)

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

// Feeds the text through scanner.scan(p, end, final) in blocks of
// src.block bytes, a line break as guard byte after each; what scan leaves unread
// (at most kKeep bytes) begins the next block.
template <class Scanner>
ReadResult drive(Source& src, Scanner& scanner) {
    std::unique_ptr<char[]> buf(new (std::nothrow) char[src.block + kKeep + 1]);
    if (!buf) return ReadResult::out_of_memory;
    std::size_t have = 0;
    bool read_failed = false;
    while (scanner.error() == ReadResult::ok) {
        const std::size_t got = src.read(buf.get() + have, src.block + kKeep - have, read_failed);
        if (read_failed) return ReadResult::read_error;
        const bool final = got == 0;
        have += got;
        buf[have] = '\n';
        const char* end = buf.get() + have;
        const char* next = scanner.scan(buf.get(), end, final);
        if (final) break;
        have = static_cast<std::size_t>(end - next);
        std::memmove(buf.get(), next, have);
    }
    return scanner.error();
}

// Where the keyword of the line at p stands (after blanks, it and the byte
// after it in the line's first 255 bytes, or the line ending right after
// it; that byte a blank, a break, '\\' or '#'), or nullptr.  avail = end - p;
// nl is the line's break when it was looked for (looked), which happens
// when avail is short of the head.
const char* keyword(const char* p, const char* end, bool final, std::size_t avail, const char* nl, bool looked) {
    const char* q = p;
    const char* head_end = p + std::min(looked ? static_cast<std::size_t>((nl ? nl : end) - p) : avail, korvel::kLineHead);
    while (q < head_end && (*q == ' ' || *q == '\t')) ++q;
    if (q >= head_end) return nullptr;
    if (q + 1 == head_end) {
        if (!looked) nl = static_cast<const char*>(std::memchr(p, '\n', avail));
        if (q + 1 != (nl ? nl : end) || !(nl || final)) return nullptr;
    }
    if (!(cls(q + 1) & kEndsCorner)) return nullptr;
    return q;
}

// Bytes of [a, b) that may end a corner (blanks, '\\', '#'), or more: at
// least as many as there are, never fewer.
std::uint64_t corner_ends(const char* a, const char* b) {
    constexpr std::uint64_t ones = 0x0101010101010101u, high = 0x8080808080808080u;
    std::uint64_t n = 0;
    for (; b - a >= 8; a += 8) {
        std::uint64_t w;
        std::memcpy(&w, a, 8);
        const std::uint64_t low = (w - ones * 33) & ~w & high;  // every byte below 33, and maybe others
        const std::uint64_t h = w ^ (ones * '#'), s = w ^ (ones * '\\');
        const std::uint64_t marks = (low | ((h - ones) & ~h & high) | ((s - ones) & ~s & high)) >> 7;
        n += (marks * ones) >> 56;  // the sum of the eight bytes' marks
    }
    for (; a < b; ++a) n += (static_cast<unsigned char>(*a) <= 32 || *a == '#' || *a == '\\') ? 1 : 0;
    return n;
}

// The first of two passes: counts the vt lines exactly, and the faces and
// polylines and their corners at least as many as the second pass keeps
// (every "f" or "l" line, one corner more than the bytes that may end one).
// Counting more only reserves address space that is never touched.  It
// finds the same "f" and "l" lines and continuations as the second pass,
// so that each corner is counted for the kind of polygon it lands in.
class Tally {
public:
    std::uint64_t vt_lines = 0;
    std::uint64_t polys[2] = {}, corners[2] = {};  // [0] lines, [1] faces

    ReadResult error() const { return error_; }
    const char* scan(const char* p, const char* end, bool final);

private:
    ReadResult error_ = ReadResult::ok;
    bool in_poly_ = false, skipping_ = false, face_ = false, continued_ = false;
    bool comment_ = false;  // the poly line so far holds a '#'
    char last_[2] = {};  // the last two bytes of the poly line so far
};

const char* Tally::scan(const char* p, const char* end, bool final) {
    while (p < end) {
        if (in_poly_ || skipping_) {
            const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            const char* stop = nl ? nl : end;
            if (in_poly_) {
                corners[face_] += corner_ends(p, stop);
                if (!comment_) comment_ = std::memchr(p, '#', static_cast<std::size_t>(stop - p)) != nullptr;
                if (stop - p >= 2) {
                    last_[0] = stop[-2], last_[1] = stop[-1];
                } else if (stop - p == 1) {
                    last_[0] = last_[1], last_[1] = stop[-1];
                }
            }
            if (!nl) {
                if (final && in_poly_) ++corners[face_];
                return end;
            }
            if (in_poly_) {
                ++corners[face_];
                // As the second pass: a comment ends the polygon.
                continued_ = !comment_ && (last_[1] == '\\' || (last_[1] == '\r' && last_[0] == '\\'));
            }
            in_poly_ = skipping_ = false;
            p = nl + 1;
            continue;
        }
        const std::size_t avail = static_cast<std::size_t>(end - p);
        const bool looked = avail < korvel::kLineHead;
        const char* nl = looked ? static_cast<const char*>(std::memchr(p, '\n', avail)) : nullptr;
        if (looked && !nl && !final) return p;
        last_[0] = last_[1] = 0;
        comment_ = false;
        if (p[0] == 'v' && p[1] == 't') {
            if (++vt_lines > kMaxIndex) error_ = ReadResult::too_large;
            continued_ = false;
            skipping_ = true;
            continue;
        }
        if (continued_) {
            in_poly_ = true;
            continued_ = false;
            continue;
        }
        const char* q = keyword(p, end, final, avail, nl, looked);
        if (q && (*q == 'f' || *q == 'l')) {
            face_ = *q == 'f';
            ++polys[face_];
            in_poly_ = true;
            p = q;
        } else {
            skipping_ = true;
        }
    }
    return end;
}

// How the second pass treats the mesh's arrays.
enum class Mode {
    fill,  // the second of two passes: arrays reserved from the tally, never grown
    grow,  // the only pass (the text cannot be read twice): arrays grow
};

// The pass that keeps what it reads.
template <Mode mode>
class Pass {
    static constexpr bool fixed_ = mode == Mode::fill;

public:
    Pass(Mesh& m, std::uint64_t vt_total) : m_(m), vt_total_(vt_total) {}

    ReadResult error() const { return error_; }
    const char* scan(const char* p, const char* end, bool final);

    std::uint64_t vt_seen = 0;
    MeshCounts counts;

private:
    enum class State { line_start, skip_line, poly, long_corner };

    const char* poly(const char* q, const char* end, bool final);
    void vt_line(const char* s, std::size_t n);
    void begin_poly(bool face);
    void end_poly();
    void corner(bool has_vt, bool ok, bool negative, std::uint64_t value);
    void fail(ReadResult r) {
        if (error_ == ReadResult::ok) error_ = r;
    }

    Mesh& m_;
    const std::uint64_t vt_total_;  // every vt line of the file, when known
    ReadResult error_ = ReadResult::ok;

    State state_ = State::line_start;
    bool continued_ = false;  // the last line of a face ended in a backslash
    // The polygon being read.
    bool open_ = false, face_ = false;
    Polygons* target_ = nullptr;
    std::uint64_t corners_ = 0;
    bool without_uv_ = false, bad_uv_ = false;
    std::size_t start_ = 0;
};

template <Mode mode>
void Pass<mode>::vt_line(const char* s, std::size_t n) {
    if (++vt_seen > kMaxIndex) return fail(ReadResult::too_large);
    if (n > korvel::kLineHead) n = korvel::kLineHead;
    double uv[2];
    const int got = korvel::parse_two_numbers(s + 2, s + n, uv);
    if (got == 0) uv[0] = uv[1] = std::numeric_limits<double>::quiet_NaN();
    if (got == 1) uv[1] = 0.0;
    if (fixed_ && m_.vt.size() == m_.vt.capacity()) return fail(ReadResult::changed);  // the file grew
    m_.vt.push_back(UV{uv[0], uv[1]});
}

template <Mode mode>
void Pass<mode>::begin_poly(bool face) {
    open_ = true;
    face_ = face;
    target_ = face ? &m_.faces : &m_.lines;
    ++(face ? counts.faces : counts.lines);
    corners_ = 0;
    without_uv_ = bad_uv_ = false;
    start_ = target_->corner.size();
}

template <Mode mode>
inline void Pass<mode>::corner(bool has_vt, bool ok, bool negative, std::uint64_t value) {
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
    if (without_uv_ || bad_uv_) return;
    std::vector<std::uint32_t>& c = target_->corner;
    if (c.size() >= kMaxIndex) return fail(ReadResult::too_large);
    if (fixed_ && c.size() == c.capacity()) return fail(ReadResult::changed);  // the file changed
    c.push_back(static_cast<std::uint32_t>(index));
}

template <Mode mode>
void Pass<mode>::end_poly() {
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
    std::vector<std::uint32_t>& c = target_->corner;
    if (!kept) {
        c.resize(start_);
        return;
    }
    std::vector<std::uint32_t>& e = target_->end;
    if (fixed_ && e.size() == e.capacity()) return fail(ReadResult::changed);  // the file changed
    e.push_back(static_cast<std::uint32_t>(c.size()));
}

// Reads the corners of a face line from q; stops at its end, or where the
// text in hand runs out (returning where to go on from).
template <Mode mode>
const char* Pass<mode>::poly(const char* q, const char* end, bool final) {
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
template <Mode mode>
const char* Pass<mode>::scan(const char* p, const char* end, bool final) {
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
            // The line's head (its first 255 bytes) must be in hand; its
            // break is looked for only where that is in doubt.
            const std::size_t avail = static_cast<std::size_t>(end - p);
            const char* nl = nullptr;
            bool looked = false;
            if (avail < korvel::kLineHead) {
                nl = static_cast<const char*>(std::memchr(p, '\n', avail));
                looked = true;
                if (!nl && !final) return p;
            }
            const bool vt = p[0] == 'v' && p[1] == 't';  // p[1] is at most the guard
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
                const char* e = looked ? nl : static_cast<const char*>(std::memchr(p, '\n', korvel::kLineHead));
                vt_line(p, e ? static_cast<std::size_t>(e - p) : std::min(avail, korvel::kLineHead));
                p += 2;
                break;
            }
            const char* q = keyword(p, end, final, avail, nl, looked);
            if (!q) break;
            p = q;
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

// Asks for large pages under a big array that is about to be filled: on
// Linux a fault a 4 KiB page costs more than filling it.
template <class T>
void large_pages(const std::vector<T>& v) {
#ifdef __linux__
    constexpr std::uintptr_t k2M = 2u << 20;
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(v.data());
    const std::uintptr_t from = (a + k2M - 1) & ~(k2M - 1), to = (a + v.capacity() * sizeof(T)) & ~(k2M - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)v;
#endif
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

ReadResult read(Source& src, Mesh& m, const ReadOptions& o) {
    (void)o;
    m = Mesh{};
    ReadResult r = ReadResult::ok;
    try {
        if (src.rewind()) {
            Tally first;
            r = drive(src, first);
            if (r == ReadResult::ok && !src.rewind()) r = ReadResult::read_error;
            if (r == ReadResult::ok) {
                // With no texture coordinate no polygon is kept.
                const auto bound = [&](std::uint64_t n) { return first.vt_lines ? std::min(n, kMaxIndex) : 0; };
                m.vt.reserve(first.vt_lines);
                m.faces.corner.reserve(bound(first.corners[1]));
                m.faces.end.reserve(bound(first.polys[1]));
                m.lines.corner.reserve(bound(first.corners[0]));
                m.lines.end.reserve(bound(first.polys[0]));
                large_pages(m.vt);
                large_pages(m.faces.corner);
                large_pages(m.faces.end);
                Pass<Mode::fill> second(m, first.vt_lines);
                r = drive(src, second);
                m.counts = second.counts;
                m.counts.vt_lines = second.vt_seen;
                if (r == ReadResult::ok && second.vt_seen != first.vt_lines) r = ReadResult::changed;
            }
        } else {
            Pass<Mode::grow> once(m, kMaxIndex);
            r = drive(src, once);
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
    case ReadResult::changed: return "this file changed while it was read";
    case ReadResult::not_supported: return "this build reads OBJ meshes only";
    case ReadResult::refused: return "I can't read this mesh";
    case ReadResult::no_uv_set: return "this mesh has no UV set of that number";
    }
    return "?";
}

ReadResult read_obj(std::FILE* f, Mesh& m, const ReadOptions& o) {
    // A file written to, cut or rewritten while it is read may give the
    // passes the same counts and yet different lines: the file's identity,
    // size and time of change before the passes and after them tell it.
    // (A pipe's time changes with every write: only a file is compared.)
    struct Identity {
        struct stat st {};
        bool file = false;
        explicit Identity(std::FILE* g) { file = fstat(fileno(g), &st) == 0 && S_ISREG(st.st_mode); }
        bool operator==(const Identity& b) const {
            return file == b.file && (!file || (st.st_dev == b.st.st_dev && st.st_ino == b.st.st_ino &&
                                                st.st_size == b.st.st_size && changed_at(st) == changed_at(b.st)));
        }
        static std::pair<long long, long> changed_at(const struct stat& s) {
#ifdef _WIN32
            return {static_cast<long long>(s.st_mtime), 0};
#else
            return {static_cast<long long>(s.st_mtim.tv_sec), static_cast<long>(s.st_mtim.tv_nsec)};
#endif
        }
    };
    const Identity before(f);
    Source src;
    src.file = f;
    src.file_start = std::ftell(f);
    const ReadResult r = read(src, m, o);
    if (r == ReadResult::ok && !(Identity(f) == before)) {
        m = Mesh{};
        return ReadResult::changed;
    }
    return r;
}

ReadResult read_obj(std::span<const char> text, Mesh& m, const ReadOptions& o) {
    Source src;
    src.text = text;
    src.block = std::min(kBlock, text.size());
    return read(src, m, o);
}

}  // namespace uv
