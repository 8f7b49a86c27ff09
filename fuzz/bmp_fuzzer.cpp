// Fuzz target for the BMP reader.  A picture that is read must hold a block
// of LL * Y + 7 bytes, and written again (8 bits and up, as bmpwrite lays
// it out) must read back to the same picture; anything else is a fault.
#include <cstdint>
#include <cstring>
#include <vector>

#include "bmpformat.h"
#include "fuzzing.h"
#include "images.h"
#include "report.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    images::set_message_handler(fuzzing::quiet);
    images::owned_image I;
    if (!images::bmpread(I, std::span<const std::uint8_t>(data, size), "fuzz")) {
        check(!I.P && I.X == 0 && I.Y == 0, "a refusal left the record full");
        return 0;
    }
    check(I.P && I.X >= 1 && I.X <= images::kMaxSide && I.Y >= 1 && I.Y <= images::kMaxSide, "a read out of bounds");
    check(I.LL >= 4 && I.LL <= images::kMaxRowBytes && I.size == 40, "a read with a bad record");
    fuzzing::touch(I);

    if (I.bpp == I.rbpp) {
        const std::size_t K = static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y);
        std::vector<std::uint8_t> file(images::kBmpFileHeader + images::kBmpInfoHeader + 1024 + K);
        const std::size_t start = images::bmp_head(file.data(), I, K);
        std::memcpy(file.data() + start, I.P, K);
        file.resize(start + K);
        images::owned_image J;
        check(images::bmpread(J, std::span<const std::uint8_t>(file), "again") == 1, "written again, refused");
        check(images::matches(I, J) == 1 && std::memcmp(I.P, J.P, K) == 0, "written again, read back different");
    }
    return 0;
}
