// Packed BMP output: a picture held at one byte per pixel with a real depth
// of 1 or 4 bits is packed to that depth and written as such, so the file
// gets a colour table of 2 or 16 entries and rows of packed pixels.
#include "images.h"

namespace images {

int bmp_packed_write(const char* f, const image& I) {
    image J;
    J.reset(0, 0, 1, -1);
    // J.bpp becomes J.rbpp, so the inner bmpwrite writes J as it is.  A
    // failed conversion has shown its own message (if any); nothing is
    // written then.
    int result = imageconv(J, I, I.rbpp) ? bmpwrite(f, J) : 0;
    J.reset(0, 0, 1, -1);
    return result;
}

}  // namespace images
