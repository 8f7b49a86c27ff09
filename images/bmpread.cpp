// BMP reader.  What it takes from a file (layout in bmpwrite.cpp):
//
//   offset  size  field
//        0     2  "BM"
//        2     4  file size: not read (real files often give 0 or a wrong one)
//       10     4  imagestart: where the rows begin
//       14     4  information header size hs:
//                   12        OS/2 1.x: width, height, planes and bpp in 16
//                             bits each; colour table entries of 3 bytes
//                   16..64    OS/2 2.x: the Windows fields as far as they go
//                             (the rest counts as 0); 64 is the whole of it
//                   40 and up Windows: 40, 52 and 56 (bit-field masks in
//                             the header), 108 (v4), 124 (v5)
//                 The first 40 bytes fill the record, the rest is skipped.
//       18    36  width, height (negative: rows top-down), planes, bpp,
//                 compression, imagesize, resolution, colours
//  14 + hs   ...  bit-field masks when the header has no room for them
//                 (12 bytes, 16 with ALPHABITFIELDS), then the colour table
//                 up to imagestart: its first 256 entries go into the palette
//                 from entry 0 (later entries keep their values), the rest of
//                 it is skipped
//   imagestart    the pixel data: rows padded to 4 bytes, bottom row first
//                 (top row first when the height is negative), or a
//                 run-length stream.
//
// What a file becomes:
//
//   file                               record
//   1, 4, 8, 16, 24 bits, no           the rows byte for byte (1 and 4 bits
//     compression                      unpacked by the depth conversion)
//   2 bits                             bpp 8, rbpp 4: values 0..3, the file's
//                                      four colours in palette entries 0..3
//   32 bits (no compression, or        bpp 24: each channel's top 8 bits;
//     BITFIELDS / ALPHABITFIELDS)      no compression means blue, green, red
//                                      and an unused byte
//   16 bits BITFIELDS/ALPHABITFIELDS   bpp 24: each channel scaled to 8 bits
//                                      by repeating its top bits (5 bits v:
//                                      v << 3 | v >> 2)
//   RLE8                               bpp 8 with the file's palette
//   RLE4                               bpp 8, rbpp 4, as uncompressed 4 bits
//   PNG (compression 5)                what the PNG reader makes of the PNG
//                                      file at imagestart (where the library
//                                      has it)
//
// Alpha (a bit-field file's alpha mask) is not part of the record: the
// overloads with an alpha plane hand it to callers that want it.
//
// Run-length streams (RLE8 a byte a pixel, RLE4 two pixels a byte, high
// nibble first), bottom row first, in items of two bytes:
//   n > 0, v         n pixels of v (RLE4: the two nibbles of v in turn)
//   0, 0             end of the row: go to the start of the next one up
//   0, 1             end of the picture
//   0, 2, dx, dy     move dx right and dy up
//   0, n >= 3, ...   n pixels as they are, padded to an even byte count
// Pixels a move skips or that the stream never reaches are index 0.  What
// would land past the end of a row is dropped; the picture ends at its top
// row.  A run-length file stored top-down is invalid.
//
// The record keeps its 40-byte header (size 40, compression 0) whatever the
// file had, so that bmpwrite writes a valid file again.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <vector>

#include "bmpformat.h"
#include "images.h"
#include "le.h"
#include "pcx.h"
#include "report.h"
#include "source.h"

namespace images {

namespace {

using MemSource = source::Memory;
using FileSource = source::File;

// ------------------------------------------------------------ bit fields

// One channel of a bit-field pixel: its mask's lowest bit and width, and
// the 8-bit value of each of its top k = min(width, 8) bits' patterns.
struct Channel {
    unsigned from = 0;  // shift that brings the channel's top k bits down
    unsigned keep = 0;  // (1 << k) - 1
    uchar scale[256] = {};

    // false for a mask whose bits are not one run.
    bool set(std::uint32_t mask) {
        if (!mask) return true;
        const unsigned low = static_cast<unsigned>(std::countr_zero(mask));
        const std::uint32_t run = mask >> low;
        if (run & (run + 1)) return false;
        const unsigned n = static_cast<unsigned>(std::popcount(run));
        const unsigned k = n < 8 ? n : 8;
        from = low + n - k;
        keep = (1u << k) - 1;
        for (unsigned v = 0; v <= keep; ++v) {
            unsigned r = 0;
            for (int s = 8 - static_cast<int>(k); s > -static_cast<int>(k); s -= static_cast<int>(k))
                r |= s >= 0 ? v << s : v >> -s;
            scale[v] = static_cast<uchar>(r);
        }
        return true;
    }
    uchar of(std::uint32_t px) const { return scale[px >> from & keep]; }
};

struct Masks {
    std::uint32_t m[4] = {};  // red, green, blue, alpha
    bool standard32() const { return m[0] == 0xFF0000u && m[1] == 0xFF00u && m[2] == 0xFFu; }
};

// 32-bit blue, green, red, unused to blue, green, red: w pixels.
#ifdef KORVEL_PCX_SSSE3
__attribute__((target("ssse3"))) std::size_t bgrx16(const uchar* s, uchar* d, std::size_t w) {
    const __m128i take = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t i = 0;
    for (; i + 16 <= w; i += 16) {
        const uchar* q = s + 4 * i;
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), take);
        const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16)), take);
        const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 32)), take);
        const __m128i e = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 48)), take);
        uchar* o = d + 3 * i;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_or_si128(a, _mm_slli_si128(b, 12)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32), _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(e, 4)));
    }
    return i;
}
#endif

void bgrx_row(const uchar* s, uchar* d, std::size_t w) {
    std::size_t i = 0;
#ifdef KORVEL_PCX_SSSE3
    if (pcx::have_ssse3()) i = bgrx16(s, d, w);
#endif
    for (; i < w; ++i) {
        d[3 * i] = s[4 * i];
        d[3 * i + 1] = s[4 * i + 1];
        d[3 * i + 2] = s[4 * i + 2];
    }
}

// ------------------------------------------------------------ run length

struct Rle {
    uchar* P;         // the record's block, bottom row first
    std::size_t LL;   // its row length
    unsigned X, Y;    // width and height
    bool four;        // RLE4: two pixels a byte
    unsigned x = 0, y = 0;  // where the next pixel goes (y counted from the bottom)
    bool done = false;

    void run(unsigned n, uchar v) {
        if (x >= X) return;
        const unsigned k = n < X - x ? n : X - x;
        uchar* r = P + y * LL + x;
        if (!four) {
            std::memset(r, v, k);
        } else {
            const uchar hi = v >> 4, lo = v & 15;
            for (unsigned i = 0; i < k; ++i) r[i] = (i & 1) ? lo : hi;
        }
        x += k;
    }
    void literal(const uchar* q, unsigned n) {
        if (x >= X) return;
        const unsigned k = n < X - x ? n : X - x;
        uchar* r = P + y * LL + x;
        if (!four) {
            std::memcpy(r, q, k);
        } else {
            for (unsigned i = 0; i < k; ++i) r[i] = (i & 1) ? q[i >> 1] & 15 : q[i >> 1] >> 4;
        }
        x += k;
    }

    // Decodes the whole items of [p, e); at the end of the data (last) a
    // cut literal gives the pixels it has.  Returns the bytes used.
    std::size_t feed(const uchar* p, const uchar* e, bool last) {
        const uchar* const b = p;
        while (!done && e - p >= 2) {
            const unsigned c = p[0], v = p[1];
            if (c) {
                run(c, static_cast<uchar>(v));
                p += 2;
            } else if (v == 0) {
                x = 0;
                if (++y >= Y) done = true;
                p += 2;
            } else if (v == 1) {
                done = true;
                p += 2;
            } else if (v == 2) {
                if (e - p < 4) break;
                x += p[2];
                if (x > X) x = X;
                y += p[3];
                if (y >= Y) done = true;
                p += 4;
            } else {
                const std::size_t bytes = four ? (v + 1) / 2 : v;
                const std::size_t item = 2 + bytes + (bytes & 1);
                if (static_cast<std::size_t>(e - p) < item) {
                    if (!last) break;
                    const std::size_t have = static_cast<std::size_t>(e - p) - 2;
                    literal(p + 2, static_cast<unsigned>(four ? 2 * have : have));
                    return static_cast<std::size_t>(e - b);
                }
                literal(p + 2, v);
                p += item;
            }
        }
        return static_cast<std::size_t>(p - b);
    }
};

template <class Src>
void decode_rle(Rle& r, Src& s) {
    uchar buf[8192];
    std::size_t held = 0;  // bytes of buf not yet used
    for (;;) {
        const uchar* q;
        const std::size_t got = s.some(q, buf + held, sizeof buf - held);
        if (q != buf + held) {  // the memory source: all of it at once
            r.feed(q, q + got, true);
            return;
        }
        const bool last = got == 0;
        held += got;
        const std::size_t used = r.feed(buf, buf + held, last);
        if (r.done || last) return;
        held -= used;
        std::memmove(buf, buf + used, held);
    }
}

// A run-length picture may not be larger than this many pixels and 4096
// times its stream's bytes: a few bytes saying "end of picture" would
// otherwise make any file ask for the largest picture the record holds.
constexpr long long kRleFreePixels = 1LL << 24;

// ------------------------------------------------------------ the header

enum class Layout { Native, TwoBits, Fields, Rle8, Rle4 };

// What the headers say, as far as the steps after them need it.
struct Head {
    uchar ih[124] = {};             // the information header, 0 past its end
    long long h = 0;                // bytes from the file header's end to imagestart
    long long hs = 0;               // the information header's size
    bool core = false;              // OS/2 1.x
    bool os2 = false;               // OS/2 (2.x: 16..39 or 64)
    std::int32_t height = 0;        // negative: rows top row first
    unsigned depth = 0;             // bits a pixel in the file
    std::uint32_t compression = 0;  // as the file gives it
    Layout layout = Layout::Native;
    bool fields = false;            // bit-field masks given by the file
    Masks masks;
    long long after = 0;            // mask bytes after the information header

    bool rle() const { return layout == Layout::Rle8 || layout == Layout::Rle4; }
};

// The file header and the information header; the header fields of I from
// them.  false for a broken file.
template <class Src>
bool read_headers(image& I, Src& s, Head& d) {
    uchar fh[kBmpFileHeader];
    if (!s.read(fh, kBmpFileHeader) || fh[0] != 'B' || fh[1] != 'M') return false;
    d.h = static_cast<std::int32_t>(le::get32(fh + 10)) - static_cast<long long>(kBmpFileHeader);
    if (d.h < 4 || !s.read(d.ih, 4)) return false;
    d.hs = le::get32(d.ih);
    if (d.hs > d.h || (d.hs != 12 && d.hs < 16)) return false;
    const std::size_t held = static_cast<std::size_t>(d.hs < 124 ? d.hs : 124);
    if (!s.read(d.ih + 4, held - 4) || !s.skip(static_cast<std::size_t>(d.hs) - held)) return false;

    const uchar* ih = d.ih;
    d.core = d.hs == 12;
    d.os2 = d.core || d.hs < 40 || d.hs == 64;
    I.size = static_cast<std::int32_t>(kBmpInfoHeader);
    if (d.core) {
        I.X = le::get16(ih + 4);
        d.height = le::get16(ih + 6);
        I.planes = static_cast<std::int16_t>(le::get16(ih + 8));
        d.depth = le::get16(ih + 10);
        d.compression = 0;
        I.imagesize = I.XDPM = I.YDPM = I.ncolors = I.ncolorimportant = 0;
    } else {
        I.X = static_cast<std::int32_t>(le::get32(ih + 4));
        d.height = static_cast<std::int32_t>(le::get32(ih + 8));
        I.planes = static_cast<std::int16_t>(le::get16(ih + 12));
        d.depth = le::get16(ih + 14);
        d.compression = le::get32(ih + 16);
        I.imagesize = static_cast<std::int32_t>(le::get32(ih + 20));
        I.XDPM = static_cast<std::int32_t>(le::get32(ih + 24));
        I.YDPM = static_cast<std::int32_t>(le::get32(ih + 28));
        I.ncolors = static_cast<std::int32_t>(le::get32(ih + 32));
        I.ncolorimportant = static_cast<std::int32_t>(le::get32(ih + 36));
    }
    I.bpp = static_cast<std::int16_t>(d.depth);
    I.compression = static_cast<std::int32_t>(d.compression);
    return true;
}

// What the compression code means: d's layout, or the refusal of a kind
// not read (null when it is read).  OS/2 2.x gives 3 and 4 to its own
// Huffman and 24-bit run-length codes; a Windows file gives 3 to bit
// fields, 4 to JPEG, 5 to PNG and 6 to bit fields with alpha.
const char* classify(Head& d) {
    const unsigned depth = d.depth;
    switch (d.compression) {
        case 0:
            if (depth == 2) d.layout = Layout::TwoBits;
            if (depth == 32) d.layout = Layout::Fields;
            return nullptr;
        case 1:
            if (depth == 8) d.layout = Layout::Rle8;
            else return "this file is compressed mode, I can't read it";
            return nullptr;
        case 2:
            if (depth == 4) d.layout = Layout::Rle4;
            else return "this file is compressed mode, I can't read it";
            return nullptr;
        case 3:
        case 6:
            if (d.compression == 3 && (d.os2 || depth == 1))
                return "this file is compressed with OS/2 Huffman/RLE24, which I can't read yet";
            if (depth != 16 && depth != 32) return "this file is compressed mode, I can't read it";
            d.layout = Layout::Fields, d.fields = true;
            return nullptr;
        case 4:
            return d.os2 || depth == 24 ? "this file is compressed with OS/2 Huffman/RLE24, which I can't read yet"
                                        : "this file holds a JPEG picture, which I can't read yet";
        case 5:
            if (!kPngSupported) return "this file holds a PNG picture, which I can't read yet";
            return nullptr;
        default: return "this file is compressed mode, I can't read it";
    }
}

// Bit-field masks: in the header at offsets 40 (red), 44, 48 and 52
// (alpha, with ALPHABITFIELDS or a header of 56 bytes and more); those
// the header has no room for follow it.  A 32-bit file without them has
// the standard ones.  false for a broken file.
template <class Src>
bool read_masks(Src& s, Head& d) {
    if (!d.fields) {
        if (d.depth == 32) d.masks.m[0] = 0xFF0000u, d.masks.m[1] = 0xFF00u, d.masks.m[2] = 0xFFu;
        return true;
    }
    uchar mb[16];
    const long long want = d.compression == 6 || d.hs >= 56 ? 4 : 3;
    const long long inside = d.hs >= 40 ? (d.hs - 40) / 4 : 0;
    d.after = want > inside ? 4 * (want - inside) : 0;
    if (d.after > d.h - d.hs || !s.read(mb, static_cast<std::size_t>(d.after))) return false;
    for (long long k = 0; k < want; ++k)
        d.masks.m[k] = k < inside ? le::get32(d.ih + 40 + 4 * k) : le::get32(mb + 4 * (k - inside));
    return true;
}

// The colour table: what lies between the header (and masks) and the
// pixels, at most 256 entries of it, into I's palette.  false for a broken
// file.
template <class Src>
bool read_colour_table(image& I, Src& s, const Head& d) {
    const long long table = d.h - d.hs - d.after;
    const long long entry = d.core ? 3 : 4;
    const long long entries = table / entry < 256 ? table / entry : 256;
    if (table < 0) return false;
    if (d.core) {
        uchar t[3 * 256];
        if (!s.read(t, static_cast<std::size_t>(3 * entries))) return false;
        for (long long i = 0; i < entries; ++i) I.pal[i] = pal4(t[3 * i], t[3 * i + 1], t[3 * i + 2], 0);
    } else if (!s.read(reinterpret_cast<uchar*>(I.pal), static_cast<std::size_t>(4 * entries))) {
        return false;
    }
    if (!s.skip(static_cast<std::size_t>(table - entry * entries))) return false;
    if (I.ncolors > 256) I.ncolors = 256;
    if (I.ncolorimportant > 256) I.ncolorimportant = 256;
    return true;
}

// A block for the picture: a 16-colour picture gets the header of a fresh
// 8-bit record, the standard colours (2 bits: the file's four first) and
// entries 16 to 255 zero, as the unpacking of a 4-bit file gives it.
bool make_block(image& I, Layout layout) {
    if (layout != Layout::TwoBits && layout != Layout::Rle4) return I.makeP() != nullptr;
    const pal4 four[4] = {I.pal[0], I.pal[1], I.pal[2], I.pal[3]};
    const std::int16_t planes = I.planes;
    if (!I.reset(I.X, I.Y, 8, 4)) return false;
    I.planes = planes;
    if (layout == Layout::TwoBits) std::copy(four, four + 4, I.pal);
    std::memset(static_cast<void*>(I.pal + 16), 0, sizeof I.pal - 16 * sizeof(pal4));
    return true;
}

enum class Rows { read, broken, told };

// Rows as the record holds them, K bytes in all: 1 and 4 bits unpacked by
// the depth conversion.  Rows of 3, 5, 6 or 7 bits a pixel are longer than
// the record's: the conversion refuses those depths, so their pixels are
// never read.
template <class Src>
Rows read_native(image& I, Src& s, unsigned depth, bool top_down, std::size_t K) {
    const std::size_t LL = static_cast<std::size_t>(I.LL);
    const bool unpackable = depth >= 8 || depth == 1 || depth == 4;
    bool whole = true;
    if (unpackable && !top_down) {
        whole = s.read(I.P, K);
    } else if (unpackable) {
        for (std::size_t j = static_cast<std::size_t>(I.Y); j-- > 0 && whole;) whole = s.read(I.P + j * LL, LL);
    }
    if (!whole) return Rows::broken;
    if (I.bpp < 8) {
        owned_image J;
        if (!imageconv(J, I, static_cast<short>(depth + 64))) {
            // The conversion told why; a depth it does not take is a valid
            // file of a kind not handled.
            if (last_error() == Error::bad_request) set_error(Error::unsupported);
            return Rows::told;
        }
        I << J;
        I.rbpp = static_cast<std::int16_t>(depth);
    }
    return Rows::read;
}

// Rows of 2 bits, or of bit-field pixels (16 or 32 bits), file row by file
// row: file row j lands in block row j (top-down: H - 1 - j).  The alpha
// mask, when asked for and given, fills alpha.
template <class Src>
Rows read_pixel_rows(image& I, Src& s, const Head& d, bool top_down, std::size_t file_row,
                     std::vector<uchar>* alpha) {
    const unsigned depth = d.depth;
    Channel ch[4];
    for (int k = 0; k < 4; ++k) ch[k].set(d.masks.m[k]);
    const std::size_t LL = static_cast<std::size_t>(I.LL);
    const std::size_t W = static_cast<std::size_t>(I.X);
    const std::size_t H = static_cast<std::size_t>(I.Y);
    const bool want_alpha = alpha && d.masks.m[3];
    if (want_alpha) alpha->assign(W * H, 0);
    std::vector<uchar> scratch(std::is_same_v<Src, FileSource> ? file_row : 0);
    const bool plain = depth == 32 && d.masks.standard32();
    for (std::size_t j = 0; j < H; ++j) {
        const uchar* q = s.view(file_row, scratch.data());
        if (!q) return Rows::broken;
        const std::size_t b = top_down ? H - 1 - j : j;
        uchar* r = I.P + b * LL;
        if (d.layout == Layout::TwoBits) {
            for (std::size_t i = 0; i < W; ++i) r[i] = q[i >> 2] >> (6 - 2 * (i & 3)) & 3;
            std::memset(r + W, 0, LL - W);
            continue;
        }
        if (plain) {
            bgrx_row(q, r, W);
        } else if (depth == 32) {
            for (std::size_t i = 0; i < W; ++i) {
                const std::uint32_t v = le::get32(q + 4 * i);
                r[3 * i] = ch[2].of(v);
                r[3 * i + 1] = ch[1].of(v);
                r[3 * i + 2] = ch[0].of(v);
            }
        } else {
            for (std::size_t i = 0; i < W; ++i) {
                const std::uint32_t v = le::get16(q + 2 * i);
                r[3 * i] = ch[2].of(v);
                r[3 * i + 1] = ch[1].of(v);
                r[3 * i + 2] = ch[0].of(v);
            }
        }
        std::memset(r + 3 * W, 0, LL - 3 * W);
        if (want_alpha) {
            uchar* a = alpha->data() + (H - 1 - b) * W;
            for (std::size_t i = 0; i < W; ++i)
                a[i] = ch[3].of(depth == 32 ? le::get32(q + 4 * i) : le::get16(q + 2 * i));
        }
    }
    return Rows::read;
}

template <class Src>
int decode(image& I, Src& s, const char* name, std::vector<uchar>* alpha) {
    I.reset(0, 0, 0, 0);
    if (alpha) alpha->clear();
    auto fail = [&](Error why, const char* m) {
        I.reset(0, 0, 1, -1);
        if (alpha) alpha->clear();
        if (m) report(why, m, name);
        return 0;
    };

    Head d;
    if (!read_headers(I, s, d)) return fail(Error::broken, "bad file");
    const char* refusal = classify(d);
    if (!read_masks(s, d) || !read_colour_table(I, s, d)) return fail(Error::broken, "bad file");
    if (refusal) return fail(Error::unsupported, refusal);

    // A PNG file from imagestart on: the PNG reader's picture, if it is as
    // large as the header says.
    if (d.compression == 5) {
        std::vector<uchar> buf;
        const std::span<const uchar> png = s.rest(buf);
        const std::int32_t X = I.X;
        if (!pngread(I, png, name, alpha)) return 0;  // the PNG reader told why
        if (I.X != X || I.Y != (d.height < 0 ? -static_cast<long long>(d.height) : d.height))
            return fail(Error::broken, "bad file");
        return 1;
    }

    // 1 to 8 bits (the unpacking refuses 3, 5, 6 and 7 later), 16, 24, 32.
    const unsigned depth = d.depth;
    char msg[96];
    if (depth > 8 && depth != 16 && depth != 24 && depth != 32) {
        std::snprintf(msg, sizeof msg, "I can't handle %u bits per pixel mode yet", depth);
        return fail(Error::unsupported, msg);
    }
    for (std::uint32_t& m : d.masks.m) {
        if (depth == 16) m &= 0xFFFFu;
        if (!Channel{}.set(m)) return fail(Error::broken, "bad file");  // bits not in one run
    }

    // A negative height means the rows come top row first.  INT_MIN has no
    // positive counterpart.
    if (d.height == INT_MIN) return fail(Error::broken, "bad file");
    const bool top_down = d.height < 0;
    if (top_down && d.rle()) return fail(Error::broken, "bad file");
    I.Y = top_down ? -d.height : d.height;
    const std::size_t file_row = (static_cast<std::size_t>(I.X > 0 ? I.X : 0) * depth + 31) / 32 * 4;
    switch (d.layout) {
        case Layout::Native: I.rbpp = I.bpp; break;
        case Layout::Fields: I.bpp = I.rbpp = 24, I.ncolors = I.ncolorimportant = 0; break;
        case Layout::Rle8: I.rbpp = 8; break;
        case Layout::TwoBits:
        case Layout::Rle4: I.bpp = 8, I.rbpp = 4; break;
    }
    I.setLL();
    if (const char* m = pcx::size_refusal(I.X, I.Y, I.LL, msg)) return fail(Error::too_large, m);

    // Rows are file_row * Y bytes from imagestart, whatever the file header
    // says its size is; a file that ends before the last row is refused
    // before anything is allocated for it.
    const std::size_t K = file_row * static_cast<std::size_t>(I.Y);
    const long long left = s.left();
    if (!d.rle() && left >= 0 && static_cast<unsigned long long>(left) < K) return fail(Error::broken, "bad file");
    if (d.rle() && left >= 0 && static_cast<long long>(I.X) * I.Y > kRleFreePixels + 4096 * left)
        return fail(Error::broken, "bad file");

    if (!make_block(I, d.layout)) {
        std::snprintf(msg, sizeof msg, "image array allegedly should be %lld bytes long: I can't create it",
                      static_cast<long long>(I.LL) * I.Y);
        return fail(Error::no_memory, msg);
    }
    const std::size_t LL = static_cast<std::size_t>(I.LL);
    const std::size_t H = static_cast<std::size_t>(I.Y);
    std::memset(I.P + LL * H, 0, 7);

    Rows got = Rows::read;
    if (d.layout == Layout::Native) {
        got = read_native(I, s, depth, top_down, K);
    } else {
        I.compression = 0;
        I.imagesize = 0;
        if (d.rle()) {
            std::memset(I.P, 0, LL * H);
            Rle r{I.P, LL, static_cast<unsigned>(I.X), static_cast<unsigned>(H), d.layout == Layout::Rle4};
            decode_rle(r, s);
        } else {
            got = read_pixel_rows(I, s, d, top_down, file_row, alpha);
        }
    }
    if (got == Rows::broken) return fail(Error::broken, "bad file");
    if (got == Rows::told) return fail(Error::none, nullptr);
    return 1;
}

}  // namespace

int bmpread(image& I, std::span<const uchar> data, const char* name, std::vector<uchar>* alpha) {
    MemSource s(data);
    return decode(I, s, name, alpha);
}

int bmpread(image& I, std::span<const uchar> data, const char* name) { return bmpread(I, data, name, nullptr); }

int bmpread(image& I, const char* f, std::vector<uchar>* alpha) {
    I.reset(0, 0, 0, 0);
    if (alpha) alpha->clear();
    std::FILE* F = source::open_to_read(f);
    if (!F) {
        I.reset(0, 0, 1, -1);
        report(Error::cannot_open, "I can't open this file", f);
        return 0;
    }
    FileSource s(F);
    int r = 0;
    if (s.ok()) {
        r = decode(I, s, f, alpha);
    } else {
        I.reset(0, 0, 1, -1);
        set_error(Error::no_memory);
    }
    return source::close_read(F, r, I, alpha, f);
}

int bmpread(image& I, const char* f) { return bmpread(I, f, nullptr); }

}  // namespace images
