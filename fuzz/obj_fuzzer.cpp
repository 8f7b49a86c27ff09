// Fuzz target for the OBJ reader of the UV layout.  Any text reads; every
// kept corner names an existing texture coordinate; the polygons' ends
// climb to the number of corners; every face has 3 corners or more, every
// polyline 2; the counts add up; and the texture coordinates are the lines the
// default map's scan takes for them.  Read again with positions, materials
// and objects, in the pieces of three threads, the same polygons come out, each
// corner's position exists or is marked unknown, each polygon's material
// and object exist.  Anything else is a fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "objread.h"

namespace {

// A fault: the abort is what libFuzzer and the sanitizers report.
void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

void check_polygons(const uv::Polygons& p, std::size_t vt_count, std::uint32_t least) {
    check(p.end.empty() ? p.corner.empty() : p.end.back() == p.corner.size(), "last end is not the corner count");
    for (std::size_t i = 0; i < p.size(); ++i) check(p.last(i) >= p.first(i) + least, "polygon of too few corners");
    for (const std::uint32_t c : p.corner) check(c < vt_count, "corner names a texture coordinate that does not exist");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    uv::Mesh m;
    check(uv::read_obj(std::span<const char>(text, size), m) == uv::ReadResult::ok, "text not read");
    check(m.vt.size() == m.counts.vt_lines, "vt count");
    check_polygons(m.faces, m.vt.size(), 3);
    check_polygons(m.lines, m.vt.size(), 2);
    const uv::MeshCounts& c = m.counts;
    check(c.faces == m.faces.size() + c.faces_too_few + c.faces_without_uv + c.faces_bad_uv, "faces do not add up");
    check(c.lines == m.lines.size() + c.lines_too_few + c.lines_without_uv + c.lines_bad_uv, "lines do not add up");

    // Texture coordinates are the lines that begin with "vt", as the
    // default map's scan takes them.
    std::uint64_t vt_lines = 0;
    for (std::size_t at = 0; at < size;) {
        vt_lines += size - at >= 2 && text[at] == 'v' && text[at + 1] == 't';
        const void* nl = std::memchr(text + at, '\n', size - at);
        at = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text) + 1 : size;
    }
    check(vt_lines == c.vt_lines, "vt count differs from the default scan's");

    // With positions, in pieces of at least 64 bytes, cut for three threads
    // and read one after another here: the same pieces and joins, without
    // starting threads for every input.
    uv::detail::set_piece_min(64);
    uv::detail::set_pieces_on_this_thread(true);
    uv::ReadOptions o;
    o.positions = true;
    o.threads = 3;
    uv::Mesh p;
    check(uv::read_obj(std::span<const char>(text, size), p, o) == uv::ReadResult::ok, "text not read in pieces");
    check(p.faces.corner == m.faces.corner && p.faces.end == m.faces.end && p.lines.corner == m.lines.corner,
          "pieces read other polygons");
    check(p.faces.material == m.faces.material && p.faces.object == m.faces.object && p.materials == m.materials &&
              p.objects == m.objects,
          "pieces read other names");
    check(p.faces.vertex.size() == p.faces.corner.size(), "a corner without its position");
    for (const std::uint32_t v : p.faces.vertex) check(v == uv::kNoPosition || v < p.v.size(), "position out of range");
    for (const uv::Polygons* q : {&p.faces, &p.lines}) {
        check(q->material.empty() || q->material.size() == q->size(), "materials beside polygons");
        check(q->object.empty() || q->object.size() == q->size(), "objects beside polygons");
        for (std::size_t i = 0; i < q->size(); ++i) {
            check(q->material_of(i) < p.materials.size(), "material out of range");
            check(q->object_of(i) < p.objects.size(), "object out of range");
        }
    }
    return 0;
}
