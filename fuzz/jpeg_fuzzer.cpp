// Fuzz target for the JPEG reader (a no-op where the library was built
// without TurboJPEG).  A picture that is read must hold a block of
// LL * Y + 7 bytes, at 24 bits or at 8 with a grey ramp, within the
// record's limits; a refusal must leave the record empty.  Anything else
// is a fault.
//
// Inputs whose frame headers claim more than 4 million pixels are passed
// over: a few bytes of JPEG may rightly stand for a picture of gigabytes
// (the record allows 32767 x 21844 at 24 bits), which would only measure
// the allocator.  Every FFC0..FFCF marker but DHT, JPG and DAC is taken
// for a frame header, so that the one the decoder finds is among them.
#include <cstdint>
#include <span>

#include "fuzzing.h"
#include "images.h"
#include "report.h"

#ifdef IMAGES_HAVE_JPEG

namespace {

bool claims_too_much(const std::uint8_t* d, std::size_t n) {
    for (std::size_t i = 0; i + 9 <= n; ++i) {
        if (d[i] != 0xFF || (d[i + 1] & 0xF0) != 0xC0) continue;
        const unsigned m = d[i + 1];
        if (m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
        const unsigned long h = static_cast<unsigned long>(d[i + 5]) << 8 | d[i + 6];
        const unsigned long w = static_cast<unsigned long>(d[i + 7]) << 8 | d[i + 8];
        if (w * h > (1ul << 22)) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzzing::check;
    if (claims_too_much(data, size)) return 0;
    images::set_message_handler(fuzzing::quiet);
    images::owned_image I;
    if (!images::jpegread(I, std::span<const std::uint8_t>(data, size), "fuzz")) {
        check(!I.P && I.X == 0 && I.Y == 0, "a refusal left the record full");
        return 0;
    }
    check(I.P && I.X >= 1 && I.X <= images::kMaxSide && I.Y >= 1 && I.Y <= images::kMaxSide, "a read out of bounds");
    check((I.bpp == 8 || I.bpp == 24) && I.rbpp == I.bpp && I.LL <= images::kMaxRowBytes, "a read with a bad record");
    check(I.bpp == 24 || (I.ncolors == 256 && I.pal[200] == images::pal4(200, 200, 200)), "a grey picture without its ramp");
    fuzzing::touch(I);
    return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }

#endif
