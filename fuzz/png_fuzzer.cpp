// Fuzz target for the PNG reader (a no-op where the library was built
// without libspng).  A picture that is read must hold a block of LL * Y + 7
// bytes and, with its alpha plane, written again by pngwrite must read back
// to the same colours and alpha; a refusal must leave the record and the
// plane empty.  Anything else is a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "images.h"
#include "report.h"

#ifdef IMAGES_HAVE_PNG

namespace {

int quiet(void*, const char*, const char*, unsigned) { return 1; }

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

images::pal4 colour(const images::image& I, short y, int x) {
    return I.bpp == 8 ? I.pal[I.row(y)[x]] : images::pal4(I.Row(y)[x]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    images::set_message_handler(quiet);
    images::owned_image I;
    std::vector<images::uchar> alpha{7};
    if (!images::pngread(I, std::span<const std::uint8_t>(data, size), "fuzz", &alpha)) {
        check(!I.P && I.X == 0 && I.Y == 0 && alpha.empty(), "a refusal left the record or the plane full");
        return 0;
    }
    check(I.P && I.X >= 1 && I.X <= images::kMaxSide && I.Y >= 1 && I.Y <= images::kMaxSide, "a read out of bounds");
    check((I.bpp == 8 || I.bpp == 24) && I.rbpp == I.bpp && I.LL <= images::kMaxRowBytes, "a read with a bad record");
    const std::size_t W = static_cast<std::size_t>(I.X), H = static_cast<std::size_t>(I.Y);
    check(alpha.empty() || alpha.size() == W * H, "an alpha plane of the wrong size");
    volatile unsigned sum = 0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(I.LL) * H + 7; ++k) sum = sum + I.P[k];
    for (images::uchar a : alpha) sum = sum + a;

    if (W * H <= (std::size_t{1} << 20)) {
        std::vector<images::uchar> png, back;
        const images::uchar* a = alpha.empty() ? nullptr : alpha.data();
        check(images::pngwrite(png, I, "again", a) == 1, "written again, refused");
        images::owned_image J;
        check(images::pngread(J, std::span<const std::uint8_t>(png), "again", &back) == 1, "written again, not read");
        check(J.X == I.X && J.Y == I.Y && back == alpha, "written again, read back another size or alpha");
        for (short y = 0; y < I.Y; ++y)
            for (int x = 0; x < I.X; ++x) {
                const images::pal4 p = colour(I, y, x), q = colour(J, y, x);
                check(p.red == q.red && p.green == q.green && p.blue == q.blue, "written again, read back different");
            }
    }
    return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }

#endif
