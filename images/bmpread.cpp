// BMP reader.  What it takes from a file (layout in bmpwrite.cpp):
//
//   offset  size  field
//        0     2  "BM"
//        2     4  file size: not read (real files often give 0 or a wrong one)
//       10     4  imagestart: where the rows begin
//       14     4  information header size hs: 40, or larger (52, 56, 64, 108,
//                 124); the first 40 bytes are the same in all of them and
//                 fill the record, the rest is skipped.  Below 40 (OS/2 1.x,
//                 another layout) is refused.
//       18    36  width, height (negative: rows top-down), planes, bpp,
//                 compression (0 only), imagesize, resolution, colours
//  14 + hs   ...  colour table up to imagestart, at most 1024 bytes, into
//                 the palette from entry 0 (later entries keep their values)
//   imagestart    LL * Y bytes of rows, each padded to 4 bytes: LL as the
//                 record computes it is exactly the BMP row length.
//
// The record keeps its 40-byte header (size 40) whatever the file had, so
// that bmpwrite writes a valid file again.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "bmpformat.h"
#include "images.h"
#include "le.h"
#include "pcx.h"
#include "report.h"

namespace images {

namespace {

struct MemSource {
    const uchar* p;
    const uchar* e;

    bool read(void* d, std::size_t n) {
        if (n > static_cast<std::size_t>(e - p)) return false;
        if (n) std::memcpy(d, p, n);
        p += n;
        return true;
    }
    bool skip(std::size_t n) {
        if (n > static_cast<std::size_t>(e - p)) return false;
        p += n;
        return true;
    }
    long long left() const { return e - p; }
};

struct FileSource {
    std::FILE* f;
    long long size = -1;  // the file's length, -1 when unknown
    long long at = 0;     // bytes taken so far

    explicit FileSource(std::FILE* file) : f(file) {
        if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
        if (std::fseek(f, 0, SEEK_SET) != 0) size = -1;
    }
    bool read(void* d, std::size_t n) {
        const std::size_t got = std::fread(d, 1, n, f);
        at += static_cast<long long>(got);
        return got == n;
    }
    bool skip(std::size_t n) {
        uchar scrap[1024];
        while (n) {
            const std::size_t k = n < sizeof scrap ? n : sizeof scrap;
            if (!read(scrap, k)) return false;
            n -= k;
        }
        return true;
    }
    long long left() const { return size < 0 ? -1 : size - at; }
};

template <class Src>
int decode(image& I, Src& s, const char* name) {
    I.reset(0, 0, 0, 0);
    auto fail = [&](const char* m) {
        I.reset(0, 0, 1, -1);
        if (m) report(m, name);
        return 0;
    };

    uchar fh[kBmpFileHeader + kBmpInfoHeader];
    if (!s.read(fh, kBmpFileHeader) || fh[0] != 'B' || fh[1] != 'M') return fail("bad file");
    const long long h = static_cast<std::int32_t>(le::get32(fh + 10)) - static_cast<long long>(kBmpFileHeader);
    if (h < static_cast<long long>(kBmpInfoHeader) || !s.read(fh + kBmpFileHeader, kBmpInfoHeader))
        return fail("bad file");

    const uchar* ih = fh + kBmpFileHeader;
    const long long hs = le::get32(ih);
    const long long table = h - hs;  // colour table bytes
    if (hs < static_cast<long long>(kBmpInfoHeader) || table < 0 || table > static_cast<long long>(sizeof I.pal))
        return fail("bad file");

    I.size = static_cast<std::int32_t>(kBmpInfoHeader);
    I.X = static_cast<std::int32_t>(le::get32(ih + 4));
    const std::int32_t height = static_cast<std::int32_t>(le::get32(ih + 8));
    I.planes = static_cast<std::int16_t>(le::get16(ih + 12));
    const unsigned depth = le::get16(ih + 14);
    I.bpp = static_cast<std::int16_t>(depth);
    I.compression = static_cast<std::int32_t>(le::get32(ih + 16));
    I.imagesize = static_cast<std::int32_t>(le::get32(ih + 20));
    I.XDPM = static_cast<std::int32_t>(le::get32(ih + 24));
    I.YDPM = static_cast<std::int32_t>(le::get32(ih + 28));
    I.ncolors = static_cast<std::int32_t>(le::get32(ih + 32));
    I.ncolorimportant = static_cast<std::int32_t>(le::get32(ih + 36));

    if (!s.skip(static_cast<std::size_t>(hs) - kBmpInfoHeader) ||
        !s.read(reinterpret_cast<uchar*>(I.pal), static_cast<std::size_t>(table)))
        return fail("bad file");

    if (I.compression != 0) return fail("this file is compressed mode, I can't read it");

    // 1 to 8 bits (the unpacking refuses 2, 3, 5, 6 and 7 later), 16, 24.
    char msg[96];
    if (depth > 8 && depth != 16 && depth != 24) {
        std::snprintf(msg, sizeof msg, "I can't handle %u bits per pixel mode yet", depth);
        return fail(msg);
    }

    // A negative height means the rows come top row first.  INT_MIN has no
    // positive counterpart.
    if (height == INT_MIN) return fail("bad file");
    const bool top_down = height < 0;
    I.Y = top_down ? -height : height;
    I.rbpp = I.bpp;
    I.setLL();
    if (const char* m = pcx::size_refusal(I.X, I.Y, I.LL, msg)) return fail(m);

    // The rows are LL * Y bytes from imagestart, whatever the file header
    // says its size is; a file that ends before the last row is refused
    // before anything is allocated for it.
    const std::size_t K = static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y);
    const long long left = s.left();
    if (left >= 0 && static_cast<unsigned long long>(left) < K) return fail("bad file");

    if (!I.makeP()) {
        std::snprintf(msg, sizeof msg, "image array allegedly should be %lld bytes long: I can't create it",
                      static_cast<long long>(K));
        return fail(msg);
    }
    bool whole;
    if (!top_down) {
        whole = s.read(I.P, K);
    } else {
        whole = true;
        const std::size_t LL = static_cast<std::size_t>(I.LL);
        for (std::size_t j = static_cast<std::size_t>(I.Y); j-- > 0 && whole;) whole = s.read(I.P + j * LL, LL);
    }
    if (!whole) return fail("bad file");

    if (I.bpp < 8) {
        image J;
        J.reset(0, 0, 1, -1);
        if (!imageconv(J, I, static_cast<short>(depth + 64))) {
            J.reset(0, 0, 1, -1);
            return fail(nullptr);  // the conversion told why
        }
        I << J;
        I.rbpp = static_cast<std::int16_t>(depth);
    }
    return 1;
}

}  // namespace

int bmpread(image& I, std::span<const uchar> data, const char* name) {
    MemSource s{data.data(), data.data() + data.size()};
    return decode(I, s, name);
}

int bmpread(image& I, const char* f) {
    I.reset(0, 0, 0, 0);
    std::FILE* F = std::fopen(f, "rb");
    if (!F) {
        I.reset(0, 0, 1, -1);
        report("I can't open this file", f);
        return 0;
    }
    FileSource s(F);
    const int r = decode(I, s, f);
    std::fclose(F);
    return r;
}

}  // namespace images
