// The texture-map maker and the file dialogs it uses.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "batch.h"
#include "images.h"
#include "korvel.h"
#include "meshscan.h"
#include "objread.h"
#include "options.h"
#include "raster.h"
#include "report.h"
#include "svg.h"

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

const char kPictureFilter[] = "BMP files\0*.BMP\0PNG files\0*.PNG\0SVG files\0*.SVG\0PCX files\0*.PCX\0";

// The dots of the plain texture map, on a picture of any size.
struct Plot {
    image* I;
    int W, H;
    bool v_up;
    static void white(void* ctx, double u, double v) {
        const Plot& p = *static_cast<Plot*>(ctx);
        // NaN fails both tests and is skipped like any pair outside.
        if (!(u >= 0.0 && u < 1.0 && v >= 0.0 && v < 1.0)) return;
        int col = static_cast<int>(p.W * u);
        int row = static_cast<int>(p.H * v);
        if (col > p.W - 1) col = p.W - 1;
        if (row > p.H - 1) row = p.H - 1;
        if (p.v_up) row = p.H - 1 - row;
        p.I->Row(static_cast<short>(row))[col] = pal3(255, 255, 255);
    }
};

// The output's format, by the name's extension (case ignored).
enum class Format { bmp, png, svg, pcx };

Format format_of(const char* name) {
    const std::size_t n = std::strlen(name);
    if (n < 4 || name[n - 4] != '.') return Format::bmp;
    char e[4] = {};
    for (int i = 0; i < 3; ++i) {
        const char c = name[n - 3 + i];
        e[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    }
    if (std::strcmp(e, "png") == 0) return Format::png;
    if (std::strcmp(e, "svg") == 0) return Format::svg;
    if (std::strcmp(e, "pcx") == 0) return Format::pcx;
    return Format::bmp;
}

// A black picture of W x H, or a box that says there is no room for it.
bool black_picture(void* window, image& I, int W, int H) {
    if (!I.reset(W, H, 24, -1)) {
        const std::string text = "there is not enough memory for a picture of " + std::to_string(W) + " x " +
                                 std::to_string(H) + " pixels";
        plat::MessageBox(window, text.c_str(), file, plat::MB_ICONEXCLAMATION);
        return false;
    }
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y));
    return true;
}

// An alpha plane of W x H bytes, or a box.
std::unique_ptr<std::uint8_t[]> alpha_plane(void* window, int W, int H) {
    std::unique_ptr<std::uint8_t[]> a(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(W) * static_cast<std::size_t>(H)]);
    if (!a) {
        const std::string text = "there is not enough memory for a picture of " + std::to_string(W) + " x " +
                                 std::to_string(H) + " pixels";
        plat::MessageBox(window, text.c_str(), file, plat::MB_ICONEXCLAMATION);
    }
    return a;
}

// Writes I (and its alpha plane for PNG) in the format; 1 or 0 after the
// writer's own message.
int write_picture(const char* out, Format fmt, const image& I, const std::uint8_t* alpha) {
    switch (fmt) {
        case Format::png: return images::pngwrite(out, I, alpha);
        case Format::pcx: return images::pcxwrite(out, I) ? 1 : 0;
        default: return images::bmpwrite(out, I);
    }
}

// The dots alone, from the fast scan of texture-coordinate lines: the plain
// texture map, and the same at another size, v up or in another format.
// 1 when written.
int dots_map(void* window, std::FILE* mesh, const char* out, Format fmt) {
    const korvel::Options& o = korvel::options;
    image I;
    if (!black_picture(window, I, o.width, o.height)) {
        std::fclose(mesh);
        return 0;
    }
    Plot plot{&I, o.width, o.height, o.v_up};
    const korvel::VtScan scan = korvel::scan_vt_lines(mesh, Plot::white, &plot);
    std::fclose(mesh);

    int written = 0;
    if (scan.read_error) {
        plat::MessageBox(window, file, "I can't read this file", plat::MB_ICONEXCLAMATION);
    } else if (scan.lines == 0) {
        plat::MessageBox(window, file, "this file contains no `vt' lines, or it ain't a mesh file",
                         plat::MB_ICONEXCLAMATION);
    } else if (fmt == Format::png) {
        // Transparent ground: the dots are the only opaque pixels.
        if (auto alpha = alpha_plane(window, o.width, o.height)) {
            for (int r = 0; r < o.height; ++r) {
                const pal3* row = I.Row(static_cast<short>(r));
                std::uint8_t* a = alpha.get() + static_cast<std::size_t>(r) * static_cast<std::size_t>(o.width);
                for (int c = 0; c < o.width; ++c) a[c] = row[c].red ? 255 : 0;
            }
            written = images::pngwrite(out, I, alpha.get());
        }
    } else {
        written = write_picture(out, fmt, I, nullptr);
    }
    I.reset(0, 0, 1, -1);
    return written;
}

// Edges, fill or an SVG: the whole layout read into memory.  1 when written.
int layout_map(void* window, std::FILE* mesh, const char* out, Format fmt) {
    const korvel::Options& o = korvel::options;
    uv::Mesh m;
    const uv::ReadResult read = uv::read_obj(mesh, m);
    std::fclose(mesh);
    if (read == uv::ReadResult::read_error) {
        plat::MessageBox(window, file, "I can't read this file", plat::MB_ICONEXCLAMATION);
        return 0;
    }
    if (read != uv::ReadResult::ok) {
        plat::MessageBox(window, file, read == uv::ReadResult::too_large ? "this mesh is too large"
                                                                         : "there is not enough memory for this mesh",
                         plat::MB_ICONEXCLAMATION);
        return 0;
    }
    if (m.counts.vt_lines == 0) {
        plat::MessageBox(window, file, "this file contains no `vt' lines, or it ain't a mesh file",
                         plat::MB_ICONEXCLAMATION);
        return 0;
    }
    uv::Style s;
    s.points = o.dots();
    s.edges = o.edges;
    s.fill = o.fill;
    s.v_up = o.v_up;

    int written = 0;
    if (fmt == Format::svg) {
        switch (uv::svgwrite(out, m, o.width, o.height, s)) {
            case uv::SvgResult::ok: written = 1; break;
            case uv::SvgResult::cannot_open: images::report(images::Error::cannot_open, "I can't open this file", out); break;
            case uv::SvgResult::cannot_write: images::report(images::Error::cannot_write, "I can't write this file", out); break;
        }
    } else {
        image I;
        if (!black_picture(window, I, o.width, o.height)) return 0;
        std::unique_ptr<std::uint8_t[]> alpha;
        if (fmt == Format::png) alpha = alpha_plane(window, o.width, o.height);
        if (fmt != Format::png || alpha) {
            if (uv::draw(m, I, alpha.get(), s) != uv::DrawResult::ok)
                plat::MessageBox(window, "there is not enough memory to fill the faces", file, plat::MB_ICONEXCLAMATION);
            else
                written = write_picture(out, fmt, I, alpha.get());
        }
        I.reset(0, 0, 1, -1);
    }
    if (written) {
        plat::MessageBox(window, out, "I have created this texture map file", plat::MB_OK);
        if (m.counts.faces_bad_uv) {
            // Told once, after the picture, however many there are.
            const std::string n = std::to_string(m.counts.faces_bad_uv) +
                                  (m.counts.faces_bad_uv == 1 ? " face names texture coordinates that do not exist"
                                                              : " faces name texture coordinates that do not exist");
            plat::MessageBox(window, file, n.c_str(), plat::MB_ICONEXCLAMATION);
        }
    }
    return written;
}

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
    if (!korvel::options.format.empty()) std::memcpy(out + stem + 4, korvel::options.format.c_str(), 3);
    if (!GetFileName(window, out, "file to output texture map to?", kPictureFilter, 1)) return;
    if (korvel::options.extended()) {
        // The audit, the tiles or a ground: the whole mesh read (batch.h).
        if (korvel::make_map_in_window(window, file, out)) ++korvel::maps_written;
        return;
    }

    std::FILE* mesh = std::fopen(file, "rb");
    if (!mesh) {
        plat::MessageBox(window, file, "I can't open this file", plat::MB_ICONEXCLAMATION);
        return;
    }
    const korvel::Options& o = korvel::options;
    const Format fmt = format_of(out);
    if (fmt != Format::svg && !o.edges && !o.fill) {
        // The dots alone: the plain texture map when nothing else is asked.
        if (dots_map(window, mesh, out, fmt)) {
            ++korvel::maps_written;
            plat::MessageBox(window, out, "I have created this texture map file", plat::MB_OK);
        }
        return;
    }
    if (layout_map(window, mesh, out, fmt)) ++korvel::maps_written;
}
