// The ground picture of --over.
#include "ground.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "mapmaker.h"
#include "report.h"
#include "xy.h"

namespace korvel {

namespace {

enum class Kind { bmp, pcx, gif, png, jpeg, tga, unknown };

// The formats this build reads, for the message about a file of none.
constexpr const char* kReadable = images::kPngSupported && images::kJpegSupported
                                      ? "this is not a BMP, PCX, GIF, PNG, JPEG or TGA picture"
                                  : images::kPngSupported  ? "this is not a BMP, PCX, GIF, PNG or TGA picture"
                                  : images::kJpegSupported ? "this is not a BMP, PCX, GIF, JPEG or TGA picture"
                                                           : "this is not a BMP, PCX, GIF or TGA picture";

bool ends_with_tga(const std::string& path) {
    if (path.size() < 4) return false;
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == ".tga";
}

// By the file's first bytes; TGA, which has no signature, by a header the
// reader would take.  A file named .tga is TGA when its header is plausible
// (one whose image ID is 10 bytes long starts with the PCX mark), and also
// when no signature claims it, so that the TGA reader tells what is wrong.
Kind kind_of(const std::string& path) {
    unsigned char b[18] = {};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return Kind::bmp;  // the reader tells that it cannot open it
    const std::size_t n = std::fread(b, 1, sizeof b, f);
    std::fclose(f);
    const bool tga_name = ends_with_tga(path);
    if (tga_name && images::tga_header_plausible(b, n)) return Kind::tga;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Kind::bmp;
    if (n >= 4 && std::memcmp(b, "GIF8", 4) == 0) return Kind::gif;
    if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::png;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Kind::jpeg;
    if (n >= 1 && b[0] == 0x0A) return Kind::pcx;
    if (tga_name || images::tga_header_plausible(b, n)) return Kind::tga;
    return Kind::unknown;
}

}  // namespace

bool Ground::load(const std::string& path, int W, int H, std::string& error) {
    images::owned_image R;
    int ok = 0;
    switch (kind_of(path)) {
        case Kind::bmp: ok = images::bmpread(R, path.c_str()); break;
        case Kind::pcx: ok = images::pcxread(R, path.c_str()); break;
        case Kind::gif: ok = images::gifread(R, path.c_str(), images::pal4(0, 0, 0, 1)); break;
        case Kind::png:
#ifdef IMAGES_HAVE_PNG
            ok = images::pngread(R, path.c_str());
            break;
#else
            error = "this build of korvel reads no PNG pictures";
            return false;
#endif
        case Kind::jpeg:
            if (!images::kJpegSupported) {
                error = "this build of korvel reads no JPEG pictures";
                return false;
            }
            ok = images::jpegread(R, path.c_str());
            break;
        case Kind::tga: ok = images::tgaread(R, path.c_str()); break;
        case Kind::unknown:
            error = kReadable;
            return false;
    }
    if (!ok) return false;  // the reader has told why
    images::owned_image C;
    if (!images::imageconv(C, R, 24)) {
        error = "this picture cannot be taken to 24 bits";
        return false;
    }
    C.bkgd = images::pal4(0, 0, 0, 1);  // no background: every pixel is pasted
    if (W <= 0 || H <= 0 || (W == C.X && H == C.Y)) {
        I_ = std::move(C);
        return true;
    }
    images::owned_image S;
    if (!S.reset(W, H, 24, -1)) {
        error = no_room_for(W, H);
        return false;
    }
    std::memset(S.P, 0, static_cast<std::size_t>(S.LL) * static_cast<std::size_t>(S.Y));
    const images::xy scale(static_cast<double>(W) / C.X, static_cast<double>(H) / C.Y);
    if (!S.Add(C, images::xy(0, 0), scale, images::xy(1, 0), 0, nullptr, 0)) {
        error = "this picture cannot be scaled to " + std::to_string(W) + " x " + std::to_string(H);
        return false;
    }
    I_ = std::move(S);
    return true;
}

bool Ground::copy_to(images::image& J) const {
    if (!J.reset(I_.X, I_.Y, 24, -1)) return false;
    std::memcpy(J.P, I_.P, static_cast<std::size_t>(I_.LL) * static_cast<std::size_t>(I_.Y));
    return true;
}

}  // namespace korvel
