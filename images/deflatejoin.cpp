// Joining deflate streams (deflatejoin.h).
//
// A whole-buffer deflater marks the last block of each stream final, and a
// decoder stops there; its header's place is known only by walking the
// stream block by block, every Huffman block symbol by symbol (RFC 1951,
// section 3.2).  The walk decodes no bytes: it reads the code lengths,
// steps over literals, lengths and distances with their extra bits, and
// notes where each block begins.  It trusts nothing: every read is bounded
// by the stream, so a stream that is not well-formed is refused, never
// followed past its end.
#include "deflatejoin.h"

#include <algorithm>
#include <cstring>

namespace images::detail {

namespace {

// Bits least significant first, as deflate packs them.
class BitReader {
public:
    BitReader(const unsigned char* p, std::size_t n) : p_(p), n_(n) {}

    // The next k bits (k <= 24), not consumed; bits past the end read as 0.
    std::uint32_t peek(unsigned k) const {
        const std::size_t at = pos_ >> 3;
        std::uint32_t v = 0;
        if (at + 4 <= n_)
            v = std::uint32_t{p_[at]} | std::uint32_t{p_[at + 1]} << 8 | std::uint32_t{p_[at + 2]} << 16 |
                std::uint32_t{p_[at + 3]} << 24;
        else
            for (std::size_t i = 0; at + i < n_; ++i) v |= std::uint32_t{p_[at + i]} << (8 * i);
        return (v >> (pos_ & 7)) & ((1u << k) - 1);
    }
    std::uint32_t get(unsigned k) {
        const std::uint32_t v = peek(k);
        pos_ += k;
        return v;
    }
    void skip(std::size_t bits) { pos_ += bits; }
    void align() { pos_ = (pos_ + 7) & ~std::size_t{7}; }
    std::size_t pos() const { return pos_; }
    bool past_end() const { return pos_ > n_ * 8; }

private:
    const unsigned char* p_;
    std::size_t n_;
    std::size_t pos_ = 0;  // bits read
};

// A canonical Huffman code of at most 15 bits, decoded through a table of
// the next 10 bits and, for longer codes, code length by code length.
struct Huffman {
    static constexpr unsigned kFast = 10;
    std::uint16_t count[16];           // codes of each length (count[0] unused)
    std::uint16_t symbol[288];         // the symbols in code order
    std::uint16_t fast[1u << kFast];   // symbol << 4 | length, or 0: longer

    // False for lengths that over-subscribe the code; an incomplete code
    // (even an empty one) is taken, and its missing codes refused when met.
    bool build(const std::uint8_t* lengths, unsigned n) {
        std::memset(count, 0, sizeof count);
        for (unsigned s = 0; s < n; ++s) ++count[lengths[s]];
        count[0] = 0;
        int left = 1;
        for (unsigned l = 1; l < 16; ++l) {
            left = 2 * left - count[l];
            if (left < 0) return false;
        }
        std::uint16_t next[16];
        next[1] = 0;
        for (unsigned l = 1; l < 15; ++l) next[l + 1] = static_cast<std::uint16_t>(next[l] + count[l]);
        for (unsigned s = 0; s < n; ++s)
            if (lengths[s]) symbol[next[lengths[s]]++] = static_cast<std::uint16_t>(s);
        std::memset(fast, 0, sizeof fast);
        unsigned code = 0, index = 0;
        for (unsigned l = 1; l <= kFast; ++l, code <<= 1)
            for (unsigned c = 0; c < count[l]; ++c, ++code, ++index) {
                unsigned reversed = 0;  // the code's bits as the stream holds them
                for (unsigned b = 0; b < l; ++b) reversed |= (code >> b & 1u) << (l - 1 - b);
                for (unsigned i = reversed; i < (1u << kFast); i += 1u << l)
                    fast[i] = static_cast<std::uint16_t>(symbol[index] << 4 | l);
            }
        return true;
    }

    // The next symbol, or -1 for a code the table does not have.
    int decode(BitReader& in) const {
        const std::uint32_t bits = in.peek(15);
        if (const unsigned e = fast[bits & ((1u << kFast) - 1)]) {
            in.skip(e & 15);
            return static_cast<int>(e >> 4);
        }
        int code = 0, first = 0, index = 0;  // canonical codes, one length at a time
        for (unsigned l = 1; l < 16; ++l) {
            code |= static_cast<int>(bits >> (l - 1) & 1);
            if (code - count[l] < first) {
                in.skip(l);
                return symbol[index + code - first];
            }
            index += count[l];
            first = (first + count[l]) << 1;
            code <<= 1;
        }
        return -1;
    }
};

constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The codes of a block of type 1.
struct Fixed {
    Huffman lit, dist;
    Fixed() {
        std::uint8_t l[288];
        std::fill(l, l + 144, 8);
        std::fill(l + 144, l + 256, 9);
        std::fill(l + 256, l + 280, 7);
        std::fill(l + 280, l + 288, 8);
        lit.build(l, 288);
        std::fill(l, l + 30, 5);
        dist.build(l, 30);
    }
};

// Over a Huffman block's symbols to its end-of-block code.
bool walk(BitReader& in, const Huffman& lit, const Huffman& dist) {
    for (;;) {
        if (in.past_end()) return false;  // each symbol takes a bit at least: this ends every walk
        const int s = lit.decode(in);
        if (s < 256) {
            if (s < 0) return false;
            continue;
        }
        if (s == 256) return true;
        if (s > 285) return false;
        in.skip(kLengthExtra[s - 257]);
        const int d = dist.decode(in);
        if (d < 0 || d > 29) return false;
        in.skip(kDistanceExtra[d]);
    }
}

// The code lengths of a block of type 2, into its two codes.
bool dynamic_codes(BitReader& in, Huffman& lit, Huffman& dist) {
    static constexpr std::uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const unsigned nlit = in.get(5) + 257, ndist = in.get(5) + 1, nlen = in.get(4) + 4;
    if (nlit > 286 || ndist > 30) return false;
    std::uint8_t lengths[286 + 30] = {};
    for (unsigned i = 0; i < nlen; ++i) lengths[kOrder[i]] = static_cast<std::uint8_t>(in.get(3));
    Huffman lengths_code;
    if (!lengths_code.build(lengths, 19)) return false;
    std::fill(lengths, lengths + 19, std::uint8_t{0});
    for (unsigned i = 0; i < nlit + ndist;) {
        if (in.past_end()) return false;
        const int s = lengths_code.decode(in);
        if (s < 0) return false;
        if (s < 16) {
            lengths[i++] = static_cast<std::uint8_t>(s);
            continue;
        }
        std::uint8_t v = 0;
        unsigned repeat = 0;
        if (s == 16) {
            if (i == 0) return false;
            v = lengths[i - 1];
            repeat = 3 + in.get(2);
        } else {
            repeat = s == 17 ? 3 + in.get(3) : 11 + in.get(7);
        }
        if (repeat > nlit + ndist - i) return false;
        for (; repeat > 0; --repeat) lengths[i++] = v;
    }
    if (lengths[256] == 0) return false;  // no end-of-block code
    return lit.build(lengths, nlit) && dist.build(lengths + nlit, ndist);
}

}  // namespace

std::size_t deflate_unfinal(unsigned char* p, std::size_t n) {
    static const Fixed fixed;
    BitReader in(p, n);
    Huffman lit, dist;
    std::size_t last = 0;  // the bit where the last block's header starts
    for (bool final = false; !final;) {
        last = in.pos();
        final = in.get(1) != 0;
        const unsigned type = in.get(2);
        if (type == 0) {  // stored: to the byte boundary, LEN, NLEN, LEN bytes
            in.align();
            const std::uint32_t len = in.get(16), nlen = in.get(16);
            if ((len ^ 0xffffu) != nlen) return 0;
            in.skip(std::size_t{len} * 8);
        } else if (type == 1) {
            if (!walk(in, fixed.lit, fixed.dist)) return 0;
        } else if (type == 2) {
            if (!dynamic_codes(in, lit, dist) || !walk(in, lit, dist)) return 0;
        } else {
            return 0;
        }
        if (in.past_end()) return 0;
    }
    const std::size_t end = in.pos();
    if ((end + 7) / 8 != n) return 0;
    p[last / 8] = static_cast<unsigned char>(p[last / 8] & ~(1u << (last % 8)));  // not final
    if (end % 8) p[end / 8] = static_cast<unsigned char>(p[end / 8] & ((1u << (end % 8)) - 1));
    // The empty stored block: not final, type 00 in the three bits after
    // the end, zeros to the byte boundary, LEN 0 and NLEN 0xffff.
    const std::size_t m = (end + 3 + 7) / 8;
    for (std::size_t i = n; i < m; ++i) p[i] = 0;
    const unsigned char marker[4] = {0, 0, 0xff, 0xff};
    std::memcpy(p + m, marker, 4);
    return m + 4;
}

std::uint32_t adler32_join(std::uint32_t a, std::uint32_t b, std::size_t b_len) {
    // A's sums (s1, s2) carried over B: s1 + B's s1 - 1, s2 + len * s1 + B's
    // s2 - len, all modulo 65521 (as zlib's adler32_combine).
    constexpr std::uint32_t kMod = 65521;
    const std::uint32_t rem = static_cast<std::uint32_t>(b_len % kMod);
    std::uint32_t s1 = a & 0xffff;
    std::uint32_t s2 = (rem * s1) % kMod;
    s1 += (b & 0xffff) + kMod - 1;
    s2 += (a >> 16) + (b >> 16) + kMod - rem;
    if (s1 >= kMod) s1 -= kMod;
    if (s1 >= kMod) s1 -= kMod;
    if (s2 >= 2 * kMod) s2 -= 2 * kMod;
    if (s2 >= kMod) s2 -= kMod;
    return s2 << 16 | s1;
}

}  // namespace images::detail
