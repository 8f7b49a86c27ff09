// gltf_make.h - small glTF 2.0 models written from arrays, for the tests
// and the benchmarks of the scene reader: the JSON form with its buffer
// inside (a base64 "data:" URI) and the binary form (.glb).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "testing.h"

namespace testing_util {

// One primitive: triangles (mode 4) or lines (mode 1) over its vertices.
struct GltfPrimitive {
    std::vector<float> position;        // x, y, z a vertex
    std::vector<float> texcoord;        // u, v a vertex as glTF has them (v = 0 the texture's top); none when empty
    std::vector<float> texcoord1;       // a second UV set, likewise
    std::vector<float> normal;          // x, y, z a vertex; none when empty
    std::vector<std::uint32_t> index;   // the vertices of each triangle or line
    int material = -1;                  // index into GltfModel::materials, -1 for none
    int mode = 4;
};

// One mesh of any number of primitives, on one node.
struct GltfModel {
    std::vector<GltfPrimitive> primitives;
    std::vector<std::string> materials;  // names
    std::string node_name = "model";
    double translation[3] = {0, 0, 0};
    double scale = 1;
};

namespace gltf_detail {

inline std::string number(double x) {
    char s[32];
    std::snprintf(s, sizeof s, "%.9g", x);
    return s;
}

template <class T>
void append(std::vector<std::uint8_t>& bin, const std::vector<T>& a) {
    const std::size_t at = bin.size();
    bin.resize(at + a.size() * sizeof(T));
    if (!a.empty()) std::memcpy(bin.data() + at, a.data(), a.size() * sizeof(T));
}

// The JSON and the one buffer it describes; uri is the buffer's, or empty
// for a .glb's own chunk.
struct Written {
    std::string json;
    std::vector<std::uint8_t> bin;
};

inline Written write(const GltfModel& m, const std::function<std::string(const std::vector<std::uint8_t>&)>& uri) {
    Written w;
    std::string views, accessors, primitives;
    int count = 0;
    // An accessor over a new buffer view of a (floats or indices), its
    // number as text.
    auto add = [&](const auto& a, int components, const char* type, bool with_bounds) {
        using T = typename std::decay_t<decltype(a)>::value_type;
        const std::size_t offset = w.bin.size();
        append(w.bin, a);
        views += cat(views.empty() ? "" : ",", "{\"buffer\":0,\"byteOffset\":", std::to_string(offset),
                     ",\"byteLength\":", std::to_string(a.size() * sizeof(T)), "}");
        accessors += cat(accessors.empty() ? "" : ",", "{\"bufferView\":", std::to_string(count),
                         ",\"componentType\":", std::is_integral_v<T> ? "5125" : "5126",
                         ",\"count\":", std::to_string(a.size() / components), ",\"type\":\"", type, "\"");
        if (with_bounds) {
            std::string lo, hi;
            for (int c = 0; c < components; ++c) {
                double l = a.empty() ? 0 : a[c], h = l;
                for (std::size_t i = c; i < a.size(); i += components) l = std::min<double>(l, a[i]), h = std::max<double>(h, a[i]);
                lo += cat(c ? "," : "", number(l));
                hi += cat(c ? "," : "", number(h));
            }
            accessors += cat(",\"min\":[", lo, "],\"max\":[", hi, "]");
        }
        accessors += '}';
        return std::to_string(count++);
    };
    for (const GltfPrimitive& p : m.primitives) {
        std::string attributes = cat("\"POSITION\":", add(p.position, 3, "VEC3", true));
        if (!p.normal.empty()) attributes += cat(",\"NORMAL\":", add(p.normal, 3, "VEC3", false));
        if (!p.texcoord.empty()) attributes += cat(",\"TEXCOORD_0\":", add(p.texcoord, 2, "VEC2", false));
        if (!p.texcoord1.empty()) attributes += cat(",\"TEXCOORD_1\":", add(p.texcoord1, 2, "VEC2", false));
        primitives += cat(primitives.empty() ? "" : ",", "{\"attributes\":{", attributes, "},\"indices\":",
                          add(p.index, 1, "SCALAR", false), ",\"mode\":", std::to_string(p.mode));
        if (p.material >= 0) primitives += cat(",\"material\":", std::to_string(p.material));
        primitives += '}';
    }
    std::string materials;
    for (const std::string& name : m.materials) materials += cat(materials.empty() ? "" : ",", "{\"name\":\"", name, "\"}");
    std::string buffer = cat("{\"byteLength\":", std::to_string(w.bin.size()));
    const std::string u = uri(w.bin);
    if (!u.empty()) buffer += cat(",\"uri\":\"", u, "\"");
    buffer += '}';
    const std::string t0 = number(m.translation[0]), t1 = number(m.translation[1]), t2 = number(m.translation[2]),
                      k = number(m.scale);
    w.json = cat("{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],",
                 "\"nodes\":[{\"name\":\"", m.node_name, "\",\"mesh\":0,\"translation\":[", t0, ",", t1, ",", t2,
                 "],\"scale\":[", k, ",", k, ",", k, "]}],\"meshes\":[{\"name\":\"mesh\",\"primitives\":[",
                 primitives, "]}],", materials.empty() ? std::string() : cat("\"materials\":[", materials, "],"),
                 "\"buffers\":[", buffer, "],\"bufferViews\":[", views, "],\"accessors\":[", accessors, "]}");
    return w;
}

inline std::string base64(const std::vector<std::uint8_t>& b) {
    static const char digit[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    for (std::size_t i = 0; i < b.size(); i += 3) {
        const unsigned n = b[i] << 16 | (i + 1 < b.size() ? b[i + 1] << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
        s += digit[n >> 18 & 63];
        s += digit[n >> 12 & 63];
        s += i + 1 < b.size() ? digit[n >> 6 & 63] : '=';
        s += i + 2 < b.size() ? digit[n & 63] : '=';
    }
    return s;
}

inline void put32(std::vector<std::uint8_t>& out, std::uint32_t x) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(x >> 8 * k));
}

}  // namespace gltf_detail

// The model as a .gltf file's text, its buffer inside it.
inline std::string gltf_text(const GltfModel& m) {
    return gltf_detail::write(m, [](const std::vector<std::uint8_t>& bin) {
               return cat("data:application/octet-stream;base64,", gltf_detail::base64(bin));
           }).json;
}

// The model as a .gltf file's text whose buffer is the file uri beside it,
// and that buffer's bytes.
inline gltf_detail::Written gltf_with_buffer(const GltfModel& m, const std::string& uri) {
    return gltf_detail::write(m, [&](const std::vector<std::uint8_t>&) { return uri; });
}

// The model as a .glb file: a 12-byte header ("glTF", version 2, length),
// a JSON chunk padded with blanks and a BIN chunk padded with zeros, each
// chunk's length and type before it.
inline std::vector<std::uint8_t> glb_bytes(const GltfModel& m) {
    gltf_detail::Written w = gltf_detail::write(m, [](const std::vector<std::uint8_t>&) { return std::string(); });
    while (w.json.size() % 4) w.json += ' ';
    while (w.bin.size() % 4) w.bin.push_back(0);
    std::vector<std::uint8_t> out{'g', 'l', 'T', 'F'};
    gltf_detail::put32(out, 2);
    gltf_detail::put32(out, static_cast<std::uint32_t>(12 + 8 + w.json.size() + 8 + w.bin.size()));
    gltf_detail::put32(out, static_cast<std::uint32_t>(w.json.size()));
    gltf_detail::put32(out, 0x4E4F534A);  // "JSON"
    out.insert(out.end(), w.json.begin(), w.json.end());
    gltf_detail::put32(out, static_cast<std::uint32_t>(w.bin.size()));
    gltf_detail::put32(out, 0x004E4942);  // "BIN\0"
    out.insert(out.end(), w.bin.begin(), w.bin.end());
    return out;
}

}  // namespace testing_util
