// Writes a small picture as BMP and PCX, reads both back and compares the
// pixels: the installed headers and library are enough for that.
#include <images/images.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    images::owned_image I;  // releases its block when it goes
    if (!I.reset(5, 3, 24, -1)) return 1;
    for (short r = 0; r < I.Y; ++r)
        for (int c = 0; c < I.X; ++c)
            I.Row(r)[c] = images::pal3(static_cast<images::uchar>(10 * c), static_cast<images::uchar>(50 * r), 200);
    const std::string bmp = dir + "/consumer.bmp", pcx = dir + "/consumer.pcx";
    if (!images::bmpwrite(bmp.c_str(), I) || !images::pcxwrite(pcx.c_str(), I)) return 1;
    int bad = 0;
    for (const std::string& name : {bmp, pcx}) {
        images::image J;
        const int ok = name == bmp ? images::bmpread(J, name.c_str()) : images::pcxread(J, name.c_str());
        if (!ok || J.X != I.X || J.Y != I.Y || J.bpp != 24) {
            ++bad;
        } else {
            for (short r = 0; r < I.Y; ++r)
                if (std::memcmp(I.row(r), J.row(r), 3 * static_cast<std::size_t>(I.X)) != 0) ++bad;
        }
        // A plain record is released by hand: reset(0, 0, 1, -1) frees the
        // block and leaves the record empty.
        if (J.reset(0, 0, 1, -1) != nullptr || J.P || J.X != 0 || J.Y != 0) ++bad;
    }
    std::puts(bad ? "consumer: pictures differ" : "consumer: ok");
    return bad ? 1 : 0;
}
