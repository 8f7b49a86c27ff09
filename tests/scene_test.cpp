// The meshes read through assimp: every corpus scene against its manifest,
// the same model from FBX and from OBJ drawn alike, glTF models written
// here against the same meshes written as OBJ, and hostile files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audit.h"
#include "gltf_make.h"
#include "meshread.h"
#include "raster.h"
#include "scene.h"
#include "scenecheck.h"
#include "testing.h"

using testing_util::cat;
using testing_util::GltfModel;
using testing_util::GltfPrimitive;
using testing_util::TempDir;

namespace {

std::string mesh_dir() { return testing_util::corpus("mesh").string(); }

// Everything a reader promises about a mesh it read.
void expect_consistent(const uv::Mesh& m, bool positions) {
    const uv::MeshCounts& c = m.counts;
    EXPECT_EQ(c.vt_lines, m.vt.size());
    EXPECT_EQ(c.faces, m.faces.size() + c.faces_too_few + c.faces_without_uv + c.faces_bad_uv);
    EXPECT_EQ(c.lines, m.lines.size() + c.lines_too_few + c.lines_without_uv + c.lines_bad_uv);
    EXPECT_TRUE(m.textures.empty() || m.textures.size() == m.materials.size());
    for (const auto* p : {&m.faces, &m.lines}) {
        const std::uint32_t least = p == &m.faces ? 3 : 2;
        EXPECT_EQ(p->end.empty() ? 0 : p->end.back(), p->corner.size());
        for (std::size_t i = 0; i < p->size(); ++i) ASSERT_GE(p->last(i), p->first(i) + least);
        for (const std::uint32_t k : p->corner) ASSERT_LT(k, m.vt.size());
        EXPECT_EQ(p->vertex.size(), positions ? p->corner.size() : 0);
        for (const std::uint32_t k : p->vertex) ASSERT_TRUE(k < m.v.size() || k == uv::kNoPosition);
        for (std::size_t i = 0; i < p->size(); ++i) {
            ASSERT_LT(p->material_of(i), m.materials.size());
            ASSERT_LT(p->object_of(i), m.objects.size());
        }
    }
    EXPECT_TRUE(positions || m.v.empty());
}

// The layout drawn with edges and fill, v up, at W x W.
std::vector<std::uint8_t> picture(const uv::Mesh& m, int W = 320) {
    images::owned_image I;
    if (!I.reset(W, W, 24, -1)) return {};
    std::memset(I.P, 0, static_cast<std::size_t>(I.LL) * I.Y);
    uv::Style s;
    s.edges = s.fill = s.v_up = true;
    EXPECT_EQ(uv::draw(m, I, nullptr, s), uv::DrawResult::ok);
    return std::vector<std::uint8_t>(I.P, I.P + static_cast<std::size_t>(I.LL) * I.Y);
}

uv::Mesh read_ok(const std::string& path, uv::ReadOptions o = {}) {
    uv::Mesh m;
    std::string why;
    EXPECT_EQ(uv::read_mesh(path, m, o, why), uv::ReadResult::ok) << path << ": " << why;
    expect_consistent(m, o.positions);
    return m;
}

uv::Mesh obj_from_text(const std::string& text) {
    uv::Mesh m;
    EXPECT_EQ(uv::read_obj(std::span<const char>(text.data(), text.size()), m), uv::ReadResult::ok);
    return m;
}

// ---- The corpus against its manifest ---------------------------------

// What the manifest says assimp reads in a file.
struct Expected {
    std::string file;
    std::uint64_t faces = 0, vertices = 0;
    std::uint32_t uv_sets = 0, materials = 0;
    bool has_range = false;
    double u_min = 0, u_max = 0, v_min = 0, v_max = 0;
    std::map<std::uint32_t, std::uint64_t> sizes;  // corners -> polygons
};

std::vector<Expected> manifest() {
    std::vector<Expected> out;
    std::ifstream in(mesh_dir() + "/MANIFEST.tsv");
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> field;
        std::stringstream fields(line);
        for (std::string f; std::getline(fields, f, '\t');) field.push_back(f);
        if (field.size() < 7 || !uv::is_scene_name(field[0])) continue;
        const std::string& d = field[6];
        if (d.find("as assimp") == std::string::npos) continue;
        Expected e;
        e.file = field[0];
        auto number = [&](const char* key) {
            const std::size_t at = d.find(key);
            return at == std::string::npos ? 0.0 : std::strtod(d.c_str() + at + std::strlen(key), nullptr);
        };
        e.faces = static_cast<std::uint64_t>(number(" faces="));
        e.vertices = static_cast<std::uint64_t>(number(" vertices="));
        e.uv_sets = static_cast<std::uint32_t>(number(" uv_sets="));
        e.materials = static_cast<std::uint32_t>(number(" materials="));
        double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
        const std::size_t r = d.find(" u[");
        e.has_range = e.uv_sets > 0 && r != std::string::npos &&
                      std::sscanf(d.c_str() + r, " u[%lf..%lf] v[%lf..%lf]", &u0, &u1, &v0, &v1) == 4;
        e.u_min = u0, e.u_max = u1, e.v_min = v0, e.v_max = v1;
        std::stringstream polys(d.substr(d.find("polys:") + 6));
        for (std::string p; polys >> p;) e.sizes[std::stoul(p)] = std::stoull(p.substr(p.find(':') + 1));
        out.push_back(e);
    }
    return out;
}

std::map<std::uint32_t, std::uint64_t> sizes_of(const uv::Polygons& p) {
    std::map<std::uint32_t, std::uint64_t> s;
    for (std::size_t i = 0; i < p.size(); ++i) ++s[p.last(i) - p.first(i)];
    return s;
}

TEST(Scene, CorpusAsTheManifestSays) {
    KORVEL_NEED_CORPUS("mesh");
    const std::vector<Expected> files = manifest();
    ASSERT_GE(files.size(), 10u);
    for (const Expected& e : files) {
        SCOPED_TRACE(e.file);
        const std::string path = cat(mesh_dir(), "/", e.file);
        uv::Mesh m;
        std::string why;
        uv::ReadOptions o;
        o.positions = true;
        const uv::ReadResult r = uv::read_mesh(path, m, o, why);
        if (r == uv::ReadResult::refused) {  // allowed, with assimp's reason
            EXPECT_FALSE(why.empty());
            EXPECT_EQ(why.find('\n'), std::string::npos);
            continue;
        }
        ASSERT_EQ(r, uv::ReadResult::ok) << why;
        expect_consistent(m, true);
        EXPECT_EQ(m.counts.faces, e.faces);
        EXPECT_EQ(m.counts.v_lines, e.vertices);
        EXPECT_EQ(m.counts.lines, 0u);
        EXPECT_EQ(m.uv_sets, std::max(e.uv_sets, 1u));
        EXPECT_EQ(m.materials.size(), e.materials + 1);
        if (e.uv_sets == 0) {  // read, but nothing to draw
            EXPECT_TRUE(m.vt.empty());
            EXPECT_EQ(m.counts.faces_without_uv, e.faces);
        } else {  // every face kept as it was: no triangulation
            EXPECT_EQ(sizes_of(m.faces), e.sizes);
            EXPECT_EQ(m.v.size(), e.vertices);
        }
        if (e.has_range) {  // the manifest prints 6 digits
            const uv::Audit a = uv::audit(m);
            const double tolerance = 1e-5;
            EXPECT_NEAR(a.u_min, e.u_min, tolerance);
            EXPECT_NEAR(a.u_max, e.u_max, tolerance);
            EXPECT_NEAR(a.v_min, e.v_min, tolerance);
            EXPECT_NEAR(a.v_max, e.v_max, tolerance);
        }
        // Every UV set reads; the one past them does not.
        for (std::uint32_t set = 1; set <= m.uv_sets; ++set) {
            uv::Mesh other;
            o.uv_set = set;
            const uv::ReadResult rs = uv::read_mesh(path, other, o, why);
            if (set < m.uv_sets) {
                ASSERT_EQ(rs, uv::ReadResult::ok);
                expect_consistent(other, true);
                EXPECT_EQ(other.counts.faces, e.faces);
            } else {
                EXPECT_EQ(rs, uv::ReadResult::no_uv_set);
                EXPECT_EQ(other.uv_sets, m.uv_sets);
                EXPECT_TRUE(other.vt.empty() && other.faces.size() == 0);
            }
        }
    }
}

// A file is read alike from its bytes in memory, when it names no other
// file; a glTF file whose buffer lies beside it is refused there.
TEST(Scene, FromMemoryAsFromTheFile) {
    KORVEL_NEED_CORPUS("mesh");
    for (const char* file : {"assimp/FBX/spider.fbx", "assimp/FBX/embedded_ascii/box.FBX", "assimp/PLY/cube_uv.ply",
                             "assimp/Collada/duck.dae", "assimp/3DS/cube_with_diffuse_texture.3DS",
                             "assimp/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"}) {
        SCOPED_TRACE(file);
        const std::string path = cat(mesh_dir(), "/", file);
        const uv::Mesh want = read_ok(path);
        const std::vector<std::uint8_t> bytes = testing_util::read_file(path);
        std::string ext = path.substr(path.rfind('.') + 1);
        uv::Mesh m;
        std::string why;
        ASSERT_EQ(uv::read_scene(bytes, ext, m, {}, why), uv::ReadResult::ok) << why;
        EXPECT_EQ(m.counts.faces, want.counts.faces);
        EXPECT_EQ(m.faces.corner, want.faces.corner);
        EXPECT_EQ(picture(m), picture(want));
        EXPECT_EQ(m.materials, want.materials);
        EXPECT_EQ(m.objects, want.objects);
    }
    const std::string gltf = cat(mesh_dir(), "/assimp/glTF2/BoxTexcoords-glTF/boxTexcoords.gltf");
    uv::Mesh m;
    std::string why;
    EXPECT_EQ(uv::read_scene(testing_util::read_file(gltf), "gltf", m, {}, why), uv::ReadResult::refused);
    EXPECT_FALSE(why.empty());
    EXPECT_TRUE(m.vt.empty() && m.faces.size() == 0);
}

// The spider of assimp's test models, as FBX and as OBJ: one picture.
TEST(Scene, SpiderFbxDrawsAsItsObj) {
    KORVEL_NEED_CORPUS("mesh");
    KORVEL_NEED_CORPUS("obj");
    const uv::Mesh fbx = read_ok(cat(mesh_dir(), "/assimp/FBX/spider.fbx"));
    const uv::Mesh obj = read_ok(cat(testing_util::corpus("obj").string(), "/assimp/spider.obj"));
    EXPECT_EQ(fbx.faces.size(), obj.faces.size());
    for (const int W : {256, 320, 500}) {
        SCOPED_TRACE(W);
        const std::vector<std::uint8_t> a = picture(fbx, W), b = picture(obj, W);
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b);
    }
}

// Two UV sets: the second is another layout, the third is not there.
TEST(Scene, SecondUvSet) {
    KORVEL_NEED_CORPUS("mesh");
    for (const char* file : {"assimp/Collada/cube_with_2UVs.DAE", "assimp/glTF2/BoxTexcoords-glTF/boxTexcoords.gltf"}) {
        SCOPED_TRACE(file);
        const std::string path = cat(mesh_dir(), "/", file);
        uv::ReadOptions o;
        const uv::Mesh first = read_ok(path, o);
        o.uv_set = 1;
        const uv::Mesh second = read_ok(path, o);
        EXPECT_EQ(first.uv_sets, 2u);
        EXPECT_EQ(second.uv_set, 1u);
        EXPECT_EQ(second.faces.size(), first.faces.size());
        EXPECT_NE(picture(first), picture(second));
        o.uv_set = 2;
        uv::Mesh third;
        std::string why;
        EXPECT_EQ(uv::read_mesh(path, third, o, why), uv::ReadResult::no_uv_set);
        EXPECT_EQ(third.uv_sets, 2u);
        EXPECT_TRUE(third.vt.empty());
    }
}

// ---- glTF models written here ------------------------------------------

// A unit square of two triangles that share their diagonal's vertices,
// laid in the texture's upper left quarter as glTF counts v (down).
GltfPrimitive square(int material = -1) {
    GltfPrimitive p;
    p.position = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    p.texcoord = {0.125f, 0.375f, 0.5f, 0.375f, 0.5f, 0.0625f, 0.125f, 0.0625f};
    p.index = {0, 1, 2, 0, 2, 3};
    p.material = material;
    return p;
}

// The same square as an OBJ file: v turned up, as OBJ counts it.
const char* const kSquareObj =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0.125 0.625\nvt 0.5 0.625\nvt 0.5 0.9375\nvt 0.125 0.9375\n"
    "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";

// The model as a .gltf file (buffer inside) and as a .glb file in dir.
std::vector<std::string> write_both(const TempDir& dir, const GltfModel& model) {
    testing_util::write_file(dir.file("model.gltf"), testing_util::gltf_text(model));
    testing_util::write_file(dir.file("model.glb"), testing_util::glb_bytes(model));
    return {dir.file("model.gltf"), dir.file("model.glb")};
}

TEST(Scene, GltfDrawsAsTheSameObj) {
    TempDir dir;
    GltfModel model;
    model.primitives = {square()};
    const uv::Mesh obj = obj_from_text(kSquareObj);
    for (const std::string& path : write_both(dir, model)) {
        SCOPED_TRACE(path);
        const uv::Mesh m = read_ok(path);
        ASSERT_EQ(m.vt.size(), 4u);  // the corners are shared: one island
        EXPECT_EQ(m.faces.corner, obj.faces.corner);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(m.vt[i].u, obj.vt[i].u);
            EXPECT_EQ(m.vt[i].v, obj.vt[i].v);
        }
        EXPECT_EQ(uv::audit(m).islands, 1u);
        EXPECT_TRUE(picture(m) == picture(obj));
        EXPECT_EQ(m.objects, (std::vector<std::string>{"", "model"}));
    }
}

// Positions are moved into the scene by their node; texture coordinates
// never are.
TEST(Scene, NodeTransform) {
    TempDir dir;
    GltfModel model;
    model.primitives = {square()};
    model.translation[0] = 10;
    model.translation[2] = -2;
    model.scale = 3;
    for (const std::string& path : write_both(dir, model)) {
        SCOPED_TRACE(path);
        uv::ReadOptions o;
        o.positions = true;
        const uv::Mesh m = read_ok(path, o);
        ASSERT_EQ(m.v.size(), 4u);
        const double want[4][3] = {{10, 0, -2}, {13, 0, -2}, {13, 3, -2}, {10, 3, -2}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(m.v[i].x, want[i][0]);
            EXPECT_EQ(m.v[i].y, want[i][1]);
            EXPECT_EQ(m.v[i].z, want[i][2]);
        }
        EXPECT_EQ(m.faces.vertex, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
        EXPECT_TRUE(picture(m) == picture(obj_from_text(kSquareObj)));
        EXPECT_TRUE(read_ok(path).v.empty());  // not asked for
    }
}

// Two primitives of two materials: two materials, each face its own, and
// two islands (primitives are meshes of their own, never joined).  assimp
// adds a material of its own, unnamed, for primitives that name none.
TEST(Scene, Materials) {
    TempDir dir;
    GltfModel model;
    GltfPrimitive moved = square(1);
    for (std::size_t i = 0; i < moved.texcoord.size(); i += 2) moved.texcoord[i] += 0.25f;
    model.primitives = {square(0), moved};
    model.materials = {"wood", "steel"};
    for (const std::string& path : write_both(dir, model)) {
        SCOPED_TRACE(path);
        const uv::Mesh m = read_ok(path);
        ASSERT_EQ(m.materials.size(), 4u);
        EXPECT_EQ(m.materials, (std::vector<std::string>{"", "wood", "steel", "material 3"}));
        EXPECT_EQ(m.textures, std::vector<std::string>(4));
        EXPECT_EQ(m.faces.material, (std::vector<std::uint32_t>{1, 1, 2, 2}));
        EXPECT_EQ(m.objects.size(), 2u);  // one node
        EXPECT_EQ(m.faces.object, (std::vector<std::uint32_t>{1, 1, 1, 1}));
        EXPECT_EQ(m.vt.size(), 8u);
        EXPECT_EQ(uv::audit(m).islands, 2u);
    }
}

// Vertices split by their normals (a hard edge) but at one position and
// texture coordinate weld into one; split by their texture coordinates (a
// seam) they do not.
TEST(Scene, IslandsThroughSharedPositionAndTexCoord) {
    struct Case {
        const char* what;
        float seam_shift;  // moved into the second triangle's copies of the diagonal
        std::size_t vt, islands;
    };
    for (const Case c : {Case{"hard edge", 0, 4, 1}, Case{"seam", 0.25f, 6, 2}}) {
        SCOPED_TRACE(c.what);
        GltfPrimitive p;
        // Six vertices: 0 1 2 the first triangle, 3 4 5 the second; 3 and 4
        // at the places of 0 and 2.
        p.position = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0};
        p.normal = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1, 0};
        const float s = c.seam_shift;
        p.texcoord = {0.125f, 0.5f, 0.5f, 0.5f, 0.5f, 0.125f, 0.125f + s, 0.5f, 0.5f + s, 0.125f, 0.125f, 0.125f};
        p.index = {0, 1, 2, 3, 4, 5};
        GltfModel model;
        model.primitives = {p};
        TempDir dir;
        testing_util::write_file(dir.file("split.glb"), testing_util::glb_bytes(model));
        const uv::Mesh m = read_ok(dir.file("split.glb"));
        EXPECT_EQ(m.counts.v_lines, 6u);
        EXPECT_EQ(m.vt.size(), c.vt);
        EXPECT_EQ(uv::audit(m).islands, c.islands);
    }
}

// Lines are polylines; a glTF whose buffer is a file beside it reads from
// its path.
TEST(Scene, LinesAndBufferBeside) {
    TempDir dir;
    GltfPrimitive lines = square();
    lines.mode = 1;
    lines.index = {0, 1, 1, 2};
    GltfModel model;
    model.primitives = {square(), lines};
    const auto w = testing_util::gltf_with_buffer(model, "model.bin");
    testing_util::write_file(dir.file("model.gltf"), w.json);
    testing_util::write_file(dir.file("model.bin"), w.bin);
    const uv::Mesh m = read_ok(dir.file("model.gltf"));
    EXPECT_EQ(m.faces.size(), 2u);
    EXPECT_EQ(m.counts.lines, 2u);
    ASSERT_EQ(m.lines.size(), 2u);
    EXPECT_EQ(m.lines.last(1) - m.lines.first(1), 2u);
    std::filesystem::remove(dir.file("model.bin"));
    uv::Mesh gone;
    std::string why;
    EXPECT_EQ(uv::read_mesh(dir.file("model.gltf"), gone, {}, why), uv::ReadResult::refused);
    EXPECT_FALSE(why.empty());
}

// ---- Hostile and broken files ------------------------------------------

TEST(Scene, HostileCorpusFilesReadSafely) {
    KORVEL_NEED_CORPUS("mesh");
    for (const char* file : {"assimp/glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb",
                             "assimp/glTF2/IndexOutOfRange/IndexOutOfRange.gltf"}) {
        SCOPED_TRACE(file);
        uv::Mesh m;
        std::string why;
        uv::ReadOptions o;
        o.positions = true;
        const uv::ReadResult r = uv::read_mesh(cat(mesh_dir(), "/", file), m, o, why);
        ASSERT_TRUE(r == uv::ReadResult::ok || r == uv::ReadResult::refused) << why;
        expect_consistent(m, r == uv::ReadResult::ok);
    }
}

// A one-quad ASCII FBX file: the scene fuzzer's seed without its first
// byte, which chooses the format.
std::string quad_fbx() {
    return testing_util::read_text(std::filesystem::path(KORVEL_SOURCE_DIR) / "fuzz/regressions/scene/seeds/quad-ascii.fbx")
        .substr(1);
}

#ifndef _WIN32
// An FBX file assimp 5.2 follows a null pointer on (a Layer without its
// index): the crash ends korvel's reader process, not the program; the
// file is refused with the signal, and the next read, on any thread, is
// served by a new reader.
TEST(Scene, AssimpCrashCostsThatFileAlone) {
    const std::string good = quad_fbx();
    std::string bad = good;
    const std::size_t layer = bad.find("Layer: 0 {");
    ASSERT_NE(layer, std::string::npos);
    bad.replace(layer, 10, "Layer:   {");
    TempDir dir;
    const std::string good_path = dir.file("good.fbx"), bad_path = dir.file("bad.fbx");
    testing_util::write_file(good_path, good);
    testing_util::write_file(bad_path, bad);
    auto expect_read = [&](const std::string& path) {
        uv::Mesh m;
        std::string why;
        const uv::ReadResult r = uv::read_mesh(path, m, {}, why);
        if (path == good_path) {
            EXPECT_EQ(r, uv::ReadResult::ok) << why;
            EXPECT_EQ(m.vt.size(), 4u);
            EXPECT_EQ(m.faces.size(), 1u);
        } else {
            EXPECT_EQ(r, uv::ReadResult::refused);
            EXPECT_TRUE(m.vt.empty() && m.faces.size() == 0);
#ifdef KORVEL_SANITIZE
            EXPECT_EQ(why.rfind("assimp", 0), 0u) << why;  // the sanitizer reports it and exits
#else
            EXPECT_EQ(why, "assimp crashed on this file (SIGSEGV)");
#endif
        }
    };
    expect_read(bad_path);
    expect_read(good_path);
    {
        uv::Mesh m;
        std::string why;
        const std::vector<std::uint8_t> bytes(bad.begin(), bad.end());
        EXPECT_EQ(uv::read_scene(bytes, "fbx", m, {}, why), uv::ReadResult::refused);
        EXPECT_EQ(why.rfind("assimp", 0), 0u) << why;
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 6; ++k) expect_read((k + t) % 2 ? bad_path : good_path);
        });
    for (std::thread& t : threads) t.join();
}
#endif

// The processes this one started that run the program named name.
int children_running(const std::string& name) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        long parent = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %*c %ld", &parent) != 1 || parent != getpid()) continue;
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path() / "exe", ec).filename() == name) ++n;
    }
    return n;
}

// Meshes are read in the reader program, a process that shares no state
// with this one; a program that does not speak as the reader does is not
// trusted with a read, which is then made here.
TEST(Scene, ReadInTheReaderProgramAndNoOther) {
    if (!std::filesystem::is_directory("/proc/self")) GTEST_SKIP() << "no /proc to see the reader process: skipped";
    TempDir dir;
    const std::string fbx = dir.file("quad.fbx");
    testing_util::write_file(fbx, quad_fbx());
    auto read_quad = [&] {
        uv::Mesh m;
        std::string why;
        EXPECT_EQ(uv::read_mesh(fbx, m, {}, why), uv::ReadResult::ok) << why;
        EXPECT_EQ(m.vt.size(), 4u);
    };
    read_quad();
    EXPECT_EQ(children_running("korvel-read"), 1);

    const char* const built = std::getenv("KORVEL_READER");
    const std::string reader = built ? built : "";
    setenv("KORVEL_READER", "/bin/true", 1);
    std::thread(read_quad).join();  // a thread's first read starts its reader
    setenv("KORVEL_READER", reader.c_str(), 1);
    EXPECT_EQ(children_running("korvel-read"), 1);
}

TEST(Scene, RefusedWithAReason) {
    TempDir dir;
    GltfModel model;
    model.primitives = {square()};
    const std::vector<std::uint8_t> glb = testing_util::glb_bytes(model);
    std::vector<std::uint8_t> cut(glb.begin(), glb.begin() + static_cast<std::ptrdiff_t>(glb.size() / 2));
    std::vector<std::uint8_t> bad_index = glb;
    // The last index of the square (3) names a vertex that is not there.
    const std::uint32_t three = 3, far = 7;
    for (std::size_t i = bad_index.size() - 4;; --i)
        if (std::memcmp(&bad_index[i], &three, 4) == 0) {
            std::memcpy(&bad_index[i], &far, 4);
            break;
        }
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const std::string junk = "this is not a model\n";
    // An STL file, which assimp reads by its signature whatever its name,
    // but not for korvel: only the readers of korvel's formats are asked.
    const std::string stl = "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                            "endloop\nendfacet\nendsolid t\n";
    for (const Case& c : {Case{"empty.glb", {}}, Case{"cut.glb", cut}, Case{"junk.fbx", {junk.begin(), junk.end()}},
                          Case{"junk.dae", {junk.begin(), junk.end()}}, Case{"index.glb", bad_index},
                          Case{"stl.glb", {stl.begin(), stl.end()}}}) {
        SCOPED_TRACE(c.name);
        testing_util::write_file(dir.file(c.name), c.bytes);
        uv::Mesh m;
        std::string why;
        const uv::ReadResult r = uv::read_mesh(dir.file(c.name), m, {}, why);
        if (std::string(c.name) == "index.glb" && r == uv::ReadResult::ok) {  // or the face is dropped
            EXPECT_EQ(m.faces.size(), 1u);
            expect_consistent(m, false);
            continue;
        }
        EXPECT_EQ(r, uv::ReadResult::refused);
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(why.find('\n'), std::string::npos);
        EXPECT_TRUE(m.vt.empty() && m.faces.size() == 0 && m.materials.size() == 1);
        const std::string ext = std::string(c.name).substr(std::string(c.name).find('.') + 1);
        EXPECT_EQ(uv::read_scene(c.bytes, ext, m, {}, why), uv::ReadResult::refused);
    }
    uv::Mesh m;
    std::string why;
    EXPECT_EQ(uv::read_mesh(dir.file("missing.glb"), m, {}, why), uv::ReadResult::read_error);
    EXPECT_NE(why.find("No such file"), std::string::npos) << why;
}

// What is checked before assimp reads a file: each case's fault, or none
// ("").
TEST(Scene, CheckedBeforeAssimp) {
    auto bytes = [](const std::string& s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
    auto le32 = [](std::uint32_t x) {
        return std::string{char(x & 255), char(x >> 8 & 255), char(x >> 16 & 255), char(x >> 24 & 255)};
    };
    // A .glb of a 8-byte JSON chunk and a 4-byte BIN chunk (40 bytes).
    auto glb = [&](std::uint32_t length, std::uint32_t json, std::uint32_t bin) {
        return bytes(cat("glTF", le32(2), le32(length), le32(json), "JSON", "{}      ", le32(bin), std::string("BIN\0", 4),
                         "abcd"));
    };
    // A Collada document of one array of four numbers (with its attributes,
    // after what), read by an accessor (with its attributes and source).
    auto collada = [&](const char* array, const char* accessor, const std::string& before = "", const char* source = "#a",
                       const char* type = "float_array") {
        return bytes(cat("<?xml version=\"1.0\"?>\n<COLLADA>", before, "<![CDATA[<accessor>]]><source><", type,
                         " id=\"a\" ", array, ">0 1 2 3</", type, "><technique_common><accessor source=\"", source,
                         "\" ", accessor, "><param name=\"S\" type=\"float\"/><param name=\"T\" type=\"float\"/>",
                         "</accessor></technique_common></source></COLLADA>\n"));
    };
    const std::string ply = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                            "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    const std::string ply_binary = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
                                   "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
    struct Case {
        const char* what;
        const char* format;
        std::vector<std::uint8_t> file;
        const char* fault;  // a part of the reason, or "" for none
    };
    const Case cases[] = {
        {"glb whole", "glb", glb(40, 8, 4), ""},
        {"glb length past the end", "glb", glb(41, 8, 4), "length of 41 bytes"},
        {"glb JSON chunk past the end", "glb", glb(40, 0xFFFFFD6Bu, 4), "JSON chunk"},
        {"glb BIN chunk past the end", "glb", glb(40, 8, 5), "BIN chunk"},
        {"glb without BIN chunk", "glb", bytes(cat("glTF", le32(2), le32(28), le32(8), "JSON", "{}      ")), ""},
        {"glb cut in its header", "glb", bytes("glTF\2"), "12-byte header"},
        {"glb named .gltf, JSON chunk past the end", "gltf", glb(40, 100, 4), "JSON chunk"},
        {"glb version 1, scene past the end", "glb", bytes(cat("glTF", le32(1), le32(20), le32(9), le32(0))), "glTF 1"},
        {"ply text", "ply", bytes(ply + "0 0\n1 1\n0\n"), ""},
        {"ply text, no last line end", "ply", bytes(ply + "0 0\n1 1\n0"), ""},
        {"ply text, one value short", "ply", bytes(ply + "0 0\n1\n0"), "at least 10 bytes"},
        {"ply after blank lines, upper case", "ply", bytes(cat("\r\n\nPLY\r\n", ply.substr(4) + "0 0\n1 1\n")), "at least 10 bytes"},
        {"ply binary", "ply", bytes(ply_binary + std::string(8, '\0') + std::string(1, '\0')), ""},
        {"ply binary, a byte short", "ply", bytes(ply_binary + std::string(8, '\0')), "at least 9 bytes"},
        {"ply count past 2^32", "ply", bytes("ply\nformat ascii 1.0\nelement vertex 4294967296\nend_header\n"), "line 3"},
        {"ply elements without properties", "ply", bytes("ply\nformat ascii 1.0\nelement vertex 3\nend_header\n1"), "at least 3"},
        {"ply NUL byte", "ply", bytes(cat("ply\nformat ascii 1.0\ncomment ", std::string(1, '\0'), "\nend_header\n")), "not text"},
        {"ply without end_header", "ply", bytes("ply\nformat ascii 1.0\nelement vertex 0\n"), "end_header"},
        {"ply unknown line", "ply", bytes("ply\nformat ascii 1.0\nvertices 4\nend_header\n"), "line 3"},
        {"ply unknown type", "ply", bytes("ply\nformat ascii 1.0\nelement v 1\nproperty half x\nend_header\n1\n"), "line 4"},
        {"ply property before any element", "ply", bytes("ply\nformat ascii 1.0\nproperty float x\nend_header\n"), "line 3"},
        {"ply element before format", "ply", bytes("ply\nelement vertex 0\nformat ascii 1.0\nend_header\n"), "line 2"},
        {"ply without format", "ply", bytes("ply\ncomment x\nend_header\n"), "without a \"format\""},
        {"ply binary, faces", "ply", bytes(ply_binary + std::string(8, '\0') + std::string{3} + le32(0) + le32(1) + le32(1)), ""},
        {"ply binary, a list past the end", "ply", bytes(ply_binary + std::string(8, '\0') + std::string{3} + le32(0) + le32(1)),
         "PLY list of 3 values"},
        {"ply binary, big-endian count of a list past the end", "ply",
         bytes(cat("ply\nformat binary_big_endian 1.0\nelement face 1\nproperty list ushort int v\nend_header\n",
                   std::string{1, 0}, le32(7))),
         "PLY list of 256 values"},
        {"ply binary, a negative count", "ply",
         bytes(cat("ply\nformat binary_little_endian 1.0\nelement face 1\nproperty list char int v\nend_header\n",
                   std::string(1, '\xFF'), le32(7))),
         "negative count"},
        {"ply binary, a scalar after a list cut short", "ply",
         bytes(cat("ply\nformat binary_little_endian 1.0\nelement v 1\nproperty list uchar int i\nproperty double x\n",
                   "end_header\n", std::string{1}, le32(0), std::string(7, 'x'))),
         "ends inside its elements"},
        {"ply text, faces", "ply", bytes(ply + "0 0\n1 1\n3 0 1 1\n"), ""},
        {"ply text, a count its type does not hold", "ply", bytes(ply + "0 0\n1 1\n256 0 1 1\n"), "\"256\" is not a count"},
        {"ply text, a count of 40 digits", "ply", bytes(cat(ply, "0 0\n1 1\n", std::string(40, '1'), "\n")), "is not a count"},
        {"ply text, a count that is no number", "ply", bytes(ply + "0 0\n1 1\n3.0 0 1 1\n"), "\"3.0\" is not a count"},
        {"ply text, a list cut short", "ply", bytes(ply + "0 0\n1 1\n3 0 1\n"), "ends inside its elements"},
        {"plyx", "ply", bytes("plyx\nformat ascii 1.0\nend_header\n"), "not a PLY file"},
        {"ply further in", "ply", bytes(cat(std::string(22, '\0'), "ply\nformat ascii 1.0\nend_header\n")), "not a PLY file"},
        {"zip", "dae", bytes(cat("PK", std::string{3, 4}, "rest")), "zip"},
        {"other", "fbx", bytes("solid x\nendsolid x\n"), ""},
        {"collada", "dae", collada("count=\"4\"", "count=\"2\" stride=\"2\""), ""},
        {"collada, comments and CDATA", "dae", collada("count=\"4\"", "count=\"2\" stride=\"2\"", "<!-- <float_array> -->"), ""},
        {"collada in upper case, after a byte order mark", "dae", bytes(cat("\xEF\xBB\xBF ", "<COLLADA/>")), ""},
        {"collada array without a count", "dae", collada("", "count=\"2\" stride=\"2\""), "without a count"},
        {"collada array without a count, past the first 64 KiB", "dae",
         collada("", "count=\"2\" stride=\"2\"", cat("<!--", std::string(70000, 'x'), "-->")), "without a count"},
        {"collada accessor past the array", "dae", collada("count=\"4\"", "count=\"3\" stride=\"2\""), "past the 4 values"},
        {"collada accessor offset past the array", "dae", collada("count=\"4\"", "count=\"2\" stride=\"2\" offset=\"1\""), "past"},
        {"collada accessor of 4294967295 x 4294967295", "dae", collada("count=\"4\"", "count=\"4294967295\" stride=\"4294967295\""), "past"},
        {"collada accessor without a count", "dae", collada("count=\"4\"", "stride=\"2\""), "without a count"},
        {"collada accessor of another array", "dae", collada("count=\"4\"", "count=\"2\" stride=\"2\"", "", "#other"), "no array"},
        {"collada names read as numbers", "dae", collada("count=\"4\"", "count=\"2\" stride=\"2\"", "", "#a", "Name_array"), "names"},
        {"collada ends inside a tag", "dae", bytes("<COLLADA><float_array count=\"1\""), "inside a tag"},
        {"collada indices, signed, over lines", "dae", bytes("<COLLADA><p>0 -1\r\n+2\t3\f</p><p/></COLLADA>"), ""},
        {"collada index of a bracket", "dae", bytes("<COLLADA><p>0 0)1 1 2 2</p></COLLADA>"), "holding ')' among"},
        {"collada index of a control byte", "dae", bytes(cat("<COLLADA><p>0 ", std::string(1, '\0'), "</p></COLLADA>")),
         "holding '?' among"},
        {"collada indices in CDATA", "dae", bytes("<COLLADA><p><![CDATA[0 0)1]]></p></COLLADA>"), "more than its indices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fault = uv::scene_fault(c.format, c.file, c.file.size());
        if (*c.fault == 0) {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
            // Refused before assimp sees it, from the file and from memory.
            TempDir dir;
            const std::string path = dir.file(cat("model.", c.format));
            testing_util::write_file(path, c.file);
            uv::Mesh m;
            std::string why;
            EXPECT_EQ(uv::read_mesh(path, m, {}, why), uv::ReadResult::refused);
            EXPECT_EQ(why, fault);
            EXPECT_EQ(uv::read_scene(c.file, c.format, m, {}, why), uv::ReadResult::refused);
            EXPECT_EQ(why, fault);
        }
    }
}

TEST(Scene, FormatsByName) {
    for (const char* name : {"a.gltf", "a.GLB", "dir.x/a.fbx", "a.dae", "a.Ply", "a.3ds"}) {
        EXPECT_TRUE(uv::is_scene_name(name)) << name;
        EXPECT_TRUE(uv::is_mesh_name(name)) << name;
    }
    for (const char* name : {"a.obj", "a.gltf/b", "gltf", "a.png"}) EXPECT_FALSE(uv::is_scene_name(name)) << name;
}

}  // namespace
