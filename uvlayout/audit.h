// audit.h - what a pipeline checks in a UV layout before it ships, from the
// mesh alone: coordinates outside the tile, UDIM tiles, zero-area and
// flipped faces, UV islands, the bounding box.  (How much of the square the
// faces cover, and cover twice, is measured on a picture's pixel grid by
// the rasteriser, raster.h.)
//
//   uv::Audit a = uv::audit(mesh);
//   if (a.faces_flipped) ...
#pragma once

#include <cstdint>
#include <vector>

#include "mesh.h"

namespace uv {

// A face is of zero area when twice its area (the shoelace sum) is at most
// this much times the square of the larger side of its bounding box: its
// corners lie on a line to within about that fraction of its size.
inline constexpr double kDegenerate = 1e-9;

// Tiles and the unit square as the 3-D suites count them: a texture
// coordinate lies in the tile of a face that uses it when it lies in that
// tile's closed box, its upper borders within kOnBorder (udim.h), so that
// the corner (1, 1) of a face of [0, 1] x [0, 1] is in tile 1001 and in the
// unit square.  A face's tile is the one of its corners' mean.  Any other
// coordinate lies in the tile that holds it (0 <= u - tu < 1, likewise v).
struct Audit {
    std::uint64_t vt_outside = 0;     // not in the unit square (NaN included)
    std::uint64_t vt_not_number = 0;  // u or v NaN or infinite
    // UDIM tiles that some texture coordinate lies in, ascending.
    std::vector<std::uint32_t> tiles;
    std::uint64_t vt_off_tiles = 0;   // in no tile (not numbers included)
    std::uint64_t faces_degenerate = 0;
    std::uint64_t faces_flipped = 0;  // clockwise with v up, not degenerate
    std::uint64_t islands = 0;        // faces joined through shared vt lines
    bool has_box = false;             // some coordinate is a number
    double u_min = 0, v_min = 0, u_max = 0, v_max = 0;  // of every finite coordinate
};

// Near-linear in texture coordinates and corners (union-find with path
// halving over the vt indices); takes 4 bytes and a bit a texture
// coordinate for the islands.
Audit audit(const Mesh& m);

// Each texture coordinate's UV island: the smallest index of the
// coordinates joined to it through faces (its own when no face uses it).
// A face's island is that of any of its corners.
std::vector<std::uint32_t> vt_islands(const Mesh& m);

}  // namespace uv
