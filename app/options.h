// options.h - how the texture map is drawn, as the command line asks.
//
// The options hold for every texture map made in the program's window,
// whichever way its mesh arrives (menu, drop or argument).
#pragma once

#include <string>

#include "colourby.h"
#include "raster.h"

namespace korvel {

struct Options {
    int width = 640, height = 640;  // -s, --size N or WxH
    bool sized = false;             // a size was given
    bool v_up = false;              // --v-up: v = 0 on the bottom row
    bool edges = false;             // -e, --edges
    bool points = false;            // -p, --points
    bool fill = false;              // -f, --fill

    // The audit, UDIM tiles, a ground picture and many meshes.
    enum class Report { none, text, json, html };
    Report report = Report::none;   // --report[=text|json|html]
    bool no_picture = false;        // -n, --no-picture
    unsigned fail_on = 0;           // --fail-on: a set of kFail* bits
    bool tiles = false;             // --tiles
    std::string over;               // --over PICTURE
    std::string format;             // --format png|svg|pcx|bmp ("" = bmp)
    int jobs = 0;                   // -j N (0: the number of cores)
    bool yes = false;               // -y, --yes: existing pictures are replaced without asking

    // Which of a mesh is drawn and audited, and where.
    unsigned uv_set = 0;            // --uv-set N (0: the first)
    std::string material;           // --material GLOB ("": every material)
    std::string object;             // --object GLOB ("": every object)
    enum class Split { none, material, object };
    Split split = Split::none;      // --split material|object
    enum class Range { unit, auto_square, auto_fit, window };
    Range range = Range::unit;      // --range auto|auto:fit|U0,V0,U1,V1
    double window[4] = {0, 0, 1, 1};  // U0, V0, U1, V1 of Range::window

    // The thresholds of the findings of the measures.
    double min_padding = 2;         // --min-padding PX: islands closer are a finding
    double max_stretch = 0.5;       // --max-stretch S: a face's area stretch below it is one
    double max_density_ratio = 2;   // --max-density-ratio R: 95th / 5th percentile above it is one

    // Colours by measure, and the styling of lines, fill and ground.
    uv::ColourBy color_by = uv::ColourBy::none;  // --color-by MEASURE (implies the fill)
    bool legend = false;            // --legend: a strip below raster pictures
    uv::Rgba edge_color = uv::kLineColour;  // --edge-color COLOR: edges and dots
    int fill_alpha = -1;            // --fill-opacity F as 0 to 255; -1: each fill's own
    int line_width = 1;             // --line-width N
    enum class Ground { unset, colour, transparent };
    Ground ground = Ground::unset;  // --ground COLOR|transparent
    uv::Rgba ground_colour{0, 0, 0, 255};  // of Ground::colour

    // The dots are drawn when asked for, or when nothing else is.
    bool dots() const { return points || (!edges && !fill && color_by == uv::ColourBy::none); }
    // The faces are filled: --fill, or coloured by a measure.
    bool filled() const { return fill || color_by != uv::ColourBy::none; }
};

// The findings --fail-on names.
inline constexpr unsigned kFailOverlap = 1, kFailFlipped = 2, kFailOutside = 4, kFailDegenerate = 8,
                          kFailPadding = 16, kFailStretch = 32, kFailDensity = 64;

// The options in force (set once by the command line).
extern Options options;

// The largest picture the image record holds at 24 bits.
inline constexpr int kMaxWidth = 21844;   // 3 W bytes a row, at most 65532
inline constexpr int kMaxHeight = 32767;

// Reads "N" (N x N) or "WxH" into width and height; false with a message
// in error when s is no size or one beyond the record's limits.
bool parse_size(const char* s, int& width, int& height, std::string& error);

// Reads a --range value (auto, auto:fit or U0,V0,U1,V1 with U0 < U1 and
// V0 < V1, all finite) into o; false with a message in error.
bool parse_range(const char* s, Options& o, std::string& error);

// Reads a colour: a name (white, black, red, green, blue, yellow, cyan,
// magenta, grey or gray, orange; case ignored) or #rrggbb; false when s
// is neither.
bool parse_colour(const char* s, uv::Rgba& c);

// The message for options that cannot go together, or "" when they can.
std::string option_conflict(const Options& o);

// If argv[i] is one of the drawing options, takes it (and its value, moving
// i on) into o.
enum class OptionTaken { no, yes, error };
OptionTaken take_option(int argc, char** argv, int& i, Options& o, std::string& error);

// The options' lines of --help.
extern const char kOptionsHelp[];

// ------------------------------------------------------ the settings file
//
// $XDG_CONFIG_HOME/korvel/korvel.conf (~/.config/korvel/korvel.conf without
// it): "key = value" lines named as the long options (size, edges, fill,
// points, v-up, format, over, tiles, report, fail-on, jobs), '#' beginning a
// comment line; also the styling keys edge-color, line-width and
// fill-opacity.  Yes and no are also true/false, on/off, 1/0.

// The file's name; empty when neither XDG_CONFIG_HOME nor HOME is set.
std::string settings_path();

// Reads the settings file, if there is one, into o before the command line
// (argc, argv) is read, which therefore overrides it; one of -e, -f or -p
// there replaces the file's choice of edges, fill and points.  A bad line
// is said on standard error ("korvel: FILE:LINE: ...") and skipped.
void load_settings(Options& o, int argc = 0, char** argv = nullptr);
// The same for text as read from the file name; the number of bad lines.
int read_settings(const std::string& text, const std::string& name, Options& o);

// Writes o's drawing choices (edges, fill, points, v-up and, when sized,
// size) into the settings file, keeping its other lines; false, with
// error, when it cannot be written.
bool save_drawing_settings(const Options& o, std::string& error);
// The text of the settings file old with o's drawing choices in it.
std::string drawing_settings_text(const std::string& old, const Options& o);

}  // namespace korvel

namespace plat {
struct DrawChoices;
}

namespace korvel {

// The drawing choices of a save dialog from o, and o from them: the size
// counts as given only when it changed.
plat::DrawChoices draw_choices_of(const Options& o);
void apply_draw_choices(const plat::DrawChoices& c, Options& o);

}  // namespace korvel
