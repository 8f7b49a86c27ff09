// Fuzz target for the BMP reader.  A picture that is read must hold a block
// of LL * Y + 7 bytes, and written again (8 bits and up, as bmpwrite lays
// it out) must read back to the same picture; anything else is a fault.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bmpformat.h"
#include "images.h"
#include "report.h"

namespace {

int quiet(void*, const char*, const char*, unsigned) { return 1; }

void check(bool ok) {
    if (!ok) std::abort();
}

// Reads every byte the record says it holds, so that a short block shows.
void touch(const images::image& I) {
    const std::size_t n = static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y) + 7;
    volatile unsigned sum = 0;
    for (std::size_t k = 0; k < n; ++k) sum = sum + I.P[k];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    images::set_message_handler(quiet);
    images::image I;
    if (!images::bmpread(I, std::span<const std::uint8_t>(data, size), "fuzz")) {
        check(!I.P && I.X == 0 && I.Y == 0);
        return 0;
    }
    check(I.P && I.X >= 1 && I.X <= images::kMaxSide && I.Y >= 1 && I.Y <= images::kMaxSide);
    check(I.LL >= 4 && I.LL <= images::kMaxRowBytes && I.size == 40);
    touch(I);

    if (I.bpp == I.rbpp) {
        const std::size_t K = static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y);
        std::vector<std::uint8_t> file(images::kBmpFileHeader + images::kBmpInfoHeader + 1024 + K);
        const std::size_t start = images::bmp_head(file.data(), I, K);
        std::memcpy(file.data() + start, I.P, K);
        file.resize(start + K);
        images::image J;
        check(images::bmpread(J, std::span<const std::uint8_t>(file), "again") == 1);
        check(images::matches(I, J) == 1 && std::memcmp(I.P, J.P, K) == 0);
        J.reset(0, 0, 1, -1);
    }
    I.reset(0, 0, 1, -1);
    return 0;
}
