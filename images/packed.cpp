// Packed BMP output of pictures held at one byte per pixel with a real
// depth of 1 or 4 bits.
#include "images.h"
#include "report.h"

namespace images {

int bmp_packed_write(const char* f, const image& I) {
    (void)I;
    report("1- and 4-bit pictures cannot be written packed yet", f);
    return 0;
}

}  // namespace images
