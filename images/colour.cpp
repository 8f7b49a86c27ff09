// Colour matching: a colour as a pixel value of a palette picture.  None of
// these allocates, reports or changes anything; rsv never takes part.
//
// Distances are squared Euclidean over blue, green and red: 0 to 195075.
#include "images.h"

namespace images {

namespace {

// Above every possible distance, so that the first entry searched is taken.
constexpr int kFar = 1 << 26;

inline int distance(const pal4& p, const pal4& q) {
    const int r = p.red - q.red, g = p.green - q.green, b = p.blue - q.blue;
    return r * r + g * g + b * b;
}

}  // namespace

// Black (0) or white (15) by the largest component alone.
uchar to2(pal4 p) {
    int m = p.blue > p.green ? p.blue : p.green;
    if (p.red > m) m = p.red;
    return m >= 128 ? 15 : 0;
}

// One of the 16 standard colours.  The largest component m picks the
// brightness: up to 64 is black; each component above m / 2 (strictly)
// takes part in the hue (blue 1, green 2, red 4).  A hue of fewer than three
// components is the dark variant below 192 and the bright one (+ 8) from
// 192; all three are a grey: dark grey 8 up to 160, light grey 7 up to 223,
// white 15 from 224.
uchar to16(pal4 p) {
    int m = p.blue > p.green ? p.blue : p.green;
    if (p.red > m) m = p.red;
    if (m < 65) return 0;
    const int h = m / 2;
    const int n = (p.blue > h ? 1 : 0) | (p.green > h ? 2 : 0) | (p.red > h ? 4 : 0);
    if (n < 7) return static_cast<uchar>(m < 192 ? n : n + 8);
    if (m >= 224) return 15;
    return m >= 161 ? 7 : 8;
}

// The nearest of all 256 palette entries, ties to the lowest index.  A
// picture of real depth 2 answers by to2; a 16-colour picture (rbpp 4) by
// to16 when n is 0, its pixels being held in the standard numbering.
uchar image::nearest(pal4 p, int n) const {
    if (rbpp == 2) return to2(p);
    if (n == 0 && rbpp == 4) return to16(p);
    int best = kFar;
    uchar index = 0;
    for (int i = 0; i < 256; ++i) {
        const int d = distance(p, pal[i]);
        if (d < best) {
            best = d;
            index = static_cast<uchar>(i);
        }
    }
    return index;
}

// The nearest of s[0..n), ties to the lowest index, modulo 256; 0 for n <= 0.
uchar colfit(pal4 c, const pal3* s, int n) {
    int best = kFar;
    int index = 0;
    for (int i = 0; i < n; ++i) {
        const int d = distance(c, pal4(s[i]));
        if (d < best) {
            best = d;
            index = i;
        }
    }
    return static_cast<uchar>(index);
}

}  // namespace images
