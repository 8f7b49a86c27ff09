// colourby.h - the colour of each face by a measure, and its legend.
//
//   const uv::Colouring c = uv::colour_faces(mesh, uv::ColourBy::stretch, 2048, 2048, 2);
//   uv::Style s;  s.fill = true;  s.face_colour = c.face;
//   uv::draw(mesh, I, alpha, s);
//
// Measures (stretch, angle and density need the mesh read with positions,
// measures.h) on Moreland's cool-warm ramp (ramp.h), blue for none or
// low, light grey in the middle, red for most, on fixed scales:
//   stretch   area distortion 1 - s over [0, 1]
//   angle     angle stretch over [0, 0.25], more is red
//   density   log2(density / median) over [-1, 1]: blue at half the
//             median's texels a unit or fewer, red at twice or more (the
//             area-weighted median of measures.h)
// Faces a measure has no value for (no position, no area) are dark grey
// (kNotMeasured) and counted in the legend.
//   island    one distinct colour an island (ramp.h's distinct_colour of
//             the island's rank by its smallest texture coordinate)
//   material  one distinct colour a material (of its index)
//   padding   red (the ramp's end) for the faces of islands closer than
//             min_padding pixels to another island of their material
//             (measures.h's islands_nearer_than), light grey (its middle)
//             for the rest
// W x H is the grid the measures are taken at (density's pixels, the
// padding's).
#pragma once

#include <vector>

#include "legend.h"
#include "mesh.h"
#include "raster.h"

namespace uv {

enum class ColourBy { none, stretch, angle, density, island, material, padding };

// The top of the angle stretch's scale.
inline constexpr double kAngleScale = 0.25;

// Whether by needs the faces' 3-D positions.
bool needs_positions(ColourBy by);

struct Colouring {
    std::vector<Rgba> face;  // one a face, beside m.faces
    Legend legend;
};

Colouring colour_faces(const Mesh& m, ColourBy by, int W, int H, double min_padding);

// The legend of the fill's three kinds (up, flipped, overlap).
Legend kinds_legend();

}  // namespace uv
