// The texture-map maker and the file dialogs it uses.
#include <cstdio>
#include <cstring>

#include "images.h"
#include "korvel.h"
#include "meshscan.h"

using images::image;
using images::pal3;

char file[256];
plat::OpenFileName ofn;
char tit[256];

namespace korvel {
int maps_asked = 0;
int maps_written = 0;
}  // namespace korvel

namespace {

constexpr int kSide = 640;
const char kPictureFilter[] = "BMP files\0*.BMP\0";

struct Plot {
    image* I;
    static void white(void* ctx, double u, double v) {
        // NaN fails both tests and is skipped like any pair outside.
        if (!(u >= 0.0 && u < 1.0 && v >= 0.0 && v < 1.0)) return;
        int col = static_cast<int>(kSide * u);
        int row = static_cast<int>(kSide * v);
        if (col > kSide - 1) col = kSide - 1;
        if (row > kSide - 1) row = kSide - 1;
        static_cast<Plot*>(ctx)->I->Row(static_cast<short>(row))[col] = pal3(255, 255, 255);
    }
};

bool ends_in_obj(const char* name, std::size_t n) {
    if (n < 4) return false;
    const char* e = name + n - 4;
    for (int i = 0; i < 4; ++i) {
        char c = e[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != ".obj"[i]) return false;
    }
    return true;
}

}  // namespace

void LC(char* s) {
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + 32);
}

int GetFileName(void* wn, char* name, const char* t, const char* f, int write) {
    ofn = plat::OpenFileName{};
    ofn.structSize = 76;
    ofn.owner = wn;
    ofn.filter = f;
    ofn.file = name;
    ofn.maxFile = 128;
    ofn.fileTitle = tit;
    ofn.maxFileTitle = sizeof tit;
    ofn.title = t;
    ofn.flags = write ? plat::OFN_OVERWRITEPROMPT : plat::OFN_FILEMUSTEXIST;
    const int chosen = (write ? plat::GetSaveFileName(&ofn) : plat::GetOpenFileName(&ofn)) ? 1 : 0;
#ifdef _WIN32
    // File names on Windows ignore case; elsewhere lower-casing a path would
    // name another file or folder, so names stay as chosen.
    LC(name);
    LC(tit);
#endif
    return chosen;
}

void MakeTexMap(void* window) {
    ++korvel::maps_asked;
    const std::size_t n = std::strlen(file);

    // The default output name needs room for "tex.bmp" in place of ".obj"
    // (added whole to a name shorter than that).
    const std::size_t stem = n >= 4 ? n - 4 : n;
    if (stem + sizeof "tex.bmp" > sizeof file) {
        plat::MessageBox(window, file, "this file name is too long", plat::MB_ICONEXCLAMATION);
        return;
    }
    const bool obj = ends_in_obj(file, n);
    if (!obj) plat::MessageBox(window, file, "this is not an .OBJ file", plat::MB_ICONEXCLAMATION);

    char out[256];
    std::memcpy(out, file, stem);
    std::memcpy(out + stem, "tex.bmp", 8);
    if (!GetFileName(window, out, "file to output texture map to?", kPictureFilter, 1)) return;

    std::FILE* mesh = std::fopen(file, "rb");
    if (!mesh) {
        plat::MessageBox(window, file, "I can't open this file", plat::MB_ICONEXCLAMATION);
        return;
    }
    image I;
    if (!I.reset(kSide, kSide, 24, -1)) {
        std::fclose(mesh);
        plat::MessageBox(window, "there is not enough memory for the picture", file,
                         plat::MB_ICONEXCLAMATION);
        return;
    }
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * I.Y);
    Plot plot{&I};
    const korvel::VtScan scan = korvel::scan_vt_lines(mesh, Plot::white, &plot);
    std::fclose(mesh);

    if (scan.read_error) {
        plat::MessageBox(window, file, "I can't read this file", plat::MB_ICONEXCLAMATION);
    } else if (scan.lines == 0) {
        plat::MessageBox(window, file, "this file contains no `vt' lines, or it ain't a mesh file",
                         plat::MB_ICONEXCLAMATION);
    } else if (images::bmpwrite(out, I)) {
        ++korvel::maps_written;
        plat::MessageBox(window, out, "I have created this texture map file", plat::MB_OK);
    }
    I.reset(0, 0, 1, -1);
}
