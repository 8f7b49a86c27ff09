// Fuzz target for the GIF reader: any bytes are read or refused with one
// message, and a read gives a whole, defined pixel block.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "gif.h"
#include "images.h"
#include "report.h"

namespace {

int failures = 0;

int count(void*, const char* text, const char*, unsigned) {
    if (std::string_view(text) != "info block found: movie file?") ++failures;
    return 1;
}

// Something the sanitizers and libFuzzer report as a crash.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "gif_fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    images::set_message_handler(count);
    failures = 0;
    images::image I;
    // Pictures up to 4 megapixels: enough for any shape of data, small
    // enough to keep each run fast under the sanitizers.
    const int ok = images::gifread_capped(I, std::span<const std::uint8_t>(data, size), images::pal4(1, 2, 3, 0),
                                          "fuzz.gif", std::int64_t{1} << 22);
    if (ok) {
        if (failures != 0 || !I.P || I.bpp != 8 || I.rbpp != 8) broken("a read with a failure");
        // Every byte of the block is defined: a sum that depends on all of
        // them lets MemorySanitizer and valgrind see any that are not.
        unsigned sum = 0;
        const std::size_t n = static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y) + 7;
        for (std::size_t i = 0; i < n; ++i) sum += I.P[i];
        if (sum == 0xFFFFFFFFu) std::fputc('\n', stderr);
    } else if (failures != 1 || I.P || I.X != 0 || I.Y != 0) {
        broken("a refusal without exactly one message, or a record not emptied");
    }
    I.reset(0, 0, 1, -1);
    images::set_message_handler(nullptr);
    return 0;
}
