// Reading the meshes of a scene through assimp into a Mesh (scene.h).
#include "scene.h"

#include "childread.h"
#include "scenecheck.h"

#include <assimp/BaseImporter.h>
#include <assimp/IOSystem.hpp>
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <system_error>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace uv {
namespace {

constexpr std::uint64_t kMaxIndex = 0xFFFFFFFFu;  // the most a uint32 array holds

// Validation only: it refuses faces that name no vertex, material indices
// past the scene's materials, nodes that name no mesh, and the like.
constexpr unsigned kImportFlags = aiProcess_ValidateDataStructure;

// An affine map of the scene's space: x' = r[0] . (x, y, z, 1), and so on.
// Node transforms are applied as assimp applies them, their last row
// ignored.
struct Affine {
    double r[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

Affine affine(const aiMatrix4x4& t) {
    Affine a;
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned j = 0; j < 4; ++j) a.r[i][j] = t[i][j];
    return a;
}

// p after c: the map of a child (c) inside its parent (p).
Affine operator*(const Affine& p, const Affine& c) {
    Affine a;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            a.r[i][j] = p.r[i][0] * c.r[0][j] + p.r[i][1] * c.r[1][j] + p.r[i][2] * c.r[2][j] + (j == 3 ? p.r[i][3] : 0.0);
    return a;
}

XYZ apply(const Affine& a, const aiVector3D& p) {
    const double x = p.x, y = p.y, z = p.z;
    return {a.r[0][0] * x + a.r[0][1] * y + a.r[0][2] * z + a.r[0][3],
            a.r[1][0] * x + a.r[1][1] * y + a.r[1][2] * z + a.r[1][3],
            a.r[2][0] * x + a.r[2][1] * y + a.r[2][2] * z + a.r[2][3]};
}

std::string text_of(const aiString& s) { return std::string(s.C_Str(), s.length); }

// Where each mesh of the scene sits: the first node that uses it,
// depth-first from the root (children in their order), and that node's
// transform accumulated from the root; no node and no move for a mesh no
// node uses.
struct Placement {
    const aiNode* node = nullptr;
    Affine to_scene;
};

std::vector<Placement> place_meshes(const aiScene& s) {
    std::vector<Placement> at(s.mNumMeshes);
    if (!s.mRootNode) return at;
    std::vector<std::pair<const aiNode*, Affine>> stack{{s.mRootNode, affine(s.mRootNode->mTransformation)}};
    // Validation keeps the nodes a tree; a node met twice is passed over
    // all the same, so that no walk can go round for ever.
    std::unordered_set<const aiNode*> seen;
    while (!stack.empty()) {
        const auto [node, to_scene] = stack.back();
        stack.pop_back();
        if (!seen.insert(node).second) continue;
        for (unsigned i = 0; i < node->mNumMeshes; ++i) {
            const unsigned k = node->mMeshes[i];
            if (k < at.size() && !at[k].node) at[k] = {node, to_scene};
        }
        if (!node->mChildren) continue;
        for (unsigned c = node->mNumChildren; c-- > 0;)
            if (const aiNode* child = node->mChildren[c]) stack.emplace_back(child, to_scene * affine(child->mTransformation));
    }
    return at;
}

// A mesh's material index into Mesh::materials.
std::uint32_t material_of(const aiScene& s, const aiMesh& mesh) {
    return mesh.mMaterialIndex < s.mNumMaterials ? mesh.mMaterialIndex + 1 : 0;
}

void name_materials(const aiScene& s, Mesh& m) {
    m.materials.reserve(std::size_t{s.mNumMaterials} + 1);
    m.textures.assign(1, std::string());
    for (unsigned i = 0; i < s.mNumMaterials; ++i) {
        const aiMaterial* mat = s.mMaterials ? s.mMaterials[i] : nullptr;
        aiString name, texture;
        if (mat) mat->Get(AI_MATKEY_NAME, name);
        m.materials.push_back(name.length ? text_of(name) : std::string("material ").append(std::to_string(i + 1)));
        if (mat && mat->GetTexture(aiTextureType_DIFFUSE, 0, &texture) != AI_SUCCESS &&
            mat->GetTexture(aiTextureType_BASE_COLOR, 0, &texture) != AI_SUCCESS)
            texture.Clear();
        m.textures.push_back(text_of(texture));
    }
}

// Each mesh's object index into Mesh::objects, named as scene.h says.
std::vector<std::uint32_t> name_objects(const aiScene& s, const std::vector<Placement>& at, Mesh& m) {
    std::vector<std::uint32_t> object(s.mNumMeshes);
    std::unordered_map<std::string, std::uint32_t> index;
    for (unsigned i = 0; i < s.mNumMeshes; ++i) {
        std::string name;
        if (at[i].node) name = text_of(at[i].node->mName);
        if (name.empty() && s.mMeshes[i]) name = text_of(s.mMeshes[i]->mName);
        if (name.empty()) name = std::string("mesh ").append(std::to_string(i + 1));
        const auto [it, added] = index.try_emplace(std::move(name), static_cast<std::uint32_t>(m.objects.size()));
        if (added) m.objects.push_back(it->first);
        object[i] = it->second;
    }
    return object;
}

// The bits of a coordinate as the weld compares them: equal values give
// equal bits (adding 0 turns -0 into 0).
using RealBits = std::conditional_t<sizeof(ai_real) == 8, std::uint64_t, std::uint32_t>;
inline RealBits bits_of(ai_real x) { return std::bit_cast<RealBits>(static_cast<ai_real>(x + ai_real(0))); }

// The weld of one mesh's vertices by position and texture coordinate.
// Most vertices of a mesh are unlike every other, and a lookup in a table
// of them all misses the cache (a table of 2^19 entries for 250,000
// vertices: most of the conversion's time).  So a first pass marks each
// vertex's hash in a set of bits small enough to stay in the cache, and
// marks the hashes met twice in a second set; a vertex whose hash was met
// once is unlike every other and takes a texture coordinate of its own
// straight away.  Only the others go through an open-addressing table of
// vertex numbers (low 32 bits) tagged with their hash's high bits, at most
// half full.
class Weld {
public:
    // Gives vertex i of the mesh its index into vt, adding the texture
    // coordinates that are new, in vertex order.
    void run(const aiMesh& mesh, unsigned channel, std::vector<UV>& vt, std::vector<std::uint32_t>& vt_of) {
        const std::uint32_t n = mesh.mNumVertices;
        tc_ = mesh.mTextureCoords[channel];
        pos_ = mesh.mVertices;
        u_only_ = mesh.mNumUVComponents[channel] == 1;
        if (vt_of.size() < n) vt_of.resize(n);

        // 8 bits a vertex, 2^21 at most (twice 256 KiB).
        int bits = 6;
        while (bits < 21 && (std::uint64_t{1} << bits) < 8 * std::uint64_t{n}) ++bits;
        const std::size_t words = std::size_t{1} << (bits - 6);
        seen_.assign(words, 0);
        twice_.assign(words, 0);
        std::uint64_t again = 0;  // hashes met before
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t b = hash(i) >> (64 - bits), bit = std::uint64_t{1} << (b & 63);
            std::uint64_t& s = seen_[b >> 6];
            if (s & bit) {
                twice_[b >> 6] |= bit;
                ++again;
            }
            s |= bit;
        }

        // A hash met k times was met again k - 1 times: the table's
        // vertices are at most twice `again`, and the table twice that.
        int shift = 63;
        while ((std::uint64_t{1} << (64 - shift)) < 4 * again) --shift;
        const std::size_t size = std::size_t{1} << (64 - shift);
        if (slot_.size() < size) slot_.resize(size);
        std::fill_n(slot_.begin(), size, kEmpty);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint64_t h = hash(i), b = h >> (64 - bits);
            if (!(twice_[b >> 6] >> (b & 63) & 1)) {
                vt_of[i] = static_cast<std::uint32_t>(vt.size());
                vt.push_back(uv(i));
                continue;
            }
            const std::uint64_t tag = h << 32;  // bits the slot does not take
            for (std::size_t at = (h * 0xD6E8FEB86659FD93u) >> shift;; at = (at + 1) & (size - 1)) {
                const std::uint64_t e = slot_[at];
                if (e == kEmpty) {
                    slot_[at] = tag | i;
                    vt_of[i] = static_cast<std::uint32_t>(vt.size());
                    vt.push_back(uv(i));
                    break;
                }
                const std::uint32_t j = static_cast<std::uint32_t>(e);
                if ((e & ~std::uint64_t{0xFFFFFFFF}) == tag && same(i, j)) {
                    vt_of[i] = vt_of[j];
                    break;
                }
            }
        }
    }

private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};  // no vertex number is 2^32 - 1

    const aiVector3D& position(std::uint32_t i) const {
        static const aiVector3D origin(0, 0, 0);
        return pos_ ? pos_[i] : origin;
    }
    ai_real v_of(std::uint32_t i) const { return u_only_ ? ai_real(0) : tc_[i].y; }
    UV uv(std::uint32_t i) const { return {static_cast<double>(tc_[i].x), static_cast<double>(v_of(i))}; }

    std::uint64_t hash(std::uint32_t i) const {
        const aiVector3D& p = position(i);
        std::uint64_t h = 0;
        for (const RealBits k : {bits_of(p.x), bits_of(p.y), bits_of(p.z), bits_of(tc_[i].x), bits_of(v_of(i))})
            h = (h ^ k) * 0x9E3779B97F4A7C15u;
        return h;
    }

    bool same(std::uint32_t i, std::uint32_t j) const {
        const aiVector3D &p = position(i), &q = position(j);
        return bits_of(p.x) == bits_of(q.x) && bits_of(p.y) == bits_of(q.y) && bits_of(p.z) == bits_of(q.z) &&
               bits_of(tc_[i].x) == bits_of(tc_[j].x) && bits_of(v_of(i)) == bits_of(v_of(j));
    }

    const aiVector3D* tc_ = nullptr;
    const aiVector3D* pos_ = nullptr;
    bool u_only_ = false;
    std::vector<std::uint64_t> seen_, twice_;
    std::vector<std::uint64_t> slot_;
};

// How many faces (3 corners or more) and polylines (2) a mesh holds, and
// their corners.
struct Tally {
    std::uint64_t faces = 0, face_corners = 0, lines = 0, line_corners = 0;
};

void tally(const aiMesh& mesh, Tally& t) {  // mesh.mFaces checked by the caller
    if (mesh.mPrimitiveTypes == aiPrimitiveType_TRIANGLE) {
        // Validation has checked every face against the types the mesh claims.
        t.faces += mesh.mNumFaces;
        t.face_corners += 3 * std::uint64_t{mesh.mNumFaces};
        return;
    }
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const unsigned k = mesh.mFaces[f].mNumIndices;
        if (k >= 3) {
            ++t.faces;
            t.face_corners += k;
        } else if (k == 2) {
            ++t.lines;
            t.line_corners += 2;
        }
    }
}

void reserve(Polygons& p, std::uint64_t polygons, std::uint64_t corners, bool materials, bool positions) {
    p.corner.reserve(corners);
    p.end.reserve(polygons);
    if (materials) p.material.reserve(polygons);
    p.object.reserve(polygons);
    if (positions) p.vertex.reserve(corners);
}

class Convert {
public:
    Convert(const aiScene& s, Mesh& m, const ReadOptions& o) : s_(s), m_(m), o_(o) {}

    ReadResult run() {
        if (s_.mNumMeshes && !s_.mMeshes) return ReadResult::ok;
        std::uint32_t sets = 1;
        std::uint64_t vertices = 0, kept_vertices = 0;
        Tally t;
        for (unsigned i = 0; i < s_.mNumMeshes; ++i) {
            const aiMesh* mesh = s_.mMeshes[i];
            if (!mesh) continue;
            for (unsigned c = AI_MAX_NUMBER_OF_TEXTURECOORDS; c-- > sets;)
                if (mesh->mTextureCoords[c]) {
                    sets = c + 1;
                    break;
                }
            vertices += mesh->mNumVertices;
            if (!has_set(*mesh) || !mesh->mFaces) continue;
            kept_vertices += mesh->mNumVertices;
            tally(*mesh, t);
        }
        m_.uv_sets = sets;
        m_.uv_set = o_.uv_set;
        if (o_.uv_set >= sets) return ReadResult::no_uv_set;
        if (vertices > kMaxIndex || t.face_corners > kMaxIndex || t.line_corners > kMaxIndex)
            return ReadResult::too_large;
        m_.counts.v_lines = vertices;

        m_.vt.reserve(kept_vertices);
        if (o_.positions) m_.v.reserve(kept_vertices);
        reserve(m_.faces, t.faces, t.face_corners, s_.mNumMaterials > 0, o_.positions);
        reserve(m_.lines, t.lines, t.line_corners, s_.mNumMaterials > 0, o_.positions);
        name_materials(s_, m_);
        const std::vector<Placement> at = place_meshes(s_);
        const std::vector<std::uint32_t> object = name_objects(s_, at, m_);
        for (unsigned i = 0; i < s_.mNumMeshes; ++i)
            if (const aiMesh* mesh = s_.mMeshes[i]; mesh && !add_mesh(*mesh, at[i], material_of(s_, *mesh), object[i]))
                return ReadResult::too_large;
        m_.counts.vt_lines = m_.vt.size();
        return ReadResult::ok;
    }

private:
    bool has_set(const aiMesh& mesh) const {
        return o_.uv_set < AI_MAX_NUMBER_OF_TEXTURECOORDS && mesh.mTextureCoords[o_.uv_set];
    }

    // Adds the mesh's faces and polylines; false when they would pass
    // kMaxIndex corners (which the tally has ruled out unless the mesh
    // misstates its primitive types).
    bool add_mesh(const aiMesh& mesh, const Placement& at, std::uint32_t material, std::uint32_t object) {
        if (!mesh.mFaces) return true;  // validation refuses faces that are not there
        MeshCounts& c = m_.counts;
        const bool kept = has_set(mesh);
        if (kept) weld_.run(mesh, o_.uv_set, m_.vt, vt_of_);
        const std::uint64_t first_v = m_.v.size();
        const bool have_positions = kept && o_.positions && mesh.mVertices;
        if (have_positions)
            for (unsigned i = 0; i < mesh.mNumVertices; ++i) m_.v.push_back(apply(at.to_scene, mesh.mVertices[i]));
        const std::size_t faces_before = m_.faces.size(), lines_before = m_.lines.size();
        for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
            const aiFace& face = mesh.mFaces[f];
            const unsigned k = face.mNumIndices;
            const bool line = k == 2;
            (line ? c.lines : c.faces) += 1;
            if (k < 2) {
                ++c.faces_too_few;
                continue;
            }
            if (!kept) {
                ++(line ? c.lines_without_uv : c.faces_without_uv);
                continue;
            }
            bool bad = !face.mIndices;
            for (unsigned j = 0; !bad && j < k; ++j) bad = face.mIndices[j] >= mesh.mNumVertices;
            if (bad) {
                ++(line ? c.lines_bad_uv : c.faces_bad_uv);
                continue;
            }
            Polygons& p = line ? m_.lines : m_.faces;
            if (p.corner.size() + k > kMaxIndex) return false;
            for (unsigned j = 0; j < k; ++j) p.corner.push_back(vt_of_[face.mIndices[j]]);
            if (o_.positions)
                for (unsigned j = 0; j < k; ++j)
                    p.vertex.push_back(have_positions ? static_cast<std::uint32_t>(first_v + face.mIndices[j]) : kNoPosition);
            p.end.push_back(static_cast<std::uint32_t>(p.corner.size()));
        }
        // The mesh's polygons are all of its material and object.
        for (auto [p, before] : {std::pair{&m_.faces, faces_before}, std::pair{&m_.lines, lines_before}}) {
            if (s_.mNumMaterials) p->material.insert(p->material.end(), p->size() - before, material);  // else all 0: left empty
            p->object.insert(p->object.end(), p->size() - before, object);
        }
        return true;
    }

    const aiScene& s_;
    Mesh& m_;
    const ReadOptions& o_;
    Weld weld_;
    std::vector<std::uint32_t> vt_of_;  // the current mesh's vertex -> vt index
};

// The first line of assimp's message, without trailing blanks.
std::string one_line(const char* text) {
    std::string s = text ? text : "";
    const std::size_t nl = s.find_first_of("\r\n");
    if (nl != std::string::npos) s.erase(nl);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.erase(s.size() - 1);
    if (s.empty()) s = "assimp gave no reason";
    return s;
}

// An IO system that opens nothing: the import of bytes in memory then
// reads those bytes alone, never a file a hostile scene names.
class NoFiles : public Assimp::IOSystem {
public:
    bool Exists(const char*) const override { return false; }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char*, const char*) override { return nullptr; }
    void Close(Assimp::IOStream*) override {}
};

// Leaves the importer only assimp's readers of format (an extension of
// scene_extensions()): a file is read as the format its name says, or
// refused, never handed by its signature to one of assimp's other readers
// (its OpenGEX reader reads past the end of a file of 37 bytes that has
// "Metric" in it, its PLY reader spins for ever on a file with "ply" in
// its first 200 bytes), and never read past the checks of scenecheck.h,
// which go by the format.  assimp forgets a reader it unregisters: it is
// deleted here.
void keep_readers_of(Assimp::Importer& importer, const std::string& format) {
    for (std::size_t i = importer.GetImporterCount(); i-- > 0;) {
        const aiImporterDesc* d = importer.GetImporterInfo(i);
        const std::string_view list = d && d->mFileExtensions ? d->mFileExtensions : "";
        bool keep = false;
        for (std::size_t at = list.find(format); !keep && !format.empty() && at != std::string_view::npos;
             at = list.find(format, at + 1))
            keep = (at == 0 || list[at - 1] == ' ') && (at + format.size() == list.size() || list[at + format.size()] == ' ');
        Assimp::BaseImporter* reader = importer.GetImporter(i);
        if (!keep && importer.UnregisterLoader(reader) == AI_SUCCESS) delete reader;
    }
}

// format, lower-cased, when it is one of scene_extensions(); else "".
std::string own_format(std::string_view format) {
    std::string f(format);
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    for (const std::string& e : scene_extensions())
        if (e == f) return f;
    return std::string();
}

// r, having emptied m unless it was read (keeping its count of UV sets
// when the one asked for is not there).
ReadResult emptied_unless_read(ReadResult r, Mesh& m) {
    if (r != ReadResult::ok) {
        const std::uint32_t sets = m.uv_sets;
        m = Mesh{};
        if (r == ReadResult::no_uv_set) m.uv_sets = sets;
    }
    return r;
}

// Imports through import(importer) and converts the scene; everything
// thrown ends here.
ReadResult read_here(const std::string& format, const std::function<const aiScene*(Assimp::Importer&)>& import, Mesh& m,
                     const ReadOptions& o, std::string& why) {
    m = Mesh{};
    why.clear();
    ReadResult r = ReadResult::refused;
    try {
        Assimp::Importer importer;
        keep_readers_of(importer, format);
        const aiScene* s = import(importer);
        if (!s) {
            if (const std::exception_ptr e = importer.GetException()) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::bad_alloc&) {
                    return ReadResult::out_of_memory;
                } catch (...) {
                }
            }
            why = one_line(importer.GetErrorString());
            return ReadResult::refused;
        }
        r = detail::convert_scene(*s, m, o);
    } catch (const std::bad_alloc&) {
        r = ReadResult::out_of_memory;
    } catch (const std::exception& e) {
        why = one_line(e.what());
        r = ReadResult::refused;
    } catch (...) {
        why = "assimp failed";
        r = ReadResult::refused;
    }
    return emptied_unless_read(r, m);
}

// The read of q in this process.
ReadResult read_request(const ReadRequest& q, Mesh& m, std::string& why) {
    if (!q.path.empty())
        return read_here(q.format, [&](Assimp::Importer& i) { return i.ReadFile(q.path, kImportFlags); }, m, q.options,
                         why);
    return read_here(
        q.format,
        [&](Assimp::Importer& i) {
            static const std::uint8_t kNothing = 0;  // assimp wants a buffer even for no bytes
            i.SetIOHandler(new NoFiles);                // the importer owns it
            return i.ReadFileFromMemory(q.bytes.empty() ? &kNothing : q.bytes.data(), q.bytes.size(), kImportFlags,
                                        q.format.c_str());
        },
        m, q.options, why);
}

}  // namespace

// In a build with AddressSanitizer: assimp leaves some of what it built
// behind when it gives up on a broken file (its PLY reader the mesh read
// so far, for one).  Those leaks are assimp's and LeakSanitizer is told
// so; a leak whose allocation assimp's code did not make is still
// reported.
#if defined(__SANITIZE_ADDRESS__)
#define KORVEL_SCENE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_SCENE_ASAN 1
#endif
#endif
#ifdef KORVEL_SCENE_ASAN
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }
#endif

const std::vector<std::string>& scene_extensions() {
    static const std::vector<std::string> formats{"gltf", "glb", "fbx", "dae", "ply", "3ds"};
    return formats;
}

unsigned scene_import_flags() { return kImportFlags; }

ReadResult read_scene(const std::string& path, Mesh& m, const ReadOptions& o, std::string& why) {
    m = Mesh{};
    why.clear();
    const std::size_t dot = path.rfind('.'), slash = path.find_last_of("/\\");
    const std::string format =
        own_format(dot == std::string::npos || (slash != std::string::npos && dot < slash) ? "" : path.substr(dot + 1));
    // A file that cannot be opened is told in the system's words, as for
    // OBJ; its bytes are checked before assimp reads it (scenecheck.h).
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        why = std::error_code(errno, std::generic_category()).message();
        return ReadResult::read_error;
    }
    std::vector<std::uint8_t> bytes(kSceneHead);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(got), bytes.end());
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    bool failed = std::ferror(f) != 0 || ec;
    if (!failed && got == kSceneHead && size > got && scene_check_needs_all(format)) {
        try {
            bytes.resize(size);
        } catch (const std::exception&) {  // bad_alloc, or length_error past the address space
            std::fclose(f);
            return ReadResult::out_of_memory;
        }
        failed = std::fread(bytes.data() + got, 1, size - got, f) != size - got;
    }
    std::fclose(f);
    if (failed) {
        why = ec ? ec.message() : std::string("the file could not be read");
        return ReadResult::read_error;
    }
    why = scene_fault(format, bytes, size);
    if (!why.empty()) return ReadResult::refused;
    std::vector<std::uint8_t>().swap(bytes);  // assimp reads the file itself
    ReadRequest q;
    q.format = format;
    q.path = path;
    q.options = o;
    return read_in_child(read_request, q, m, why);
}

ReadResult read_scene(std::span<const std::uint8_t> bytes, const std::string& format, Mesh& m, const ReadOptions& o,
                      std::string& why) {
    m = Mesh{};
    const std::string own = own_format(format);
    why = scene_fault(own, bytes, bytes.size());
    if (!why.empty()) return ReadResult::refused;
    ReadRequest q;
    q.format = own;
    q.bytes = bytes;
    q.options = o;
    return read_in_child(read_request, q, m, why);
}

void serve_scene_reads(int socket, long parent) { serve_reads(socket, parent, read_request); }

namespace detail {
ReadResult convert_scene(const aiScene& s, Mesh& m, const ReadOptions& o) {
    m = Mesh{};
    ReadResult r;
    try {
        r = Convert(s, m, o).run();
    } catch (const std::bad_alloc&) {
        r = ReadResult::out_of_memory;
    }
    return emptied_unless_read(r, m);
}
}  // namespace detail

}  // namespace uv
