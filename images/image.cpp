// The image record: allocation, row addressing and ownership.
#include <cstdlib>
#include <cstring>

#include "images.h"

namespace images {

const pal3 STDCOLS[16] = {
    {0, 0, 0},       {170, 0, 0},     {0, 170, 0},   {170, 170, 0},
    {0, 0, 170},     {170, 0, 170},   {0, 170, 170}, {170, 170, 170},
    {85, 85, 85},    {255, 0, 0},     {0, 255, 0},   {255, 255, 0},
    {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255},
};

uchar* image::reset(long x, long y, short Bpp, short Rbpp) {
    // Dimensions beyond 32 bits cannot be held; makeP refuses anything past
    // the record's limits anyway, so saturate rather than wrap.
    auto clamp32 = [](long v) {
        if (v > INT32_MAX) return INT32_MAX;
        if (v < INT32_MIN) return INT32_MIN;
        return static_cast<std::int32_t>(v);
    };
    X = clamp32(x);
    Y = clamp32(y);
    rbpp = Rbpp >= 0 ? Rbpp : Bpp;
    bpp = Bpp;
    planes = 1;
    std::free(P);
    P = nullptr;
    XDPM = YDPM = 12000;
    compression = 0;
    imagesize = 0;
    ncolors = ncolorimportant = (bpp >= 0 && bpp <= 8) ? 1 << bpp : 0;
    size = 40;
    makeP();
    bkgd = frgd = pal4(255, 255, 255, 255);
    for (int i = 0; i < 16; ++i) pal[i] = pal4(STDCOLS[i]);
    return P;
}

void image::setLL() {
    std::int64_t x = X > 0 ? X : 0;
    std::int64_t bytes;
    switch (bpp) {
        case 24: bytes = 3 * x; break;
        case 16: bytes = 2 * x; break;
        case 8: bytes = x; break;
        case 4: bytes = (x + 1) / 2; break;
        default: bytes = (x + 7) / 8; break;
    }
    // A row past 65532 bytes is beyond the record (makeP gives it no block);
    // LL still tells the true stride so nothing downstream under-sizes it.
    bytes = (bytes + 3) & ~std::int64_t{3};
    LL = static_cast<std::int32_t>(bytes > INT32_MAX - 3 ? (INT32_MAX & ~3) : bytes);
}

uchar* image::makeP() {
    setLL();
    if (X <= 0 || Y <= 0) return nullptr;  // an empty record
    if (X > kMaxSide || Y > kMaxSide || LL > kMaxRowBytes) {
        set_error(Error::too_large);
        return nullptr;
    }
    // At most 65532 * 32767 + 7 bytes: well inside size_t.
    P = static_cast<uchar*>(std::malloc(static_cast<std::size_t>(LL) * static_cast<std::size_t>(Y) + 7));
    if (!P) set_error(Error::no_memory);
    return P;
}

uchar** image::Iliffe() {
    if (Y <= 0 || !P) return nullptr;
    auto** rows = static_cast<uchar**>(std::malloc(sizeof(uchar*) * static_cast<std::size_t>(Y)));
    if (!rows) {
        set_error(Error::no_memory);
        return nullptr;
    }
    for (std::int32_t i = 0; i < Y; ++i) rows[i] = P + static_cast<std::ptrdiff_t>(Y - 1 - i) * LL;
    return rows;
}

int matches(const image& I, const image& J) {
    if (I.X != J.X || I.Y != J.Y || I.bpp != J.bpp) return 0;
    if (!I.P || !J.P) return 0;
    if (I.bpp < 24 && I.rbpp != J.rbpp) return 0;
    if (I.rbpp == 8 && std::memcmp(I.pal, J.pal, sizeof I.pal) != 0) return 0;
    return 1;
}

// Every field but P, member by member (the record is not copyable as a whole).
static void copy_header(image& to, const image& from) {
    std::memcpy(to.packing, from.packing, sizeof to.packing);
    to.rbpp = from.rbpp;
    to.bkgd = from.bkgd;
    to.frgd = from.frgd;
    to.LL = from.LL;
    to.size = from.size;
    to.X = from.X;
    to.Y = from.Y;
    to.planes = from.planes;
    to.bpp = from.bpp;
    to.compression = from.compression;
    to.imagesize = from.imagesize;
    to.XDPM = from.XDPM;
    to.YDPM = from.YDPM;
    to.ncolors = from.ncolors;
    to.ncolorimportant = from.ncolorimportant;
    std::memcpy(to.pal, from.pal, sizeof to.pal);
}

uchar* image::resetas(image& I) {
    if (matches(*this, I)) return P;
    std::free(P);
    P = nullptr;
    copy_header(*this, I);
    return makeP();
}

void image::operator<<(image& I) {
    if (&I == this) return;
    std::free(P);
    copy_header(*this, I);
    P = I.P;
    I.P = nullptr;
}

void image::operator=(uchar* Q) {
    if (Q == P) return;
    std::free(P);
    P = Q;
}

}  // namespace images
