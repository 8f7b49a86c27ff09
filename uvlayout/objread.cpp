#include "objread.h"

#include <algorithm>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <string>
#include <unordered_map>

#include "meshscan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <sys/stat.h>  // fstat: the pieces' size; read_obj's look at the file before and after
#ifndef _WIN32
#include <unistd.h>
#endif

namespace uv {
namespace {

constexpr std::uint64_t kMaxIndex = 0xFFFFFFFFu;  // the most a uint32 array holds
// A piece's polygons before its first name line: in the name in force
// where the piece before it ended.
constexpr std::uint32_t kInherited = 0xFFFFFFFEu;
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
    // A range [begin, end) of a file read with pread (a piece read on a
    // thread of its own).
    int fd = -1;
    std::uint64_t begin = 0, end = 0;

    // Up to n bytes into out; 0 at the end.  Sets error on a failed read.
    std::size_t read(char* out, std::size_t n, bool& error) {
#ifndef _WIN32
        if (fd >= 0) {
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, end - at));
            ssize_t got = -1;
            do got = n ? ::pread(fd, out, n, static_cast<off_t>(at)) : 0;
            while (got < 0 && errno == EINTR);
            if (got < 0) {
                error = true;
                return 0;
            }
            at += static_cast<std::size_t>(got);
            return static_cast<std::size_t>(got);
        }
#endif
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
        if (fd >= 0) {
            at = begin;
            return true;
        }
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
// The buffer drive needs for src: a block, a kept tail, the guard, and 16
// bytes more (the scanners read up to 15 past the guard; what they read
// there never changes what they find).
std::size_t buffer_size(const Source& src) { return src.block + kKeep + 1 + 16; }

// buffer: buffer_size(src) bytes or more, or nullptr for drive's own.
template <class Scanner>
ReadResult drive(Source& src, Scanner& scanner, char* buffer = nullptr) {
    std::unique_ptr<char[]> own;
    if (!buffer) {
        own.reset(new (std::nothrow) char[buffer_size(src)]);
        if (!own) return ReadResult::out_of_memory;
        buffer = own.get();
    }
    char* const buf = buffer;
    std::size_t have = 0;
    bool read_failed = false;
    while (scanner.error() == ReadResult::ok) {
        const std::size_t got = src.read(buf + have, src.block + kKeep - have, read_failed);
        if (read_failed) return ReadResult::read_error;
        const bool final = got == 0;
        have += got;
        buf[have] = '\n';
        std::memset(buf + have + 1, 0, 16);  // bytes that are read, defined
        const char* end = buf + have;
        const char* next = scanner.scan(buf, end, final);
        if (final) break;
        have = static_cast<std::size_t>(end - next);
        std::memmove(buf, next, have);
    }
    return scanner.error();
}

// Where the keyword of the line at p stands (after blanks, it and the byte
// after it in the line's first 255 bytes, or the line ending right after
// it; that byte a blank, a break, '\\' or '#'), or nullptr.  avail = end - p;
// nl is the line's break when it was looked for (looked), which happens
// when avail is short of the head.
inline const char* keyword(const char* p, const char* end, bool final, std::size_t avail, const char* nl, bool looked) {
    if (*p != ' ' && *p != '\t' && p[1] == ' ') return p;  // the common line: p[1] is no break, so in its head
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

// The bits set in x < 2^16 (std::popcount may be a call where the
// processor's instruction is not assumed).
inline unsigned ones16(unsigned x) {
    x = x - ((x >> 1) & 0x5555u);
    x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
    x = (x + (x >> 4)) & 0x0F0Fu;
    return (x + (x >> 8)) & 0x1Fu;
}

#if defined(__SSE2__)
// The bytes of the 16 at p that end a corner ('\t' to '\r', ' ', '#',
// '\\'), one bit each; hash the '#' among them.
inline unsigned corner_ends(const char* p, __m128i& hash) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    hash = _mm_cmpeq_epi8(w, _mm_set1_epi8('#'));
    // Signed compares: bytes of 128 and more are negative, below '\t'.
    const __m128i ends = _mm_or_si128(
        _mm_and_si128(_mm_cmpgt_epi8(w, _mm_set1_epi8(8)), _mm_cmplt_epi8(w, _mm_set1_epi8(14))),
        _mm_or_si128(_mm_cmpeq_epi8(w, _mm_set1_epi8(' ')), _mm_or_si128(hash, _mm_cmpeq_epi8(w, _mm_set1_epi8('\\')))));
    return static_cast<unsigned>(_mm_movemask_epi8(ends));
}
#endif

// The first byte from q on that ends a corner (the guard byte after the
// text is one).  May read up to 15 bytes past it.
inline const char* corner_end(const char* q) {
#if defined(__SSE2__)
    for (__m128i hash;; q += 16)
        if (const unsigned e = corner_ends(q, hash)) return q + std::countr_zero(e);
#else
    while (!(cls(q) & kEndsCorner)) ++q;
    return q;
#endif
}

// The first line break in [p, end), or nullptr; *end is a line break (the
// guard byte), and up to 15 bytes past it may be read.
inline const char* next_break(const char* p, const char* end) {
#if defined(__SSE2__)
    for (const __m128i nl = _mm_set1_epi8('\n');; p += 16) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(w, nl)))) {
            p += std::countr_zero(m);
            return p < end ? p : nullptr;
        }
    }
#else
    return static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
#endif
}

// The first line break in the head of the line at p (its first kLineHead
// bytes, all in hand before end), or nullptr.
inline const char* head_break(const char* p, const char* end) {
    const char* nl = next_break(p, end);
    return nl && nl - p < static_cast<std::ptrdiff_t>(korvel::kLineHead) ? nl : nullptr;
}

// Reads the decimal digits at q into value (which stops growing once past
// kMaxIndex) and returns where they end.  Reads 8 bytes from q: within
// the text and its guard, and the 16 bytes after them.
inline const char* digits(const char* q, std::uint64_t& value) {
    std::uint64_t w;
    std::memcpy(&w, q, 8);
    if constexpr (std::endian::native == std::endian::little) {
        // A byte is a digit when its high half is 3 and its low one at most 9
        // (adding 6 leaves it below 16); a carry from a byte that is no digit
        // only changes the bytes after it.
        constexpr std::uint64_t highs = 0xF0F0F0F0F0F0F0F0u;
        const std::uint64_t other = ((w & highs) | (((w + 0x0606060606060606u) & highs) >> 4)) ^ 0x3333333333333333u;
        const int n = other ? std::countr_zero(other) / 8 : 8;
        if (n == 0) {
            value = 0;
            return q;
        }
        // The n digits as the last of eight (the rest zeros), then eight
        // digits at once: pairs, fours, the eight.
        std::uint64_t x = (w << (8 * (8 - n))) & 0x0F0F0F0F0F0F0F0Fu;
        x = (x * 2561) >> 8;
        x = ((x & 0x00FF00FF00FF00FFu) * 6553601) >> 16;
        value = ((x & 0x0000FFFF0000FFFFu) * 42949672960001u) >> 32;
        q += n;
        if (n < 8) return q;
    } else {
        value = 0;
    }
    for (unsigned d; (d = static_cast<unsigned char>(*q) - unsigned{'0'}) < 10; ++q)
        if (value <= kMaxIndex) value = value * 10 + d;
    return q;
}

// Counts into n the corners that begin from p on (bytes that are no
// corner's end, a blank, a break, '\\' or '#', after one that is; the byte
// before p given by after_end, which is left as the last byte's) up to the
// first '\n' or '#', and returns where that is.  There is one: the guard
// byte after the text.  May read up to 15 bytes past it.
const char* count_corners(const char* p, bool& after_end, std::uint64_t& n) {
#if defined(__SSE2__)
    unsigned carry = after_end ? 1u : 0u;
    for (;; p += 16) {
        __m128i h;
        const unsigned e = corner_ends(p, h);
        const unsigned stops = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(h, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('\n')))));
        const unsigned starts = ~e & ((e << 1) | carry);
        if (stops) {
            const int i = std::countr_zero(stops);
            n += ones16(starts & ((1u << i) - 1));
            after_end = true;  // the '\n' or '#'
            return p + i;
        }
        n += ones16(starts & 0xFFFFu);
        carry = e >> 15;
    }
#else
    for (;; ++p) {
        if (*p == '\n' || *p == '#') {
            after_end = true;
            return p;
        }
        const bool e = (cls(p) & kEndsCorner) != 0;
        n += (!e && after_end) ? 1 : 0;
        after_end = e;
    }
#endif
}

// The first of two passes: counts the vt and v lines exactly, the faces
// and polylines (every "f" or "l" line) and their corners (every corner of
// those lines: at least as many as the second pass keeps, and exactly as
// many when it keeps every polygon).  It finds the same "f" and "l" lines
// and continuations as the second pass, so that each corner is counted for
// the kind of polygon it lands in, and notes whether any line may name a
// material or an object.
class Tally {
public:
    std::uint64_t vt_lines = 0, v_lines = 0;
    std::uint64_t polys[2] = {}, corners[2] = {};  // [0] lines, [1] faces
    bool names[2] = {};  // [0] a "usemtl" line may be there, [1] an "o" or "g" line

    ReadResult error() const { return error_; }
    const char* scan(const char* p, const char* end, bool final);

private:
    ReadResult error_ = ReadResult::ok;
    bool in_poly_ = false, skipping_ = false, face_ = false, continued_ = false;
    bool comment_ = false;  // the poly line so far holds a '#'
    bool after_end_ = true;  // the poly line's last byte so far ends a corner
    char last_[2] = {};  // the last two bytes of the poly line so far
};

const char* Tally::scan(const char* p, const char* end, bool final) {
    while (p < end) {
        if (in_poly_ || skipping_) {
            const char* nl = nullptr;
            if (in_poly_ && !comment_) {
                const char* s = count_corners(p, after_end_, corners[face_]);
                comment_ = *s == '#';
                nl = comment_ ? static_cast<const char*>(std::memchr(s, '\n', static_cast<std::size_t>(end - s))) : s;
                if (nl == end) nl = nullptr;  // the guard
            } else {
                nl = next_break(p, end);
            }
            const char* stop = nl ? nl : end;
            if (in_poly_) {
                if (stop - p >= 2) {
                    last_[0] = stop[-2], last_[1] = stop[-1];
                } else if (stop - p == 1) {
                    last_[0] = last_[1], last_[1] = stop[-1];
                }
            }
            if (!nl) return end;
            if (in_poly_) {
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
        after_end_ = true;  // the break before, or the keyword's blank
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
            p = q + 1;
        } else {
            if (q && *q == 'v') ++v_lines;
            if (q && (*q == 'o' || *q == 'g')) names[1] = true;
            if (!q) {
                const char* w = p;
                while (w < end && (*w == ' ' || *w == '\t')) ++w;
                if (*w == 'u') names[0] = true;
            }
            skipping_ = true;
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

// How the second pass treats the mesh's arrays.
enum class Mode {
    fill,   // the second of two passes: arrays reserved from the tally, never grown
    grow,   // the only pass (the text cannot be read twice): arrays grow
    place,  // a piece's second pass: its stretch of arrays sized for the whole
};

// Where the pass puts one array's values: a vector it fills or grows
// (push() false when a filled one is full), or (Mode::place) a stretch of
// cap values of an array already sized, at a piece's place in it.
template <class T, Mode mode>
class Column {
public:
    Column() = default;
    explicit Column(std::vector<T>& v) : v_(&v) {}
    bool push(const T& x) {
        if (mode == Mode::fill && v_->size() == v_->capacity()) return false;
        v_->push_back(x);
        return true;
    }
    std::size_t size() const { return v_->size(); }
    void cut(std::size_t n) { v_->erase(v_->begin() + static_cast<std::ptrdiff_t>(n), v_->end()); }

private:
    std::vector<T>* v_ = nullptr;
};

template <class T>
class Column<T, Mode::place> {
public:
    Column() = default;
    Column(T* at, std::size_t cap) : at_(at), cap_(cap) {}
    bool push(const T& x) {
        if (n_ == cap_) return false;
        at_[n_++] = x;
        return true;
    }
    std::size_t size() const { return n_; }
    void cut(std::size_t n) { n_ = n; }

private:
    T* at_ = nullptr;
    std::size_t n_ = 0, cap_ = 0;
};

// A piece's stretch of each of the whole's arrays (Mode::place), and the
// number of corners before it ([0] lines, [1] faces).
struct Places {
    Column<UV, Mode::place> vt;
    Column<XYZ, Mode::place> v;
    Column<std::uint32_t, Mode::place> corner[2], vertex[2], end[2];
    Column<std::uint32_t, Mode::place> names[2][2];  // [0] materials, [1] objects; by kind
    std::uint64_t corners_before[2] = {};
    bool named[2] = {};  // the names' arrays are there
};

// The pass that keeps what it reads.
template <Mode mode>
class Pass {
    static constexpr bool fixed_ = mode != Mode::grow;
    static constexpr bool placed_ = mode == Mode::place;
    template <class T>
    using Col = Column<T, mode>;

public:
    Pass(Mesh& m, std::uint64_t vt_total, std::uint64_t v_total, bool positions)
        : m_(m), vt_total_(vt_total), v_total_(v_total), positions_(positions) {
        if constexpr (!placed_) {
            vt_ = Col<UV>(m.vt);
            v_ = Col<XYZ>(m.v);
            for (int f = 0; f < 2; ++f) {
                Polygons& p = f ? m.faces : m.lines;
                corner_[f] = Col<std::uint32_t>(p.corner);
                vertex_[f] = Col<std::uint32_t>(p.vertex);
                end_[f] = Col<std::uint32_t>(p.end);
            }
        }
    }
    // A piece of a file: vt_base texture coordinates and v_base positions
    // come before it, and its polygons before its first name line are in
    // the names the pieces before ended in (kInherited).  m keeps the
    // piece's names (its indices are the piece's own); the values go to
    // at (Mode::place).
    Pass(Mesh& m, std::uint64_t vt_total, std::uint64_t v_total, bool positions, std::uint64_t vt_base,
         std::uint64_t v_base, const Places& at = {})
        : Pass(m, vt_total, v_total, positions) {
        vt_seen = vt_base;
        counts.v_lines = v_base;
        before_ = material_.current = object_.current = kInherited;
        if constexpr (placed_) {
            vt_ = at.vt;
            v_ = at.v;
            for (int f = 0; f < 2; ++f) {
                corner_[f] = at.corner[f], vertex_[f] = at.vertex[f], end_[f] = at.end[f];
                corners_before_[f] = at.corners_before[f];
                names_[0][f] = at.names[0][f], names_[1][f] = at.names[1][f];
            }
            material_.active = at.named[0];
            object_.active = at.named[1];
        }
    }
    std::uint32_t material_at_end() const { return material_.current; }
    std::uint32_t object_at_end() const { return object_.current; }
    // What was kept ([0] lines, [1] faces): corners and polygons.
    std::size_t corners_kept(int f) const { return corner_[f].size(); }
    std::size_t polygons_kept(int f) const { return end_[f].size(); }

    ReadResult error() const { return error_; }
    const char* scan(const char* p, const char* end, bool final);

    std::uint64_t vt_seen = 0;
    MeshCounts counts;

private:
    enum class State { line_start, skip_line, poly, long_corner };

    const char* poly(const char* q, const char* end, bool final);
    void vt_line(const char* s, std::size_t n);
    void v_line(const char* s, const char* head);
    // What a name line sets: the names, their indices, each polygon's.
    struct Naming {
        std::vector<std::string>& names;
        std::unordered_map<std::string, std::uint32_t> index;
        std::vector<std::uint32_t> Polygons::*of;
        std::uint32_t current = 0;  // the next polygon's
        bool active = false;        // each polygon's index is kept
    };
    void named(Naming& n, const char* s, const char* head);
    void begin_poly(bool face);
    void end_poly();
    void corner(bool has_vt, bool ok, bool negative, std::uint64_t value, std::uint32_t vertex);
    std::uint32_t vertex_index(const char* t, const char* q) const;
    void fail(ReadResult r) {
        if (error_ == ReadResult::ok) error_ = r;
    }

    Mesh& m_;
    const std::uint64_t vt_total_;  // every vt line of the file, when known
    const std::uint64_t v_total_;   // every v line likewise
    const bool positions_;          // positions are kept
    ReadResult error_ = ReadResult::ok;
    Naming material_{m_.materials, {}, &Polygons::material};
    Naming object_{m_.objects, {}, &Polygons::object};
    std::uint32_t before_ = 0;  // the name index of the polygons before the first name

    Col<UV> vt_;
    Col<XYZ> v_;
    Col<std::uint32_t> corner_[2], vertex_[2], end_[2];  // [0] lines, [1] faces
    Col<std::uint32_t> names_[2][2];                     // Mode::place: [0] materials, [1] objects
    std::uint64_t corners_before_[2] = {};

    State state_ = State::line_start;
    bool continued_ = false;  // the last line of a face ended in a backslash
    // The polygon being read.
    bool open_ = false, face_ = false;
    std::uint64_t corners_ = 0;
    bool without_uv_ = false, bad_uv_ = false;
    std::size_t start_ = 0;
};

template <Mode mode>
void Pass<mode>::vt_line(const char* s, std::size_t n) {
    if (++vt_seen > kMaxIndex) return fail(ReadResult::too_large);
    if (n > korvel::kLineHead) n = korvel::kLineHead;
    double uv[2];
    const int got = korvel::parse_numbers(s + 2, s + n, uv, 2);
    if (got == 0) uv[0] = uv[1] = std::numeric_limits<double>::quiet_NaN();
    if (got == 1) uv[1] = 0.0;
    if (!vt_.push(UV{uv[0], uv[1]})) fail(ReadResult::changed);  // the file grew
}

// A position: its first three numbers; a missing one is not a number.
template <Mode mode>
void Pass<mode>::v_line(const char* s, const char* head) {
    double xyz[3] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::quiet_NaN()};
    korvel::parse_numbers(s, head, xyz, 3);
    if (counts.v_lines > kMaxIndex) return fail(ReadResult::too_large);
    if (!v_.push(XYZ{xyz[0], xyz[1], xyz[2]})) fail(ReadResult::changed);  // the file grew
}

// The name that follows a keyword ("usemtl NAME", "o NAME", "g NAME..."):
// the rest of the line's head up to a '#', blanks trimmed.
std::string name_after(const char* s, const char* head) {
    while (s < head && (*s == ' ' || *s == '\t')) ++s;
    const char* e = s;
    while (e < head && *e != '#') ++e;
    while (e > s && (cls(e - 1) & kBlank)) --e;
    return std::string(s, e);
}

// "usemtl" or "o"/"g": the polygons that follow are in the material or
// object so named.  Each polygon's index is kept from the first name on
// (the ones before are in the unnamed first).
template <Mode mode>
void Pass<mode>::named(Naming& n, const char* s, const char* head) {
    std::string name = name_after(s, head);
    if (name.empty()) {
        n.current = 0;
    } else {
        const auto [at, added] = n.index.try_emplace(std::move(name), static_cast<std::uint32_t>(n.names.size()));
        if (added) {
            if (n.names.size() >= kMaxIndex) return fail(ReadResult::too_large);
            n.names.push_back(at->first);
        }
        n.current = at->second;
    }
    // A whole file keeps indices from its first name on; a piece of one
    // from its first name line, the polygons before it in the name the
    // piece before ended in.  Placed, a piece keeps every polygon's.
    if (placed_ || n.active || (n.names.size() < 2 && before_ == 0)) return;
    n.active = true;
    for (int f = 0; f < 2; ++f) {
        Polygons& p = f ? m_.faces : m_.lines;
        std::vector<std::uint32_t>& v = p.*n.of;
        if (v.capacity() < p.end.capacity()) {
            v.reserve(p.end.capacity());
            large_pages(v);
        }
        v.resize(end_[f].size(), before_);
    }
}

template <Mode mode>
void Pass<mode>::begin_poly(bool face) {
    open_ = true;
    face_ = face;
    ++(face ? counts.faces : counts.lines);
    corners_ = 0;
    without_uv_ = bad_uv_ = false;
    start_ = corner_[face_].size();
}

template <Mode mode>
inline void Pass<mode>::corner(bool has_vt, bool ok, bool negative, std::uint64_t value, std::uint32_t vertex) {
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
    if (corners_before_[face_] + corner_[face_].size() >= kMaxIndex) return fail(ReadResult::too_large);
    if (!corner_[face_].push(static_cast<std::uint32_t>(index))) return fail(ReadResult::changed);  // the file changed
    if (positions_ && !vertex_[face_].push(vertex)) return fail(ReadResult::changed);
}

// The position a corner's v part [t, q) names, or kNoPosition.
template <Mode mode>
std::uint32_t Pass<mode>::vertex_index(const char* t, const char* q) const {
    const bool negative = t < q && *t == '-';
    if (t < q && (*t == '-' || *t == '+')) ++t;
    if (t == q) return kNoPosition;
    std::uint64_t value = 0;
    for (; t < q; ++t) {
        const unsigned d = static_cast<unsigned char>(*t) - unsigned{'0'};
        if (d > 9 || value > kMaxIndex) return kNoPosition;
        value = value * 10 + d;
    }
    const std::uint64_t seen = counts.v_lines;
    if (value == 0 || value > (negative ? seen : v_total_)) return kNoPosition;
    return static_cast<std::uint32_t>(negative ? seen - value : value - 1);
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
    if (!kept) {
        corner_[face_].cut(start_);
        if (positions_) vertex_[face_].cut(start_);
        return;
    }
    if (!end_[face_].push(static_cast<std::uint32_t>(corners_before_[face_] + corner_[face_].size())))
        return fail(ReadResult::changed);  // the file changed
    for (int w = 0; w < 2; ++w) {
        const Naming& n = w ? object_ : material_;
        if (!n.active) continue;
        bool room = true;
        if constexpr (placed_) {
            room = names_[w][face_].push(n.current);
        } else {
            std::vector<std::uint32_t>& v = (face_ ? m_.faces : m_.lines).*n.of;
            room = !(fixed_ && v.size() == v.capacity());
            if (room) v.push_back(n.current);
        }
        if (!room) return fail(ReadResult::changed);
    }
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
        std::uint32_t vertex = kNoPosition;
        if (positions_) {
            // The common v part, digits alone, read as they are passed.
            std::uint64_t v = 0;
            q = digits(q, v);
            if (q != t && (cls(q) & (kEndsCorner | kSlash))) {
                if (v != 0 && v <= v_total_) vertex = static_cast<std::uint32_t>(v - 1);
            } else {
                while (!(cls(q) & (kEndsCorner | kSlash))) ++q;
                vertex = vertex_index(t, q);
            }
        } else {
            while (!(cls(q) & (kEndsCorner | kSlash))) ++q;
        }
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
            const char* first = q;
            q = digits(q, value);
            if (q != first) {
                has_vt = true;
                ok = (cls(q) & (kEndsCorner | kSlash)) != 0;
            } else if (sign || !(cls(q) & (kEndsCorner | kSlash))) {
                has_vt = true;  // something stands where the index should
                ok = false;
            }
            q = corner_end(q);
        }
        const std::size_t length = static_cast<std::size_t>(q - t);
        if (q == end && !final) {
            if (length <= kMaxCorner) return t;  // read it whole with what follows
            corner(true, false, false, 0, kNoPosition);
            state_ = State::long_corner;
            return end;
        }
        if (length > kMaxCorner) has_vt = true, ok = false;
        corner(has_vt, ok, negative, value, vertex);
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
            const char* nl = next_break(p, end);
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
                const char* e = looked ? nl : head_break(p, end);
                vt_line(p, e ? static_cast<std::size_t>(e - p) : std::min(avail, korvel::kLineHead));
                if (e && e < end) {
                    p = e + 1;
                    state_ = State::line_start;
                } else {
                    p += 2;
                }
                break;
            }
            const char* q = keyword(p, end, final, avail, nl, looked);
            // The end of the line's head, for the lines that read it.
            const auto head = [&] {
                if (looked) return nl ? nl : end;
                const char* e = head_break(p, end);
                return e ? e : p + korvel::kLineHead;
            };
            if (!q) {
                const char* w = p;
                while (w < end && (*w == ' ' || *w == '\t')) ++w;
                if (*w != 'u') break;
                const char* h = head();
                if (h - w > 6 && std::memcmp(w, "usemtl", 6) == 0 && (cls(w + 6) & kBlank))
                    named(material_, w + 6, h);
                break;
            }
            p = q;
            if (*q == 'v') {
                ++counts.v_lines;
                if (positions_) {
                    const char* h = head();
                    v_line(q + 1, h);
                    if (h < end && *h == '\n') {  // the line's end: on to the next
                        p = h + 1;
                        state_ = State::line_start;
                    }
                }
            } else if (*q == 'f' || *q == 'l') {
                begin_poly(*q == 'f');
                state_ = State::poly;
                p = q + 1;
            } else if (*q == 'o' || *q == 'g') {
                named(object_, q + 1, head());
            }
            break;
        }
        }
    }
    return end;
}

// After a single pass: drops the polygons that name a vt line past the
// last, and forgets positions past the last.
void drop_missing(Polygons& p, std::size_t vt_count, std::size_t v_count, std::uint64_t& bad) {
    const bool vertices = !p.vertex.empty(), materials = !p.material.empty(), objects = !p.object.empty();
    std::size_t w = 0, wp = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const std::uint32_t a = p.first(i), b = p.last(i);
        const bool exists = std::all_of(p.corner.begin() + a, p.corner.begin() + b,
                                        [&](std::uint32_t c) { return c < vt_count; });
        if (!exists) {
            ++bad;
            continue;
        }
        for (std::uint32_t k = a; k < b; ++k, ++w) {
            p.corner[w] = p.corner[k];
            if (vertices) p.vertex[w] = p.vertex[k] < v_count ? p.vertex[k] : kNoPosition;
        }
        if (materials) p.material[wp] = p.material[i];
        if (objects) p.object[wp] = p.object[i];
        p.end[wp++] = static_cast<std::uint32_t>(w);
    }
    p.corner.erase(p.corner.begin() + static_cast<std::ptrdiff_t>(w), p.corner.end());
    if (vertices) p.vertex.erase(p.vertex.begin() + static_cast<std::ptrdiff_t>(w), p.vertex.end());
    p.end.erase(p.end.begin() + static_cast<std::ptrdiff_t>(wp), p.end.end());
    if (materials) p.material.erase(p.material.begin() + static_cast<std::ptrdiff_t>(wp), p.material.end());
    if (objects) p.object.erase(p.object.begin() + static_cast<std::ptrdiff_t>(wp), p.object.end());
}

// ------------------------------------------------------------ in pieces
//
// A large text is read in as many pieces as there are threads, each piece
// by both passes on a thread of its own.  Pieces begin after a line break
// whose line does not end in a backslash, so that no polygon runs from one
// into the next; a piece's pass knows how many texture coordinates and
// positions come before it (from the first passes), so its corners come
// out as the whole file's indices, and its polygons before its first name
// line take the name the piece before ended in.  The first passes' counts
// give each piece its place in the whole's arrays, which are sized once;
// each piece writes its values there, and the names' indices and any gap
// a piece left (a polygon counted but not kept) are put right after: the
// mesh is the one a single thread reads.

std::atomic<std::uint64_t> piece_min{4u << 20};  // no piece is smaller (detail::set_piece_min)
std::atomic<bool> pieces_on_this_thread{false};  // detail::set_pieces_on_this_thread

unsigned thread_count(const ReadOptions& o) {
#ifdef _WIN32
    (void)o;
    return 1;
#else
    if (o.threads) return o.threads;
    const unsigned n = std::thread::hardware_concurrency();
    return n ? std::min(n, 64u) : 1;
#endif
}

// Sources for at most `most` pieces of src (none when it is better read
// whole).
std::vector<Source> pieces(Source& src, unsigned most) {
    std::uint64_t size = 0, base = 0;
    Source whole = src;
    if (src.file) {
#ifdef _WIN32
        return {};
#else
        struct stat st;
        whole.fd = fileno(src.file);
        if (whole.fd < 0 || fstat(whole.fd, &st) != 0 || !S_ISREG(st.st_mode) || src.file_start < 0) return {};
        base = static_cast<std::uint64_t>(src.file_start);
        if (static_cast<std::uint64_t>(st.st_size) < base) return {};
        size = static_cast<std::uint64_t>(st.st_size) - base;
        whole.begin = base, whole.end = base + size;
#endif
    } else {
        size = src.text.size();
    }
    const unsigned count = static_cast<unsigned>(std::min<std::uint64_t>(most, size / piece_min.load()));
    if (count < 2) return {};
    // Each cut: after the first line break at or past its place whose line
    // does not end in a backslash.
    std::vector<std::uint64_t> cuts{0};
    char window[4096 + 2];
    for (unsigned k = 1; k < count; ++k) {
        std::uint64_t at = std::max(size / count * k, cuts.back() + 1);
        std::uint64_t cut = size;
        while (at < size && cut == size) {
            // Two bytes before the window: the line's end.
            const std::uint64_t from = at >= 2 ? at - 2 : 0;
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof window, size - from));
            if (whole.file) {
                whole.at = from + base;
                bool failed = false;
                n = whole.read(window, n, failed);
                if (failed || n == 0) return {};
            } else {
                std::memcpy(window, src.text.data() + from, n);
            }
            for (std::size_t i = at - from; i < n; ++i) {
                if (window[i] != '\n') continue;
                const bool backslash = (i >= 1 && window[i - 1] == '\\') ||
                                       (i >= 2 && window[i - 1] == '\r' && window[i - 2] == '\\');
                if (!backslash) {
                    cut = from + i + 1;
                    break;
                }
            }
            at = from + n;
        }
        if (cut >= size) break;
        cuts.push_back(cut);
    }
    cuts.push_back(size);
    std::vector<Source> out;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        Source piece;
        if (whole.file) {
            piece.fd = whole.fd;
            piece.begin = piece.at = base + cuts[k];
            piece.end = base + cuts[k + 1];
        } else {
            piece.text = src.text.subspan(cuts[k], cuts[k + 1] - cuts[k]);
            piece.block = std::min<std::size_t>(kBlock, piece.text.size());
        }
        out.push_back(piece);
    }
    return out.size() > 1 ? out : std::vector<Source>{};
}

// What one piece gave.
struct Piece {
    Tally tally;
    Mesh names;  // the piece's names (its materials and objects)
    MeshCounts counts;
    std::uint64_t vt = 0, v = 0;  // texture coordinates and positions read
    std::uint64_t corners[2] = {}, polys[2] = {};  // kept ([0] lines, [1] faces)
    std::uint32_t material_end = kInherited, object_end = kInherited;
    ReadResult result = ReadResult::ok;
};

// Pieces a thread, at most: as they are taken in turn by whichever thread
// is free, a thread slowed by other work or given slower lines holds the
// others back by one small piece at most.
constexpr unsigned kPiecesPerThread = 8;

// Runs work(k, buffer) for every k < n on up to `threads` threads (the first
// this one), each taking the next k in turn and passing its own buffer of
// `buffer` bytes (none for 0); exceptions are taken for a lack of memory.
template <class Work>
void on_threads(std::size_t n, unsigned threads, std::size_t buffer_bytes, std::vector<Piece>& out, Work work) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        std::unique_ptr<char[]> buffer(buffer_bytes ? new (std::nothrow) char[buffer_bytes] : nullptr);
        for (std::size_t k; (k = next.fetch_add(1)) < n;) {
            if (buffer_bytes && !buffer) {
                out[k].result = ReadResult::out_of_memory;
                continue;
            }
            try {
                work(k, buffer.get());
            } catch (const std::bad_alloc&) {
                out[k].result = ReadResult::out_of_memory;
            } catch (const std::length_error&) {
                out[k].result = ReadResult::out_of_memory;
            }
        }
    };
#ifdef _WIN32
    // MinGW's win32 thread model has no std::thread: one after another.
    (void)threads;
    worker();
#else
    std::vector<std::thread> pool;
    if (pieces_on_this_thread.load(std::memory_order_relaxed)) threads = 1;
    try {
        for (std::size_t k = 1; k < std::min<std::size_t>(n, threads); ++k) pool.emplace_back(worker);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the others take more.
    }
    worker();
    for (std::thread& t : pool) t.join();
#endif
}

// Room for n values in v, on large pages.
template <class T>
void room_for(std::vector<T>& v, std::uint64_t n) {
    v.reserve(static_cast<std::size_t>(n));
    large_pages(v);
}

// Has the pages under values [from, from + n) of v's room made (and
// zeroed by the system) now, so that the threads share that work.
template <class T>
void make_pages(std::vector<T>& v, std::uint64_t from, std::uint64_t n) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t k4K = 4096;
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(v.data() + from);
    const std::uintptr_t first = a & ~(k4K - 1), last = a + static_cast<std::uintptr_t>(n) * sizeof(T);
    if (n) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);  // a hint: failing is fine
#else
    (void)v, (void)from, (void)n;
#endif
}

// Moves the values [from, from + n) of v to to (to <= from).
template <class T>
void move_down(std::vector<T>& v, std::uint64_t to, std::uint64_t from, std::uint64_t n) {
    if (to != from && n) std::memmove(v.data() + to, v.data() + from, static_cast<std::size_t>(n) * sizeof(T));
}

// The whole's indices for a piece's names (by first appearance, as one
// pass meets them), its inherited index the name in force before it.
std::vector<std::uint32_t> join_names(const std::vector<std::string>& piece_names, std::vector<std::string>& names,
                                      std::unordered_map<std::string, std::uint32_t>& index) {
    std::vector<std::uint32_t> to(piece_names.size(), 0);
    for (std::size_t k = 1; k < piece_names.size(); ++k) {
        const auto [at, added] = index.try_emplace(piece_names[k], static_cast<std::uint32_t>(names.size()));
        if (added) names.push_back(piece_names[k]);
        to[k] = at->second;
    }
    return to;
}

// Reads the pieces into m.  Sets whole (m untouched) where the text is
// better read whole: more corners or positions than one array holds (the
// one pass then tells whether as many are kept).
ReadResult read_in_pieces(std::vector<Source>& src, unsigned threads, Mesh& m, const ReadOptions& o, bool& whole) {
    const std::size_t n = src.size();
    std::vector<Piece> piece(n);
    std::size_t buffer_bytes = 0;
    for (const Source& s : src) buffer_bytes = std::max(buffer_bytes, buffer_size(s));
    on_threads(n, threads, buffer_bytes, piece, [&](std::size_t k, char* buffer) {
        if (piece[k].result == ReadResult::ok) piece[k].result = drive(src[k], piece[k].tally, buffer);
    });
    // Each piece's place in the arrays: the counts of the pieces before it.
    std::uint64_t vt_total = 0, v_total = 0, corners[2] = {}, polys[2] = {};
    bool named[2] = {};
    std::vector<Places> at(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (piece[k].result != ReadResult::ok) return piece[k].result;
        const Tally& t = piece[k].tally;
        vt_total += t.vt_lines, v_total += t.v_lines;
        for (int f = 0; f < 2; ++f) {
            corners[f] += t.corners[f], polys[f] += t.polys[f];
            named[f] = named[f] || t.names[f];
        }
    }
    if (vt_total > kMaxIndex) return ReadResult::too_large;
    if (vt_total == 0) {
        // With no texture coordinate no polygon is kept.
        corners[0] = corners[1] = polys[0] = polys[1] = 0;
        for (Piece& p : piece) p.tally.corners[0] = p.tally.corners[1] = p.tally.polys[0] = p.tally.polys[1] = 0;
    }
    if (corners[0] > kMaxIndex || corners[1] > kMaxIndex || v_total > kMaxIndex) {
        whole = true;
        return ReadResult::ok;
    }
    room_for(m.vt, vt_total);
    if (o.positions) room_for(m.v, v_total);
    for (int f = 0; f < 2; ++f) {
        Polygons& p = f ? m.faces : m.lines;
        room_for(p.corner, corners[f]);
        room_for(p.end, polys[f]);
        if (o.positions) room_for(p.vertex, corners[f]);
        if (named[0]) room_for(p.material, polys[f]);
        if (named[1]) room_for(p.object, polys[f]);
    }
    std::vector<std::uint64_t> vt_base(n), v_base(n), corner_base[2], poly_base[2];
    for (int f = 0; f < 2; ++f) corner_base[f].resize(n), poly_base[f].resize(n);
    {
        std::uint64_t vt = 0, v = 0, c[2] = {}, e[2] = {};
        for (std::size_t k = 0; k < n; ++k) {
            const Tally& t = piece[k].tally;
            vt_base[k] = vt, v_base[k] = v;
            for (int f = 0; f < 2; ++f) corner_base[f][k] = c[f], poly_base[f][k] = e[f];
            vt += t.vt_lines, v += t.v_lines;
            for (int f = 0; f < 2; ++f) c[f] += t.corners[f], e[f] += t.polys[f];
        }
    }
    // The pages each piece will fill, made on its thread (for arrays of
    // some size); then the arrays sized at once (their zeros written on
    // pages already there).
    const std::uint64_t array_bytes = 16 * vt_total + (o.positions ? 24 * v_total + 4 * (corners[0] + corners[1]) : 0) +
                                      4 * (corners[0] + corners[1]) + 12 * (polys[0] + polys[1]);
    if (array_bytes >= (8u << 20)) on_threads(n, threads, 0, piece, [&](std::size_t k, char*) {
        const Tally& t = piece[k].tally;
        make_pages(m.vt, vt_base[k], t.vt_lines);
        if (o.positions) make_pages(m.v, v_base[k], t.v_lines);
        for (int f = 0; f < 2; ++f) {
            Polygons& p = f ? m.faces : m.lines;
            make_pages(p.corner, corner_base[f][k], t.corners[f]);
            make_pages(p.end, poly_base[f][k], t.polys[f]);
            if (o.positions) make_pages(p.vertex, corner_base[f][k], t.corners[f]);
            if (named[0]) make_pages(p.material, poly_base[f][k], t.polys[f]);
            if (named[1]) make_pages(p.object, poly_base[f][k], t.polys[f]);
        }
    });
    m.vt.resize(static_cast<std::size_t>(vt_total));
    if (o.positions) m.v.resize(static_cast<std::size_t>(v_total));
    for (int f = 0; f < 2; ++f) {
        Polygons& p = f ? m.faces : m.lines;
        p.corner.resize(static_cast<std::size_t>(corners[f]));
        p.end.resize(static_cast<std::size_t>(polys[f]));
        if (o.positions) p.vertex.resize(static_cast<std::size_t>(corners[f]));
        if (named[0]) p.material.resize(static_cast<std::size_t>(polys[f]));
        if (named[1]) p.object.resize(static_cast<std::size_t>(polys[f]));
    }
    {
        std::uint64_t vt = 0, v = 0, c[2] = {}, e[2] = {};
        for (std::size_t k = 0; k < n; ++k) {
            const Tally& t = piece[k].tally;
            Places& a = at[k];
            a.vt = {m.vt.data() + vt, t.vt_lines};
            if (o.positions) a.v = {m.v.data() + v, t.v_lines};
            for (int f = 0; f < 2; ++f) {
                Polygons& p = f ? m.faces : m.lines;
                a.corners_before[f] = c[f];
                a.corner[f] = {p.corner.data() + c[f], t.corners[f]};
                a.end[f] = {p.end.data() + e[f], t.polys[f]};
                if (o.positions) a.vertex[f] = {p.vertex.data() + c[f], t.corners[f]};
                if (named[0]) a.names[0][f] = {p.material.data() + e[f], t.polys[f]};
                if (named[1]) a.names[1][f] = {p.object.data() + e[f], t.polys[f]};
                c[f] += t.corners[f], e[f] += t.polys[f];
            }
            a.named[0] = named[0], a.named[1] = named[1];
            vt += t.vt_lines, v += t.v_lines;
        }
    }
    on_threads(n, threads, buffer_bytes, piece, [&](std::size_t k, char* buffer) {
        Piece& p = piece[k];
        if (!src[k].rewind()) {
            p.result = ReadResult::read_error;
            return;
        }
        Pass<Mode::place> pass(p.names, vt_total, v_total, o.positions, vt_base[k], v_base[k], at[k]);
        p.result = drive(src[k], pass, buffer);
        p.counts = pass.counts;
        p.vt = pass.vt_seen - vt_base[k], p.v = pass.counts.v_lines - v_base[k];
        for (int f = 0; f < 2; ++f) p.corners[f] = pass.corners_kept(f), p.polys[f] = pass.polygons_kept(f);
        p.material_end = pass.material_at_end(), p.object_end = pass.object_at_end();
        if (p.result == ReadResult::ok && (p.vt != p.tally.vt_lines || p.v != p.tally.v_lines)) p.result = ReadResult::changed;
    });
    MeshCounts& c = m.counts;
    for (const Piece& p : piece) {
        if (p.result != ReadResult::ok) return p.result;
        const MeshCounts& k = p.counts;
        c.faces += k.faces, c.faces_without_uv += k.faces_without_uv, c.faces_bad_uv += k.faces_bad_uv;
        c.faces_too_few += k.faces_too_few, c.lines += k.lines, c.lines_without_uv += k.lines_without_uv;
        c.lines_bad_uv += k.lines_bad_uv, c.lines_too_few += k.lines_too_few;
    }
    c.vt_lines = vt_total, c.v_lines = v_total;
    // The names: the whole's indices in place of the pieces' own.
    std::unordered_map<std::string, std::uint32_t> index[2];
    std::uint32_t current[2] = {0, 0};
    for (std::size_t k = 0; k < n; ++k) {
        const Piece& p = piece[k];
        for (int w = 0; w < 2; ++w) {
            if (!named[w]) continue;
            const std::vector<std::uint32_t> to =
                join_names(w ? p.names.objects : p.names.materials, w ? m.objects : m.materials, index[w]);
            for (int f = 0; f < 2; ++f) {
                std::vector<std::uint32_t>& of = w ? (f ? m.faces.object : m.lines.object)
                                                   : (f ? m.faces.material : m.lines.material);
                std::uint32_t* i = of.data() + poly_base[f][k];
                for (std::uint32_t* e = i + p.polys[f]; i < e; ++i) *i = *i == kInherited ? current[w] : to[*i];
            }
            const std::uint32_t end = w ? p.object_end : p.material_end;
            if (end != kInherited) current[w] = to[end];
        }
    }
    // The pieces that kept fewer polygons than their lines: the ones after
    // them moved down, once.
    for (int f = 0; f < 2; ++f) {
        Polygons& p = f ? m.faces : m.lines;
        std::uint64_t corner_to = 0, poly_to = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const Piece& q = piece[k];
            const std::uint64_t cf = corner_base[f][k], pf = poly_base[f][k];
            move_down(p.corner, corner_to, cf, q.corners[f]);
            if (o.positions) move_down(p.vertex, corner_to, cf, q.corners[f]);
            if (named[0]) move_down(p.material, poly_to, pf, q.polys[f]);
            if (named[1]) move_down(p.object, poly_to, pf, q.polys[f]);
            if (corner_to != cf || poly_to != pf) {
                const std::uint32_t shift = static_cast<std::uint32_t>(cf - corner_to);
                for (std::uint64_t i = 0; i < q.polys[f]; ++i)
                    p.end[static_cast<std::size_t>(poly_to + i)] = p.end[static_cast<std::size_t>(pf + i)] - shift;
            }
            corner_to += q.corners[f], poly_to += q.polys[f];
        }
        const auto keep = [](std::vector<std::uint32_t>& v, std::uint64_t size) {
            if (v.size() > size) v.erase(v.begin() + static_cast<std::ptrdiff_t>(size), v.end());
        };
        keep(p.corner, corner_to);
        keep(p.vertex, corner_to);
        keep(p.end, poly_to);
        keep(p.material, poly_to);
        keep(p.object, poly_to);
    }
    for (int f = 0; f < 2; ++f) {
        Polygons& p = f ? m.faces : m.lines;
        if (m.materials.size() < 2) std::vector<std::uint32_t>().swap(p.material);
        if (m.objects.size() < 2) std::vector<std::uint32_t>().swap(p.object);
    }
    return ReadResult::ok;
}

ReadResult read(Source& src, Mesh& m, const ReadOptions& o) {
    m = Mesh{};
    ReadResult r = ReadResult::ok;
    try {
        std::vector<Source> parts;
        const unsigned threads = thread_count(o);
        if (src.rewind() && threads > 1) parts = pieces(src, threads * kPiecesPerThread);
        bool whole = false;
        if (!parts.empty()) r = read_in_pieces(parts, threads, m, o, whole);
        if (whole) {
            m = Mesh{};
            parts.clear();
        }
        if (!parts.empty()) {
            if (r == ReadResult::ok && src.file && std::fseek(src.file, 0, SEEK_END) != 0) r = ReadResult::read_error;
        } else if (src.rewind()) {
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
                if (o.positions) {
                    m.v.reserve(first.v_lines);
                    m.faces.vertex.reserve(bound(first.corners[1]));
                    m.lines.vertex.reserve(bound(first.corners[0]));
                }
                large_pages(m.vt);
                large_pages(m.v);
                for (Polygons* p : {&m.faces, &m.lines}) {
                    large_pages(p->corner);
                    large_pages(p->end);
                    large_pages(p->vertex);
                }
                Pass<Mode::fill> second(m, first.vt_lines, first.v_lines, o.positions);
                r = drive(src, second);
                m.counts = second.counts;
                m.counts.vt_lines = second.vt_seen;
                if (r == ReadResult::ok && second.vt_seen != first.vt_lines) r = ReadResult::changed;
            }
        } else {
            Pass<Mode::grow> once(m, kMaxIndex, kMaxIndex, o.positions);
            r = drive(src, once);
            m.counts = once.counts;
            m.counts.vt_lines = once.vt_seen;
            drop_missing(m.faces, m.vt.size(), m.v.size(), m.counts.faces_bad_uv);
            drop_missing(m.lines, m.vt.size(), m.v.size(), m.counts.lines_bad_uv);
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

namespace detail {
void set_piece_min(std::uint64_t bytes) { piece_min.store(bytes ? bytes : 1); }
void set_pieces_on_this_thread(bool yes) { pieces_on_this_thread.store(yes); }
}  // namespace detail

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
