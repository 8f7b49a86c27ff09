// The drawing options of the command line.
#include "options.h"

#include <charconv>
#include <cstring>

namespace korvel {

Options options;

const char kOptionsHelp[] =
    "  -s, --size N|WxH   a picture of N x N or W x H pixels (default 640x640;\n"
    "                     at most 21844x32767)\n"
    "  -e, --edges        draw the faces' edges and the polylines (l lines)\n"
    "  -f, --fill         fill the faces: grey facing up, blue flipped,\n"
    "                     red where two or more overlap\n"
    "  -p, --points       the texture coordinates' dots too (alone they are\n"
    "                     the default; with -e or -f they are not drawn unless\n"
    "                     asked for)\n"
    "      --v-up         v = 0 at the bottom, as OpenGL and most 3-D suites\n"
    "                     show a texture (default: v = 0 at the top)\n";

namespace {

// A whole decimal number from 1 to max in [s, e); 0 when it is not one.
long whole(const char* s, const char* e, long max) {
    if (s == e || *s < '0' || *s > '9') return 0;
    long v = 0;
    const auto r = std::from_chars(s, e, v);
    if (r.ec == std::errc::result_out_of_range) return max + 1;
    if (r.ec != std::errc() || r.ptr != e) return 0;
    return v;
}

}  // namespace

bool parse_size(const char* s, int& width, int& height, std::string& error) {
    const char* end = s + std::strlen(s);
    const char* x = s;
    while (x != end && *x != 'x' && *x != 'X') ++x;
    constexpr long kBig = 1L << 30;
    const long w = whole(s, x, kBig);
    const long h = x == end ? w : whole(x + 1, end, kBig);
    if (w <= 0 || h <= 0) {
        error = std::string("invalid size '") + s + "' (give N or WxH, in pixels)";
        return false;
    }
    if (w > kMaxWidth || h > kMaxHeight) {
        error = std::string("size '") + s + "' is beyond the largest picture, " + std::to_string(kMaxWidth) + "x" +
                std::to_string(kMaxHeight);
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

OptionTaken take_option(int argc, char** argv, int& i, Options& o, std::string& error) {
    const std::string a = argv[i];
    if (a == "--edges") o.edges = true;
    else if (a == "--fill") o.fill = true;
    else if (a == "--points") o.points = true;
    else if (a == "--v-up") o.v_up = true;
    else if (a == "-s" || a == "--size") {
        if (i + 1 >= argc) {
            error = "option '" + a + "' needs a size";
            return OptionTaken::error;
        }
        ++i;
        if (!parse_size(argv[i], o.width, o.height, error)) return OptionTaken::error;
    } else if (a.rfind("--size=", 0) == 0 || (a.size() > 2 && a[0] == '-' && a[1] == 's' && a[2] != '-')) {
        if (!parse_size(argv[i] + (a[1] == 's' ? 2 : 7), o.width, o.height, error)) return OptionTaken::error;
    } else if (a.size() >= 2 && a[0] == '-' && a.find_first_not_of("epf", 1) == std::string::npos) {
        // Short flags, alone or together: -e, -ef, -pef.
        for (std::size_t k = 1; k < a.size(); ++k) {
            if (a[k] == 'e') o.edges = true;
            else if (a[k] == 'f') o.fill = true;
            else o.points = true;
        }
    } else {
        return OptionTaken::no;
    }
    return OptionTaken::yes;
}

}  // namespace korvel
