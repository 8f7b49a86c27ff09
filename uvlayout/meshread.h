// meshread.h - reading a mesh file of any format the build reads.
//
//   uv::Mesh m;
//   uv::ReadOptions o;  o.positions = true;
//   std::string why;
//   if (uv::read_mesh("chair.glb", m, o, why) != uv::ReadResult::ok) ... why ...;
//
// Wavefront OBJ files (and any file whose name is of no other format) are
// read by the project's own reader, objread.h.  glTF 2.0, FBX, Collada,
// PLY, 3DS and the other formats of scene_formats() are read through the
// assimp library when the build has it (scene.h); without it they are
// refused with ReadResult::not_supported.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mesh.h"
#include "objread.h"

namespace uv {

// name's extension after its last dot (in its last path component),
// lower-cased; "" when it has none.
std::string extension_of(std::string_view name);

// The mesh formats read through the scene library, as lower-case file
// extensions; empty when the build has no scene library.
const std::vector<std::string>& scene_formats();

// Every mesh format this build reads: "obj", then scene_formats().
std::vector<std::string> mesh_formats();

// True when name's extension is one of scene_formats() (case ignored).
bool is_scene_name(std::string_view name);

// True when name is a mesh this build reads: ".obj", or a scene format.
bool is_mesh_name(std::string_view name);

// True when name is of a format read through the scene library (glTF,
// FBX, Collada, PLY, 3DS, ...), whether or not this build has it: such a
// file is never taken for an OBJ.
bool is_foreign_name(std::string_view name);

// Reads the mesh at path into m (emptied first), as o asks.  On a result
// other than ok, m is left empty and why may hold the library's or the
// system's own words (refused, read_error); on no_uv_set m keeps only its
// uv_sets, the number of sets the file has.
[[nodiscard]] ReadResult read_mesh(const std::string& path, Mesh& m, const ReadOptions& o, std::string& why);

}  // namespace uv
