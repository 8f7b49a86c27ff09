// The drawing options of the command line.
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "outfile.h"
#include "platform.h"

namespace korvel {

// Reads drawing options from the command line and from a "key = value" settings file into an
// Options record, and writes the drawing choices back to that file. take_option handles one
// argument at a time, trying take_batch_option first, and moves the caller's index past a value
// given as a separate argument. Settings that carry a value are rebuilt as "--key=value" and sent
// down the same path, so both sources share one set of checks. load_settings has to run before the
// command line is read into the same record, because it may clear edges, fill and points.
// option_conflict looks at combinations, so it belongs after the last option.
Options options;

// The limits and defaults quoted here are literal text, not built from the constants the parsers
// test against, so a change to a limit or default has to be made here as well.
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
    "      --report=html  with -o DIR/: the audit of every mesh as a web page,\n"
    "                     DIR/index.html, with a thumbnail of each layout\n"
    "  -n, --no-picture   the report only: no picture, no dialog, no window\n"
    "      --fail-on LIST exit 3 when a finding of LIST is present (overlap,\n"
    "                     flipped, outside, degenerate, padding, stretch,\n"
    "                     density; comma-separated)\n"
    "      --tiles        one picture per UDIM tile used: NAME.1001.EXT, ...\n"
    "      --over PICTURE draw over PICTURE (BMP, PCX, GIF, PNG, JPEG or TGA),\n"
    "                     scaled to --size when given, else at its own size\n"
    "      --format FMT   the format of batch outputs: bmp, png, svg or pcx\n"
    "  -j, --jobs N       make the maps of many meshes on N threads (default:\n"
    "                     the number of cores)\n"
    "      --uv-set N     draw and audit UV set N (0, the default, is the first;\n"
    "                     1 is often a lightmap's)\n"
    "      --material GLOB  only the faces of materials matching GLOB (shell\n"
    "                     patterns: *, ?, [...])\n"
    "      --object GLOB  only the faces of objects (OBJ o and g) matching GLOB\n"
    "      --split material|object  one picture and one report line per\n"
    "                     material or object: NAME.MATERIAL.EXT\n"
    "      --range auto|auto:fit|U0,V0,U1,V1  draw the layout's own box (a\n"
    "                     square, or fit: the box's aspect) or any window of\n"
    "                     texture space instead of the unit square\n"
    "      --min-padding PX  islands of one material closer than PX pixels at\n"
    "                     --size are the padding finding (default 2)\n"
    "      --max-stretch S  a face whose area stretch (1 none, 0 most) is below\n"
    "                     S is the stretch finding (default 0.5)\n"
    "      --max-density-ratio R  texel density's 95th over 5th percentile\n"
    "                     above R is the density finding (default 2)\n"
    "      --color-by MEASURE  fill each face by stretch, angle, density,\n"
    "                     island, material or padding (blue none or low, grey,\n"
    "                     red most; islands and materials a colour each)\n"
    "      --legend       a strip below the picture saying what the colours are\n"
    "                     (an SVG coloured by a measure always has it)\n"
    "      --edge-color COLOR  edges and dots in COLOR: white (default), black,\n"
    "                     red, green, blue, yellow, cyan, magenta, grey, orange\n"
    "                     or #rrggbb\n"
    "      --line-width N edges N pixels wide, round joins (1 to 64, default 1)\n"
    "      --fill-opacity F  the fill's opacity, 0 to 1, in place of its own\n"
    "      --ground COLOR|transparent  the picture's ground instead of black\n"
    "                     (transparent: PNG and SVG only, their default)\n";

namespace {

// A whole decimal number from 1 to max in [s, e); 0 when it is not one.
long whole(const char* s, const char* e, long max) {
    // from_chars would take a leading minus sign for a signed type; asking for a digit first
    // refuses it, along with an empty range.
    if (s == e || *s < '0' || *s > '9') return 0;
    long v = 0;
    const auto r = std::from_chars(s, e, v);
    // A number too long for a long becomes max + 1, so the caller can call it too large rather
    // than malformed. A number that fits in a long is returned as it is even above max, so callers
    // still have to test the upper bound.
    if (r.ec == std::errc::result_out_of_range) return max + 1;
    // Trailing text makes the whole value invalid: "12px" gives 0, not 12.
    if (r.ec != std::errc() || r.ptr != e) return 0;
    return v;
}

}  // namespace

// Splits at the first x or X: "800x600" gives 800 and 600, while "512" has no x and gives 512 for
// both. width and height are written only on success, so a refused size leaves the caller's values
// as they were.
bool parse_size(const char* s, int& width, int& height, std::string& error) {
    const char* end = s + std::strlen(s);
    const char* x = s;
    while (x != end && *x != 'x' && *x != 'X') ++x;
    // Far above the picture limits, so an overflowing number comes back as kBig + 1 and gets the
    // "beyond the largest picture" message instead of "invalid size".
    constexpr long kBig = 1L << 30;
    const long w = whole(s, x, kBig);
    // With "800x" the range after the x is empty, whole returns 0 and the size is refused.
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
    // The first '=' divides name from value, so "--over=a=b.png" names the picture "a=b.png".
    const std::size_t eq = a.find('=');
    // The pointer goes into argv, not into the caller's copy of the argument, so it stays good
    // after that copy is gone. The result may be an empty string, as for "--over=", which callers
    // that need text check themselves.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) return argv[i] + eq + 1;
    if (a.rfind("--", 0) != 0 && a.size() > 2) return argv[i] + 2;
    if (i + 1 >= argc) {
        error = "option '" + a + "' needs " + what;
        return nullptr;
    }
    // Steps i onto the value, so the caller's own loop increment then moves past both. In the
    // joined forms above i stays where it is.
    return argv[++i];
}

// Matches the long name whole or followed by '=', so "--jobs" and "--jobs=4" match but "--jobsx"
// does not. The short name is compared on its first two characters alone, which lets "-j8" through
// with its value attached.
bool is(const std::string& a, const char* longname, const char* shortname = nullptr) {
    const std::size_t n = std::strlen(longname);
    if (a.compare(0, n, longname) == 0 && (a.size() == n || a[n] == '=')) return true;
    return shortname && a.compare(0, 2, shortname) == 0;
}

// Turns a comma-separated list into kFail* bits, replacing what set held. On an unknown word it
// returns with the bits of the earlier words already in set, so a caller that needs the old value
// on failure must work on a copy, as take_as_option does.
bool parse_fail_on(const char* s, unsigned& set, std::string& error) {
    set = 0;
    std::string list = s;
    std::size_t at = 0;
    // The test is <= so that an empty last piece is examined too: "overlap," has at equal to the
    // list's size on the second turn, finds the word "" and is refused. An empty list is refused
    // the same way.
    while (at <= list.size()) {
        // find gives npos after the last comma; min turns that into the list's end, so the at =
        // comma + 1 below passes the end and stops the loop.
        const std::size_t comma = std::min(list.find(',', at), list.size());
        const std::string w = list.substr(at, comma - at);
        if (w == "overlap") set |= kFailOverlap;
        else if (w == "flipped") set |= kFailFlipped;
        else if (w == "outside") set |= kFailOutside;
        else if (w == "degenerate") set |= kFailDegenerate;
        else if (w == "padding") set |= kFailPadding;
        else if (w == "stretch") set |= kFailStretch;
        else if (w == "density") set |= kFailDensity;
        else {
            error = "invalid finding '" + w +
                    "' (give overlap, flipped, outside, degenerate, padding, stretch or density)";
            return false;
        }
        at = comma + 1;
    }
    return true;
}

// A finite number filling [s, e).
bool real(const char* s, const char* e, double& d) {
    const auto r = std::from_chars(s, e, d);
    // from_chars also reads "inf" and "nan", hence the isfinite test. A leading '+' or a space is
    // not accepted.
    return r.ec == std::errc() && r.ptr == e && std::isfinite(d);
}

}  // namespace

// Sets o.range, and o.window too when four numbers are given. o is changed only once the text has
// passed its checks, so an invalid range leaves the earlier choice in force.
bool parse_range(const char* s, Options& o, std::string& error) {
    const std::string v = s;
    if (v == "auto" || v == "auto:fit") {
        o.range = v == "auto" ? Options::Range::auto_square : Options::Range::auto_fit;
        return true;
    }
    double w[4];
    const char* p = s;
    const char* end = s + v.size();
    int n = 0;
    for (; n < 4; ++n) {
        const char* comma = std::find(p, end, ',');
        // The first three numbers must be followed by a comma and the fourth by the end. "0,0,1"
        // stops at n = 2 for want of a comma, and "0,0,1,1,5" stops at n = 3 because one follows;
        // both leave n below 4.
        if (!real(p, comma, w[n]) || (n < 3) != (comma != end)) break;
        p = comma + 1;
    }
    // n < 4 is tested first because the entries of w past the stopping point have not been set.
    // The strict comparisons refuse a window of no width or height.
    if (n < 4 || !(w[0] < w[2] && w[1] < w[3])) {
        error = "invalid range '" + v + "' (give auto, auto:fit or U0,V0,U1,V1 with U0 < U1 and V0 < V1)";
        return false;
    }
    o.range = Options::Range::window;
    std::copy(w, w + 4, o.window);
    return true;
}

// Takes a colour name or #rrggbb, case ignored, and gives it full opacity. c is left untouched
// when the result is false.
bool parse_colour(const char* s, uv::Rgba& c) {
    std::string v = s;
    for (char& ch : v)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
    struct Named {
        const char* name;
        uv::Rgba colour;
    };
    static constexpr Named kNames[] = {
        {"white", {255, 255, 255, 255}}, {"black", {0, 0, 0, 255}},     {"red", {255, 0, 0, 255}},
        {"green", {0, 255, 0, 255}},     {"blue", {0, 0, 255, 255}},    {"yellow", {255, 255, 0, 255}},
        {"cyan", {0, 255, 255, 255}},    {"magenta", {255, 0, 255, 255}}, {"grey", {128, 128, 128, 255}},
        {"gray", {128, 128, 128, 255}},  {"orange", {255, 165, 0, 255}},
    };
    for (const Named& n : kNames)
        if (v == n.name) {
            c = n.colour;
            return true;
        }
    // Length, '#' and digits are all checked here, so the from_chars below cannot fail and its
    // result needs no test. Capital digits were already made small above.
    if (v.size() != 7 || v[0] != '#' || v.find_first_not_of("0123456789abcdef", 1) != std::string::npos) return false;
    unsigned rgb = 0;
    std::from_chars(v.data() + 1, v.data() + 7, rgb, 16);
    // The cast keeps the low eight bits of the shifted value: "#ff8000" is 0xff8000, which gives
    // 255, 128 and 0 for shifts of 16, 8 and 0.
    auto byte = [&](int shift) { return static_cast<std::uint8_t>(rgb >> shift); };
    c = uv::Rgba{byte(16), byte(8), byte(0), 255};
    return true;
}

// Returns the first clash found, or an empty string when there is none. The options may come in
// any order and from the settings file too, so these pairs can be judged only on the finished
// record, not while single options are read.
std::string option_conflict(const Options& o) {
    if (o.tiles && o.range != Options::Range::unit) return "--tiles and --range both choose what is drawn: give one";
    if (o.ground != Options::Ground::unset && !o.over.empty())
        return "--ground and --over both give the picture's ground: give one";
    if (o.legend && !o.filled()) return "--legend tells what the fill's colours are: give --fill or --color-by too";
    if (o.report == Options::Report::html && o.format == "pcx")
        return "--report=html shows its pictures in a browser: give --format png or svg";
    return {};
}

// The options of the audit, the tiles, the ground and of many meshes.
OptionTaken take_batch_option(int argc, char** argv, int& i, Options& o, std::string& error) {
    // The three results form a contract with take_option: yes means the argument, and its value if
    // separate, were consumed; error means error holds the text to show; no means the argument is
    // not known here and i has not moved, so another reader may try it.
    const std::string a = argv[i];
    const char* v = nullptr;
    if (a == "--report" || a == "--report=text") o.report = Options::Report::text;
    else if (a == "--report=json") o.report = Options::Report::json;
    else if (a == "--report=html") o.report = Options::Report::html;
    else if (a.rfind("--report=", 0) == 0) {
        error = "invalid report '" + a.substr(9) + "' (give text, json or html)";
        return OptionTaken::error;
    } else if (a == "-n" || a == "--no-picture") o.no_picture = true;
    else if (a == "--tiles") o.tiles = true;
    else if (is(a, "--fail-on")) {
        // The order matters: value_of returns null when the value is missing, and the || keeps
        // parse_fail_on from being called with it.
        if (!(v = value_of(argc, argv, i, a, "a list of findings", error)) || !parse_fail_on(v, o.fail_on, error))
            return OptionTaken::error;
    } else if (is(a, "--over")) {
        if (!(v = value_of(argc, argv, i, a, "a picture", error))) return OptionTaken::error;
        o.over = v;
        // An empty name would read as no picture at all, since option_conflict takes an empty over
        // to mean the option was not given.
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
        // BMP is stored as the empty string, so "--format bmp" also undoes a "format = png" read
        // earlier from the settings file.
        o.format = f == "bmp" ? "" : f;
    } else if (is(a, "--jobs", "-j")) {
        if (!(v = value_of(argc, argv, i, a, "a number of threads", error))) return OptionTaken::error;
        const long n = whole(v, v + std::strlen(v), 1024);
        // Both ends are tested: 0 stands for text that is not a number, and whole can return
        // values above the maximum it was given.
        if (n <= 0 || n > 1024) {
            error = std::string("invalid number of threads '") + v + "' (give 1 to 1024)";
            return OptionTaken::error;
        }
        o.jobs = static_cast<int>(n);
    } else if (is(a, "--uv-set")) {
        if (!(v = value_of(argc, argv, i, a, "a UV set number", error))) return OptionTaken::error;
        // whole uses 0 for "not a number", so the valid set 0 has to be recognised by its text
        // before whole is called.
        const bool first = std::strcmp(v, "0") == 0;
        const long n = first ? 0 : whole(v, v + std::strlen(v), 1L << 20);
        if (!first && (n <= 0 || n > (1L << 20))) {
            error = std::string("invalid UV set '") + v + "' (give 0 for the first, 1 for the second, ...)";
            return OptionTaken::error;
        }
        o.uv_set = static_cast<unsigned>(n);
    } else if (is(a, "--material") || is(a, "--object")) {
        const bool material = is(a, "--material");
        if (!(v = value_of(argc, argv, i, a, "a name or pattern", error))) return OptionTaken::error;
        (material ? o.material : o.object) = v;
        // Reached with an empty value by "--material=" or by an empty argument after the option.
        if (!*v) {
            error = std::string("option '") + (material ? "--material" : "--object") + "' needs a name or pattern";
            return OptionTaken::error;
        }
    } else if (is(a, "--split")) {
        if (!(v = value_of(argc, argv, i, a, "material or object", error))) return OptionTaken::error;
        const std::string w = v;
        if (w == "material") o.split = Options::Split::material;
        else if (w == "object") o.split = Options::Split::object;
        else {
            error = "invalid split '" + w + "' (give material or object)";
            return OptionTaken::error;
        }
    } else if (is(a, "--min-padding") || is(a, "--max-stretch") || is(a, "--max-density-ratio")) {
        // The three options share this branch; when neither flag is set, the option is
        // --max-density-ratio.
        const bool padding = is(a, "--min-padding"), stretch = is(a, "--max-stretch");
        if (!(v = value_of(argc, argv, i, a, "a number", error))) return OptionTaken::error;
        double d = 0;
        const bool number = real(v, v + std::strlen(v), d);
        // The accepted ranges are 0 and up for padding, 0 to 1 for stretch and 1 and up for the
        // density ratio. A ratio of a larger over a smaller density cannot fall below 1.
        if (!number || d < 0 || (stretch && d > 1) || (!padding && !stretch && d < 1)) {
            error = std::string("invalid ") + (padding ? "padding '" : stretch ? "stretch '" : "density ratio '") + v +
                    (padding ? "' (give pixels, 0 or more)" : stretch ? "' (give 0 to 1)" : "' (give 1 or more)");
            return OptionTaken::error;
        }
        (padding ? o.min_padding : stretch ? o.max_stretch : o.max_density_ratio) = d;
    } else if (is(a, "--range")) {
        if (!(v = value_of(argc, argv, i, a, "a range", error)) || !parse_range(v, o, error)) return OptionTaken::error;
    } else if (a == "--legend") {
        o.legend = true;
    } else if (is(a, "--color-by")) {
        if (!(v = value_of(argc, argv, i, a, "a measure", error))) return OptionTaken::error;
        const std::string w = v;
        using uv::ColourBy;
        const ColourBy by = w == "stretch" ? ColourBy::stretch : w == "angle" ? ColourBy::angle
                            : w == "density" ? ColourBy::density : w == "island" ? ColourBy::island
                            : w == "material" ? ColourBy::material : w == "padding" ? ColourBy::padding
                                                                                    : ColourBy::none;
        // none doubles as the mark of an unmatched word, so "--color-by none" is refused like any
        // unknown measure.
        if (by == ColourBy::none) {
            error = "invalid measure '" + w + "' (give stretch, angle, density, island, material or padding)";
            return OptionTaken::error;
        }
        o.color_by = by;
    } else if (is(a, "--edge-color") || is(a, "--ground")) {
        const bool ground = is(a, "--ground");
        if (!(v = value_of(argc, argv, i, a, "a colour", error))) return OptionTaken::error;
        uv::Rgba c{};
        // "transparent" is not in parse_colour's table and has to be caught before it. For
        // --edge-color the word falls through to parse_colour and is refused.
        if (ground && std::strcmp(v, "transparent") == 0) {
            o.ground = Options::Ground::transparent;
        } else if (!parse_colour(v, c)) {
            error = std::string("invalid colour '") + v +
                    "' (give white, black, red, green, blue, yellow, cyan, magenta, grey, orange or #rrggbb" +
                    (ground ? "; or transparent)" : ")");
            return OptionTaken::error;
        } else if (ground) {
            o.ground = Options::Ground::colour;
            o.ground_colour = c;
        } else {
            o.edge_color = c;
        }
    } else if (is(a, "--line-width")) {
        if (!(v = value_of(argc, argv, i, a, "a width in pixels", error))) return OptionTaken::error;
        const long n = whole(v, v + std::strlen(v), uv::kMostLineWidth);
        if (n <= 0 || n > uv::kMostLineWidth) {
            error = std::string("invalid line width '") + v + "' (give 1 to " + std::to_string(uv::kMostLineWidth) +
                    " pixels)";
            return OptionTaken::error;
        }
        o.line_width = static_cast<int>(n);
    } else if (is(a, "--fill-opacity")) {
        if (!(v = value_of(argc, argv, i, a, "an opacity", error))) return OptionTaken::error;
        double d = 0;
        if (!real(v, v + std::strlen(v), d) || d < 0 || d > 1) {
            error = std::string("invalid opacity '") + v + "' (give 0 to 1)";
            return OptionTaken::error;
        }
        // Opacity is kept as a whole number from 0 to 255, rounded to the nearest: 0.5 gives
        // 127.5, which lround takes to 128.
        o.fill_alpha = static_cast<int>(std::lround(d * 255));
    } else {
        return OptionTaken::no;
    }
    return OptionTaken::yes;
}

// Reads the argument at argv[i] and, where its value is separate, the next one, leaving i on the
// last argument used. The results mean the same as in take_batch_option; no lets the caller handle
// words such as file names itself.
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
        // Records that a size was asked for, even one equal to the default. drawing_settings_text
        // writes a size line only when this is set.
        o.sized = true;
    } else if (a.rfind("--size=", 0) == 0 || (a.size() > 2 && a[0] == '-' && a[1] == 's' && a[2] != '-')) {
        // Skips the name to reach the value: two characters for "-s512", seven for "--size=512".
        // The second character, 's' or '-', tells the forms apart.
        if (!parse_size(argv[i] + (a[1] == 's' ? 2 : 7), o.width, o.height, error)) return OptionTaken::error;
        o.sized = true;
    } else if (a.size() >= 2 && a[0] == '-' && a.find_first_not_of("epf", 1) == std::string::npos) {
        // Short flags, alone or together: -e, -ef, -pef.
        for (std::size_t k = 1; k < a.size(); ++k) {
            // The condition above let through only the letters e, p and f, so the last else can
            // mean nothing but p.
            if (a[k] == 'e') o.edges = true;
            else if (a[k] == 'f') o.fill = true;
            else o.points = true;
        }
    } else {
        return OptionTaken::no;
    }
    return OptionTaken::yes;
}

// ------------------------------------------------------ the settings file

namespace {

namespace fs = std::filesystem;

// Also strips '\r', because getline removes only the '\n' of a file with CRLF line ends. A line of
// nothing but blanks gives "".
std::string trimmed(const std::string& s) {
    const std::size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// yes/no and their other spellings: 1, 0, or -1 when it is neither.
int yes_no(const std::string& v) {
    std::string l = v;
    for (char& c : l) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (l == "yes" || l == "true" || l == "on" || l == "1") return 1;
    if (l == "no" || l == "false" || l == "off" || l == "0") return 0;
    return -1;
}

// The options' own reading of "--key=value".
bool take_as_option(const std::string& key, const std::string& value, Options& o, std::string& error) {
    // Builds a two-entry argument list and has take_option read it as if typed. The value is
    // joined with '=', so none is looked for in a following argument, and spaces inside it need no
    // quoting.
    std::string arg = "--";
    arg += key;
    arg += '=';
    arg += value;
    std::vector<char> text(arg.begin(), arg.end());
    text.push_back('\0');
    char program[] = "korvel";
    char* argv[] = {program, text.data(), nullptr};
    int i = 1;
    // Works on a copy so that a refused value changes nothing: "fail-on = overlap,bogus" has
    // already set the overlap bit when the second word fails.
    Options taken = o;
    if (take_option(2, argv, i, taken, error) != OptionTaken::yes) return false;
    o = taken;
    return true;
}

// Whether the command line names -e, -f or -p (alone or together), the
// long ones or not.
bool draws_given(int argc, char** argv) {
    // Runs the real option reader over the arguments instead of searching for the letters, so that
    // values are stepped over: in "--over -e" the "-e" is a picture's name, not a flag.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") break;
        if (a.size() < 2 || a[0] != '-') continue;
        // take_option does not know the output option, so its value is skipped here; otherwise an
        // output named "-e" would count as a drawing flag.
        if (a == "-o" || a == "--output") {
            ++i;
            continue;
        }
        // A new record for each argument, thrown away afterwards. Errors are dropped as well,
        // since the question here is only whether a drawing flag is present.
        Options scratch;
        std::string error;
        if (take_option(argc, argv, i, scratch, error) == OptionTaken::yes &&
            (scratch.edges || scratch.fill || scratch.points))
            return true;
    }
    return false;
}

// Replaces name whole, never half-written (images::OutFile).
bool write_whole(const fs::path& name, const std::string& text) {
    images::OutFile f(name.string().c_str());
    // The && chain reaches commit only after the file has opened and the whole text has been
    // written.
    return f.is_open() && f.write(text.data(), text.size()) && f.commit();
}

}  // namespace

// With XDG_CONFIG_HOME=/cfg the result is /cfg/korvel/korvel.conf; otherwise HOME=/home/u gives
// /home/u/.config/korvel/korvel.conf. It is "" when neither helps, which callers must check before
// using it as a file name.
std::string settings_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // The base folder's rules: a relative XDG_CONFIG_HOME is no setting.
    if (config && config[0] == '/') {
        folder = config;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folder = home;
        folder += "/.config";
    } else {
        return "";
    }
    folder += "/korvel/korvel.conf";
    return folder;
}

// Applies the lines in order, so a later line for the same key wins. A bad line is reported with
// its number and skipped without stopping the rest; the return value is the number of such lines,
// and name serves only the messages.
int read_settings(const std::string& text, const std::string& name, Options& o) {
    std::istringstream in(text);
    std::string line;
    int bad = 0;
    // number counts blank and comment lines too, so a message points at the line an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string l = trimmed(line);
        if (l.empty() || l[0] == '#') continue;
        std::string error;
        const std::size_t eq = l.find('=');
        const std::string key = eq == std::string::npos ? l : trimmed(l.substr(0, eq));
        const std::string value = eq == std::string::npos ? "" : trimmed(l.substr(eq + 1));
        // These five are bare flags on the command line and take_option knows no "--edges=yes", so
        // their yes or no is read here and stored through the pointer.
        bool* flag = key == "edges" ? &o.edges
                     : key == "fill" ? &o.fill
                     : key == "points" ? &o.points
                     : key == "v-up" ? &o.v_up
                     : key == "tiles" ? &o.tiles
                     : nullptr;
        // Tested before flag, so a line holding just "edges" is an error rather than a silent yes.
        if (eq == std::string::npos) {
            error = "not 'key = value'";
        } else if (flag) {
            const int v = yes_no(value);
            if (v < 0) {
                error = "'";
                error += key;
                error += "' is yes or no, not '";
                error += value;
                error += "'";
            }
            else *flag = v == 1;
        } else if (key == "report" && yes_no(value) == 0) {
            // yes and no are settled before the general branch because "--report=no" is an invalid
            // report to the option reader. Words such as json make yes_no return -1 and go on to
            // that branch.
            o.report = Options::Report::none;
        } else if (key == "report" && yes_no(value) == 1) {
            o.report = Options::Report::text;
        } else if (key == "size" || key == "format" || key == "over" || key == "report" || key == "fail-on" ||
                   key == "jobs" || key == "edge-color" || key == "line-width" || key == "fill-opacity") {
            std::string v = value;
            // No shell has expanded the name, so "~/" is replaced here. substr(1) keeps the slash:
            // with HOME=/home/u, "~/a.png" becomes /home/u/a.png.
            if (key == "over" && v.rfind("~/", 0) == 0) {
                const char* home = std::getenv("HOME");
                v = std::string(home ? home : "") + v.substr(1);
            }
            // The result can be ignored because a refusal leaves its text in error, which is
            // tested after the branches.
            take_as_option(key, v, o, error);
        } else {
            error = "unknown setting '";
            error += key;
            error += "'";
        }
        if (!error.empty()) {
            std::fprintf(stderr, "korvel: %s:%d: %s (line skipped)\n", name.c_str(), number, error.c_str());
            ++bad;
        }
    }
    return bad;
}

void load_settings(Options& o, int argc, char** argv) {
    const std::string name = settings_path();
    if (name.empty()) return;
    std::ifstream f(name, std::ios::binary);
    if (!f) return;  // none yet
    std::ostringstream text;
    text << f.rdbuf();
    read_settings(text.str(), name, o);
    // Drawing flags on the command line replace the file's set instead of adding to it: with "fill
    // = yes" in the file and -e typed, edges alone are drawn. All three are cleared here and the
    // later reading of the command line sets the ones named.
    if (draws_given(argc, argv)) o.edges = o.fill = o.points = false;
}

// Merges the drawing choices into the old text and leaves comments, other keys and the order of
// lines alone. With fill on, "fill = no", "jobs = 4", "fill = no" becomes "fill = yes", "jobs =
// 4", followed by the settings the old text lacked.
std::string drawing_settings_text(const std::string& old, const Options& o) {
    std::vector<std::pair<std::string, std::string>> settings{
        {"edges", o.edges ? "yes" : "no"},
        {"fill", o.fill ? "yes" : "no"},
        {"points", o.points ? "yes" : "no"},
        {"v-up", o.v_up ? "yes" : "no"},
    };
    // Without a chosen size there is no size entry to match, so a size line already in the old
    // text is copied unchanged.
    if (o.sized) settings.emplace_back("size", std::to_string(o.width) + "x" + std::to_string(o.height));
    std::vector<bool> written(settings.size(), false);
    std::string text;
    if (old.empty())
        text = "# korvel's settings (korvel(1)): key = value, as the long options.\n"
               "# The drawing choices are written by the save dialog's panel.\n";
    std::istringstream in(old);
    std::string line;
    while (std::getline(in, line)) {
        const std::string l = trimmed(line);
        const std::size_t eq = l.find('=');
        // Blank lines, comments and lines without '=' get an empty key, which matches no setting,
        // so "# fill = no" is kept as a comment.
        const std::string key = l.empty() || l[0] == '#' || eq == std::string::npos ? "" : trimmed(l.substr(0, eq));
        std::size_t k = 0;
        while (k < settings.size() && settings[k].first != key) ++k;
        if (k == settings.size()) {
            // The untrimmed line is copied, which keeps its indentation. getline removed the line
            // break, so it is put back, and a last line that had none gains one.
            text += line;
            text += '\n';
        } else if (!written[k]) {  // the first line of a key takes the value; later ones go
            text += key;
            text += " = ";
            text += settings[k].second;
            text += '\n';
            // read_settings lets the last line of a key win, so a duplicate left further down
            // would override the value just written.
            written[k] = true;
        }
    }
    for (std::size_t k = 0; k < settings.size(); ++k) {
        if (written[k]) continue;
        text += settings[k].first;
        text += " = ";
        text += settings[k].second;
        text += '\n';
    }
    return text;
}

// Reads the present file, merges the choices into it and replaces it. It returns false with error
// set when there is no place for the file or the writing fails.
bool save_drawing_settings(const Options& o, std::string& error) {
    const std::string name = settings_path();
    if (name.empty()) {
        error = "neither XDG_CONFIG_HOME nor HOME is set";
        return false;
    }
    std::string old;
    // A file that is missing or cannot be opened leaves old empty, and drawing_settings_text then
    // starts a new one with its heading.
    if (std::ifstream f(name, std::ios::binary); f) {
        std::ostringstream text;
        text << f.rdbuf();
        old = text.str();
    }
    std::error_code ec;
    // The error_code form does not throw for a file system failure, and ec is not looked at: a
    // folder that could not be made shows up as write_whole failing.
    fs::create_directories(fs::path(name).parent_path(), ec);
    if (!write_whole(name, drawing_settings_text(old, o))) {
        error = name;
        error += ": cannot be written";
        return false;
    }
    return true;
}

// Fills the dialog's starting state. dots comes from o.dots() rather than the points flag, and the
// largest sizes go along so the panel has the limits that parse_size enforces.
plat::DrawChoices draw_choices_of(const Options& o) {
    plat::DrawChoices c;
    c.dots = o.dots();
    c.edges = o.edges;
    c.fill = o.fill;
    c.v_up = o.v_up;
    c.width = o.width;
    c.height = o.height;
    c.max_width = kMaxWidth;
    c.max_height = kMaxHeight;
    return c;
}

// Takes the panel's answer back into o; its dots choice goes straight into points.
void apply_draw_choices(const plat::DrawChoices& c, Options& o) {
    o.points = c.dots;
    o.edges = c.edges;
    o.fill = c.fill;
    o.v_up = c.v_up;
    // sized is set only when the size differs from the one in o, so leaving the size as offered
    // does not turn a default into a chosen size that would then be saved.
    if (c.width != o.width || c.height != o.height) {
        // Brings a panel value into the allowed range instead of refusing it: a width of 0 becomes
        // 1, and one above kMaxWidth becomes kMaxWidth.
        o.width = std::clamp(c.width, 1, kMaxWidth);
        o.height = std::clamp(c.height, 1, kMaxHeight);
        o.sized = true;
    }
}

}  // namespace korvel
