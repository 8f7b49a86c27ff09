// Fuzz target for the TGA reader.  A picture that is read must hold a
// block of LL * Y + 7 bytes, at 8 or 24 bits within the record's limits,
// with an alpha plane of W * H bytes or none, and read again without the
// plane it must give the same pixels; a refusal must leave the record and
// the plane empty.  Anything else is a fault.
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzzing.h"
#include "images.h"
#include "report.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using fuzzing::check;
    images::set_message_handler(fuzzing::quiet);
    const std::span<const std::uint8_t> bytes(data, size);
    images::owned_image I;
    std::vector<images::uchar> alpha{7};
    if (!images::tgaread(I, bytes, "fuzz", &alpha)) {
        check(!I.P && I.X == 0 && I.Y == 0 && alpha.empty(), "a refusal left the record or the plane full");
        return 0;
    }
    check(I.P && I.X >= 1 && I.X <= images::kMaxSide && I.Y >= 1 && I.Y <= images::kMaxSide, "a read out of bounds");
    check((I.bpp == 8 || I.bpp == 24) && I.rbpp == I.bpp && I.LL <= images::kMaxRowBytes, "a read with a bad record");
    const std::size_t W = static_cast<std::size_t>(I.X);
    check(alpha.empty() || alpha.size() == W * static_cast<std::size_t>(I.Y), "an alpha plane of the wrong size");
    fuzzing::touch(I);

    images::owned_image J;
    check(images::tgaread(J, bytes, "again") == 1, "read with a plane, refused without");
    check(J.X == I.X && J.Y == I.Y && J.bpp == I.bpp, "read without a plane, another picture");
    const std::size_t used = W * static_cast<std::size_t>(I.bpp / 8);
    for (short y = 0; y < I.Y; ++y) check(std::memcmp(I.row(y), J.row(y), used) == 0, "read without a plane, other pixels");
    return 0;
}
