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
//   faces      one <polygon> each, in file order, when edges or fill are
//              asked for: stroked white 1 pixel wide with edges, filled
//              with fill in the raster's colours by the face's own
//              orientation (light grey at 35 % facing up, blue at 50 %
//              flipped); overlaps show where the translucent fills stack.
//   polylines  one <polyline> each, stroked white, with edges.
//   points     one <path> of one-pixel squares at the raster's pixels of
//              the texture coordinates in the unit square.
//
// A face or polyline with a corner that does not land at a finite position
// (not a number, infinite, or too far for a double) is left out.
#pragma once

#include <string>

#include "mesh.h"
#include "raster.h"

namespace uv {

enum class SvgResult {
    ok,
    cannot_open,   // the file could not be created
    cannot_write,  // a write or the final rename failed; any old file is kept
};

// Appends the SVG text of m's layout to out.
void svg(std::string& out, const Mesh& m, int W, int H, const Style& s);

// Writes the same to the file f, atomically (see images/outfile.h), through
// a small buffer: memory does not grow with the mesh.
SvgResult svgwrite(const char* f, const Mesh& m, int W, int H, const Style& s);

}  // namespace uv
