#include "objread.h"

#include <algorithm>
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
    std::uint64_t vt_lines = 0, v_lines = 0;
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
            if (q && *q == 'v') ++v_lines;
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
    Pass(Mesh& m, std::uint64_t vt_total, std::uint64_t v_total, bool positions)
        : m_(m), vt_total_(vt_total), v_total_(v_total), positions_(positions) {}
    // A piece of a file: vt_base texture coordinates and v_base positions
    // come before it, and its polygons before its first name line are in
    // the names the pieces before ended in (kInherited).
    Pass(Mesh& m, std::uint64_t vt_total, std::uint64_t v_total, bool positions, std::uint64_t vt_base,
         std::uint64_t v_base)
        : Pass(m, vt_total, v_total, positions) {
        vt_seen = vt_base;
        counts.v_lines = v_base;
        before_ = material_.current = object_.current = kInherited;
    }
    std::uint32_t material_at_end() const { return material_.current; }
    std::uint32_t object_at_end() const { return object_.current; }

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
    const int got = korvel::parse_numbers(s + 2, s + n, uv, 2);
    if (got == 0) uv[0] = uv[1] = std::numeric_limits<double>::quiet_NaN();
    if (got == 1) uv[1] = 0.0;
    if (fixed_ && m_.vt.size() == m_.vt.capacity()) return fail(ReadResult::changed);  // the file grew
    m_.vt.push_back(UV{uv[0], uv[1]});
}

// A position: its first three numbers; a missing one is not a number.
template <Mode mode>
void Pass<mode>::v_line(const char* s, const char* head) {
    double xyz[3] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::quiet_NaN()};
    korvel::parse_numbers(s, head, xyz, 3);
    if (fixed_ && m_.v.size() == m_.v.capacity()) return fail(ReadResult::changed);  // the file grew
    if (m_.v.size() >= kMaxIndex) return fail(ReadResult::too_large);
    m_.v.push_back(XYZ{xyz[0], xyz[1], xyz[2]});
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
    // piece before ended in.
    if (n.active || (n.names.size() < 2 && before_ == 0)) return;
    n.active = true;
    for (Polygons* p : {&m_.faces, &m_.lines}) {
        std::vector<std::uint32_t>& v = p->*n.of;
        if (v.capacity() < p->end.capacity()) v.reserve(p->end.capacity());
        v.resize(p->end.size(), before_);
    }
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
    std::vector<std::uint32_t>& c = target_->corner;
    if (c.size() >= kMaxIndex) return fail(ReadResult::too_large);
    if (fixed_ && c.size() == c.capacity()) return fail(ReadResult::changed);  // the file changed
    c.push_back(static_cast<std::uint32_t>(index));
    if (positions_) {
        std::vector<std::uint32_t>& v = target_->vertex;
        if (fixed_ && v.size() == v.capacity()) return fail(ReadResult::changed);
        v.push_back(vertex);
    }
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
    std::vector<std::uint32_t>& c = target_->corner;
    if (!kept) {
        c.erase(c.begin() + static_cast<std::ptrdiff_t>(start_), c.end());
        if (positions_) target_->vertex.erase(target_->vertex.begin() + static_cast<std::ptrdiff_t>(start_), target_->vertex.end());
        return;
    }
    std::vector<std::uint32_t>& e = target_->end;
    if (fixed_ && e.size() == e.capacity()) return fail(ReadResult::changed);  // the file changed
    e.push_back(static_cast<std::uint32_t>(c.size()));
    for (const Naming* n : {&material_, &object_}) {
        if (!n->active) continue;
        std::vector<std::uint32_t>& v = target_->*n->of;
        if (fixed_ && v.size() == v.capacity()) return fail(ReadResult::changed);
        v.push_back(n->current);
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
        while (!(cls(q) & (kEndsCorner | kSlash))) ++q;
        const std::uint32_t vertex = positions_ ? vertex_index(t, q) : kNoPosition;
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
            // The end of the line's head, for the lines that read it.
            const auto head = [&] {
                if (looked) return nl ? nl : end;
                const char* e = static_cast<const char*>(std::memchr(p, '\n', korvel::kLineHead));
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
                if (positions_) v_line(q + 1, head());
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
// line take the name the piece before ended in.  The pieces' arrays are
// then joined in order: the mesh is the one a single thread reads.

std::atomic<std::uint64_t> piece_min{4u << 20};  // no piece is smaller (detail::set_piece_min)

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

// Sources for the pieces of src (none when it is better read whole).
std::vector<Source> pieces(Source& src, unsigned threads) {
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
    threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, size / piece_min.load()));
    if (threads < 2) return {};
    // Each cut: after the first line break at or past its place whose line
    // does not end in a backslash.
    std::vector<std::uint64_t> cuts{0};
    char window[4096 + 2];
    for (unsigned k = 1; k < threads; ++k) {
        std::uint64_t at = std::max(size / threads * k, cuts.back() + 1);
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
    Mesh m;
    MeshCounts counts;
    std::uint64_t vt = 0, v = 0;  // texture coordinates and positions read
    std::uint32_t material_end = kInherited, object_end = kInherited;
    ReadResult result = ReadResult::ok;
};

// Runs work(k) for every k < n, each on a thread of its own (the first on
// this one); exceptions are taken for a lack of memory.
template <class Work>
void on_threads(std::size_t n, std::vector<Piece>& out, Work work) {
    auto guarded = [&](std::size_t k) {
        try {
            work(k);
        } catch (const std::bad_alloc&) {
            out[k].result = ReadResult::out_of_memory;
        } catch (const std::length_error&) {
            out[k].result = ReadResult::out_of_memory;
        }
    };
#ifdef _WIN32
    // MinGW's win32 thread model has no std::thread: one after another.
    for (std::size_t k = 0; k < n; ++k) guarded(k);
#else
    std::vector<std::thread> threads;
    try {
        for (std::size_t k = 1; k < n; ++k) threads.emplace_back(guarded, k);
    } catch (const std::system_error&) {
        // Fewer threads than asked for: the rest on this one.
        for (std::size_t k = threads.size() + 1; k < n; ++k) guarded(k);
    }
    guarded(0);
    for (std::thread& t : threads) t.join();
#endif
}

// Appends the names of a piece's polygons to the whole's, the piece's
// indices turned into the whole's (names, by first appearance) and the
// inherited ones into the name in force before the piece.
void join_names(const std::vector<std::string>& piece_names, const std::vector<std::uint32_t>& of_piece,
                std::size_t count, std::vector<std::string>& names, std::unordered_map<std::string, std::uint32_t>& index,
                std::uint32_t& current, std::uint32_t piece_end, std::vector<std::uint32_t>& out) {
    std::vector<std::uint32_t> to(piece_names.size(), 0);
    for (std::size_t k = 1; k < piece_names.size(); ++k) {
        const auto [at, added] = index.try_emplace(piece_names[k], static_cast<std::uint32_t>(names.size()));
        if (added) names.push_back(piece_names[k]);
        to[k] = at->second;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t k = of_piece.empty() ? kInherited : of_piece[i];
        out.push_back(k == kInherited ? current : to[k]);
    }
    if (piece_end != kInherited) current = to[piece_end];
}

ReadResult read_in_pieces(std::vector<Source>& src, Mesh& m, const ReadOptions& o) {
    const std::size_t n = src.size();
    std::vector<Piece> piece(n);
    on_threads(n, piece, [&](std::size_t k) {
        if (piece[k].result == ReadResult::ok) piece[k].result = drive(src[k], piece[k].tally);
    });
    std::uint64_t vt_total = 0, v_total = 0;
    std::vector<std::uint64_t> vt_base(n), v_base(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (piece[k].result != ReadResult::ok) return piece[k].result;
        vt_base[k] = vt_total, v_base[k] = v_total;
        vt_total += piece[k].tally.vt_lines, v_total += piece[k].tally.v_lines;
    }
    if (vt_total > kMaxIndex) return ReadResult::too_large;
    on_threads(n, piece, [&](std::size_t k) {
        Piece& p = piece[k];
        const Tally& t = p.tally;
        const auto bound = [&](std::uint64_t c) { return vt_total ? std::min(c, kMaxIndex) : 0; };
        p.m.vt.reserve(t.vt_lines);
        p.m.faces.corner.reserve(bound(t.corners[1]));
        p.m.faces.end.reserve(bound(t.polys[1]));
        p.m.lines.corner.reserve(bound(t.corners[0]));
        p.m.lines.end.reserve(bound(t.polys[0]));
        if (o.positions) {
            p.m.v.reserve(t.v_lines);
            p.m.faces.vertex.reserve(bound(t.corners[1]));
            p.m.lines.vertex.reserve(bound(t.corners[0]));
        }
        if (!src[k].rewind()) {
            p.result = ReadResult::read_error;
            return;
        }
        Pass<Mode::fill> pass(p.m, vt_total, v_total, o.positions, vt_base[k], v_base[k]);
        p.result = drive(src[k], pass);
        p.counts = pass.counts;
        p.vt = pass.vt_seen - vt_base[k], p.v = pass.counts.v_lines - v_base[k];
        p.material_end = pass.material_at_end(), p.object_end = pass.object_at_end();
        if (p.result == ReadResult::ok && (p.vt != t.vt_lines || p.v != t.v_lines)) p.result = ReadResult::changed;
    });
    // Joined in order.
    MeshCounts& c = m.counts;
    std::size_t sizes[8] = {};
    for (const Piece& p : piece) {
        if (p.result != ReadResult::ok) return p.result;
        const MeshCounts& k = p.counts;
        c.faces += k.faces, c.faces_without_uv += k.faces_without_uv, c.faces_bad_uv += k.faces_bad_uv;
        c.faces_too_few += k.faces_too_few, c.lines += k.lines, c.lines_without_uv += k.lines_without_uv;
        c.lines_bad_uv += k.lines_bad_uv, c.lines_too_few += k.lines_too_few;
        sizes[0] += p.m.vt.size(), sizes[1] += p.m.v.size();
        sizes[2] += p.m.faces.corner.size(), sizes[3] += p.m.faces.end.size();
        sizes[4] += p.m.lines.corner.size(), sizes[5] += p.m.lines.end.size();
    }
    if (sizes[2] > kMaxIndex || sizes[4] > kMaxIndex) return ReadResult::too_large;
    c.vt_lines = vt_total, c.v_lines = v_total;
    m.vt.reserve(sizes[0]);
    m.v.reserve(sizes[1]);
    large_pages(m.vt);
    for (auto [whole, of] : {std::pair{&m.faces, &Mesh::faces}, std::pair{&m.lines, &Mesh::lines}}) {
        const bool faces = of == &Mesh::faces;
        whole->corner.reserve(sizes[faces ? 2 : 4]);
        whole->end.reserve(sizes[faces ? 3 : 5]);
        if (o.positions) whole->vertex.reserve(sizes[faces ? 2 : 4]);
        large_pages(whole->corner);
    }
    std::unordered_map<std::string, std::uint32_t> material_index, object_index;
    std::uint32_t material = 0, object = 0;
    std::vector<std::uint32_t> materials[2], objects[2];  // [0] lines, [1] faces
    for (Piece& p : piece) {
        m.vt.insert(m.vt.end(), p.m.vt.begin(), p.m.vt.end());
        m.v.insert(m.v.end(), p.m.v.begin(), p.m.v.end());
        for (int f = 0; f < 2; ++f) {
            Polygons& whole = f ? m.faces : m.lines;
            const Polygons& part = f ? p.m.faces : p.m.lines;
            const std::uint32_t shift = static_cast<std::uint32_t>(whole.corner.size());
            whole.corner.insert(whole.corner.end(), part.corner.begin(), part.corner.end());
            whole.vertex.insert(whole.vertex.end(), part.vertex.begin(), part.vertex.end());
            for (const std::uint32_t e : part.end) whole.end.push_back(e + shift);
            // The names as the piece ended them, for the lines after the faces.
            std::uint32_t mat = material, obj = object;
            join_names(p.m.materials, part.material, part.size(), m.materials, material_index, mat, p.material_end,
                       materials[f]);
            join_names(p.m.objects, part.object, part.size(), m.objects, object_index, obj, p.object_end, objects[f]);
            if (f == 1) material = mat, object = obj;
        }
        p.m = Mesh{};  // its memory back before the next piece's is copied
    }
    if (m.materials.size() > 1) m.faces.material = std::move(materials[1]), m.lines.material = std::move(materials[0]);
    if (m.objects.size() > 1) m.faces.object = std::move(objects[1]), m.lines.object = std::move(objects[0]);
    return ReadResult::ok;
}

ReadResult read(Source& src, Mesh& m, const ReadOptions& o) {
    m = Mesh{};
    ReadResult r = ReadResult::ok;
    try {
        std::vector<Source> parts;
        if (src.rewind()) parts = pieces(src, thread_count(o));
        if (!parts.empty()) {
            r = read_in_pieces(parts, m, o);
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
                large_pages(m.vt);
                large_pages(m.faces.corner);
                large_pages(m.faces.end);
                if (o.positions) {
                    m.v.reserve(first.v_lines);
                    m.faces.vertex.reserve(bound(first.corners[1]));
                    m.lines.vertex.reserve(bound(first.corners[0]));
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
