// scene.h - meshes of the formats 3-D suites and game engines exchange
// (glTF 2.0, FBX, Collada, PLY, 3DS), read through the assimp library.
// Built only where assimp is found (KORVEL_HAVE_ASSIMP); meshread.h is the
// way in for callers.
//
//   uv::Mesh m;
//   std::string why;
//   if (uv::read_scene("chair.glb", m, {}, why) == uv::ReadResult::refused) ... why ...;
//
// What assimp is asked for: the import alone, checked by its own validation
// (aiProcess_ValidateDataStructure, scene_import_flags()) so that a broken
// file is refused rather than trusted; no step that changes polygons (no
// triangulation, no joining of vertices, no flip of texture coordinates).
// A file assimp cannot read is refused (ReadResult::refused, its error's
// first line in why); so is one whose header fails the checks of
// scenecheck.h, made before assimp reads it, for the forms whose assimp
// readers trust their headers.  A file that cannot be opened is a
// read_error, with the system's words.  Nothing assimp throws gets out,
// and where the system can fork assimp reads in a process of its own
// (childread.h): a file it crashes on is refused ("assimp crashed on this
// file (SIGSEGV)") and the program goes on.
//
// How the scene becomes a Mesh:
// - Every mesh of the scene (aiMesh), in the scene's order, each face in
//   its order.  A face of 3 corners or more is a face, of 2 a polyline
//   (Mesh::lines), of fewer it is counted in faces_too_few; so
//   counts.faces + counts.lines is every face of the scene.
//   counts.v_lines is every vertex of every mesh.
// - UV sets are assimp's texture-coordinate channels, set i its channel i;
//   Mesh::uv_sets is one more than the highest channel any mesh has, and at
//   least 1 (a scene without texture coordinates reads as an OBJ file
//   without "vt" lines: set 0, empty).  A set past that is no_uv_set.  A
//   mesh without the set asked for counts its faces in faces_without_uv
//   (lines_without_uv) and keeps none.  A channel of one component reads
//   v as 0.
// - Texture coordinates are assimp's, whose glTF reader already turns
//   glTF's top-left origin into the bottom-left one of OBJ "vt" lines: a
//   model drawn from any format gives the OBJ's picture.  Not-a-number and
//   infinite values are kept.  A corner that names no vertex of its mesh
//   puts its face in faces_bad_uv (lines_bad_uv).
// - Islands: formats such as glTF and PLY share a vertex between faces by
//   its index, and split it where the texture seams are.  The vertices of
//   one mesh with the same position and the same texture coordinate (equal
//   values; 0 and -0 alike) become one texture coordinate of Mesh::vt, so
//   faces joined in the model share vt indices and make one island for
//   audit.h.  Different meshes never share one.  counts.vt_lines is
//   vt.size().
// - Positions (ReadOptions::positions): every vertex of the meshes kept,
//   moved into the scene's space by its node's transform, accumulated
//   from the root.  A mesh that several nodes use is taken once, placed by
//   the first of them depth-first; a mesh no node uses stays where it is.
// - Materials: Mesh::materials[0] is "", for the faces of a mesh that names
//   no material the scene has (assimp's validation refuses those); the scene's
//   material i is Mesh::materials[i + 1], by its name, or "material
//   <i + 1>" when it has none.  Every face takes its mesh's material.
//   Mesh::textures beside it: the material's diffuse (or base colour)
//   texture as the file names it ("*0" for the first texture embedded in
//   the file), "" for none.
// - Objects: a mesh's object is named after its first node, else the
//   mesh's own name, else "mesh <i + 1>" for the scene's mesh i; meshes of
//   the same name share one object.
// - More than 4294967295 vertices or kept corners: too_large.
//
// Memory besides the Mesh: assimp's whole scene while the Mesh is built,
// and for the largest mesh 4 bytes a vertex, two bit sets of 1 to 2 bytes a
// vertex (256 KiB each at most), and a table of 8 to 16 bytes for each
// vertex whose hash another vertex shares (scene.cpp, Weld).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "mesh.h"
#include "objread.h"

struct aiScene;

namespace uv {

// The lower-case extensions read through assimp.
const std::vector<std::string>& scene_extensions();

// The aiPostProcessSteps every read asks assimp for.
unsigned scene_import_flags();

// Reads every mesh of the scene at path into m (emptied first); on a
// result other than ok m is left empty, but for its uv_sets on no_uv_set.
// Files the scene names (a glTF file's buffers and textures) are looked
// for beside it.
[[nodiscard]] ReadResult read_scene(const std::string& path, Mesh& m, const ReadOptions& o, std::string& why);

// The same from a file's bytes in memory; format is its extension ("glb",
// "ply"), which assimp takes as a hint beside the bytes' own signature.
// No other file is opened: a glTF file whose buffers are not inside it
// (base64 "data:" URIs, or the .glb's own chunk) is refused.
[[nodiscard]] ReadResult read_scene(std::span<const std::uint8_t> bytes, const std::string& format, Mesh& m,
                                    const ReadOptions& o, std::string& why);

// The work of the reader program (korvel-read, childread.h): reads
// requested on socket until it closes; it ends the process.
[[noreturn]] void serve_scene_reads(int socket, long parent);

namespace detail {
// Fuzzing seam: the conversion alone, in this process, of a scene assimp
// or a test made; m as read_scene leaves it.  Nothing thrown gets out.
[[nodiscard]] ReadResult convert_scene(const aiScene& s, Mesh& m, const ReadOptions& o);
}  // namespace detail

}  // namespace uv
