// Fuzz target for the PCX reader.  A picture that is read must hold a block
// of LL * Y + 7 bytes, and written again by pcxwrite must read back to the
// same pixels and colours; anything else is a fault.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzzing.h"
#include "images.h"
#include "report.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    images::set_message_handler(fuzzing::quiet);
    // The corpus holds files of megabytes; their first 64 KB exercise the
    // same code at many times the speed.
    if (size > (1u << 16)) size = 1u << 16;
    // Pictures above 4 MB are read like any other, only slowly: leave them
    // out so that the fuzzer's time goes to many small ones.
    if (size >= 128) {
        const long w = (data[8] | data[9] << 8) - (data[4] | data[5] << 8) + 1;
        const long h = (data[10] | data[11] << 8) - (data[6] | data[7] << 8) + 1;
        if (w > 0 && h > 0 && w * h * (data[3] * data[65] > 8 ? 3 : 1) > (1L << 22)) return 0;
    }
    images::owned_image I;
    if (!images::pcxread(I, std::span<const std::uint8_t>(data, size), "fuzz")) {
        check(!I.P && I.X == 0 && I.Y == 0, "a refusal left the record full");
        return 0;
    }
    check(I.P && I.X >= 1 && I.X <= images::kMaxSide && I.Y >= 1 && I.Y <= images::kMaxSide, "a read out of bounds");
    check((I.bpp == 8 && I.rbpp <= 8) || (I.bpp == 24 && I.rbpp >= 16), "a read of a depth the reader never gives");
    fuzzing::touch(I);

    std::vector<std::uint8_t> file;
    if (images::pcxwrite(file, I, "again")) {
        images::owned_image J;
        check(images::pcxread(J, std::span<const std::uint8_t>(file), "again") == 1, "written again, refused");
        check(images::matches(I, J) == 1, "written again, read back a different record");
        const std::size_t row = static_cast<std::size_t>(I.bpp == 24 ? 3 * I.X : I.X);
        for (short j = 0; j < I.Y; ++j) check(std::memcmp(I.row(j), J.row(j), row) == 0, "written again, read back different pixels");
        if (I.rbpp < 8) check(std::memcmp(I.pal, J.pal, 16 * sizeof I.pal[0]) == 0, "written again, read back different colours");
    } else {
        // Only 16-bit pictures wider than bytesperline can tell are refused.
        check(I.rbpp == 16 && 2 * I.X > 32767, "a picture read but not written");
    }
    return 0;
}
