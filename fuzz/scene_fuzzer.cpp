// Fuzz target for the meshes read through assimp (scene.h), from memory.
// The first byte chooses: bits 0-2 the format named to assimp (glb, gltf,
// ply, fbx, dae, 3ds, and glb and ply again), bit 3 whether positions are
// read, bit 4 UV set 1 instead of 0; the rest is the file.  Any input is
// read or refused, never thrown through; a mesh read keeps every promise
// of mesh.h (corners name texture coordinates and positions that exist,
// polygon ends climb, counts add up, materials and objects exist); a mesh
// not read is left empty.  Anything else is a fault.
//
// assimp reads in korvel's reader process (childread.h), as in the
// program: a crash of assimp's there is that file's refusal, as korvel
// tells it, and the checks of scenecheck.h, the request and the mesh's
// way back are what this process runs; a hang is a fault (libFuzzer's
// timeout).  The conversion itself is fuzzed in-process by convert_fuzzer.
// Seeds: fuzz/make-scene-seeds.py.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "fuzzing.h"
#include "scene.h"

using fuzzing::check;

// An allocation larger than libFuzzer's limit, which a hostile file can
// ask assimp for, fails as it would for want of memory (bad_alloc, which
// assimp reports as an error) instead of counting as a fault.  malloc
// gives null for it; AddressSanitizer's own operator new would end the
// process instead of throwing, so new and delete go through malloc and
// free here (overflows and uses after free are still found; a new freed
// with free is not, nor one of the forms left to the sanitizer, such as
// aligned new, freed with delete).
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1:max_allocation_size_mb=1536:alloc_dealloc_mismatch=0";
}

void* operator new(std::size_t n) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

void check_polygons(const uv::Mesh& m, const uv::Polygons& p, std::uint32_t least, bool positions) {
    check(p.end.empty() ? p.corner.empty() : p.end.back() == p.corner.size(), "last end is not the corner count");
    for (std::size_t i = 0; i < p.size(); ++i) check(p.last(i) >= p.first(i) + least, "polygon of too few corners");
    for (const std::uint32_t c : p.corner) check(c < m.vt.size(), "corner names a texture coordinate that does not exist");
    check(p.vertex.size() == (positions ? p.corner.size() : 0), "positions beside the corners");
    for (const std::uint32_t v : p.vertex) check(v < m.v.size() || v == uv::kNoPosition, "corner names no position");
    check(p.material.empty() || p.material.size() == p.size(), "materials beside the polygons");
    check(p.object.empty() || p.object.size() == p.size(), "objects beside the polygons");
    for (std::size_t i = 0; i < p.size(); ++i) {
        check(p.material_of(i) < m.materials.size(), "polygon of a material that does not exist");
        check(p.object_of(i) < m.objects.size(), "polygon of an object that does not exist");
    }
}

bool empty(const uv::Mesh& m) {
    return m.vt.empty() && m.v.empty() && m.faces.size() == 0 && m.lines.size() == 0 && m.materials.size() == 1 &&
           m.objects.size() == 1 && m.counts.faces == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kFormats[8] = {"glb", "gltf", "ply", "fbx", "dae", "3ds", "glb", "ply"};
    uv::ReadOptions o;
    o.positions = (data[0] & 8) != 0;
    o.uv_set = data[0] >> 4 & 1;
    uv::Mesh m;
    std::string why;
    const uv::ReadResult r = uv::read_scene(std::span<const std::uint8_t>(data + 1, size - 1), kFormats[data[0] & 7], m, o, why);
    switch (r) {
    case uv::ReadResult::ok: {
        const uv::MeshCounts& c = m.counts;
        check(m.vt.size() == c.vt_lines, "vt count");
        check(m.uv_set == o.uv_set && o.uv_set < m.uv_sets, "UV set");
        check_polygons(m, m.faces, 3, o.positions);
        check_polygons(m, m.lines, 2, o.positions);
        check(c.faces == m.faces.size() + c.faces_too_few + c.faces_without_uv + c.faces_bad_uv, "faces do not add up");
        check(c.lines == m.lines.size() + c.lines_too_few + c.lines_without_uv + c.lines_bad_uv, "lines do not add up");
        check(m.textures.size() == m.materials.size(), "textures beside the materials");
        check(o.positions || m.v.empty(), "positions not asked for");
        break;
    }
    case uv::ReadResult::refused:
        check(!why.empty() && why.find('\n') == std::string::npos, "refused without a one-line reason");
        check(empty(m), "refused mesh not empty");
        break;
    case uv::ReadResult::no_uv_set:
        check(o.uv_set >= m.uv_sets && m.uv_sets >= 1, "no UV set while there is one");
        check(m.vt.empty() && m.faces.size() == 0, "mesh of no UV set not empty");
        break;
    case uv::ReadResult::out_of_memory:
    case uv::ReadResult::too_large:
        check(empty(m), "mesh not read is not empty");
        break;
    default:
        check(false, "a result reading from memory cannot give");
    }
    return 0;
}
