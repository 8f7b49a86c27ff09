// Writes korvel's icon, as the program itself loads it, as the files a
// desktop installs: an SVG (one square a pixel, transparent ground) and,
// where the image library has PNG, PNGs with an alpha plane at the sizes
// asked for (SIZE x SIZE pixels, each the average of the icon's pixels it
// covers, weighted by their opacity).
//
//   korvel-icon-export OUT.svg [SIZE OUT.png]...
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

// The icon resampled to size x size: each pixel averages the part of the
// icon it covers, colours weighted by their opacity so that a transparent
// neighbour darkens nothing.
bool write_png(const char* path, const plat::Icon& icon, int size) {
    images::owned_image I;
    if (!I.reset(size, size, 24, -1)) return false;
    std::vector<images::uchar> alpha(static_cast<std::size_t>(size) * size);
    const double sx = static_cast<double>(icon.width) / size, sy = static_cast<double>(icon.height) / size;
    for (int r = 0; r < size; ++r)
        for (int c = 0; c < size; ++c) {
            const double x0 = c * sx, x1 = (c + 1) * sx, y0 = r * sy, y1 = (r + 1) * sy;
            double sum[3] = {0, 0, 0}, cover = 0;
            for (int y = static_cast<int>(y0); y < icon.height && y < y1; ++y)
                for (int x = static_cast<int>(x0); x < icon.width && x < x1; ++x) {
                    const std::uint8_t i = icon.index[static_cast<std::size_t>(y) * icon.width + x];
                    if (i == plat::Icon::kTransparent) continue;
                    const double part = (std::min<double>(x1, x + 1) - std::max<double>(x0, x)) *
                                        (std::min<double>(y1, y + 1) - std::max<double>(y0, y));
                    for (int k = 0; k < 3; ++k) sum[k] += part * plat::Icon::rgb[i][k];
                    cover += part;
                }
            auto level = [](double v) { return static_cast<images::uchar>(std::lround(std::clamp(v, 0.0, 255.0))); };
            alpha[static_cast<std::size_t>(r) * size + c] = level(255 * cover / (sx * sy));
            I.Row(static_cast<short>(r))[c] = cover > 0 ? images::pal3(level(sum[2] / cover), level(sum[1] / cover),
                                                                       level(sum[0] / cover))
                                                        : images::pal3(0, 0, 0);
        }
    return images::pngwrite(path, I, alpha.data()) != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: korvel-icon-export OUT.svg [SIZE OUT.png]...\n");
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
    for (int a = 2; a + 1 < argc; a += 2) {
        const int size = std::atoi(argv[a]);
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "korvel-icon-export: %s is not a size\n", argv[a]);
            return 2;
        }
        if (!write_png(argv[a + 1], *icon, size)) {
            std::fprintf(stderr, "korvel-icon-export: cannot write %s\n", argv[a + 1]);
            return 1;
        }
    }
    return 0;
}
