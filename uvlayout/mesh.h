// mesh.h - a mesh as its UV layout: the texture coordinates of one UV set,
// the faces and polylines that name them, and, for those who ask, the 3-D
// positions of their corners and the material and object of each polygon.
//
// Memory: 16 bytes a texture coordinate; 4 bytes a kept corner and 4 a
// polygon.  A file that names materials or objects adds 8 bytes a polygon;
// positions, read only when asked for (ReadOptions::positions), add 24
// bytes a position and 4 a corner.  Normals are never stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace uv {

// One texture coordinate ("vt u v"), as the file gives it.
struct UV {
    double u = 0.0, v = 0.0;
};

// One 3-D position ("v x y z"), in the scene's space.
struct XYZ {
    double x = 0.0, y = 0.0, z = 0.0;
};

// A corner whose position is unknown (its index names no position).
inline constexpr std::uint32_t kNoPosition = 0xFFFFFFFFu;

// Polygons (faces or polylines) in one compact array of corners: polygon i
// is corner[i == 0 ? 0 : end[i - 1]] .. corner[end[i] - 1], each corner a
// 0-based index into Mesh::vt that is known to exist.
struct Polygons {
    std::vector<std::uint32_t> corner;
    std::vector<std::uint32_t> end;
    // Each corner's position, an index into Mesh::v or kNoPosition; beside
    // corner, and empty unless positions were read.
    std::vector<std::uint32_t> vertex;
    // Each polygon's material and object, indices into Mesh::materials and
    // Mesh::objects; empty when every polygon is in the first (0).
    std::vector<std::uint32_t> material;
    std::vector<std::uint32_t> object;

    std::size_t size() const { return end.size(); }
    std::uint32_t first(std::size_t i) const { return i == 0 ? 0 : end[i - 1]; }
    std::uint32_t last(std::size_t i) const { return end[i]; }  // one past
    std::uint32_t material_of(std::size_t i) const { return material.empty() ? 0 : material[i]; }
    std::uint32_t object_of(std::size_t i) const { return object.empty() ? 0 : object[i]; }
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

// A material is a texture set: faces of different materials are painted on
// different textures, so they never overlap one another.  Material 0 and
// object 0 are the unnamed ones a polygon is in when the file names none.
struct Mesh {
    std::vector<UV> vt;  // the texture coordinates of the UV set read, in file order
    Polygons faces;      // faces whose every corner names an existing vt
    Polygons lines;      // polylines likewise
    MeshCounts counts;

    std::vector<XYZ> v;  // positions (empty unless asked for)
    std::vector<std::string> materials{std::string()};  // names; [0] is ""
    std::vector<std::string> objects{std::string()};    // names; [0] is ""
    // The texture file each material names (map_Kd, a diffuse or base
    // colour texture), "" for none; beside materials, or empty.
    std::vector<std::string> textures;
    std::uint32_t uv_sets = 1;  // how many UV sets the file has
    std::uint32_t uv_set = 0;   // the one in vt

    // More than one material is named: overlap is counted per material.
    bool many_materials() const { return materials.size() > 1; }
};

}  // namespace uv
