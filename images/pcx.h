// pcx.h - the PCX file layout and its run-length code, shared by
// pcxread.cpp and pcxwrite.cpp, and the record's size limits as the BMP
// and PCX readers tell them.
//
// A PCX file: a 128-byte header, then one encoded line per picture row (top
// row first), then for 8-bit files the byte 12 and 256 palette triples.
//
//   offset  size  field
//        0     1  ID: 10
//        1     1  version (3 or 5; not read)
//        2     1  code: 1 = run-length (not read: lines are always decoded)
//        3     1  bitsperplane
//        4     8  X0 Y0 X1 Y1, 16 bits each: the picture is X1-X0+1 wide
//       12     4  XDPI YDPI
//       16    48  16 header colours: red green blue
//       64     1  reserved
//       65     1  planes
//       66     2  bytesperline: bytes in one line of ONE plane
//       68     2  palettetype
//       70    58  unused
//
// A line is all planes of one row, plane after plane, each bytesperline
// long.  Run-length items: a byte below 192 is itself; a byte c of 192 or
// more is a count c - 192 (0..63) and the next byte is repeated that often.
// A run may pass from one plane into the next, never from one line into the
// next: decoding cuts a run at the end of the line and drops the rest.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define KORVEL_PCX_SSSE3 1
#endif

#include "images.h"
#include "le.h"

namespace images::pcx {

inline constexpr std::size_t kHeader = 128;

inline void get_header(const uchar* b, PCXheader& h) {
    h.ID = b[0];
    h.version = b[1];
    h.code = b[2];
    h.bitsperplane = b[3];
    h.X0 = le::get16(b + 4);
    h.Y0 = le::get16(b + 6);
    h.X1 = le::get16(b + 8);
    h.Y1 = le::get16(b + 10);
    h.XDPI = le::get16(b + 12);
    h.YDPI = le::get16(b + 14);
    for (int i = 0; i < 16; ++i) h.c[i] = palr(b[16 + 3 * i], b[17 + 3 * i], b[18 + 3 * i]);
    h.reserved = b[64];
    h.planes = b[65];
    h.bytesperline = static_cast<std::int16_t>(le::get16(b + 66));
    h.palettetype = static_cast<std::int16_t>(le::get16(b + 68));
    std::memcpy(h.unused, b + 70, sizeof h.unused);
}

inline void put_header(uchar* b, const PCXheader& h) {
    b[0] = h.ID;
    b[1] = h.version;
    b[2] = h.code;
    b[3] = h.bitsperplane;
    le::put16(b + 4, h.X0);
    le::put16(b + 6, h.Y0);
    le::put16(b + 8, h.X1);
    le::put16(b + 10, h.Y1);
    le::put16(b + 12, h.XDPI);
    le::put16(b + 14, h.YDPI);
    for (int i = 0; i < 16; ++i) {
        b[16 + 3 * i] = h.c[i].red;
        b[17 + 3 * i] = h.c[i].green;
        b[18 + 3 * i] = h.c[i].blue;
    }
    b[64] = h.reserved;
    b[65] = h.planes;
    le::put16(b + 66, static_cast<std::uint16_t>(h.bytesperline));
    le::put16(b + 68, static_cast<std::uint16_t>(h.palettetype));
    std::memcpy(b + 70, h.unused, sizeof h.unused);
}

// Room a line buffer needs past its n bytes for decode_line's fast path,
// which stores runs 16 bytes at a time and cuts them only afterwards.
inline constexpr std::size_t kSlack = 64;

// Decodes one line of n bytes into C.  Src gives the file's bytes through
// int get() (the next byte, or -1 at the end) and, when Src::buffered, also
// exposes its buffer as [p, e) for a fast path that needs C to have kSlack
// bytes of room past n.  False when the end came before the line was full;
// the rest of the line is then 255, as if the bytes past the end had all
// been 255 (a count of 63 repeating 255).
template <class Src>
inline bool decode_line(Src& s, uchar* C, std::size_t n) {
    uchar* o = C;
    uchar* const oe = C + n;
    while (o < oe) {
        if constexpr (Src::buffered && std::endian::native == std::endian::little) {
            // Eight file bytes at a time while 16 are left: a byte is a count
            // when its two top bits are set, so one mask finds the first
            // count among them.  The literals before it go out as one 8-byte
            // copy, its run as 16-byte stores; o is then set to where they
            // really end, which may lie past oe when a run is cut at the end
            // of the line.  One count a round, whatever the bytes: a loop
            // over every count of the eight would end at a different place
            // each time, and the processor would guess that wrong.
            const uchar* p = s.p;
            const uchar* const e = s.e;
            while (o < oe && e - p >= 16) {
                std::uint64_t x;
                std::memcpy(&x, p, 8);
                const std::uint64_t counts = x & (x << 1) & 0x8080808080808080ull;
                // countr_zero gives 64 when there is no count: lit is then 8.
                const std::size_t lit = static_cast<std::size_t>(std::countr_zero(counts)) >> 3;
                const std::size_t room = static_cast<std::size_t>(oe - o);
                std::memcpy(o, &x, 8);
                if (lit >= room) {  // the line ends among the literals
                    o = oe;
                    p += room;
                    break;
                }
                // Eight literals and no count take the same way as a count,
                // with a run of 0: its 16 stores land past the literals,
                // where the next round overwrites them.  p[lit + 1] lies
                // among the 16 bytes left.
                const std::size_t has = counts != 0;
                const std::size_t c = (static_cast<std::size_t>(p[lit]) - 0xC0) & (0 - has);
                const unsigned v = p[lit + 1];
                const std::uint64_t fill = v * 0x0101010101010101ull;
                o += lit;
                std::memcpy(o, &fill, 8);
                std::memcpy(o + 8, &fill, 8);
                if (c > 16) std::memset(o + 16, static_cast<int>(v), c - 16);
                o += c;
                p += lit + 2 * has;
            }
            s.p = p;
            if (o >= oe) break;
        }
        const int k = s.get();
        if (k < 0) break;
        if (k < 0xC0) {
            *o++ = static_cast<uchar>(k);
            continue;
        }
        const int w = s.get();
        if (w < 0) break;
        std::size_t run = static_cast<std::size_t>(k - 0xC0);
        if (run > static_cast<std::size_t>(oe - o)) run = static_cast<std::size_t>(oe - o);
        std::memset(o, w, run);
        o += run;
    }
    if (o >= oe) return true;
    std::memset(o, 0xFF, static_cast<std::size_t>(oe - o));
    return false;
}

// The length of the run at C, whose first two of n bytes are equal: up to
// 63 and n.  Eight bytes at a time: the lowest byte that differs from the
// first ends the run.
inline std::size_t run_length(const uchar* C, std::size_t n) {
    const std::size_t lim = n < 63 ? n : 63;
    std::size_t w = 2;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t rep = C[0] * 0x0101010101010101ull;
        for (; w + 8 <= lim; w += 8) {
            std::uint64_t z;
            std::memcpy(&z, C + w, 8);
            z ^= rep;
            if (z) return w + (static_cast<std::size_t>(std::countr_zero(z)) >> 3);
        }
    }
    while (w < lim && C[w] == C[0]) ++w;
    return w;
}

// A single byte: (193, k) or k alone, without a branch on which.  o[1]
// lies inside the output's 2n bytes since o - out <= 2i.
inline void put_single(uchar k, uchar*& o) {
    const unsigned esc = k >= 0xC0;
    o[0] = esc ? static_cast<uchar>(0xC1) : k;
    o[1] = k;
    o += 1 + esc;
}

// True when the eight bytes from C[i] each differ from the byte after them:
// eight single bytes, no run to look for; x gets them.  Needs i + 9 <= n.
inline bool eight_singles(const uchar* C, std::size_t i, std::uint64_t& x) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, tops = 0x8080808080808080ull;
    std::uint64_t y;
    std::memcpy(&x, C + i, 8);
    std::memcpy(&y, C + i + 1, 8);
    const std::uint64_t d = x ^ y;
    return ((d - ones) & ~d & tops) == 0;
}

// The item at C[i] (a run, or a single byte) into o; moves i and o on.
inline void put_item(const uchar* C, std::size_t n, std::size_t& i, uchar*& o) {
    const uchar k = C[i];
    if (i + 1 < n && C[i + 1] == k) {
        const std::size_t w = run_length(C + i, n - i);
        o[0] = static_cast<uchar>(0xC0 + w);
        o[1] = k;
        o += 2;
        i += w;
        return;
    }
    put_single(k, o);
    ++i;
}

// Encodes the n bytes of C into out (room for 2n bytes); gives the length.
// Runs stop at 63 and at the end of C; a single byte of 192 or more is
// written as a run of 1 so that it cannot be taken for a count.
inline std::size_t encode_line_plain(const uchar* C, std::size_t n, uchar* out) {
    constexpr std::uint64_t tops = 0x8080808080808080ull;
    uchar* o = out;
    std::size_t i = 0;
    while (i < n) {
        std::uint64_t x;
        if (i + 9 <= n && eight_singles(C, i, x)) {
            if ((x & (x << 1) & tops) == 0) {  // and none needs escaping
                std::memcpy(o, &x, 8);
                o += 8;
            } else {
                for (std::size_t j = 0; j < 8; ++j) put_single(C[i + j], o);
            }
            i += 8;
            continue;
        }
        put_item(C, n, i, o);
    }
    return static_cast<std::size_t>(o - out);
}

// The three planes of a 24-bit line and the record's rows of blue, green,
// red triples: split_bgr spreads w pixels of row into the planes r, g, b;
// join_bgr gathers them back.  Each touches exactly w bytes of every plane
// and 3w bytes of the row.  With SSSE3, 16 pixels (48 row bytes) go at a
// time through byte shuffles whose masks are made here: for a 48-byte
// group, mask [c][v] takes from the row's 16-byte part v the bytes of
// channel c (0 blue, 1 green, 2 red), and mask [c][v] of join puts the
// bytes of plane c into part v of the row.
struct BgrMasks {
    alignas(16) uchar split[3][3][16];
    alignas(16) uchar join[3][3][16];
};

constexpr BgrMasks make_bgr_masks() {
    BgrMasks m{};
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 3; ++v)
            for (int i = 0; i < 16; ++i) {
                const int s = 3 * i + c;  // the row byte of pixel i, channel c
                m.split[c][v][i] = static_cast<uchar>(s / 16 == v ? s % 16 : 0x80);
                const int t = 16 * v + i;  // row byte t is channel t % 3 of pixel t / 3
                m.join[c][v][i] = static_cast<uchar>(t % 3 == c ? t / 3 : 0x80);
            }
    return m;
}

inline constexpr BgrMasks kBgrMasks = make_bgr_masks();

#ifdef KORVEL_PCX_SSSE3
__attribute__((target("ssse3"))) inline std::size_t split_bgr16(const uchar* row, uchar* r, uchar* g, uchar* b,
                                                                std::size_t w) {
    const auto mask = [](const uchar* q) { return _mm_load_si128(reinterpret_cast<const __m128i*>(q)); };
    const auto& M = kBgrMasks.split;
    std::size_t i = 0;
    for (; i + 16 <= w; i += 16) {
        const uchar* q = row + 3 * i;
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32));
        uchar* const out[3] = {b, g, r};
        for (int c = 0; c < 3; ++c) {
            const __m128i x = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a0, mask(M[c][0])), _mm_shuffle_epi8(a1, mask(M[c][1]))),
                                           _mm_shuffle_epi8(a2, mask(M[c][2])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out[c] + i), x);
        }
    }
    return i;
}

__attribute__((target("ssse3"))) inline std::size_t join_bgr16(uchar* row, const uchar* r, const uchar* g,
                                                               const uchar* b, std::size_t w) {
    const auto mask = [](const uchar* q) { return _mm_load_si128(reinterpret_cast<const __m128i*>(q)); };
    const auto& M = kBgrMasks.join;
    std::size_t i = 0;
    for (; i + 16 <= w; i += 16) {
        const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i pg = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + i));
        const __m128i pr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + i));
        uchar* q = row + 3 * i;
        for (int v = 0; v < 3; ++v) {
            const __m128i x = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pb, mask(M[0][v])), _mm_shuffle_epi8(pg, mask(M[1][v]))),
                                           _mm_shuffle_epi8(pr, mask(M[2][v])));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16 * v), x);
        }
    }
    return i;
}

inline bool have_ssse3() {
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
#endif

inline void split_bgr(const uchar* row, uchar* r, uchar* g, uchar* b, std::size_t w) {
    std::size_t i = 0;
#ifdef KORVEL_PCX_SSSE3
    if (have_ssse3()) i = split_bgr16(row, r, g, b, w);
#endif
    for (; i < w; ++i) {
        b[i] = row[3 * i];
        g[i] = row[3 * i + 1];
        r[i] = row[3 * i + 2];
    }
}

inline void join_bgr(uchar* row, const uchar* r, const uchar* g, const uchar* b, std::size_t w) {
    std::size_t i = 0;
#ifdef KORVEL_PCX_SSSE3
    if (have_ssse3()) i = join_bgr16(row, r, g, b, w);
#endif
    for (; i < w; ++i) {
        row[3 * i] = b[i];
        row[3 * i + 1] = g[i];
        row[3 * i + 2] = r[i];
    }
}

#ifdef KORVEL_PCX_SSSE3
// For each set of escaped bytes among eight (bit j: byte j is 192 or more),
// the shuffle that writes them out: byte j from lane j, preceded by lane 8
// (which holds 193) when escaped.
// len[e] is the length of what it writes (without popcnt, which older
// processors with SSSE3 lack, a bit count is a library call).
struct EscapeMasks {
    alignas(16) uchar m[256][16];
    uchar len[256];
};

constexpr EscapeMasks make_escape_masks() {
    EscapeMasks t{};
    for (int e = 0; e < 256; ++e) {
        int k = 0;
        for (int j = 0; j < 8; ++j) {
            if (e >> j & 1) t.m[e][k++] = 8;
            t.m[e][k++] = static_cast<uchar>(j);
        }
        t.len[e] = static_cast<uchar>(k);
        while (k < 16) t.m[e][k++] = 0x80;
    }
    return t;
}

inline constexpr EscapeMasks kEscapeMasks = make_escape_masks();

// encode_line with eight single bytes written by one shuffle, escapes and
// all, so no branch depends on which of them need escaping.  The 16-byte
// store stays inside out: o - out <= 2i and i + 8 < n.
__attribute__((target("ssse3"))) inline std::size_t encode_line_ssse3(const uchar* C, std::size_t n, uchar* out) {
    uchar* o = out;
    std::size_t i = 0;
    while (i < n) {
        std::uint64_t x;
        if (i + 9 <= n && eight_singles(C, i, x)) {
            const __m128i v = _mm_set_epi64x(static_cast<long long>(0xC1C1C1C1C1C1C1C1ull), static_cast<long long>(x));
            const unsigned esc =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cvtsi64_si128(static_cast<long long>(x & (x << 1))))) & 0xFF;
            const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(kEscapeMasks.m[esc]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(v, m));
            o += kEscapeMasks.len[esc];
            i += 8;
            continue;
        }
        put_item(C, n, i, o);
    }
    return static_cast<std::size_t>(o - out);
}
#endif

inline std::size_t encode_line(const uchar* C, std::size_t n, uchar* out) {
#ifdef KORVEL_PCX_SSSE3
    if (have_ssse3()) return encode_line_ssse3(C, n, out);
#endif
    return encode_line_plain(C, n, out);
}

// The record's limits, told with the offending value.  Gives null when a
// picture of width x, height y and rows of ll bytes fits, else the message
// (written into buf).
inline const char* size_refusal(long long x, long long y, long long ll, char (&buf)[96]) {
    if (x < 1 || x > kMaxSide)
        std::snprintf(buf, sizeof buf, "the picture is %lld pixels wide: I can only take 1 to %d", x, kMaxSide);
    else if (y < 1 || y > kMaxSide)
        std::snprintf(buf, sizeof buf, "the picture is %lld pixels high: I can only take 1 to %d", y, kMaxSide);
    else if (ll > kMaxRowBytes)
        std::snprintf(buf, sizeof buf, "a row of the picture needs %lld bytes: I can only take %d", ll, kMaxRowBytes);
    else
        return nullptr;
    return buf;
}

}  // namespace images::pcx
