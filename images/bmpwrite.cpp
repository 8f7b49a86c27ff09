// BMP writer.  A file as written here:
//
//   offset  size  field
//        0     2  "BM"
//        2     4  file size: imagestart + LL * Y
//        6     4  reserved, 0
//       10     4  imagestart: 54 + colour table bytes
//       14    40  the record's information header, as it holds it:
//                 size X Y planes bpp compression imagesize XDPM YDPM
//                 ncolors ncolorimportant (4 4 4 2 2 4 4 4 4 4 4 bytes)
//       54  4*2^bpp  colour table (bpp <= 8 only): blue green red rsv
//  imagestart  LL*Y  the pixel block as held, bottom row first
#include <cstdint>

#include "bmpformat.h"
#include "images.h"
#include "le.h"
#include "outfile.h"
#include "report.h"

namespace images {

int bmp_packed_write(const char* f, const image& I);  // packed.cpp

std::size_t bmp_table_bytes(const image& I) {
    return (I.bpp >= 0 && I.bpp <= 8) ? std::size_t{4} << I.bpp : 0;
}

std::size_t bmp_head(unsigned char* out, const image& I, std::size_t pixel_bytes) {
    const std::size_t t = bmp_table_bytes(I);
    const std::uint32_t imagestart = static_cast<std::uint32_t>(kBmpFileHeader + kBmpInfoHeader + t);
    out[0] = 'B';
    out[1] = 'M';
    le::put32(out + 2, imagestart + static_cast<std::uint32_t>(pixel_bytes));
    le::put32(out + 6, 0);
    le::put32(out + 10, imagestart);
    unsigned char* h = out + kBmpFileHeader;
    le::put32(h + 0, static_cast<std::uint32_t>(I.size));
    le::put32(h + 4, static_cast<std::uint32_t>(I.X));
    le::put32(h + 8, static_cast<std::uint32_t>(I.Y));
    le::put16(h + 12, static_cast<std::uint16_t>(I.planes));
    le::put16(h + 14, static_cast<std::uint16_t>(I.bpp));
    le::put32(h + 16, static_cast<std::uint32_t>(I.compression));
    le::put32(h + 20, static_cast<std::uint32_t>(I.imagesize));
    le::put32(h + 24, static_cast<std::uint32_t>(I.XDPM));
    le::put32(h + 28, static_cast<std::uint32_t>(I.YDPM));
    le::put32(h + 32, static_cast<std::uint32_t>(I.ncolors));
    le::put32(h + 36, static_cast<std::uint32_t>(I.ncolorimportant));
    unsigned char* c = h + kBmpInfoHeader;
    for (std::size_t i = 0; i < t / 4; ++i) {
        c[4 * i + 0] = I.pal[i].blue;
        c[4 * i + 1] = I.pal[i].green;
        c[4 * i + 2] = I.pal[i].red;
        c[4 * i + 3] = I.pal[i].rsv;
    }
    return imagestart;
}

int bmpwrite(const char* f, const image& I) {
    if (I.rbpp < 8 && I.bpp == 8) return bmp_packed_write(f, I);

    const bool has_pixels = I.X > 0 && I.Y > 0;
    if (has_pixels && !I.P) {
        report(Error::bad_request, "this picture has no pixels to write", f);
        return 0;
    }
    const std::size_t K = has_pixels ? static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y) : 0;

    OutFile out(f);
    if (!out.is_open()) {
        report(Error::cannot_write, "I can't open this file", f);
        return 0;
    }
    unsigned char head[kBmpFileHeader + kBmpInfoHeader + 1024];
    const std::size_t n = bmp_head(head, I, K);
    if (!out.write(head, n) || !out.write(I.P, K) || !out.commit()) {
        report(Error::cannot_write, "I can't write this file", f);
        return 0;
    }
    return 1;
}

}  // namespace images
