// TGA (Truevision Targa) reader.  A file, little-endian throughout:
//
//   offset  size  field
//        0     1  ID length: bytes of the image ID after the header
//        1     1  colour map type: 0 none, 1 present
//        2     1  image type: 1 colour-mapped, 2 true colour, 3 grey;
//                 9, 10, 11 the same run-length encoded
//        3     2  first colour map index: the pixel value of map entry 0
//        5     2  colour map length: entries
//        7     1  colour map entry size: 15, 16, 24 or 32 bits
//        8     4  x and y origin on a screen (not read)
//       12     4  width, height
//       16     1  pixel depth: 8 (indices, grey), 15, 16, 24, 32; 16 also
//                 for grey and alpha
//       17     1  descriptor: bits 0-3 the attribute (alpha) bits of a
//                 pixel; bit 4 set: the rows run right to left; bit 5 set:
//                 the top row comes first (else the bottom row); bits 6-7
//                 interleaving (not taken)
//       18        the image ID, then the colour map (entries of
//                 ceil(size / 8) bytes), then the pixels
//
// Pixels of 15 and 16 bits are words of blue (bits 0-4), green (5-9), red
// (10-14) and an attribute bit (15); of 24 bits blue, green, red bytes; of
// 32 bits blue, green, red, alpha.  Map entries are the same.
//
// Run-length pixel data is a series of packets: a byte c, then for c of
// 128 or more one pixel repeated c - 127 times, else c + 1 pixels as they
// are.  Packets may run on from one row into the next (the old rule that
// they end at each row's end is kept by few writers and costs nothing to
// take either way), but not past the last row.
//
// The rows are decoded one at a time in the file's order into a row of
// file pixels, which then goes to its place in the record (flipped for
// right-to-left files).  Nothing past the end of the given bytes is read,
// and a file too short for its picture is refused before the picture is
// allocated when its length is known.
#include <cstdio>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "images.h"
#include "le.h"
#include "pcx.h"
#include "report.h"
#include "source.h"

namespace images {

namespace {

constexpr std::size_t kHeader = 18;

struct Header {
    unsigned idlen = 0, cmtype = 0, type = 0, cmfirst = 0, cmlen = 0, cmdepth = 0;
    unsigned W = 0, H = 0, depth = 0, desc = 0;

    explicit Header(const uchar* b)
        : idlen(b[0]), cmtype(b[1]), type(b[2]), cmfirst(le::get16(b + 3)), cmlen(le::get16(b + 5)),
          cmdepth(b[7]), W(le::get16(b + 12)), H(le::get16(b + 14)), depth(b[16]), desc(b[17]) {}

    unsigned kind() const { return type & 7; }  // 1 mapped, 2 true colour, 3 grey
    bool rle() const { return type & 8; }
    bool mapped() const { return kind() == 1; }
    bool grey() const { return kind() == 3; }
    unsigned pixel_bytes() const { return (depth + 7) / 8; }
    unsigned entry_bytes() const { return (cmdepth + 7) / 8; }
    bool bottom_up() const { return !(desc & 0x20); }
    bool right_to_left() const { return desc & 0x10; }
    bool alpha() const {
        if (mapped()) return cmdepth == 32;
        if (grey()) return depth == 16;
        return depth == 32 || (depth == 16 && (desc & 15) != 0);
    }
};

bool map_entry_size(unsigned bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

// Why the reader would not take a file with header h, or null.  The sizes
// are left to the record's own test.
const char* header_refusal(const Header& h, Error& why, char (&msg)[96]) {
    why = Error::broken;
    if (h.cmtype > 1) {
        std::snprintf(msg, sizeof msg, "this is not a TGA file (colour map type %u)", h.cmtype);
        return msg;
    }
    why = Error::unsupported;
    if (h.type != 1 && h.type != 2 && h.type != 3 && h.type != 9 && h.type != 10 && h.type != 11) {
        std::snprintf(msg, sizeof msg, "TGA image type %u, which I can't read", h.type);
        return msg;
    }
    if (h.mapped() && h.cmtype == 0) {
        why = Error::broken;
        return "this colour-mapped TGA picture has no colour map";
    }
    if (h.cmtype == 1 && !map_entry_size(h.cmdepth)) {
        std::snprintf(msg, sizeof msg, "TGA colour map entries of %u bits, which I can't read", h.cmdepth);
        return msg;
    }
    const bool depth_ok = h.mapped() ? h.depth == 8
                          : h.grey() ? h.depth == 8 || h.depth == 16
                                     : h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
    if (!depth_ok) {
        std::snprintf(msg, sizeof msg, "a TGA picture of type %u at %u bits a pixel, which I can't read", h.type,
                      h.depth);
        return msg;
    }
    if (h.desc & 0xC0) return "an interleaved TGA picture, which I can't read";
    return nullptr;
}

// 8 bits of a 5-bit field.
inline uchar widen5(unsigned v) { return static_cast<uchar>(v << 3 | v >> 2); }

// A pixel or map entry of b bytes (2, 3 or 4) as a colour; *a its alpha.
inline pal4 colour(const uchar* p, unsigned b, uchar* a) {
    if (b == 2) {
        const unsigned w = le::get16(p);
        *a = w & 0x8000 ? 255 : 0;
        return pal4(widen5(w & 31), widen5(w >> 5 & 31), widen5(w >> 10 & 31), 0);
    }
    *a = b == 4 ? p[3] : 255;
    return pal4(p[0], p[1], p[2], 0);
}

// Run-length packets, carried from one row into the next.
struct Packets {
    unsigned left = 0;  // pixels of the current packet still to come
    bool run = false;
    uchar value[4] = {};

    // The next n pixels of b bytes into out; false when the data ends first.
    template <class Src>
    bool row(Src& s, uchar* out, std::size_t n, unsigned b) {
        std::size_t x = 0;
        while (x < n) {
            if (left == 0) {
                const int c = s.get();
                if (c < 0) return false;
                run = c & 0x80;
                left = (static_cast<unsigned>(c) & 0x7F) + 1;
                if (run && !s.read(value, b)) return false;
            }
            const std::size_t k = left < n - x ? left : n - x;
            if (run) {
                for (std::size_t i = 0; i < k; ++i) std::memcpy(out + (x + i) * b, value, b);
            } else if (!s.read(out + x * b, k * b)) {
                return false;
            }
            x += k;
            left -= static_cast<unsigned>(k);
        }
        return true;
    }
};

template <class Src>
int decode(image& I, Src& s, const char* name, std::vector<uchar>* alpha) {
    char msg[96];
    auto fail = [&](Error why, const char* m) {
        I.reset(0, 0, 1, -1);
        if (alpha) {
            alpha->clear();
            alpha->shrink_to_fit();
        }
        report(why, m, name);
        return 0;
    };
    const char* const kShort = "the file ends before the picture does";

    uchar hb[kHeader];
    if (!s.read(hb, kHeader)) return fail(Error::broken, "this is not a TGA file: it ends within its header");
    const Header h(hb);
    Error why = Error::none;
    if (const char* m = header_refusal(h, why, msg)) return fail(why, m);
    const std::size_t W = h.W, H = h.H, b = h.pixel_bytes();
    const bool indexed = h.mapped() || h.grey();
    const long long ll = (static_cast<long long>(W) * (indexed ? 1 : 3) + 3) & ~3LL;
    if (const char* m = pcx::size_refusal(h.W, h.H, ll, msg)) return fail(Error::too_large, m);

    // The image ID, then the colour map: its first entries (those an 8-bit
    // pixel can reach) are kept for a colour-mapped picture.
    if (!s.skip(h.idlen)) return fail(Error::broken, kShort);
    pal4 map[256];
    uchar map_alpha[256];
    std::size_t map_end = 0;  // one past the last pixel value in the map
    if (h.cmtype == 1) {
        const std::size_t eb = h.entry_bytes();
        for (std::size_t i = 0; i < h.cmlen; ++i) {
            const std::size_t v = h.cmfirst + i;
            uchar e[4];
            if (!h.mapped() || v > 255) {
                if (!s.skip(eb * (h.cmlen - i))) return fail(Error::broken, kShort);
                break;
            }
            if (!s.read(e, eb)) return fail(Error::broken, kShort);
            map[v] = colour(e, static_cast<unsigned>(eb), &map_alpha[v]);
            map_end = v + 1;
        }
    }

    // The least the pixels take: every pixel as it is, or (run-length) one
    // packet of a byte and a pixel for every 128.
    const unsigned long long pixels = static_cast<unsigned long long>(W) * H;
    const unsigned long long least = h.rle() ? (pixels + 127) / 128 * (1 + b) : pixels * b;
    if (s.left() >= 0 && static_cast<unsigned long long>(s.left()) < least) return fail(Error::broken, kShort);

    if (!I.reset(h.W, h.H, indexed ? 8 : 24, -1)) {
        std::snprintf(msg, sizeof msg, "image array allegedly should be %lld bytes long: I can't create it",
                      ll * static_cast<long long>(H));
        return fail(Error::no_memory, msg);
    }
    if (h.mapped()) {
        for (std::size_t v = h.cmfirst; v < map_end; ++v) I.pal[v] = map[v];
        I.ncolors = I.ncolorimportant = static_cast<std::int32_t>(map_end);
    } else if (h.grey()) {
        for (int i = 0; i < 256; ++i) I.pal[i] = pal4(static_cast<uchar>(i), static_cast<uchar>(i), static_cast<uchar>(i), 0);
        I.ncolors = I.ncolorimportant = 256;
    }
    const bool want_alpha = alpha && h.alpha();
    if (want_alpha) alpha->assign(W * H, 255);

    std::vector<uchar> line(W * b);
    Packets packets;
    for (std::size_t r = 0; r < H; ++r) {
        uchar* in = line.data();
        const bool got = h.rle() ? packets.row(s, in, W, static_cast<unsigned>(b)) : s.read(in, W * b);
        if (!got) return fail(Error::broken, kShort);
        const std::size_t top = h.bottom_up() ? H - 1 - r : r;  // the row from the top
        uchar* out = I.row(static_cast<short>(top));
        uchar* a = want_alpha ? alpha->data() + top * W : nullptr;
        for (std::size_t x = 0; x < W; ++x) {
            const std::size_t c = h.right_to_left() ? W - 1 - x : x;
            const uchar* p = in + x * b;
            if (h.mapped()) {
                if (p[0] < h.cmfirst || p[0] >= map_end) {
                    std::snprintf(msg, sizeof msg, "a pixel's colour index (%u) is not in the colour map",
                                  static_cast<unsigned>(p[0]));
                    return fail(Error::broken, msg);
                }
                out[c] = p[0];
                if (a) a[c] = map_alpha[p[0]];
            } else if (h.grey()) {
                out[c] = p[0];
                if (a) a[c] = p[1];
            } else {
                uchar pa;
                const pal4 k = colour(p, static_cast<unsigned>(b), &pa);
                reinterpret_cast<pal3*>(out)[c] = pal3(k);
                if (a) a[c] = pa;
            }
        }
    }
    if (packets.left != 0) return fail(Error::broken, "a run-length packet runs past the end of the picture");
    return 1;
}

template <class Src>
int decode_guarded(image& I, Src& s, const char* name, std::vector<uchar>* alpha) {
    try {
        return decode(I, s, name, alpha);
    } catch (const std::bad_alloc&) {
        return source::out_of_memory(I, alpha, name);
    }
}

}  // namespace

bool tga_header_plausible(const uchar* head, std::size_t n) {
    if (n < kHeader) return false;
    const Header h(head);
    Error why;
    char msg[96];
    if (header_refusal(h, why, msg)) return false;
    // Writers leave the map fields 0 when there is no map.
    if (h.cmtype == 0 && h.cmlen != 0) return false;
    // At most 8 attribute bits, and none a pixel has no room for.
    const unsigned attr = h.desc & 15;
    if (attr > 8 || (h.depth == 24 && attr != 0) || (h.depth == 15 && attr != 0)) return false;
    return h.W > 0 && h.H > 0;
}

int tgaread(image& I, std::span<const uchar> data, const char* name, std::vector<uchar>* alpha) {
    I.reset(0, 0, 1, -1);
    if (alpha) alpha->clear();
    source::Memory s(data);
    return decode_guarded(I, s, name, alpha);
}

int tgaread(image& I, const char* f, std::vector<uchar>* alpha) {
    I.reset(0, 0, 1, -1);
    if (alpha) alpha->clear();
    std::FILE* F = source::open_to_read(f);
    if (!F) {
        report(Error::cannot_open, "I can't open this file", f);
        return 0;
    }
    int r = 0;
    {
        source::File s(F);
        if (s.ok()) {
            r = decode_guarded(I, s, f, alpha);
        } else {
            set_error(Error::no_memory);
        }
    }
    return source::close_read(F, r, I, alpha, f);
}

}  // namespace images
