// The palette check of 16-colour pictures and the marking of everything
// that is not background.
#include <cstring>

#include "images.h"
#include "report.h"

namespace images {

// Pixel values of a picture with one of the two palette faults, mapped to
// their standard values.
const uchar rbswop[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
const uchar greyswop[16] = {0, 1, 2, 3, 4, 5, 6, 8, 7, 9, 10, 11, 12, 13, 14, 15};

namespace {

// The standard order, and the same with the blue (1) and red (4) bits of
// every index exchanged.
const uchar rbgr[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const uchar rbrv[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

const char nsp[] = "This image's palette is nonstandard and may upset mode-conversions etc.";

}  // namespace

void image::checkpal() const {
    if (rbpp != 4) return;
    uchar p[16];
    int sum = 0;
    for (int i = 0; i < 16; ++i) sum += p[i] = to16(pal[i]);  // what entry i looks like
    if (sum == 0) {
        const char* help = find_text_resource("hpcxblack");
        report(Error::broken, help ? help : "", "This PCX image shows all black because its palette somehow got zeroed.");
        return;
    }
    if (p[7] == 8 && p[8] == 7) {
        report(Error::broken, "the greys are swopped", nsp);
        p[7] = 7;
        p[8] = 8;
    }
    if (std::memcmp(p, rbgr, 16) == 0) return;
    if (std::memcmp(p, rbrv, 16) == 0)
        report(Error::broken, "the red and blue bits are swopped all through", nsp);
    else
        report(Error::broken, "try `show header' option to see what you've got", nsp);
}

// Layouts served (anything else of real depth 4, 16 or 24 is left alone):
//   rbpp 4:  one byte per pixel (bpp 8), or packed two to a byte (bpp 4).
//   rbpp 16 or 24 held at 24 bits: blue, green, red.
//   rbpp 16 held at 16 bits: each pal2 word is judged and set as its 24-bit
//            unpacking (the red field first, then green, then blue, unscaled)
//            would be, so white is 0xFFFF and black 0.
void notbak(image& I, short white) {
    if (!I.P) return;
    const int X = static_cast<std::int16_t>(I.X), Y = static_cast<std::int16_t>(I.Y);
    const pal4 bk = I.bkgd;
    if (I.rbpp == 4) {
        const uchar w = white ? 15 : 0;
        const uchar k = I.nearest(bk, 0);
        for (int i = 0; i < Y; ++i) {
            uchar* r = I.row(static_cast<short>(i));
            if (I.bpp == 8) {
                for (int j = 0; j < X; ++j)
                    if (r[j] != k) r[j] = w;
            } else if (I.bpp == 4) {
                for (int j = 0; j < X; ++j) {
                    uchar& b = r[j >> 1];
                    const int shift = (j & 1) ? 0 : 4;
                    if (((b >> shift) & 15) != k) b = static_cast<uchar>((b & ~(15 << shift)) | (w << shift));
                }
            }
        }
    } else if (I.rbpp == 16 || I.rbpp == 24) {
        const uchar w = white ? 255 : 0;
        for (int i = 0; i < Y; ++i) {
            uchar* r = I.row(static_cast<short>(i));
            if (I.bpp == 24) {
                for (int j = 0; j < X; ++j, r += 3)
                    if (pal4(r[0], r[1], r[2], 0) != bk) r[0] = r[1] = r[2] = w;
            } else if (I.bpp == 16) {
                for (int j = 0; j < X; ++j, r += 2) {
                    const unsigned v = r[0] | (r[1] << 8);
                    const pal4 c(static_cast<uchar>(v >> 11), static_cast<uchar>((v >> 5) & 63),
                                 static_cast<uchar>(v & 31), 0);
                    if (c != bk) r[0] = r[1] = w;
                }
            }
        }
    } else {
        report(Error::bad_request, "I can't do this to 2-color or 256-color images", "");
    }
}

}  // namespace images
