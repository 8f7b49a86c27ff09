// The drawing options of the command line.
#include "options.h"

#include <algorithm>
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
    "                     show a texture (default: v = 0 at the top)\n"
    "      --report[=json]  after each picture, the mesh's UV audit on standard\n"
    "                     output: text, or one JSON object a line\n"
    "  -n, --no-picture   the report only: no picture, no dialog, no window\n"
    "      --fail-on LIST exit 3 when a finding of LIST is present (overlap,\n"
    "                     flipped, outside, degenerate; comma-separated)\n"
    "      --tiles        one picture per UDIM tile used: NAME.1001.EXT, ...\n"
    "      --over PICTURE draw over PICTURE (BMP, PCX, GIF, PNG, JPEG or TGA),\n"
    "                     scaled to --size when given, else at its own size\n"
    "      --format FMT   the format of batch outputs: bmp, png, svg or pcx\n"
    "  -j, --jobs N       make the maps of many meshes on N threads (default:\n"
    "                     the number of cores)\n";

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

namespace {

// The value of an option given as "--name VALUE", "--name=VALUE" or, for a
// short name, "-xVALUE"; null (error set) when it is missing.
const char* value_of(int argc, char** argv, int& i, const std::string& a, const char* what, std::string& error) {
    const std::size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) return argv[i] + eq + 1;
    if (a.rfind("--", 0) != 0 && a.size() > 2) return argv[i] + 2;
    if (i + 1 >= argc) {
        error = "option '" + a + "' needs " + what;
        return nullptr;
    }
    return argv[++i];
}

bool is(const std::string& a, const char* longname, const char* shortname = nullptr) {
    const std::size_t n = std::strlen(longname);
    if (a.compare(0, n, longname) == 0 && (a.size() == n || a[n] == '=')) return true;
    return shortname && a.compare(0, 2, shortname) == 0;
}

bool parse_fail_on(const char* s, unsigned& set, std::string& error) {
    set = 0;
    std::string list = s;
    std::size_t at = 0;
    while (at <= list.size()) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string w = list.substr(at, comma - at);
        if (w == "overlap") set |= kFailOverlap;
        else if (w == "flipped") set |= kFailFlipped;
        else if (w == "outside") set |= kFailOutside;
        else if (w == "degenerate") set |= kFailDegenerate;
        else {
            error = "invalid finding '" + w + "' (give overlap, flipped, outside or degenerate)";
            return false;
        }
        at = comma + 1;
    }
    return true;
}

}  // namespace

// The options of the audit, the tiles, the ground and of many meshes.
OptionTaken take_batch_option(int argc, char** argv, int& i, Options& o, std::string& error) {
    const std::string a = argv[i];
    const char* v = nullptr;
    if (a == "--report" || a == "--report=text") o.report = Options::Report::text;
    else if (a == "--report=json") o.report = Options::Report::json;
    else if (a.rfind("--report=", 0) == 0) {
        error = "invalid report '" + a.substr(9) + "' (give text or json)";
        return OptionTaken::error;
    } else if (a == "-n" || a == "--no-picture") o.no_picture = true;
    else if (a == "--tiles") o.tiles = true;
    else if (is(a, "--fail-on")) {
        if (!(v = value_of(argc, argv, i, a, "a list of findings", error)) || !parse_fail_on(v, o.fail_on, error))
            return OptionTaken::error;
    } else if (is(a, "--over")) {
        if (!(v = value_of(argc, argv, i, a, "a picture", error))) return OptionTaken::error;
        o.over = v;
        if (o.over.empty()) {
            error = "option '--over' needs a picture";
            return OptionTaken::error;
        }
    } else if (is(a, "--format")) {
        if (!(v = value_of(argc, argv, i, a, "a format", error))) return OptionTaken::error;
        std::string f = v;  // case ignored, as in output names
        for (char& c : f)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (f != "bmp" && f != "png" && f != "svg" && f != "pcx") {
            error = std::string("invalid format '").append(v).append("' (give bmp, png, svg or pcx)");
            return OptionTaken::error;
        }
        o.format = f == "bmp" ? "" : f;
    } else if (is(a, "--jobs", "-j")) {
        if (!(v = value_of(argc, argv, i, a, "a number of threads", error))) return OptionTaken::error;
        const long n = whole(v, v + std::strlen(v), 1024);
        if (n <= 0 || n > 1024) {
            error = std::string("invalid number of threads '") + v + "' (give 1 to 1024)";
            return OptionTaken::error;
        }
        o.jobs = static_cast<int>(n);
    } else {
        return OptionTaken::no;
    }
    return OptionTaken::yes;
}

OptionTaken take_option(int argc, char** argv, int& i, Options& o, std::string& error) {
    const std::string a = argv[i];
    if (const OptionTaken t = take_batch_option(argc, argv, i, o, error); t != OptionTaken::no) return t;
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
        o.sized = true;
    } else if (a.rfind("--size=", 0) == 0 || (a.size() > 2 && a[0] == '-' && a[1] == 's' && a[2] != '-')) {
        if (!parse_size(argv[i] + (a[1] == 's' ? 2 : 7), o.width, o.height, error)) return OptionTaken::error;
        o.sized = true;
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
