// parts.h - the parts of a mesh a texture artist looks at one by one: the
// polygons of some materials (texture sets) or some objects.
//
//   const std::vector<bool> red = uv::matching(m.materials, "red*");
//   const uv::Mesh part = uv::subset(m, red, {});
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mesh.h"

namespace uv {

// True when name matches the shell-style pattern: '*' any run of
// characters, '?' any one, "[abc]", "[a-z]" and "[!abc]" one of (or none
// of) a set, '\\' takes the next character as it is.  Case counts.
bool glob_match(std::string_view pattern, std::string_view name);

// For each of names, whether it matches pattern.
std::vector<bool> matching(const std::vector<std::string>& names, std::string_view pattern);

// The polygons of m whose material i has keep_material[i] and whose object
// j has keep_object[j] (an empty vector keeps all).  The part has its own
// texture coordinates, those its polygons use, in their order in m; the
// positions, names and textures are m's.  Its counts are of what it keeps:
// faces, lines and vt_lines; v_lines as m's; nothing skipped.
Mesh subset(const Mesh& m, const std::vector<bool>& keep_material, const std::vector<bool>& keep_object);

// name with ".piece" before its extension ("headtex.png", "red" ->
// "headtex.red.png"), or at its end when it has none.
std::string part_name(const std::string& name, const std::string& piece);

// The indices of names that some polygon of m is in (its materials when
// of_material, else its objects), ascending.
std::vector<std::uint32_t> used_names(const Mesh& m, bool of_material);

}  // namespace uv
