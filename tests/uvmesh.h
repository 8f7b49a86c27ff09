// uvmesh.h - hand-made UV layouts for the tests of the drawing and the SVG.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "mesh.h"

namespace testing_util {

// One polygon: its corners' indices into the texture coordinates.
using Poly = std::vector<std::uint32_t>;

// A mesh of the given texture coordinates, faces and polylines.
inline uv::Mesh make_mesh(std::vector<uv::UV> vt, std::vector<Poly> faces, std::vector<Poly> lines = {}) {
    uv::Mesh m;
    m.vt = std::move(vt);
    for (const Poly& f : faces) {
        m.faces.corner.insert(m.faces.corner.end(), f.begin(), f.end());
        m.faces.end.push_back(static_cast<std::uint32_t>(m.faces.corner.size()));
    }
    for (const Poly& l : lines) {
        m.lines.corner.insert(m.lines.corner.end(), l.begin(), l.end());
        m.lines.end.push_back(static_cast<std::uint32_t>(m.lines.corner.size()));
    }
    return m;
}

}  // namespace testing_util
