// Fuzz target for the meshes read through assimp (scene.h), from memory.
// The first byte chooses: bits 0-2 the format named to assimp (glb, gltf,
// ply, fbx, dae, 3ds, and glb and ply again), bit 3 whether positions are
// read, bit 4 UV set 1 instead of 0; the rest is the file.  Any input is
// read or refused, never thrown through; a mesh read keeps every promise
// of mesh.h (corners name texture coordinates and positions that exist,
// polygon ends climb, counts add up, materials and objects exist); a mesh
// not read is left empty.  Anything else is a fault.
//
// assimp reads in a reader process (childread.h), as in the program: here
// this process forked (the reader program is not beside the fuzzer, and
// the fuzzer has one thread), so that the allocation limits below hold
// there too.  A crash of assimp's there is that file's refusal, as korvel
// tells it, and the checks of scenecheck.h, the request and the mesh's
// way back are what this process runs; a hang is a fault (libFuzzer's
// timeout).  The conversion itself is fuzzed in-process by convert_fuzzer.
// Seeds: fuzz/make-scene-seeds.py.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include "scene.h"
#include "scene_promises.h"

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kFormats[8] = {"glb", "gltf", "ply", "fbx", "dae", "3ds", "glb", "ply"};
    uv::ReadOptions o;
    o.positions = (data[0] & 8) != 0;
    o.uv_set = data[0] >> 4 & 1;
    uv::Mesh m;
    std::string why;
    const uv::ReadResult r = uv::read_scene(std::span<const std::uint8_t>(data + 1, size - 1), kFormats[data[0] & 7], m, o, why);
    fuzzing::check_outcome(m, o, r, why, true);
    return 0;
}
