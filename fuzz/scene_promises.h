// scene_promises.h - what a mesh read from a scene promises (mesh.h), for
// the fuzz targets of the scene reader and of its conversion: a fault
// aborts (fuzzing.h's check).
#pragma once

#include <cstdint>
#include <string>

#include "fuzzing.h"
#include "mesh.h"
#include "objread.h"

namespace fuzzing {

// Checks one polygon list, faces or lines, against the mesh whose arrays its corners index; least
// is the fewest corners a polygon may have.
inline void check_polygons(const uv::Mesh& m, const uv::Polygons& p, std::uint32_t least, bool positions) {
    // With no polygons there may be no stray corners either.
    check(p.end.empty() ? p.corner.empty() : p.end.back() == p.corner.size(), "last end is not the corner count");
    for (std::size_t i = 0; i < p.size(); ++i) check(p.last(i) >= p.first(i) + least, "polygon of too few corners");
    for (const std::uint32_t c : p.corner) check(c < m.vt.size(), "corner names a texture coordinate that does not exist");
    // Positions run parallel to the corners, one for each, or are absent altogether when they were
    // not asked for.
    check(p.vertex.size() == (positions ? p.corner.size() : 0), "positions beside the corners");
    // A corner may lack a position even when positions were read; kNoPosition marks it and is
    // exempt from the range test.
    for (const std::uint32_t v : p.vertex) check(v < m.v.size() || v == uv::kNoPosition, "corner names no position");
    check(p.material.empty() || p.material.size() == p.size(), "materials beside the polygons");
    check(p.object.empty() || p.object.size() == p.size(), "objects beside the polygons");
    // The lookups run even when the material or object array is empty, so whatever index they then
    // give must exist in the mesh too.
    for (std::size_t i = 0; i < p.size(); ++i) {
        check(p.material_of(i) < m.materials.size(), "polygon of a material that does not exist");
        check(p.object_of(i) < m.objects.size(), "polygon of an object that does not exist");
    }
}

// An empty mesh still holds one material and one object, so those sizes are compared with 1, not
// 0.
inline bool empty(const uv::Mesh& m) {
    return m.vt.empty() && m.v.empty() && m.faces.size() == 0 && m.lines.size() == 0 && m.materials.size() == 1 &&
           m.objects.size() == 1 && m.counts.faces == 0;
}

// The mesh m that a read with options o gave with result r (why: its
// reason); refused is a fault unless may_refuse.
inline void check_outcome(const uv::Mesh& m, const uv::ReadOptions& o, uv::ReadResult r, const std::string& why,
                          bool may_refuse) {
    switch (r) {
    case uv::ReadResult::ok: {
        const uv::MeshCounts& c = m.counts;
        check(m.vt.size() == c.vt_lines, "vt count");
        // The set number counts from 0: asking for set 1 needs uv_sets of at least 2.
        check(m.uv_set == o.uv_set && o.uv_set < m.uv_sets, "UV set");
        check_polygons(m, m.faces, 3, o.positions);
        check_polygons(m, m.lines, 2, o.positions);
        // Each face counted is either kept or dropped for one of three reasons: 10 faces with 7
        // kept need drop counts that sum to 3.
        check(c.faces == m.faces.size() + c.faces_too_few + c.faces_without_uv + c.faces_bad_uv, "faces do not add up");
        check(c.lines == m.lines.size() + c.lines_too_few + c.lines_without_uv + c.lines_bad_uv, "lines do not add up");
        check(m.textures.size() == m.materials.size(), "textures beside the materials");
        // One direction only: positions asked for may still come back empty.
        check(o.positions || m.v.empty(), "positions not asked for");
        break;
    }
    case uv::ReadResult::refused:
        check(may_refuse, "refused where nothing can refuse");
        check(!why.empty() && why.find('\n') == std::string::npos, "refused without a one-line reason");
        check(empty(m), "refused mesh not empty");
        break;
    case uv::ReadResult::no_uv_set:
        // Asking for set 1 of a mesh with one set passes; a mesh with no sets at all must not end
        // here.
        check(o.uv_set >= m.uv_sets && m.uv_sets >= 1, "no UV set while there is one");
        // Looser than empty(): lines, positions, materials and counts are not looked at.
        check(m.vt.empty() && m.faces.size() == 0, "mesh of no UV set not empty");
        break;
    case uv::ReadResult::out_of_memory:
    case uv::ReadResult::too_large:
        check(empty(m), "mesh not read is not empty");
        break;
    // A result added to ReadResult aborts here until it gets its own case.
    default:
        check(false, "a result reading from memory cannot give");
    }
}

}  // namespace fuzzing
