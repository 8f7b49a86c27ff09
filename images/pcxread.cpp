// PCX reader: pcxgetline and pcxread (file layout in pcx.h).
//
// What the record gets, by the file's depth (planes x bits per plane):
//   1   bpp 8, rbpp 1: pixels 0 or 15; palette 0 = header colour 0,
//       15 = header colour 1, 1..14 the standard colours
//   4   bpp 8, rbpp 4: pixels 0..15 from the four bit planes (plane p gives
//       bit p); palette 0..15 = the header colours
//   8   bpp 8, rbpp 8: pixels as in the file; palette from the trailing 768
//   16  bpp 24, rbpp 16: a word per pixel, blue bits 0-4, green 5-9,
//       red 10-14 (5 bits each, not the pal2 layout), each shifted up by 3
//   24  bpp 24, rbpp 24: red plane, green plane, blue plane
// A file's depth alone chooses the layout: one plane of 4 bits is read as
// four planes of 1 bit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "images.h"
#include "pcx.h"
#include "report.h"

namespace images {

PCXheader ph;

namespace {

// The file's bytes, from memory.
struct MemSource {
    static constexpr bool buffered = true;
    const uchar* p;
    const uchar* e;

    int get() { return p < e ? *p++ : -1; }
    std::size_t read(uchar* d, std::size_t n) {
        std::size_t have = static_cast<std::size_t>(e - p);
        if (n > have) n = have;
        if (n) std::memcpy(d, p, n);
        p += n;
        return n;
    }
    long long left() const { return e - p; }
};

// The file's bytes, from a stream through a buffer of our own.
struct FileSource {
    static constexpr bool buffered = true;
    const uchar* p = nullptr;  // the bytes not yet taken: [p, e) of buf
    const uchar* e = nullptr;
    std::FILE* f;
    long long size = -1;  // the file's length, -1 when unknown
    long long fed = 0;    // bytes taken from the stream so far
    uchar buf[1 << 16];

    explicit FileSource(std::FILE* file) : f(file) {
        p = e = buf;
        if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
        if (std::fseek(f, 0, SEEK_SET) != 0) size = -1;
    }
    bool fill() {
        const std::size_t got = std::fread(buf, 1, sizeof buf, f);
        fed += static_cast<long long>(got);
        p = buf;
        e = buf + got;
        return got != 0;
    }
    int get() {
        if (p == e && !fill()) return -1;
        return *p++;
    }
    std::size_t read(uchar* d, std::size_t n) {
        std::size_t got = 0;
        while (got < n && (p < e || fill())) {
            std::size_t k = static_cast<std::size_t>(e - p) < n - got ? static_cast<std::size_t>(e - p) : n - got;
            std::memcpy(d + got, p, k);
            p += k;
            got += k;
        }
        return got;
    }
    long long left() const { return size < 0 ? -1 : size - fed + (e - p); }
};

// getc on a stream that others read too: takes no byte past the line.
struct StdioSource {
    static constexpr bool buffered = false;
    std::FILE* f;
    int get() { return std::getc(f); }
};

// A work buffer released on every way out.
struct Work {
    uchar* p = nullptr;
    ~Work() { std::free(p); }
};

template <class Src>
int decode(image& I, Src& s, const char* name) {
    I.reset(0, 0, 0, 0);
    auto fail = [&](const char* m) {
        I.reset(0, 0, 1, -1);
        report(m, name);
        return 0;
    };

    uchar hb[pcx::kHeader] = {};
    const std::size_t got = s.read(hb, sizeof hb);
    pcx::get_header(hb, ph);
    if (got < sizeof hb || ph.ID != 10) return fail("bad file");

    const int depth = ph.planes * ph.bitsperplane;
    const long long X = static_cast<long long>(ph.X1) - ph.X0 + 1;
    const long long Y = static_cast<long long>(ph.Y1) - ph.Y0 + 1;
    const long long n = ph.bytesperline;
    char msg[96];

    // Fit the record before anything is allocated: rows of 3X bytes at
    // depths above 8, X bytes otherwise.
    const long long ll = ((depth > 8 ? 3 * X : X) + 3) / 4 * 4;
    if (const char* m = pcx::size_refusal(X, Y, ll, msg)) return fail(m);

    long long planes_n;  // bytes of one encoded line
    switch (depth) {
        case 1: planes_n = n; break;
        case 4: planes_n = 4 * n; break;
        case 8: planes_n = n; break;
        case 16: planes_n = n; break;
        case 24: planes_n = 3 * n; break;
        default:
            std::snprintf(msg, sizeof msg, "I can't handle %1d bits per pixel mode yet", depth);
            return fail(msg);
    }
    // Lines longer than the row need are read and their padding dropped;
    // shorter ones cannot fill a row (this also refuses n <= 0).
    const long long need = depth <= 4 ? (X + 7) / 8 : depth == 16 ? 2 * X : X;
    if (n < need) return fail("bad file");

    // Two file bytes give at most 63 line bytes: a file too short for its
    // lines would run out while decoding, so it is refused before the
    // picture is allocated.
    const long long data = s.left();
    if (data >= 0 && data * 63 < 2 * planes_n * Y) return fail("eof");

    if (depth < 8 && (X + 7) / 8 * 8 != 8 * n)
        report("image may display corrupted", "mismatch in PCX file header");

    if (!I.reset(X, Y, depth > 8 ? 24 : 8, static_cast<short>(depth)))
        return fail("I can't create the image array");
    I.XDPM = ph.XDPI * 40;
    I.YDPM = ph.YDPI * 40;

    const std::size_t line = static_cast<std::size_t>(planes_n);
    const std::size_t w = static_cast<std::size_t>(X);
    const std::size_t nn = static_cast<std::size_t>(n);
    // The line (with the decoder's slack), then for 4 bits the 4 planes
    // unpacked.
    Work work;
    const std::size_t work_bytes = line + pcx::kSlack + (depth == 4 ? 4 * w : 0);
    if (!(work.p = static_cast<uchar*>(std::malloc(work_bytes)))) return fail("I can't create the image array");
    uchar* const L = work.p;

    for (long long j = 0; j < Y; ++j) {
        uchar* row = I.P + static_cast<std::size_t>(Y - 1 - j) * static_cast<std::size_t>(I.LL);
        if (!pcx::decode_line(s, L, line)) return fail("eof");
        switch (depth) {
            case 1:
                bitunpack(row, L, static_cast<int>(w));
                for (std::size_t i = 0; i < w; ++i) row[i] = OI[row[i] & 1];
                break;
            case 4: {
                uchar* b = L + line + pcx::kSlack;
                for (int p = 0; p < 4; ++p) bitunpack(b + p * w, L + p * nn, static_cast<int>(w));
                for (std::size_t i = 0; i < w; ++i)
                    row[i] = static_cast<uchar>(b[i] | b[w + i] << 1 | b[2 * w + i] << 2 | b[3 * w + i] << 3);
                break;
            }
            case 8: std::memcpy(row, L, w); break;
            case 16:
                for (std::size_t i = 0; i < w; ++i) {
                    const unsigned v = L[2 * i] | L[2 * i + 1] << 8;
                    row[3 * i + 0] = static_cast<uchar>((v & 31) << 3);
                    row[3 * i + 1] = static_cast<uchar>((v >> 5 & 31) << 3);
                    row[3 * i + 2] = static_cast<uchar>((v >> 10 & 31) << 3);
                }
                break;
            case 24: pcx::join_bgr(row, L, L + nn, L + 2 * nn, w); break;
        }
    }

    if (depth == 1) {
        I.pal[0] = pal4(ph.c[0]);
        I.pal[15] = pal4(ph.c[1]);
    } else if (depth == 4) {
        for (int i = 0; i < 16; ++i) I.pal[i] = pal4(ph.c[i]);
    } else if (depth == 8) {
        const int mark = s.get();
        if (mark >= 0 && mark != 12) return fail("ctrl-L after image not found");
        uchar t[768];
        if (mark < 0 || s.read(t, sizeof t) < sizeof t) return fail("eof");
        for (int i = 0; i < 256; ++i) I.pal[i] = pal4(palr(t[3 * i], t[3 * i + 1], t[3 * i + 2]));
    }
    return 1;
}

}  // namespace

short pcxgetline(std::FILE* F, uchar* C, short n) {
    StdioSource s{F};
    if (n > 0) pcx::decode_line(s, C, static_cast<std::size_t>(n));
    return (std::feof(F) || std::ferror(F)) ? 0 : 1;
}

int pcxread(image& I, std::span<const uchar> data, const char* name) {
    MemSource s{data.data(), data.data() + data.size()};
    return decode(I, s, name);
}

int pcxread(image& I, const char* f) {
    I.reset(0, 0, 0, 0);
    std::FILE* F = std::fopen(f, "rb");
    if (!F) {
        I.reset(0, 0, 1, -1);
        report("I can't open this file", f);
        return 0;
    }
    // The source holds a 64 KB buffer: keep it off the stack.
    auto* s = new (std::nothrow) FileSource(F);
    const int r = s ? decode(I, *s, f) : 0;
    if (!s) I.reset(0, 0, 1, -1);
    delete s;
    std::fclose(F);
    return r;
}

}  // namespace images
