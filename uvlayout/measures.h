// measures.h - how the texture lies on the model: stretch, texel density
// and the padding between UV islands.
//
//   const uv::Measures s = uv::measure(mesh, 4096, 4096);   // mesh read with positions
//   if (s.measured) ... s.density_p95 / s.density_p5 ...;
//   const uv::Gap g = uv::smallest_gap(mesh, 4096, 4096);
//
// Per face, from its 3-D positions and its texture coordinates:
// - area stretch r = (A_uv / A_3d) (sum A_3d / sum A_uv), shown as s = r
//   when r <= 1, else 1 / r: 1 is no distortion of area, as 3-D suites'
//   UV editors show it; the reports give the distortion 1 - s (0 none);
// - angle stretch: the mean over the face's corners of |a_uv - a_3d| / pi,
//   a the corner's inner angle (0 none, 1 most);
// - texel density: sqrt(W H A_uv / A_3d), the pixels of a W x H texture a
//   unit of the model's length gets.
// A_3d is the polygon's vector area (Newell's), A_uv its shoelace area.
// Faces whose 3-D or texture area is zero (relative to their size, as the
// audit's kDegenerate), or with a corner of unknown or non-finite position
// or coordinate, are counted apart and never divided by.  Summaries are
// weighted by the faces' 3-D areas: the share of the model's surface.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh.h"

namespace uv {

struct Measures {
    bool measured = false;  // some face was measured (the mesh has positions)
    std::uint64_t faces_measured = 0;
    std::uint64_t faces_zero_3d = 0;        // no 3-D area
    std::uint64_t faces_zero_uv = 0;        // a 3-D area but no texture area
    std::uint64_t faces_no_position = 0;    // a corner without a position
    // Per face (beside Mesh::faces), NaN where not measured.
    std::vector<float> area_stretch;   // s, 1 = none
    std::vector<float> angle_stretch;  // 0 = none
    std::vector<float> density;        // pixels per unit
    // Area-weighted summaries of the measured faces.
    double density_min = 0, density_p5 = 0, density_median = 0, density_p95 = 0, density_max = 0;
    double area_mean = 0, area_p95 = 0, area_max = 0;    // of the distortion 1 - s
    double angle_mean = 0, angle_p95 = 0, angle_max = 0;
};

// What measure() takes besides each face's area stretch and density:
// each face's angle stretch (NaN without), and the summaries (0 without).
// Colouring by one measure needs less than the report.
inline constexpr unsigned kAngleStretch = 1, kSummaries = 2, kAllMeasures = 3;

// Measures every face of m at a W x H texture.  Without positions
// (m.v empty) nothing is measured.
Measures measure(const Mesh& m, int W, int H, unsigned parts = kAllMeasures);

// The number of measured faces whose shown area stretch s is below
// threshold.
std::uint64_t faces_stretched(const Measures& s, double threshold);

// The smallest distance between the outlines of two different UV islands
// of the same material, in pixels of a W x H picture of the unit square.
// An island's outline is its edges used by one of its faces only; edges
// with a corner more than 10^7 pixels from the picture are left out.
struct Gap {
    bool found = false;     // two such islands exist (with finite coordinates)
    double pixels = 0;      // 0 when they touch or overlap
    UV a, b;                // the closest points, one on each, in texture space
    std::uint32_t island_a = 0, island_b = 0;  // vt_islands() numbers
};
// About n log n in the outline's edges: a grid of cells that grows until
// a pair of islands closer than a cell is found.
Gap smallest_gap(const Mesh& m, int W, int H);

// For each island (indexed by its vt_islands() number, beside m.vt; false
// at indices that number no island): whether its outline comes closer
// than pixels to the outline of another island of the same material, by
// the distance smallest_gap measures.  Nothing is closer than 0.  The same
// search of cells, pixels wide (at least 2): about n log n in the
// outline's edges for a padding small beside the layout.
std::vector<bool> islands_nearer_than(const Mesh& m, int W, int H, double pixels);

}  // namespace uv
