// GIF reader: the first image of a GIF87a or GIF89a file.  A file as read
// here (multi-byte fields little-endian):
//
//   offset  size  field
//        0     6  "GIF87a" or "GIF89a"
//        6     2  screen width            } screen descriptor (GIFheader)
//        8     2  screen height           }
//       10     1  misc: bit 7 global table follows, bits 4-6 colour
//                 resolution - 1, bit 3 sorted, bits 0-2 n: 2 << n entries
//       11     1  background colour index
//       12     1  pixel aspect ratio
//       13   3*N  global colour table, red green blue, when announced
//   then blocks, each led by one byte:
//     '!' (33)  label byte, then sub-blocks: skipped after a notice
//     ',' (44)  image descriptor (GIFimageheader, 9 bytes):
//                 x 2, y 2, wide 2, high 2, misc 1: bit 7 local table
//                 follows, bit 6 interlaced, bit 5 sorted, bits 0-2 size
//               local colour table (over the global one), when announced
//               LZW minimum code size m (1 byte)
//               data sub-blocks: a length byte 1..255 and that many bytes,
//               ended by a length of 0
//     ';' (59)  trailer
// Nothing after the first image is read.
//
// The pixel data is a stream of variable-width codes, least significant bit
// first across the sub-blocks.  Codes below clear = 2^m are colour indices;
// clear resets the table and the width to m + 1 bits; clear + 1 ends the
// data; each other code names a string made earlier, and every code after
// the first (after a clear) adds the previous string plus the first byte of
// the current one as the next free code.  The width grows by one bit when
// the next free code passes the widest code of the current width, up to 12
// bits; with all 4096 codes made the table stays as it is until a clear.
// The first code after a clear counts as making one (see decode): with a
// minimum code size of 1 (below the format's 2) the width grows to 3 bits
// after that first code, as giflib reads such files.
//
// Interlaced images deliver rows in four passes: every 8th row from row 0,
// every 8th from row 4, every 4th from row 2, every 2nd from row 1.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gif.h"
#include "images.h"
#include "le.h"
#include "report.h"
#include "source.h"

namespace images {
namespace {

constexpr unsigned kCodes = 4096;     // 12-bit codes
constexpr std::size_t kWindow = 4096;  // compressed bytes gathered at a time
constexpr int kSeparatorExtension = 33;
constexpr int kSeparatorImage = 44;

// The rows of the record in the order the data fills them.  Each row is
// entered once; its padding bytes are zeroed on entry so that the whole
// block is defined.
class RowOrder {
public:
    RowOrder(image& I, bool interlaced)
        : top_(I.row(0)), LL_(I.LL), wide_(I.X), high_(I.Y), left_(I.Y) {
        if (interlaced) {
            step_ = 8;
            pass_ = 0;
        }
    }

    uchar* start() {
        enter(top_);
        return top_;
    }
    std::ptrdiff_t wide() const { return wide_; }

    // The next row, or null when all rows are done.
    uchar* next() {
        if (--left_ == 0) return nullptr;
        row_ += step_;
        // The four passes together visit every row once, and a row is left
        // to visit, so a later pass has one: pass_ stays below 4.
        while (row_ >= high_) {
            ++pass_;
            row_ = kPassStart[pass_];
            step_ = kPassStep[pass_];
        }
        uchar* r = top_ - row_ * LL_;
        enter(r);
        return r;
    }

    // Index 0 for the pixels from out to the end of its row and for every
    // row not yet entered.
    void fill_rest(uchar* out, uchar* end) {
        std::memset(out, 0, static_cast<std::size_t>(end - out));
        while (uchar* r = next()) std::memset(r, 0, static_cast<std::size_t>(wide_));
    }

private:
    static constexpr int kPassStart[5] = {0, 4, 2, 1, 0};
    static constexpr int kPassStep[5] = {8, 8, 4, 2, 1};

    void enter(uchar* r) { std::memset(r + wide_, 0, static_cast<std::size_t>(LL_ - wide_)); }

    uchar* top_;
    std::ptrdiff_t LL_, wide_, high_;
    std::ptrdiff_t left_;  // rows not yet finished, the current one included
    std::ptrdiff_t row_ = 0;
    std::ptrdiff_t step_ = 1;
    int pass_ = 4;  // a plain image runs as one pass of step 1
};

// The code tables.  For a made code n: prefix[n] is the code of its string
// without the last byte (always a smaller code), suffix[n] that last byte,
// first[n] the string's first byte and length[n] its length (below 4096, as
// each made code is one longer than a smaller one).  A colour index i has
// length 1 and i as its first and last byte.
struct Tables {
    std::uint16_t prefix[kCodes];
    std::uint16_t length[kCodes];
    uchar suffix[kCodes];
    uchar first[kCodes];
    uchar stack[kCodes];  // a string that does not fit its row, built here
    // The compressed bytes, gathered from the sub-blocks a window at a time,
    // with 8 bytes past the window for the last word's load.
    uchar window[kWindow + 8];
};

// Writes the string of code h, n bytes long, to w[0..n), last byte first.
// Strings of one and two bytes (most of them in busy pictures) take no loop:
// a one-byte string's first byte is its last.
inline void put_string(const Tables& t, unsigned h, unsigned n, uchar* w) {
    const uchar first = t.first[h], last = t.suffix[h];
    w[n - 1] = last;
    w[0] = first;
    if (n > 2) {
        h = t.prefix[h];
        for (uchar* q = w + n - 2; q > w; --q) {
            *q = t.suffix[h];
            h = t.prefix[h];
        }
    }
}

enum class Lzw { done, ran_out, bad_code };

// Decodes the data sub-blocks from p (up to end) into the rows; `bad` gets
// the offending code of a bad_code.  The work per code is bounded: one walk
// of at most 4095 table entries, each to a smaller code, and every code
// takes at least two bits of input, so the loop ends.  Nothing is written
// outside the current row, the stack or the tables.
Lzw decode(const uchar* p, const uchar* const end, unsigned m, RowOrder& rows, Tables& t, unsigned& bad) {
    const unsigned clear = 1u << m;
    unsigned nbits = m + 1;
    unsigned mask = (1u << nbits) - 1;  // the widest code of this width
    // The first code after a clear (or at the start) stands for itself and
    // makes no string.  It is taken here as making the end code clear + 1,
    // whose entry is never followed, so one path serves every code: any code
    // above clear + 1 is refused as never made, and from the second code on
    // the free codes are as the format has them.
    unsigned next = clear + 1;  // the next free code
    unsigned prev = 0;          // the previous code (stale after a clear: only its entry is read)
    for (unsigned i = 0; i < clear; ++i) {
        t.length[i] = 1;
        t.suffix[i] = t.first[i] = static_cast<uchar>(i);  // indices past 255 keep their low byte
    }

    // Codes are read from the window: the one at bit `bitpos` is the word
    // at its byte shifted right by the bit, so each code is one load.
    uchar* const win = t.window;
    std::size_t have = 0;    // bytes in the window
    std::size_t bitpos = 0;  // the next code's first bit
    std::size_t lim = 0;     // bits in the window: have * 8
    bool ended = false;      // a zero length or the end of the file came
    const uchar* bend = p;   // end of the current sub-block

    uchar* out = rows.start();
    uchar* rowend = out + rows.wide();

    for (;;) {
        if (bitpos + nbits > lim) {
            // Keep the unread bytes, then gather sub-blocks behind them.
            const std::size_t used = bitpos >> 3;
            std::memmove(win, win + used, have - used);
            have -= used;
            bitpos &= 7;
            while (!ended && have < kWindow) {
                if (p == bend) {
                    if (p == end || *p == 0) {
                        ended = true;
                        break;
                    }
                    const std::size_t n = *p++;
                    bend = p + std::min<std::size_t>(n, static_cast<std::size_t>(end - p));
                    continue;
                }
                const std::size_t k = std::min(kWindow - have, static_cast<std::size_t>(bend - p));
                std::memcpy(win + have, p, k);
                have += k;
                p += k;
            }
            std::memset(win + have, 0, 8);
            lim = have * 8;
            if (bitpos + nbits > lim) {  // the data has run out
                rows.fill_rest(out, rowend);
                return Lzw::ran_out;
            }
        }
        const unsigned code = static_cast<unsigned>(le::get64(win + (bitpos >> 3)) >> (bitpos & 7)) & mask;
        bitpos += nbits;

        if (code - clear <= 1) {  // clear or end
            if (code == clear) {
                nbits = m + 1;
                mask = (1u << nbits) - 1;
                next = clear + 1;
                continue;
            }
            rows.fill_rest(out, rowend);
            return Lzw::done;
        }
        // Made codes are below next; code == next is the previous string
        // plus its own first byte.  Anything above was never made.
        if (code > next) {
            bad = code;
            return Lzw::bad_code;
        }
        // The string goes straight into the row when it fits; a string that
        // would cross the row's end, or the code not yet made, takes the
        // longer way.
        const std::size_t room = static_cast<std::size_t>(rowend - out);
        uchar first;
        if (code < next && t.length[code] <= room) {
            const unsigned len = t.length[code];
            first = t.first[code];
            put_string(t, code, len, out);
            out += len;
        } else {
            const bool made = code < next;
            const unsigned h = made ? code : prev;  // the string, or its head
            const unsigned len = made ? t.length[code] : t.length[prev] + 1u;
            first = t.first[h];
            uchar* const w = len <= room ? out : t.stack;
            put_string(t, h, made ? len : len - 1, w);
            if (!made) w[len - 1] = first;
            if (w == out) {
                out += len;
            } else {
                const uchar* from = t.stack;
                std::size_t left = len;
                for (;;) {
                    const std::size_t k = std::min(left, static_cast<std::size_t>(rowend - out));
                    std::memcpy(out, from, k);
                    out += k;
                    from += k;
                    left -= k;
                    if (left == 0) break;
                    if (!(out = rows.next())) return Lzw::done;  // the rest is not wanted
                    rowend = out + rows.wide();
                }
            }
        }
        if (next < kCodes) {
            t.prefix[next] = static_cast<std::uint16_t>(prev);
            t.suffix[next] = first;
            t.first[next] = t.first[prev];
            t.length[next] = static_cast<std::uint16_t>(t.length[prev] + 1);
            ++next;
            if (next > mask && nbits < 12) {
                ++nbits;
                mask = (1u << nbits) - 1;
            }
        }
        prev = code;
        if (out == rowend) {
            if (!(out = rows.next())) return Lzw::done;
            rowend = out + rows.wide();
        }
    }
}

// Reads up to `entries` colour-table entries into the table; entries the
// file cuts short keep what they held.
void read_table(source::Memory& in, palr* table, int entries) {
    uchar raw[3 * 256];
    const std::size_t n = in.take(raw, 3 * static_cast<std::size_t>(entries));
    for (std::size_t i = 0; i < n; ++i) {
        palr& c = table[i / 3];
        (i % 3 == 0 ? c.red : i % 3 == 1 ? c.green : c.blue) = raw[i];
    }
}

}  // namespace

int gifread_capped(image& I, std::span<const std::uint8_t> file, pal4 bkgd, const char* name,
                   std::int64_t max_pixels) {
    const char* caption = name ? name : "";
    auto fail = [&](Error why, const char* text) {
        I.reset(0, 0, 1, -1);
        report(why, text, caption);
        return 0;
    };
    char text[96];

    source::Memory in(file);
    palr table[256] = {};
    int palsize = 0;

    uchar raw[13];
    if (in.take(raw, 13) < 13) return fail(Error::broken, "header not read");
    GIFheader h;
    std::memcpy(h.signature, raw, 6);
    h.width = static_cast<std::int16_t>(le::get16(raw + 6));
    h.height = static_cast<std::int16_t>(le::get16(raw + 8));
    h.misc = raw[10];
    h.bkgrcolor = raw[11];
    h.pixelaspectratio = raw[12];
    if (std::memcmp(h.signature, "GIF87a", 6) != 0 && std::memcmp(h.signature, "GIF89a", 6) != 0)
        return fail(Error::broken, "not GIF version 87a or 89a");
    if (h.globalpal()) {
        palsize = h.globalpalsize();
        read_table(in, table, palsize);
    }

    for (;;) {
        const int separator = in.get();
        if (separator == kSeparatorImage) break;
        if (separator != kSeparatorExtension) return fail(Error::broken, "bad image header");
        report(Error::unsupported, "info block found: movie file?", caption);
        in.get();  // the label
        for (int n; (n = in.get()) > 0;) in.take(nullptr, static_cast<std::size_t>(n));
    }

    if (in.take(raw, 9) < 9) return fail(Error::broken, "image header not read");
    GIFimageheader ih;
    ih.x = static_cast<std::int16_t>(le::get16(raw + 0));
    ih.y = static_cast<std::int16_t>(le::get16(raw + 2));
    ih.wide = static_cast<std::int16_t>(le::get16(raw + 4));
    ih.high = static_cast<std::int16_t>(le::get16(raw + 6));
    ih.misc = raw[8];
    if (ih.localpal()) {
        palsize = ih.localpalsize();
        read_table(in, table, palsize);
    }
    if (palsize == 0) return fail(Error::broken, "no palette");

    // The record takes 1..32767 pixels each way; the fields are signed, so
    // 32768 and above read as negative.
    if (ih.wide < 1 || ih.high < 1) {
        std::snprintf(text, sizeof text, "bad image size %u x %u", le::get16(raw + 4), le::get16(raw + 6));
        return fail(Error::broken, text);
    }
    if (max_pixels > 0 && std::int64_t{ih.wide} * ih.high > max_pixels) {
        std::snprintf(text, sizeof text, "image too large: %d x %d", ih.wide, ih.high);
        return fail(Error::too_large, text);
    }
    if (!I.reset(ih.wide, ih.high, 8, 8)) return fail(Error::no_memory, "not enough memory for the image");
    I.bkgd = bkgd;
    // The spare bytes past the last row, so that the whole block is defined.
    std::memset(I.P + static_cast<std::ptrdiff_t>(I.LL) * I.Y, 0, 7);

    RowOrder rows(I, ih.interlaced() != 0);
    const int m = in.get();
    if (m < 0) {
        // The file ends before the data: every pixel gets index 0.
        uchar* r = rows.start();
        rows.fill_rest(r, r + rows.wide());
    } else {
        // clear = 2^m must leave room for clear + 1 and made codes in 4096.
        if (m < 1 || m > 11) {
            std::snprintf(text, sizeof text, "bad LZW minimum code size %d", m);
            return fail(Error::broken, text);
        }
        Tables t;
        unsigned bad = 0;
        if (decode(in.p, in.e, static_cast<unsigned>(m), rows, t, bad) == Lzw::bad_code) {
            std::snprintf(text, sizeof text, "bad LZW code %u", bad);
            return fail(Error::broken, text);
        }
    }
    for (int i = 0; i < palsize; ++i) I.pal[i] = pal4(table[i]);
    return 1;
}

int gifread_memory(image& I, std::span<const std::uint8_t> file, pal4 bkgd, const char* name) {
    return gifread_capped(I, file, bkgd, name, 0);
}

int gifread(image& I, const char* f, pal4 bkgd) {
    std::FILE* F = source::open_to_read(f);
    std::vector<std::uint8_t> bytes;
    if (F) source::read_rest(F, bytes);
    // A read error is a file that could not be read, like one not there.
    const bool unread = !F || std::ferror(F);
    if (F) std::fclose(F);
    if (unread) {
        I.reset(0, 0, 1, -1);
        report(Error::cannot_open, "file not found", f ? f : "");
        return 0;
    }
    return gifread_memory(I, bytes, bkgd, f);
}

}  // namespace images
