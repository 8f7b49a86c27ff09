// legend.h - what a coloured layout's colours mean, as a strip below it.
//
//   const uv::Legend L = uv::colour_faces(mesh, uv::ColourBy::density, 640, 640, 2).legend;
//   const uv::LegendLayout at = uv::lay_out(L, I.X);     // at.height rows
//   ... a picture of I.Y + at.height rows, the layout in its top I.Y ...
//   uv::draw_legend(J, alpha, I.Y, at);
//
// The strip is as wide as the picture, black, opaque, its text white in
// the 5 x 7 font (font.h) at k x k pixels a font pixel, k = W / 512 (at
// least 1).  Lines 10 k apart, margins 4 k:
//
//   title               what the colours are of: "area stretch 1-s"
//   ramp                cool-warm from 0 (left) to 1, at most 256 k wide,
//   low  middle  high   with the values at its ends and middle
//   [] name  [] name    swatches (materials, padding, the kinds), as many
//                       as fit on three lines, then "+N more"
//   [] not measured: N faces   when some face has no value
//
// The SVG writer lays out the same marks as text and rectangles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "images.h"
#include "raster.h"

namespace uv {

struct Legend {
    std::string title;
    bool ramp = false;                // a cool-warm ramp with its three values
    std::string low, middle, high;    // at 0, 0.5 and 1
    struct Swatch {
        Rgba colour;
        std::string name;
    };
    std::vector<Swatch> swatches;
    std::uint64_t not_measured = 0;   // faces drawn in kNotMeasured
};

// One thing the strip shows, in pixels from the strip's top-left corner.
struct LegendMark {
    enum class Kind { text, box, ramp };
    Kind kind = Kind::text;
    int x = 0, y = 0, w = 0, h = 0;  // text: its first cell's corner, w and h its extent
    Rgba colour{255, 255, 255, 255}; // text and boxes
    std::string text;
};

struct LegendLayout {
    int k = 1;       // pixels a font pixel
    int height = 0;  // of the strip
    std::vector<LegendMark> marks;
};

// Where everything of L goes on a strip W pixels wide (clipped there).
LegendLayout lay_out(const Legend& L, int W);

// Draws the strip into rows [top, top + at.height) of I (24 bits, at
// least that tall); the alpha plane (I.X bytes a row, top row first), if
// any, becomes opaque there.
void draw_legend(const images::image& I, std::uint8_t* alpha, int top, const LegendLayout& at);

}  // namespace uv
