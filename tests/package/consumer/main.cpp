// Writes a small picture as BMP, PCX and PNG, reads them back and compares
// the pixels, and writes a file of its own through OutFile: the installed
// headers and library are enough for that.  It prints whether the library
// it was built against has PNG support, so that the builds through the
// CMake package and through pkg-config can be compared.
#include <images/images.h>
#include <images/outfile.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int quiet(void*, const char*, const char*, unsigned) { return 0; }

bool same_pixels(const images::image& I, const images::image& J) {
    if (J.X != I.X || J.Y != I.Y || J.bpp != 24) return false;
    for (short r = 0; r < I.Y; ++r)
        if (std::memcmp(I.row(r), J.row(r), 3 * static_cast<std::size_t>(I.X)) != 0) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    images::owned_image I;  // releases its block when it goes
    if (!I.reset(5, 3, 24, -1)) return 1;
    for (short r = 0; r < I.Y; ++r)
        for (int c = 0; c < I.X; ++c)
            I.Row(r)[c] = images::pal3(static_cast<images::uchar>(10 * c), static_cast<images::uchar>(50 * r), 200);
    int bad = 0;

    const std::string bmp = dir + "/consumer.bmp", pcx = dir + "/consumer.pcx", png = dir + "/consumer.png";
    if (!images::bmpwrite(bmp.c_str(), I) || !images::pcxwrite(pcx.c_str(), I)) return 1;
    for (const std::string& name : {bmp, pcx}) {
        images::image J;
        const int ok = name == bmp ? images::bmpread(J, name.c_str()) : images::pcxread(J, name.c_str());
        if (!ok || !same_pixels(I, J)) ++bad;
        // A plain record is released by hand: reset(0, 0, 1, -1) frees the
        // block and leaves the record empty.
        if (J.reset(0, 0, 1, -1) != nullptr || J.P || J.X != 0 || J.Y != 0) ++bad;
    }

    // PNG is there in every build; without libspng it only says so.
    images::set_message_handler(quiet);
    images::owned_image P;
    const bool png_ok = images::pngwrite(png.c_str(), I) && images::pngread(P, png.c_str());
    if (png_ok != images::kPngSupported || (png_ok && !same_pixels(I, P))) ++bad;
    images::set_message_handler(nullptr);

    // A file of the program's own, replaced whole.
    const std::string text = dir + "/consumer.txt";
    const char words[] = "written through images::OutFile\n";
    {
        images::OutFile out(text.c_str());
        out.write(words, sizeof words - 1);
        if (!out.commit()) ++bad;
    }
    std::ifstream in(text, std::ios::binary);
    if (std::string(std::istreambuf_iterator<char>(in), {}) != words) ++bad;

    if (bad) {
        std::puts("consumer: pictures differ");
        return 1;
    }
    std::puts(images::kPngSupported ? "consumer: ok, with PNG" : "consumer: ok, without PNG");
    return 0;
}
