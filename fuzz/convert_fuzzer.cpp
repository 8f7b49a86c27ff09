// Fuzz target for the conversion of an assimp scene into a Mesh
// (uv::detail::convert_scene), in this process, on scenes made here from
// the input: meshes of any vertices, faces of 0 to 7 indices (past the
// mesh's vertices too), texture coordinates in any of the 8 channels with
// 1 to 3 components, any floats (NaN and infinity among them), materials
// with and without names and textures, a mesh's material past the
// scene's, and nodes placing meshes (or naming meshes that do not exist)
// with any transform.  Whatever the scene, the conversion gives a mesh
// that keeps every promise of mesh.h, or says why not, and never throws.
//
// assimp's own readers are fuzzed through scene_fuzzer, in korvel's reader
// process, whose crashes are a refusal of the file.
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "scene.h"
#include "scene_promises.h"

using fuzzing::check;

namespace {

// The input read as numbers; zeros once it is spent.
class Bytes {
public:
    Bytes(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    unsigned byte() { return n_ ? (--n_, *p_++) : 0u; }
    float real() {
        const unsigned kind = byte();
        if (kind < 200) return static_cast<float>(static_cast<int>(byte()) - 128) / 64.0f;  // small, on a grid: ties
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = bits << 8 | byte();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }

private:
    const std::uint8_t* p_;
    std::size_t n_;
};

aiMesh* make_mesh(Bytes& in, unsigned materials) {
    auto* mesh = new aiMesh;
    const unsigned n = in.byte() % 24;
    mesh->mNumVertices = n;
    mesh->mName = aiString(std::string(in.byte() % 3, 'm'));
    if (n) {
        mesh->mVertices = new aiVector3D[n];
        for (unsigned i = 0; i < n; ++i) mesh->mVertices[i] = aiVector3D(in.real(), in.real(), in.real());
        const unsigned channels = in.byte();
        for (unsigned c = 0; c < AI_MAX_NUMBER_OF_TEXTURECOORDS; ++c) {
            if (!(channels >> c & 1)) continue;
            mesh->mTextureCoords[c] = new aiVector3D[n];
            mesh->mNumUVComponents[c] = 1 + in.byte() % 3;
            for (unsigned i = 0; i < n; ++i) mesh->mTextureCoords[c][i] = aiVector3D(in.real(), in.real(), 0);
        }
    }
    const unsigned faces = in.byte() % 16;
    if (faces) {
        mesh->mNumFaces = faces;
        mesh->mFaces = new aiFace[faces];
        unsigned types = 0;
        for (unsigned f = 0; f < faces; ++f) {
            aiFace& face = mesh->mFaces[f];
            face.mNumIndices = in.byte() % 8;
            face.mIndices = face.mNumIndices ? new unsigned[face.mNumIndices] : nullptr;
            for (unsigned k = 0; k < face.mNumIndices; ++k) face.mIndices[k] = in.byte() % (n + 2);
            types |= face.mNumIndices == 1   ? aiPrimitiveType_POINT
                     : face.mNumIndices == 2 ? aiPrimitiveType_LINE
                     : face.mNumIndices == 3 ? aiPrimitiveType_TRIANGLE
                                             : aiPrimitiveType_POLYGON;
        }
        // The types the mesh claims: its own, or (one time in four) a lie.
        mesh->mPrimitiveTypes = in.byte() % 4 ? types : in.byte() & 15;
    }
    mesh->mMaterialIndex = in.byte() % (materials + 2);
    return mesh;
}

aiNode* make_node(Bytes& in, unsigned meshes, int depth) {
    auto* node = new aiNode(std::string(in.byte() % 3, 'n'));
    aiMatrix4x4& t = node->mTransformation;
    if (in.byte() % 2)
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned c = 0; c < 4; ++c) t[r][c] = in.real();
    const unsigned own = in.byte() % 4;
    if (own) {
        node->mNumMeshes = own;
        node->mMeshes = new unsigned[own];
        for (unsigned i = 0; i < own; ++i) node->mMeshes[i] = in.byte() % (meshes + 1);
    }
    const unsigned children = depth < 4 ? in.byte() % 3 : 0;
    if (children) {
        node->mNumChildren = children;
        node->mChildren = new aiNode*[children];
        for (unsigned i = 0; i < children; ++i) {
            node->mChildren[i] = make_node(in, meshes, depth + 1);
            node->mChildren[i]->mParent = node;
        }
    }
    return node;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    uv::ReadOptions o;
    const unsigned options = in.byte();
    o.positions = (options & 1) != 0;
    o.uv_set = options >> 1 & 7;

    aiScene scene;
    const unsigned materials = in.byte() % 4;
    if (materials) {
        scene.mNumMaterials = materials;
        scene.mMaterials = new aiMaterial*[materials];
        for (unsigned i = 0; i < materials; ++i) {
            auto* mat = new aiMaterial;
            const unsigned what = in.byte();
            if (what & 1) {
                const aiString name(std::string(what >> 4, 'a'));
                mat->AddProperty(&name, AI_MATKEY_NAME);
            }
            if (what & 2) {
                const aiString texture(std::string(what >> 5, 't') + ".png");
                mat->AddProperty(&texture, AI_MATKEY_TEXTURE((what & 4) ? aiTextureType_DIFFUSE : aiTextureType_BASE_COLOR, 0));
            }
            scene.mMaterials[i] = mat;
        }
    }
    const unsigned meshes = in.byte() % 5;
    if (meshes) {
        scene.mNumMeshes = meshes;
        scene.mMeshes = new aiMesh*[meshes];
        for (unsigned i = 0; i < meshes; ++i) scene.mMeshes[i] = make_mesh(in, materials);
    }
    if (in.byte() % 4) scene.mRootNode = make_node(in, meshes, 0);

    uv::Mesh m;
    const uv::ReadResult r = uv::detail::convert_scene(scene, m, o);
    fuzzing::check_outcome(m, o, r, "", false);
    check(r != uv::ReadResult::ok || m.materials.size() == std::size_t{materials} + 1, "a material for each of the scene's");
    return 0;
}
