// font.h - a 5 x 7 bitmap font for the text of raster pictures (the legend).
//
//   uv::draw_text(I, alpha, 10, 20, 2, "density px/unit", uv::Rgba{255, 255, 255, 255});
//
// Printable ASCII (' ' to '~'), each glyph 5 pixels wide and 7 high in a
// cell of 6 (a column apart); any other character is drawn as '?' (a UTF-8
// sequence is one character).  Each font pixel is a square of k x k
// picture pixels.
#pragma once

#include <cstdint>
#include <string_view>

#include "images.h"
#include "raster.h"

namespace uv {

inline constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

// Row r (0 = top) of the glyph of c: bit 4 the leftmost column.
std::uint8_t glyph_row(char c, int r);

// How many characters text draws.
int text_length(std::string_view text);

// Draws text into I (24 bits) with the top-left of its first cell at
// (x, y), font pixels k x k, clipped to the picture; the alpha plane (I.X
// bytes a row, top row first), if any, gets 255 where text is drawn.
void draw_text(const images::image& I, std::uint8_t* alpha, int x, int y, int k, std::string_view text,
               const Rgba& colour);

}  // namespace uv
