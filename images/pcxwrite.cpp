// PCX writer: pcxputline and pcxwrite (file layout in pcx.h).
//
// The layout follows the picture's real depth, reading the pixels as
// pcxread leaves them:
//   rbpp  held at  version planes bits bytesperline   after the lines
//   1     bpp 8    5       1      1    (width+7)/8    -
//   4     bpp 8    3       4      1    (width+7)/8    -
//   8     bpp 8    5       1      8    width (odd too) 12, 768 palette bytes
//   16    bpp 24   5       1      16   2 * width      -
//   24    bpp 24   5       3      8    width          -
// A 16-colour picture read from a file of one plane of 2 or 4 bits, or of
// two or three planes, goes out in the 4-plane layout like any other.
// Every file says 300 dots per inch.  Header colours: for 1 bit palette 0
// and 15 (a two-colour picture keeps its set pixels as 15), then 2..15;
// for 4 bits palette 0..15; zeros otherwise.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "images.h"
#include "outfile.h"
#include "pcx.h"
#include "report.h"

namespace images {

namespace {

// Appends to a vector whose capacity the caller has reserved for the whole
// file, so that no line makes it grow.  False when it cannot grow.
struct VectorSink {
    std::vector<uchar>& v;
    bool write(const void* p, std::size_t n) {
        const auto* b = static_cast<const uchar*>(p);
        try {
            v.insert(v.end(), b, b + n);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
};

// The most bytes a file of I can take: every line byte may be written as
// two (an escaped single byte), plus the header and the 8-bit trailer.
std::size_t file_bound(const image& I) {
    const std::size_t w = static_cast<std::size_t>(I.X);
    std::size_t line = 0;
    switch (I.rbpp) {
        case 1: line = (w + 7) / 8; break;
        case 4: line = 4 * ((w + 7) / 8); break;
        case 8: line = w; break;
        case 16: line = 2 * w; break;
        default: line = 3 * w; break;
    }
    return pcx::kHeader + 2 * line * static_cast<std::size_t>(I.Y) + 1 + 768;
}

// Why I cannot be written, or null.  Checked before any file is touched.
const char* refusal(const image& I, char (&msg)[96], Error& why) {
    const bool byte_pixels = I.rbpp == 1 || I.rbpp == 4 || I.rbpp == 8;
    const bool rgb_pixels = I.rbpp == 16 || I.rbpp == 24;
    // Real depths 1, 4 and 8 are read one byte per pixel, 16 and 24 three:
    // any other storage would be read past its rows.
    if ((!byte_pixels && !rgb_pixels) || (byte_pixels && I.bpp != 8) || (rgb_pixels && I.bpp != 24))
        return why = Error::unsupported, "I can't write PCX from this mode of image yet";
    if (I.X < 1 || I.Y < 1 || !I.P || I.X > kMaxSide || I.Y > kMaxSide ||
        I.LL < (rgb_pixels ? 3 * I.X : I.X))
        return why = Error::bad_request, "this picture has no pixels to write";
    // bytesperline is a signed 16-bit field.
    if (I.rbpp == 16 && 2 * I.X > 32767) {
        std::snprintf(msg, sizeof msg, "the picture is %d pixels wide: 16-bit PCX can only take %d", I.X, 32767 / 2);
        why = Error::too_large;
        return msg;
    }
    return nullptr;
}

template <class Sink>
bool encode(Sink& out, const image& I) {
    const std::size_t w = static_cast<std::size_t>(I.X);
    const int rbpp = I.rbpp;

    PCXheader h;
    h.ID = 10;
    h.version = rbpp == 4 ? 3 : 5;
    h.code = 1;
    h.X0 = h.Y0 = 0;
    h.X1 = static_cast<std::uint16_t>(I.X - 1);
    h.Y1 = static_cast<std::uint16_t>(I.Y - 1);
    h.XDPI = h.YDPI = 300;
    h.palettetype = 1;
    std::size_t n = 0;  // bytes per line of one plane
    int planes = 1;
    switch (rbpp) {
        case 1:
            h.bitsperplane = 1;
            n = (w + 7) / 8;
            h.c[0] = I.pal[0];
            h.c[1] = I.pal[15];
            for (int i = 2; i < 16; ++i) h.c[i] = I.pal[i];
            break;
        case 4:
            h.bitsperplane = 1;
            planes = 4;
            n = (w + 7) / 8;
            for (int i = 0; i < 16; ++i) h.c[i] = I.pal[i];
            break;
        case 8: h.bitsperplane = 8; n = w; break;
        case 16: h.bitsperplane = 16; n = 2 * w; break;
        default: h.bitsperplane = 8; planes = 3; n = w; break;
    }
    h.planes = static_cast<uchar>(planes);
    h.bytesperline = static_cast<std::int16_t>(n);

    uchar head[pcx::kHeader];
    pcx::put_header(head, h);
    if (!out.write(head, sizeof head)) return false;

    // One line of all planes, then room for its encoding (at most 2 bytes
    // an input byte).  Real depth 8 encodes straight from the rows.
    const std::size_t line = n * static_cast<std::size_t>(planes);
    uchar* buf = static_cast<uchar*>(std::malloc((rbpp == 8 ? 0 : line) + 2 * line));
    if (!buf) return false;
    uchar* L = buf;
    uchar* code = buf + (rbpp == 8 ? 0 : line);

    bool ok = true;
    for (std::int32_t j = 0; j < I.Y && ok; ++j) {
        const uchar* row = I.P + static_cast<std::size_t>(I.Y - 1 - j) * static_cast<std::size_t>(I.LL);
        std::size_t len = 0;
        switch (rbpp) {
            case 1:
                // bitpack reads whole groups of 8: past the row's width it
                // takes bytes of the row's padding, the next row or the 7
                // spare bytes at the end of the block.
                bitpack(L, row, I.X, 0);
                len = pcx::encode_line(L, n, code);
                break;
            case 4:
                // Each plane is a line of its own for the encoder, so no run
                // passes from one plane into the next.
                for (int p = 0; p < 4; ++p) {
                    bitpack(L, row, I.X, static_cast<uchar>(p));
                    len += pcx::encode_line(L, n, code + len);
                }
                break;
            case 8: len = pcx::encode_line(row, n, code); break;
            case 16:
                for (std::size_t i = 0; i < w; ++i) {
                    const unsigned v = (row[3 * i] >> 3) | (row[3 * i + 1] >> 3) << 5 | (row[3 * i + 2] >> 3) << 10;
                    L[2 * i] = static_cast<uchar>(v);
                    L[2 * i + 1] = static_cast<uchar>(v >> 8);
                }
                len = pcx::encode_line(L, n, code);
                break;
            default:
                pcx::split_bgr(row, L, L + w, L + 2 * w, w);
                // One call for all three planes: runs may pass between them.
                len = pcx::encode_line(L, line, code);
                break;
        }
        ok = out.write(code, len);
    }
    std::free(buf);

    if (ok && rbpp == 8) {
        uchar t[1 + 768];
        t[0] = 12;
        for (int i = 0; i < 256; ++i) {
            t[1 + 3 * i] = I.pal[i].red;
            t[2 + 3 * i] = I.pal[i].green;
            t[3 + 3 * i] = I.pal[i].blue;
        }
        ok = out.write(t, sizeof t);
    }
    return ok;
}

}  // namespace

void pcxputline(std::FILE* F, const uchar* C, short n) {
    if (n <= 0) return;
    uchar code[2 * 32767];
    std::fwrite(code, 1, pcx::encode_line(C, static_cast<std::size_t>(n), code), F);
}

short pcxwrite(const char* f, const image& I) {
    char msg[96];
    Error why = Error::none;
    if (const char* m = refusal(I, msg, why)) {
        report(why, m, f);
        return 0;
    }
    OutFile out(f);
    if (!out.is_open()) {
        report(Error::cannot_write, "I can't open this file", f);
        return 0;
    }
    if (!encode(out, I) || !out.commit()) {
        report(Error::cannot_write, "I can't write this file", f);
        return 0;
    }
    return 1;
}

short pcxwrite(std::vector<uchar>& out, const image& I, const char* name) {
    out.clear();
    char msg[96];
    Error why = Error::none;
    if (const char* m = refusal(I, msg, why)) {
        report(why, m, name);
        return 0;
    }
    // Growing a run or a line at a time would copy the file again and
    // again into fresh memory: reserve the bound at once (untouched pages of
    // it cost nothing).  Where even that address space is not to be had,
    // the vector grows as it must.
    try {
        out.reserve(file_bound(I));
    } catch (const std::exception&) {
    }
    VectorSink sink{out};
    if (!encode(sink, I)) {
        // Bytes in memory fail to be written only for want of memory.
        out.clear();
        report(Error::no_memory, "I can't write this file", name);
        return 0;
    }
    // A file of long runs is a small part of its bound: give the rest back.
    if (out.size() < out.capacity() / 2) {
        try {
            out.shrink_to_fit();
        } catch (const std::exception&) {
        }
    }
    return 1;
}

}  // namespace images
