// tiles.h - UDIM tiles: which a layout uses, their names, their drawing.
//
// Tile 1001 + floor(u) + 10 floor(v) holds the texture coordinates with
// 0 <= floor(u) <= 9 and floor(v) >= 0 (v growing upwards, as every 3-D
// suite counts the tiles).  A face uses every tile its inside reaches (a
// face of [0, 1] x [0, 1] uses 1001 alone, a triangle whose long side
// runs from (1.5, 0.5) to (0.5, 1.5) not 1012); a polyline, or a face of no
// area, every tile its box touches, its greatest u and v taken as
// exclusive ends unless they are its least too; a layout with no faces and no
// polylines uses the tiles of its texture coordinates.  Coordinates outside
// the tile range (negative, u of 10 or more, not numbers) use none.
#pragma once

#include <string>
#include <vector>

#include "mesh.h"

namespace korvel {

// The largest tile number counted (floor(v) up to 99: 100 rows of tiles).
inline constexpr int kLastTile = 1001 + 9 + 10 * 99;

// The tiles m uses, in increasing order.
std::vector<int> used_tiles(const uv::Mesh& m);

// name with ".TILE" before its extension: "layout.png" -> "layout.1001.png";
// a name without one gets ".TILE" at its end.
std::string tile_name(const std::string& name, int tile);

// The lower-left corner (tu, tv) of a tile: the tile is drawn from the
// coordinates (u - tu, v - tv), clipped to the picture like any layout.
void tile_offset(int tile, double& tu, double& tv);

}  // namespace korvel
