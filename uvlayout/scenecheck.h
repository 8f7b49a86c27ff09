// scenecheck.h - what the scene reader (scene.h) checks in a file before
// assimp reads it, for the formats whose assimp 5.2 readers trust what the
// file says of itself.  Part of the optional assimp module.
//
//   std::string why = uv::scene_fault("ply", bytes, bytes.size());   // "" to go on
//
// The format is the file's extension, lower-cased: assimp is let read the
// file as that format alone (scene.cpp), so the checks go by it.  Each is
// there for a fault of assimp's found by fuzzing (fuzz/regressions/scene
// holds the files):
//
// - glb and gltf, a file that begins with "glTF" (binary glTF): assimp
//   allocates what a chunk length says (4 GiB for a file of 150 bytes).
//   The header is version 1 (20 bytes: magic, version, length, scene
//   length, scene format) or 2 (12 bytes: magic, version, length; then
//   chunks of a length, a type and the bytes, the first "JSON", the
//   second, when the header's length leaves room for one, "BIN\0").  Every
//   length must lie inside the file.
// - ply, checked on all of its bytes: assimp spins for minutes over
//   elements the header names and the file does not hold, for ever or into
//   a crash over a header that is not text, and allocates what a list's
//   count says (26 GiB for a file of 600 bytes).  The first line, after
//   blank ones, must be "ply" (in either case); the header, up to the line
//   "end_header" within the first kSceneHead bytes, is text (printable
//   ASCII, tabs, line ends): first a "format" line of ascii,
//   binary_little_endian or binary_big_endian, then lines of "element NAME
//   COUNT" (COUNT at most 4294967295), "property TYPE NAME" and "property
//   list TYPE TYPE NAME" (after an element, at most 1024 of them; the
//   count's type an integer one), "comment" and "obj_info".  The elements
//   must fit in the bytes after the header at the least each one takes (in
//   binary the sizes of its scalars and of its lists' counts, in text two
//   bytes a property; never less than one byte), and then the body is
//   walked element by element: in binary every list's count, read in its
//   type and byte order, must be no negative number and its values must
//   lie within the file; in text, values apart by blanks and line ends,
//   every list's count must be digits of a value its type holds, followed
//   by that many values, and no element may be missing.
// - dae, checked on all of its bytes: assimp reads an accessor's values
//   without checking them against its data array (past its end, or from
//   address 0 when the array is empty), takes an array of no count for an
//   empty one, and reads name arrays as numbers of an empty one.  So every
//   data array (<float_array>, <Name_array>, ...) must have a count; every
//   <accessor> a source "#ID" that is an array of the document, of names
//   when some <param> of the accessor is of type name or IDREF and of
//   numbers otherwise, and a count, offset and stride whose last value,
//   offset + (count - 1) x stride + the number of params, lies within the
//   array's count.  Tags inside comments, CDATA sections, declarations and
//   processing instructions are not tags.  A zip archive (a .zae, whose
//   document assimp would read unchecked) is refused.
// - fbx and 3ds: nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace uv {

// How much of a file's start the checks read, for all formats but those
// of scene_check_needs_all().
inline constexpr std::size_t kSceneHead = 64 * 1024;

// True when a file of format is checked on all of its bytes (Collada, PLY).
bool scene_check_needs_all(std::string_view format);

// Why the file of format is refused before assimp reads it, or "" when it
// is not: bytes is all of the file, or, unless scene_check_needs_all(),
// its first kSceneHead bytes (all of it when shorter); file_size is its
// size.
std::string scene_fault(std::string_view format, std::span<const std::uint8_t> bytes, std::uint64_t file_size);

}  // namespace uv
