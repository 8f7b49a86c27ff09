// Writes korvel's icon, as the program itself loads it, as the files a
// desktop installs: an SVG (one square a pixel, transparent ground) and,
// where the image library has PNG, a PNG with an alpha plane.
//
//   korvel-icon-export OUT.svg [OUT.png]
#include <cstdio>
#include <string>
#include <vector>

#include "images.h"
#include "mainwin.h"
#include "platform.h"

namespace {

bool write_svg(const char* path, const plat::Icon& icon) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
                    std::to_string(icon.width) + "\" height=\"" + std::to_string(icon.height) +
                    "\" viewBox=\"0 0 " + std::to_string(icon.width) + " " + std::to_string(icon.height) +
                    "\" shape-rendering=\"crispEdges\">\n";
    for (int r = 0; r < icon.height; ++r)
        for (int c = 0; c < icon.width; ++c) {
            const std::uint8_t i = icon.index[static_cast<std::size_t>(r) * icon.width + c];
            if (i == plat::Icon::kTransparent) continue;
            char rect[128];
            std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"1\" height=\"1\" fill=\"#%02x%02x%02x\"/>\n",
                          c, r, plat::Icon::rgb[i][0], plat::Icon::rgb[i][1], plat::Icon::rgb[i][2]);
            s += rect;
        }
    s += "</svg>\n";
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
    return std::fclose(f) == 0 && ok;
}

bool write_png(const char* path, const plat::Icon& icon) {
    images::owned_image I;
    if (!I.reset(icon.width, icon.height, 24, -1)) return false;
    std::vector<images::uchar> alpha(static_cast<std::size_t>(icon.width) * icon.height);
    for (int r = 0; r < icon.height; ++r)
        for (int c = 0; c < icon.width; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * icon.width + c;
            const std::uint8_t i = icon.index[k];
            const bool clear = i == plat::Icon::kTransparent;
            alpha[k] = clear ? 0 : 255;
            I.Row(static_cast<short>(r))[c] =
                clear ? images::pal3(0, 0, 0)
                      : images::pal3(plat::Icon::rgb[i][2], plat::Icon::rgb[i][1], plat::Icon::rgb[i][0]);
        }
    return images::pngwrite(path, I, alpha.data()) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: korvel-icon-export OUT.svg [OUT.png]\n");
        return 2;
    }
    korvel::install_resources();
    const plat::Icon* icon = plat::icon_of(plat::LoadIcon(plat::GetModuleHandle(nullptr), "KORVEL"));
    if (!icon) {
        std::fprintf(stderr, "korvel-icon-export: korvel has no icon KORVEL\n");
        return 1;
    }
    if (!write_svg(argv[1], *icon)) {
        std::fprintf(stderr, "korvel-icon-export: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3 && !write_png(argv[2], *icon)) return 1;
    return 0;
}
