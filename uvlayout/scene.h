// scene.h - meshes of the formats 3-D suites and game engines exchange
// (glTF 2.0, FBX, Collada, PLY, 3DS, ...), read through the assimp library.
// Built only where assimp is found (KORVEL_HAVE_ASSIMP); meshread.h is the
// way in for callers.
#pragma once

#include <string>
#include <vector>

#include "mesh.h"
#include "objread.h"

namespace uv {

// The lower-case extensions read through assimp.
const std::vector<std::string>& scene_extensions();

// Reads every mesh of the scene at path into m (see meshread.h).
[[nodiscard]] ReadResult read_scene(const std::string& path, Mesh& m, const ReadOptions& o, std::string& why);

}  // namespace uv
