// PCX reader: pcxgetline and pcxread (file layout in pcx.h).
//
// What the record gets, by the file's depth (planes x bits per plane):
//   1   bpp 8, rbpp 1: pixels 0 or 15; palette 0 = header colour 0,
//       15 = header colour 1, 1..14 the standard colours.  When the two
//       header colours are the same (Pillow writes both black) the picture
//       is shown black and white: 0 black, 15 white.
//   4   bpp 8, rbpp 4: pixels 0..15 from the four bit planes (plane p gives
//       bit p); palette 0..15 = the header colours
//   8   bpp 8, rbpp 8: pixels as in the file; palette from the trailing 768
//   16  bpp 24, rbpp 16: a word per pixel, blue bits 0-4, green 5-9,
//       red 10-14 (5 bits each, not the pal2 layout), each shifted up by 3
//   24  bpp 24, rbpp 24: red plane, green plane, blue plane
// Pictures of 4 to 16 colours in the layouts other writers use are held
// like 16-colour pictures (bpp 8, rbpp 4, pixel = colour number):
//   1 x 2  CGA: four pixels a byte, the first in the top two bits
//   1 x 4  two pixels a byte, the first in the top four bits
//   2 x 1, 3 x 1  bit planes as for 4 x 1 (netpbm writes 4 and 8 colours so)
// Their palette 0..15 is the header colours as they stand (no decoding of
// CGA register values: netpbm's pcxtoppm reads them so), or, when all 16
// are one colour, the colours pcxtoppm falls back on.
// Any other file of depth 4 (two planes of 2 bits) is read as four planes
// of 1 bit, one of depth 16 or 24 as 1 x 16 or 3 x 8.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "images.h"
#include "pcx.h"
#include "report.h"
#include "source.h"

namespace images {

constinit thread_local PCXheader ph;

namespace {

using MemSource = source::Memory;
using FileSource = source::File;

// getc on a stream that others read too: takes no byte past the line.
struct StdioSource {
    static constexpr bool buffered = false;
    std::FILE* f;
    int get() { return std::getc(f); }
};

// The colours netpbm's pcxtoppm gives a picture of 4 to 16 colours whose
// header colours are of no use (entry 1 is white).
constexpr palr kFallback[16] = {
    {0, 0, 0},     {255, 255, 255}, {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
    {170, 170, 0}, {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

bool same(const palr& a, const palr& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// True when the 16 header colours are all one colour (all black, mostly):
// the header says nothing about the picture's colours.
bool useless(const palr (&c)[16]) {
    for (const palr& x : c)
        if (!same(x, c[0])) return false;
    return true;
}

// How the lines of a file are laid out.
enum class Layout { one, planes4, bytes8, rgb16, rgb24, packed2, packed4, planes2, planes3, refused };

Layout layout_of(int planes, int bits) {
    if (planes == 1 && bits == 2) return Layout::packed2;
    if (planes == 1 && bits == 4) return Layout::packed4;
    if (planes == 2 && bits == 1) return Layout::planes2;
    if (planes == 3 && bits == 1) return Layout::planes3;
    switch (planes * bits) {
        case 1: return Layout::one;
        case 4: return Layout::planes4;
        case 8: return Layout::bytes8;
        case 16: return Layout::rgb16;
        case 24: return Layout::rgb24;
        default: return Layout::refused;
    }
}

// A work buffer released on every way out.
struct Work {
    uchar* p = nullptr;
    ~Work() { std::free(p); }
};

// Bytes of one encoded line (every plane) for a layout of lines of n bytes
// a plane; 0 for a layout not read.
long long line_bytes(Layout lay, long long n) {
    switch (lay) {
        case Layout::one:
        case Layout::bytes8:
        case Layout::rgb16:
        case Layout::packed2:
        case Layout::packed4: return n;
        case Layout::planes2: return 2 * n;
        case Layout::planes3:
        case Layout::rgb24: return 3 * n;
        case Layout::planes4: return 4 * n;
        case Layout::refused: break;
    }
    return 0;
}

// Bit planes unpacked a byte a bit, for the layouts that have them.
std::size_t unpacked_planes(Layout lay) {
    return lay == Layout::planes4 ? 4 : lay == Layout::planes3 ? 3 : lay == Layout::planes2 ? 2 : 0;
}

// One decoded line L (planes of n bytes; b its bit planes unpacked, w bytes
// each) as a row of w pixels.
void put_row(Layout lay, uchar* row, const uchar* L, const uchar* b, std::size_t w, std::size_t nn) {
    switch (lay) {
        case Layout::one:
            bitunpack(row, L, static_cast<int>(w));
            for (std::size_t i = 0; i < w; ++i) row[i] = OI[row[i] & 1];
            break;
        case Layout::planes4:
            for (std::size_t i = 0; i < w; ++i)
                row[i] = static_cast<uchar>(b[i] | b[w + i] << 1 | b[2 * w + i] << 2 | b[3 * w + i] << 3);
            break;
        case Layout::planes3:
            for (std::size_t i = 0; i < w; ++i) row[i] = static_cast<uchar>(b[i] | b[w + i] << 1 | b[2 * w + i] << 2);
            break;
        case Layout::planes2:
            for (std::size_t i = 0; i < w; ++i) row[i] = static_cast<uchar>(b[i] | b[w + i] << 1);
            break;
        case Layout::packed2:
            for (std::size_t i = 0; i < w; ++i) row[i] = static_cast<uchar>(L[i / 4] >> (6 - 2 * (i % 4)) & 3);
            break;
        case Layout::packed4:
            for (std::size_t i = 0; i < w; ++i) row[i] = static_cast<uchar>(L[i / 2] >> (4 - 4 * (i % 2)) & 15);
            break;
        case Layout::bytes8: std::memcpy(row, L, w); break;
        case Layout::rgb16:
            for (std::size_t i = 0; i < w; ++i) {
                const unsigned v = L[2 * i] | L[2 * i + 1] << 8;
                row[3 * i + 0] = static_cast<uchar>((v & 31) << 3);
                row[3 * i + 1] = static_cast<uchar>((v >> 5 & 31) << 3);
                row[3 * i + 2] = static_cast<uchar>((v >> 10 & 31) << 3);
            }
            break;
        case Layout::rgb24: pcx::join_bgr(row, L, L + nn, L + 2 * nn, w); break;
        case Layout::refused: break;
    }
}

// Every line of the picture into I's block, top row first.  false when the
// data ends first; a work buffer that cannot be had is no_memory.
template <class Src>
bool read_lines(image& I, Src& s, Layout lay, std::size_t line, std::size_t nn, Error& why) {
    const std::size_t w = static_cast<std::size_t>(I.X);
    const std::size_t H = static_cast<std::size_t>(I.Y);
    // The line (with the decoder's slack), then for bit planes the planes
    // unpacked, a byte a bit.
    const std::size_t unpacked = unpacked_planes(lay);
    Work work;
    if (!(work.p = static_cast<uchar*>(std::malloc(line + pcx::kSlack + unpacked * w)))) {
        why = Error::no_memory;
        return false;
    }
    uchar* const L = work.p;
    uchar* const b = L + line + pcx::kSlack;  // the planes unpacked
    for (std::size_t j = 0; j < H; ++j) {
        uchar* row = I.P + (H - 1 - j) * static_cast<std::size_t>(I.LL);
        if (!pcx::decode_line(s, L, line)) {
            why = Error::broken;
            return false;
        }
        for (std::size_t p = 0; p < unpacked; ++p) bitunpack(b + p * w, L + p * nn, static_cast<int>(w));
        put_row(lay, row, L, b, w, nn);
    }
    return true;
}

// The palette by the layout: header colours, or the 8-bit file's trailing
// table (a 12, then 768 bytes).  Null, or the text of a broken file.
template <class Src>
const char* read_palette(image& I, Src& s, Layout lay) {
    if (lay == Layout::one) {
        const bool two = !same(ph.c[0], ph.c[1]);
        I.pal[0] = two ? pal4(ph.c[0]) : pal4(0, 0, 0, 0);
        I.pal[15] = two ? pal4(ph.c[1]) : pal4(255, 255, 255, 0);
    } else if (lay == Layout::planes4) {
        for (int i = 0; i < 16; ++i) I.pal[i] = pal4(ph.c[i]);
    } else if (lay == Layout::packed2 || lay == Layout::packed4 || lay == Layout::planes2 || lay == Layout::planes3) {
        const palr* c = useless(ph.c) ? kFallback : ph.c;
        for (int i = 0; i < 16; ++i) I.pal[i] = pal4(c[i]);
    } else if (lay == Layout::bytes8) {
        const int mark = s.get();
        if (mark >= 0 && mark != 12) return "ctrl-L after image not found";
        uchar t[768];
        if (mark < 0 || s.take(t, sizeof t) < sizeof t) return "eof";
        for (int i = 0; i < 256; ++i) I.pal[i] = pal4(palr(t[3 * i], t[3 * i + 1], t[3 * i + 2]));
    }
    return nullptr;
}

template <class Src>
int decode(image& I, Src& s, const char* name) {
    I.reset(0, 0, 0, 0);
    auto fail = [&](Error why, const char* m) {
        I.reset(0, 0, 1, -1);
        report(why, m, name);
        return 0;
    };

    uchar hb[pcx::kHeader] = {};
    const std::size_t got = s.take(hb, sizeof hb);
    pcx::get_header(hb, ph);
    if (got < sizeof hb || ph.ID != 10) return fail(Error::broken, "bad file");

    const int depth = ph.planes * ph.bitsperplane;
    const long long X = static_cast<long long>(ph.X1) - ph.X0 + 1;
    const long long Y = static_cast<long long>(ph.Y1) - ph.Y0 + 1;
    const long long n = ph.bytesperline;
    char msg[96];

    // Fit the record before anything is allocated: rows of 3X bytes at
    // depths above 8, X bytes otherwise.
    const long long ll = ((depth > 8 ? 3 * X : X) + 3) / 4 * 4;
    if (const char* m = pcx::size_refusal(X, Y, ll, msg)) return fail(Error::too_large, m);

    const Layout lay = layout_of(ph.planes, ph.bitsperplane);
    const bool packed = lay == Layout::packed2 || lay == Layout::packed4;
    const bool few_planes = lay == Layout::planes2 || lay == Layout::planes3;
    const long long planes_n = line_bytes(lay, n);  // bytes of one encoded line
    if (lay == Layout::refused) {
        std::snprintf(msg, sizeof msg, "I can't handle %1d bits per pixel mode yet", depth);
        return fail(Error::unsupported, msg);
    }
    // Lines longer than the row need are read and their padding dropped;
    // shorter ones cannot fill a row (this also refuses n <= 0).
    const long long need = packed ? (X * ph.bitsperplane + 7) / 8
                           : depth <= 4 ? (X + 7) / 8
                           : depth == 16 ? 2 * X
                                         : X;
    if (n < need) return fail(Error::broken, "bad file");

    // Two file bytes give at most 63 line bytes: a file too short for its
    // lines would run out while decoding, so it is refused before the
    // picture is allocated.
    const long long data = s.left();
    if (data >= 0 && data * 63 < 2 * planes_n * Y) return fail(Error::broken, "eof");

    // Lines of more (or fewer) whole bytes than the width needs.
    if (depth < 8 && need != n) report(Error::broken, "image may display corrupted", "mismatch in PCX file header");

    const short rbpp = packed || few_planes ? 4 : static_cast<short>(depth);
    if (!I.reset(X, Y, depth > 8 ? 24 : 8, rbpp))
        return fail(Error::no_memory, "I can't create the image array");
    I.XDPM = ph.XDPI * 40;
    I.YDPM = ph.YDPI * 40;

    Error why = Error::none;
    if (!read_lines(I, s, lay, static_cast<std::size_t>(planes_n), static_cast<std::size_t>(n), why))
        return fail(why, why == Error::no_memory ? "I can't create the image array" : "eof");
    if (const char* m = read_palette(I, s, lay)) return fail(Error::broken, m);
    return 1;
}

}  // namespace

short pcxgetline(std::FILE* F, uchar* C, short n) {
    StdioSource s{F};
    if (n > 0) pcx::decode_line(s, C, static_cast<std::size_t>(n));
    return (std::feof(F) || std::ferror(F)) ? 0 : 1;
}

int pcxread(image& I, std::span<const uchar> data, const char* name) {
    MemSource s(data);
    return decode(I, s, name);
}

int pcxread(image& I, const char* f) {
    I.reset(0, 0, 0, 0);
    std::FILE* F = source::open_to_read(f);
    if (!F) {
        I.reset(0, 0, 1, -1);
        report(Error::cannot_open, "I can't open this file", f);
        return 0;
    }
    FileSource s(F);
    int r = 0;
    if (s.ok()) {
        r = decode(I, s, f);
    } else {
        I.reset(0, 0, 1, -1);
        set_error(Error::no_memory);
    }
    // A read error is a file that could not be read, whatever came of it.
    if (std::ferror(F)) {
        if (r) {
            I.reset(0, 0, 1, -1);
            report(Error::cannot_open, "I can't open this file", f);
        }
        set_error(Error::cannot_open);
        r = 0;
    }
    std::fclose(F);
    return r;
}

}  // namespace images
