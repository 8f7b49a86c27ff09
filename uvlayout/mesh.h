// mesh.h - a Wavefront OBJ mesh as its UV layout: the texture coordinates
// and the faces and polylines that name them.
//
// Memory grows with the number of texture coordinates (16 bytes each) and
// kept corners (4 bytes each, plus 4 bytes a polygon); position and normal
// lines are counted, never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace uv {

// One texture coordinate ("vt u v"), as the file gives it.
struct UV {
    double u = 0.0, v = 0.0;
};

// Polygons (faces or polylines) in one compact array of corners: polygon i
// is corner[i == 0 ? 0 : end[i - 1]] .. corner[end[i] - 1], each corner a
// 0-based index into Mesh::vt that is known to exist.
struct Polygons {
    std::vector<std::uint32_t> corner;
    std::vector<std::uint32_t> end;

    std::size_t size() const { return end.size(); }
    std::uint32_t first(std::size_t i) const { return i == 0 ? 0 : end[i - 1]; }
    std::uint32_t last(std::size_t i) const { return end[i]; }  // one past
};

// What the file held, kept or not.  Every "f" line is one of: kept,
// faces_too_few, faces_without_uv, faces_bad_uv (tested in that order); "l"
// lines likewise.
struct MeshCounts {
    std::uint64_t v_lines = 0;          // "v" positions
    std::uint64_t vt_lines = 0;         // "vt" texture coordinates
    std::uint64_t faces = 0;            // "f" lines
    std::uint64_t faces_without_uv = 0; // some corner names no texture coordinate
    std::uint64_t faces_bad_uv = 0;     // some corner names one that does not exist
    std::uint64_t faces_too_few = 0;    // fewer than 3 corners
    std::uint64_t lines = 0;            // "l" lines
    std::uint64_t lines_without_uv = 0;
    std::uint64_t lines_bad_uv = 0;
    std::uint64_t lines_too_few = 0;    // fewer than 2 corners
};

struct Mesh {
    std::vector<UV> vt;  // every texture coordinate, in file order
    Polygons faces;      // faces whose every corner names an existing vt
    Polygons lines;      // polylines likewise
    MeshCounts counts;
};

}  // namespace uv
