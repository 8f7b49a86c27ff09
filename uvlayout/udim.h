// udim.h - UDIM tiles: the tile of a texture coordinate, the tiles a layout
// uses, their names and their drawing.
//
// Tile 1001 + floor(u) + 10 floor(v) holds the texture coordinates with
// 0 <= floor(u) <= 9 and 0 <= floor(v) <= 99 (v growing upwards, as every
// 3-D suite counts the tiles): ten columns, a hundred rows, tiles 1001 to
// 2000.  Everything here, and the audit's list of tiles, keeps to that one
// range.  A face uses every tile its inside reaches (a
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

namespace uv {

inline constexpr int kTileColumns = 10, kTileRows = 100;
inline constexpr int kFirstTile = 1001;
inline constexpr int kLastTile = kFirstTile + kTileColumns * kTileRows - 1;  // 2000

// How far past a tile's upper border (u or v = tu + 1) a face's corner may
// lie and still count as on it: a tenth of a pixel at 100,000 pixels
// across, yet well above a float's rounding of 1.
inline constexpr double kOnBorder = 1e-6;

// The tile that holds t; false when t lies in none (negative, u >= 10,
// v >= 100, not a number).
bool tile_of(const UV& t, int& tile);

// The tiles m uses, in increasing order.
std::vector<int> used_tiles(const Mesh& m);
// Whether they include the first (the unit square): the polygons looked
// at until one reaches it.
bool uses_first_tile(const Mesh& m);

// name with ".TILE" before its extension: "layout.png" -> "layout.1001.png";
// a name without one gets ".TILE" at its end.
std::string tile_name(const std::string& name, int tile);

// The lower-left corner (tu, tv) of a tile: the tile is drawn from the
// coordinates (u - tu, v - tv), clipped to the picture like any layout.
void tile_offset(int tile, double& tu, double& tv);

}  // namespace uv
