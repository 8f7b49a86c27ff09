// Reading a mesh file: OBJ through the project's own reader, everything
// else through the scene library where the build has one.
#include "meshread.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstdio>
#include <system_error>

#ifdef KORVEL_HAVE_ASSIMP
#include "scene.h"
#endif

namespace uv {

std::string extension_of(std::string_view name) {
    const std::size_t dot = name.rfind('.'), slash = name.find_last_of("/\\");
    // A dot before the last slash belongs to a directory: in "a.b/mesh" the dot is at 1 and the
    // slash at 3, so the result is empty.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string e(name.substr(dot + 1));
    // Only ASCII letters are folded, so the result does not depend on the locale.
    for (char& c : e)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return e;
}

const std::vector<std::string>& scene_formats() {
#ifdef KORVEL_HAVE_ASSIMP
    return scene_extensions();
#else
    // Static, because the caller gets a reference that must outlive this call.
    static const std::vector<std::string> none;
    return none;
#endif
}

std::vector<std::string> mesh_formats() {
    std::vector<std::string> all{"obj"};
    // Both calls must return the same vector, or the two iterators would not form a range.
    all.insert(all.end(), scene_formats().begin(), scene_formats().end());
    return all;
}

bool is_scene_name(std::string_view name) {
    const std::string e = extension_of(name);
    if (e.empty()) return false;
    for (const std::string& f : scene_formats())
        if (f == e) return true;
    return false;
}

bool is_mesh_name(std::string_view name) { return extension_of(name) == "obj" || is_scene_name(name); }

bool is_foreign_name(std::string_view name) {
    // This fixed list still recognises these formats when scene_formats() is empty, so read_mesh()
    // refuses "chair.glb" instead of parsing it as OBJ.
    static const char* const kSceneFormats[] = {"gltf", "glb", "fbx", "dae", "ply", "3ds"};
    const std::string e = extension_of(name);
    return is_scene_name(name) || std::find(std::begin(kSceneFormats), std::end(kSceneFormats), e) != std::end(kSceneFormats);
}

ReadResult read_mesh(const std::string& path, Mesh& m, const ReadOptions& o, std::string& why) {
    why.clear();
    m = Mesh{};
#ifdef KORVEL_HAVE_ASSIMP
    if (is_scene_name(path)) return read_scene(path, m, o, why);
#endif
    if (is_foreign_name(path)) return ReadResult::not_supported;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // errno is read straight after fopen, before another call can overwrite it.
        why = std::error_code(errno, std::generic_category()).message();
        return ReadResult::read_error;
    }
    const ReadResult r = read_obj(f, m, o);
    std::fclose(f);
    // Sets count from 0: with uv_sets 1, asking for uv_set 1 fails here. The count is saved first
    // because emptying m would lose it.
    if (r == ReadResult::ok && o.uv_set >= m.uv_sets) {
        const std::uint32_t sets = m.uv_sets;
        m = Mesh{};
        m.uv_sets = sets;
        return ReadResult::no_uv_set;
    }
    return r;
}

}  // namespace uv
