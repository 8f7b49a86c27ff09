// objread.h - reading a Wavefront OBJ file's UV layout into a Mesh.
//
//   uv::Mesh m;
//   if (uv::read_obj(f, m) != uv::ReadResult::ok) ...;   // f opened "rb"
//   for (std::size_t i = 0; i < m.faces.size(); ++i)
//       for (auto k = m.faces.first(i); k < m.faces.last(i); ++k) m.vt[m.faces.corner[k]];
//
// What is read:
// - "vt" lines exactly as the default texture map finds them (meshscan.h):
//   a line whose first two bytes are "vt", its first two numbers as scanf's
//   "%lf%lf" reads them from the line's first 255 bytes.  A line with one
//   number gets v = 0; a line with none is still a texture coordinate, of
//   NaN and NaN, so that the indices of the later ones stay right.
// - "v" lines are counted.  "f" (faces) and "l" (polylines) lines are kept;
//   the keywords may follow blanks.  Every other line is ignored.
// - A corner is "v", "v/vt", "v/vt/vn" or "v//vn"; only its vt part is read
//   (a "v" or "vn" part is never checked).  vt indices count from 1; a
//   negative one counts back from the latest vt line before its face; a
//   positive one may name a vt line anywhere in the file, before or after.
// - A line ending in a backslash ("\\\n" or "\\\r\n") continues on the
//   next line, for "f" and "l" lines; the break counts as a blank.  A next
//   line that begins with "vt" is a texture coordinate all the same (as the
//   default map sees it) and ends the continued line.
// - "#" begins a comment to the end of the line, in a face line too.
// - Line breaks are "\n" or "\r\n"; the last line needs none.
//
// Which polygons are kept: each "f" line is counted in MeshCounts::faces and
// lands in exactly one of these, tested in this order:
// - fewer than 3 corners: skipped, counted in faces_too_few;
// - some corner without a vt part ("7", "7//3", "7/"): faces_without_uv;
// - some corner whose vt part names no vt line (0, past the last, before
//   the first, not an integer, longer than kMaxCorner characters):
//   faces_bad_uv;
// - otherwise kept in Mesh::faces.
// "l" lines likewise with at least 2 corners, into lines and lines_*.
//
// Memory: Mesh::vt holds exactly the texture coordinates (16 bytes each);
// the corners (4 bytes each) and polygon ends (4 bytes each) hold what is
// kept.  Nothing grows by doubling: the text is read twice, a first pass
// counting the vt lines exactly and the corners and polygons of every "f"
// and "l" line (as many as are kept when every polygon is); the arrays are
// made once at those counts.  Read on one thread, the part never filled is
// address space that is never touched, not memory.  Read in pieces on
// several threads, each piece writes its values straight into the arrays
// at its place, and where a piece kept fewer polygons than its lines the
// pieces after it are moved down once: the peak is the same as on one
// thread when every polygon is kept, and at most the counted corners
// otherwise.  Only a file that cannot be read again from its start (a
// pipe) is read once, into vectors that grow as they go.  Besides that, a
// fixed buffer of about 1 MiB a thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "mesh.h"

namespace uv {

enum class ReadResult {
    ok,
    read_error,     // the file could not be read
    changed,        // the file changed between the reader's two passes
    out_of_memory,  // the mesh's arrays could not be allocated
    too_large,      // more than 2^32 - 1 texture coordinates or kept corners
    not_supported,  // a format this build does not read
    refused,        // the scene library could not read the file (its words in why)
    no_uv_set,      // the file has no UV set of the number asked for
};

// What a reader keeps beside the texture coordinates and polygons.
struct ReadOptions {
    bool positions = false;  // Mesh::v and each corner's position (Polygons::vertex)
    std::uint32_t uv_set = 0;  // the UV set read into Mesh::vt (0: the first)
    // Threads a large file is read on (in pieces of at least 4 MiB, up to
    // eight a thread, taken in turn): 0 for one a core; the mesh read is
    // the same for any number.
    unsigned threads = 0;
};

// A short English text for r ("ok", "I can't read this file", ...).
const char* read_result_text(ReadResult r);

// A corner of more characters than this is taken for a bad one.
inline constexpr std::size_t kMaxCorner = 4096;

// Reads the OBJ text from f's current position to its end into m (emptied
// first).  On a result other than ok, m is left empty.
[[nodiscard]] ReadResult read_obj(std::FILE* f, Mesh& m, const ReadOptions& o = {});

// The same from text in memory.
[[nodiscard]] ReadResult read_obj(std::span<const char> text, Mesh& m, const ReadOptions& o = {});

namespace detail {
// Test seam: the smallest piece a text is read in on a thread of its own
// (4 MiB unless set).
void set_piece_min(std::uint64_t bytes);
// Test seam: with true, a text cut into pieces for threads is read piece
// after piece on the calling thread, in the same pieces and order of
// joining as on threads (for a fuzzer, where starting threads for every
// input costs more than the reading).
void set_pieces_on_this_thread(bool yes);
}  // namespace detail

}  // namespace uv
