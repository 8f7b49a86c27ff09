// Fuzz target for the GIF reader: any bytes are read or refused with one
// message, and a read gives a whole, defined pixel block.
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzzing.h"
#include "gif.h"
#include "images.h"
#include "report.h"

namespace {

int failures = 0;

int count(void*, const char* text, const char*, unsigned) {
    if (std::string_view(text) != "info block found: movie file?") ++failures;
    return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    images::set_message_handler(count);
    failures = 0;
    images::owned_image I;
    // Pictures up to 4 megapixels: enough for any shape of data, small
    // enough to keep each run fast under the sanitizers.
    const int ok = images::gifread_capped(I, std::span<const std::uint8_t>(data, size), images::pal4(1, 2, 3, 0),
                                          "fuzz.gif", std::int64_t{1} << 22);
    if (ok) {
        fuzzing::check(failures == 0 && I.P && I.bpp == 8 && I.rbpp == 8, "a read with a failure");
        fuzzing::touch(I);
    } else {
        fuzzing::check(failures == 1 && !I.P && I.X == 0 && I.Y == 0,
                       "a refusal without exactly one message, or a record not emptied");
    }
    images::set_message_handler(nullptr);
    return 0;
}
