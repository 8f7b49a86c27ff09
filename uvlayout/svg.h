// svg.h - a mesh's UV layout as an SVG picture, in vectors.
//
//   uv::Style s;  s.edges = s.fill = true;
//   if (uv::svgwrite("layout.svg", mesh, 2048, 2048, s) != uv::SvgResult::ok) ...
//
// The picture is W x H pixels (width, height and viewBox) with a
// transparent ground.  A texture coordinate (u, v) lies at x = W u and
// y = H v (y = H (1 - v) with v_up), written with three decimals (numbers
// beyond a billion in the shortest form that reads back exactly).
//
//   ground     with SvgPage::ground, a <rect> of that colour under all.
//   faces      one <polygon> each, in file order, when edges or fill are
//              asked for: stroked in Style::line, Style::line_width
//              pixels wide (1 by default: white, 1 pixel) with edges,
//              filled with fill in the raster's colours by the face's own
//              orientation (light grey at 35 % facing up, blue at 50 %
//              flipped; Style::fill_alpha replaces the opacities), or in
//              Style::face_colour (opaque unless fill_alpha says); overlaps
//              show where the fills stack, the later face on top.
//   polylines  one <polyline> each, stroked as the faces, with edges.
//   points     one <path> of one-pixel squares at the raster's pixels of
//              the texture coordinates in the unit square (discs as wide
//              as the lines about their centres when wider), in
//              Style::line.
//   legend     with SvgPage::legend, a strip below the layout (legend.h):
//              the picture is then H + the strip's height tall, the layout
//              where it was; text in <text>, the ramp a gradient.
//
// A face or polyline with a corner that does not land at a finite position
// (not a number, infinite, or too far for a double) is left out.
#pragma once

#include <optional>
#include <string>

#include "legend.h"
#include "mesh.h"
#include "raster.h"

namespace uv {

enum class SvgResult {
    ok,
    cannot_open,   // the file could not be created
    cannot_write,  // a write or the final rename failed; any old file is kept
};

// What the picture holds besides the layout.
struct SvgPage {
    std::optional<Rgba> ground;      // an opaque ground; none: transparent
    const Legend* legend = nullptr;  // a legend strip below the layout
};

// Appends the SVG text of m's layout to out.
void svg(std::string& out, const Mesh& m, int W, int H, const Style& s, const SvgPage& page = SvgPage());

// Writes the same to the file f, atomically (see images/outfile.h), through
// a small buffer: memory does not grow with the mesh.
SvgResult svgwrite(const char* f, const Mesh& m, int W, int H, const Style& s, const SvgPage& page = SvgPage());

}  // namespace uv
