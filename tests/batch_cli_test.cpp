// korvel's audit, UDIM tiles, ground pictures and batches end to end: the
// built program as a pipeline runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "images.h"
#include "testing.h"

using testing_util::lines_of;
using testing_util::read_file;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

constexpr auto q = &testing_util::shell_quoted;

// korvel with no terminal anywhere; standard output into out (standard
// error too when both).
int korvel(const std::string& args, std::string* out, bool both = false) {
    out->clear();
    return run(q(KORVEL_BINARY) + " " + args + " </dev/null" + (both ? " 2>&1" : " 2>/dev/null"), out);
}

// The JSON lines on standard input, each parsed by Python's json module
// and printed back as "NAME key=value ..." for the keys a test looks at;
// "INVALID" for a line that is not one JSON object.
const char kDigest[] =
    "import json, os, sys\n"
    "for line in sys.stdin:\n"
    "    try:\n"
    "        o = json.loads(line)\n"
    "        assert isinstance(o, dict)\n"
    "    except Exception:\n"
    "        print('INVALID ' + line.strip()); continue\n"
    "    print(os.path.basename(o['mesh']), ' '.join('%s=%s' % (k, json.dumps(o[k], separators=(',', ':')))\n"
    "          for k in sys.argv[1:] if k in o))\n";

std::string digest(const TempDir& dir, const std::string& korvel_args, const std::string& keys, int* status = nullptr) {
    write_file(dir.path() / "digest.py", std::string(kDigest));
    std::string out;
    const int rc = run(q(KORVEL_BINARY) + " " + korvel_args + " </dev/null 2>/dev/null | python3 " +
                           q(dir.file("digest.py")) + " " + keys,
                       &out);
    if (status) *status = rc;
    return out;
}

// Hand-made layouts whose audit is known by construction.
struct Case {
    const char* name;
    const char* text;
};
const Case kCases[] = {
    // Two triangles sharing an edge: one island, no overlap, a quarter of
    // the square.  (Shares are of the 640 x 640 pixel grid: a triangle's
    // diagonal gives its pixels to one side, hence 0.125391 for half of a
    // quarter.)
    {"pair.obj", "vt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0 0.5\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n"},
    // The same with the second face turned over (clockwise with v up).
    {"flipped.obj", "vt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0 0.5\nf 1/1 2/2 3/3\nf 1/1 4/4 3/3\n"},
    // A sliver: three corners on a line, and a good face apart.
    {"sliver.obj", "vt 0.1 0.1\nvt 0.5 0.5\nvt 0.9 0.9\nvt 0 0.6\nvt 0.2 0.6\nvt 0 0.8\n"
                   "f 1/1 2/2 3/3\nf 4/4 5/5 6/6\n"},
    // One triangle in each of tiles 1001, 1002 and 1011.
    {"udim.obj", "vt 0.1 0.1\nvt 0.9 0.1\nvt 0.1 0.9\nvt 1.1 0.1\nvt 1.9 0.1\nvt 1.1 0.9\n"
                 "vt 0.1 1.1\nvt 0.9 1.1\nvt 0.1 1.9\nf 1/1 2/2 3/3\nf 4/4 5/5 6/6\nf 7/7 8/8 9/9\n"},
    // Coordinates at exactly 1.0 and 10.0: the square's far corners are on
    // its face's tile's border, in tile 1001 and the unit square, as the
    // 3-D suites count them; u = 10, of no face, in no tile.
    {"edges.obj", "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 10 0.5\nf 1/1 2/2 3/3 4/4\n"},
    // Two faces over one another, one of them naming a missing coordinate,
    // one without coordinates, and a polyline.
    {"overlap.obj", "vt 0 0\nvt 0.5 0\nvt 0.5 0.5\nf 1/1 2/2 3/3\nf 1/1 2/2 3/3\nf 1/1 2/2 3/9\n"
                    "f 1 2 3\nl 1/1 3/3\n"},
};

class Audit : public ::testing::Test {
protected:
    TempDir dir;
    std::string meshes;
    void SetUp() override {
        if (run("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed: skipped";
        for (const Case& c : kCases) {
            write_file(dir.path() / c.name, std::string(c.text));
            meshes += ' ';
            meshes += q(dir.file(c.name));
        }
    }
};

TEST_F(Audit, JsonByConstruction) {
    int rc = -1;
    const std::string got =
        digest(dir, "--report=json -n" + meshes,
               "vt faces faces_with_uv faces_without_uv faces_bad_uv lines vt_outside tiles vt_off_tiles "
               "faces_degenerate faces_flipped islands coverage overlap box findings",
               &rc);
    EXPECT_EQ(rc, 0);
    const std::vector<std::string> want = {
        "pair.obj vt=4 faces=2 faces_with_uv=2 faces_without_uv=0 faces_bad_uv=0 lines=0 vt_outside=0 tiles=[1001] "
        "vt_off_tiles=0 faces_degenerate=0 faces_flipped=0 islands=1 coverage=0.25 overlap=0.0 box=[0,0,0.5,0.5] "
        "findings=[]",
        "flipped.obj vt=4 faces=2 faces_with_uv=2 faces_without_uv=0 faces_bad_uv=0 lines=0 vt_outside=0 "
        "tiles=[1001] vt_off_tiles=0 faces_degenerate=0 faces_flipped=1 islands=1 coverage=0.25 overlap=0.0 "
        "box=[0,0,0.5,0.5] findings=[\"flipped\"]",
        "sliver.obj vt=6 faces=2 faces_with_uv=2 faces_without_uv=0 faces_bad_uv=0 lines=0 vt_outside=0 "
        "tiles=[1001] vt_off_tiles=0 faces_degenerate=1 faces_flipped=0 islands=2 coverage=0.019844 overlap=0.0 "
        "box=[0,0.1,0.9,0.9] findings=[\"degenerate\"]",
        "udim.obj vt=9 faces=3 faces_with_uv=3 faces_without_uv=0 faces_bad_uv=0 lines=0 vt_outside=6 "
        "tiles=[1001,1002,1011] vt_off_tiles=0 faces_degenerate=0 faces_flipped=0 islands=3 coverage=0.319375 "
        "overlap=0.0 box=[0.1,0.1,1.9,1.9] findings=[\"outside\"]",
        "edges.obj vt=5 faces=1 faces_with_uv=1 faces_without_uv=0 faces_bad_uv=0 lines=0 vt_outside=1 "
        "tiles=[1001] vt_off_tiles=1 faces_degenerate=0 faces_flipped=0 islands=1 coverage=1.0 "
        "overlap=0.0 box=[0,0,10,1] findings=[\"outside\"]",
        "overlap.obj vt=3 faces=4 faces_with_uv=2 faces_without_uv=1 faces_bad_uv=1 lines=1 vt_outside=0 "
        "tiles=[1001] vt_off_tiles=0 faces_degenerate=0 faces_flipped=0 islands=1 coverage=0.125391 overlap=0.125391 "
        "box=[0,0,0.5,0.5] findings=[\"overlap\"]",
    };
    const std::vector<std::string> lines = lines_of(got);
    ASSERT_EQ(lines.size(), want.size()) << got;
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i], want[i]);
}

TEST_F(Audit, TextReportAndFailOn) {
    std::string out;
    // The text report of one mesh after its picture, in a window on the
    // terminal; the picture is the plain one.
    const std::string pic = dir.file("pair.bmp");
    ASSERT_EQ(korvel("--console --report -o " + q(pic) + " " + q(dir.file("pair.obj")), &out), 0) << out;
    EXPECT_NE(out.find("UV islands 1"), std::string::npos) << out;
    EXPECT_NE(out.find("covered 0.250000 of the unit square, more than once 0.000000 (pixels of 640 x 640)"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("findings none"), std::string::npos) << out;
    ASSERT_EQ(korvel("--console -o " + q(dir.file("plain.bmp")) + " " + q(dir.file("pair.obj")), &out), 0);
    EXPECT_EQ(read_file(pic), read_file(dir.file("plain.bmp")));

    // Findings change the status only when named.
    struct Gate {
        const char* mesh;
        const char* fail_on;
        int status;
    };
    for (const Gate& g : {Gate{"pair.obj", "overlap,flipped,outside,degenerate", 0}, Gate{"flipped.obj", "overlap", 0},
                          Gate{"flipped.obj", "flipped", 3}, Gate{"sliver.obj", "degenerate", 3},
                          Gate{"udim.obj", "outside", 3}, Gate{"overlap.obj", "flipped,overlap", 3},
                          Gate{"overlap.obj", "", 0}}) {
        const std::string opt = *g.fail_on ? std::string("--fail-on ") + g.fail_on : std::string();
        EXPECT_EQ(korvel("-n " + opt + " " + q(dir.file(g.mesh)), &out), g.status) << g.mesh << " " << g.fail_on;
        // From the window too, after the picture.
        EXPECT_EQ(korvel("--console -y -e " + opt + " -o " + q(dir.file("w.png")) + " " + q(dir.file(g.mesh)), &out),
                  g.status)
            << g.mesh << " " << g.fail_on;
    }
    // The whole run is gated: one mesh with a finding among good ones; the
    // findings it failed on are named on standard error, report or not.
    EXPECT_EQ(korvel("-n --fail-on flipped,degenerate" + meshes, &out, true), 3);
    EXPECT_NE(out.find(dir.file("flipped.obj") + ": fails on flipped (--fail-on)"), std::string::npos) << out;
    EXPECT_NE(out.find(dir.file("sliver.obj") + ": fails on degenerate (--fail-on)"), std::string::npos) << out;
    EXPECT_EQ(out.find("pair.obj"), std::string::npos) << out;

    // A layout of exactly [0, 1] x [0, 1] is not outside its square.
    write_file(dir.path() / "unit.obj", std::string("vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n"));
    EXPECT_EQ(korvel("-n --report --fail-on outside " + q(dir.file("unit.obj")), &out), 0) << out;
    EXPECT_NE(out.find("outside the unit square 0 "), std::string::npos) << out;
    EXPECT_NE(out.find("UDIM tiles 1001, in no tile 0"), std::string::npos) << out;
}

// ------------------------------------------------------------------ tiles

// The 24-bit picture in a BMP file as rows of "." (black) and "#".
std::string dots(const std::string& path) {
    images::owned_image I;
    if (!images::bmpread(I, path.c_str())) return "unreadable";
    std::string s;
    for (int r = 0; r < I.Y; ++r) {
        for (int c = 0; c < I.X; ++c) {
            const images::pal3 p = I.Row(static_cast<short>(r))[c];
            s += (p.red | p.green | p.blue) ? '#' : '.';
        }
        s += '\n';
    }
    return s;
}

TEST(Tiles, OnePictureATileEachInItsOwnCoordinates) {
    TempDir dir;
    std::string out;
    // A quad across tiles 1001 and 1002, and a triangle in 1011 alone.
    write_file(dir.path() / "m.obj", std::string("vt 0.5 0.25\nvt 1.5 0.25\nvt 1.5 0.75\nvt 0.5 0.75\n"
                                                 "vt 0.25 1.25\nvt 0.75 1.25\nvt 0.25 1.75\n"
                                                 "f 1/1 2/2 3/3 4/4\nf 5/5 6/6 7/7\n"));
    ASSERT_EQ(korvel("--console -f --tiles -s 4 -o " + q(dir.file("t.bmp")) + " " + q(dir.file("m.obj")), &out), 0)
        << out;
    EXPECT_EQ(dots(dir.file("t.1001.bmp")), "....\n..##\n..##\n....\n");
    EXPECT_EQ(dots(dir.file("t.1002.bmp")), "....\n##..\n##..\n....\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.1012.bmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.bmp")));

    // The tile of 1011 is the same triangle drawn from the unit square.
    write_file(dir.path() / "moved.obj", std::string("vt 0.25 0.25\nvt 0.75 0.25\nvt 0.25 0.75\nf 1/1 2/2 3/3\n"));
    ASSERT_EQ(korvel("--console -ef -s 32x16 --v-up --tiles -o " + q(dir.file("t.png")) + " " + q(dir.file("m.obj")),
                     &out),
              0);
    ASSERT_EQ(korvel("--console -ef -s 32x16 --v-up -o " + q(dir.file("ref.png")) + " " + q(dir.file("moved.obj")),
                     &out),
              0);
    EXPECT_EQ(read_file(dir.file("t.1011.png")), read_file(dir.file("ref.png")));

    // Coordinates at exactly 1: the square [0, 1] x [0, 1] is tile 1001's
    // alone, its far edges on the last column and row; names without an
    // extension take the tile at their end.
    write_file(dir.path() / "unit.obj", std::string("vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n"));
    ASSERT_EQ(korvel("--console -e --tiles -s 4 -o " + q(dir.file("u")) + " " + q(dir.file("unit.obj")), &out), 0);
    EXPECT_EQ(dots(dir.file("u.1001")), "####\n#..#\n#..#\n####\n");
    for (const char* other : {"u.1002", "u.1011", "u.1012"}) EXPECT_FALSE(std::filesystem::exists(dir.file(other)));

    // Nothing is replaced unasked: without -y and without a terminal to ask
    // on, an existing tile is refused and kept.
    write_file(dir.path() / "keep.1001.png", std::string("painted"));
    EXPECT_EQ(korvel("--console -e --tiles -o " + q(dir.file("keep.png")) + " " + q(dir.file("unit.obj")), &out, true),
              1);
    EXPECT_NE(out.find("keep.1001.png"), std::string::npos) << out;
    EXPECT_EQ(read_file(dir.file("keep.1001.png")).size(), 7u);
    EXPECT_EQ(korvel("--console -y -e --tiles -o " + q(dir.file("keep.png")) + " " + q(dir.file("unit.obj")), &out), 0);
    EXPECT_NE(read_file(dir.file("keep.1001.png")).size(), 7u);
    std::filesystem::create_directories(dir.path() / "kept");
    write_file(dir.path() / "kept" / "unittex.1001.bmp", std::string("painted"));
    EXPECT_EQ(korvel("-e --tiles -o " + q(dir.file("kept") + "/") + " " + q(dir.file("unit.obj")), &out), 1);
    EXPECT_EQ(out, dir.file("kept/unittex.1001.bmp") + ": this file exists (give -y to replace it)\n");
    EXPECT_EQ(read_file(dir.file("kept/unittex.1001.bmp")).size(), 7u);

    // Nothing in the unit square: an empty picture, said on standard error.
    write_file(dir.path() / "far.obj", std::string("vt 1.2 1.2\nvt 1.8 1.2\nvt 1.8 1.8\nf 1/1 2/2 3/3\n"));
    for (const char* opt : {"-e", "-f", ""}) {
        EXPECT_EQ(korvel(std::string("--console ") + opt + " -y -o " + q(dir.file("far.bmp")) + " " + q(dir.file("far.obj")),
                         &out, true),
                  0)
            << opt;
        EXPECT_NE(out.find(dir.file("far.obj") + ": no "), std::string::npos) << opt << out;
        EXPECT_NE(out.find(" lies in the unit square; --tiles draws"), std::string::npos) << opt << out;
    }

    // Nothing in any tile: told, nothing written.
    write_file(dir.path() / "off.obj", std::string("vt -1 -1\nvt -0.5 -1\nvt -1 -0.5\nf 1/1 2/2 3/3\n"));
    EXPECT_EQ(korvel("--console --tiles -o " + q(dir.file("off.bmp")) + " " + q(dir.file("off.obj")), &out, true), 1);
    EXPECT_NE(out.find("lies in a UDIM tile"), std::string::npos) << out;
}

// ------------------------------------------------------------------ ground

TEST(Over, TheLayoutOnThePicture) {
    TempDir dir;
    std::string out;
    // A 4 x 2 ground: dark brown, one light blue pixel at (1, 0) (pal3 takes
    // blue, green, red).
    images::owned_image G;
    ASSERT_TRUE(G.reset(4, 2, 24, -1));
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 4; ++c) G.Row(static_cast<short>(r))[c] = images::pal3(10, 20, 30);
    G.Row(0)[1] = images::pal3(200, 100, 50);
    ASSERT_TRUE(images::bmpwrite(dir.file("g.bmp").c_str(), G));
    ASSERT_TRUE(images::pcxwrite(dir.file("g.pcx").c_str(), G));
    write_file(dir.path() / "m.obj", std::string("vt 0.1 0.1\n"));

    auto pixels = [](const std::string& path, int& W, int& H) {
        images::owned_image I;
        std::vector<std::string> v;
        if (!images::bmpread(I, path.c_str())) return v;
        W = I.X, H = I.Y;
        for (int r = 0; r < I.Y; ++r)
            for (int c = 0; c < I.X; ++c) {
                const images::pal3 p = I.Row(static_cast<short>(r))[c];
                v.push_back(std::to_string(p.red) + "," + std::to_string(p.green) + "," + std::to_string(p.blue));
            }
        return v;
    };
    const std::string B = "30,20,10", O = "50,100,200", Wh = "255,255,255";
    for (const char* ground : {"g.bmp", "g.pcx"}) {
        // Its own size: the dot of (0.1, 0.1) on pixel (0, 0).
        ASSERT_EQ(korvel("--console -y --over " + q(dir.file(ground)) + " -o " + q(dir.file("o.bmp")) + " " +
                             q(dir.file("m.obj")),
                         &out),
                  0)
            << out;
        int W = 0, H = 0;
        EXPECT_EQ(pixels(dir.file("o.bmp"), W, H), (std::vector<std::string>{Wh, O, B, B, B, B, B, B})) << ground;
        EXPECT_EQ(W, 4);
        // Scaled to 8 x 4: every ground pixel 2 x 2.
        ASSERT_EQ(korvel("--console -y --over " + q(dir.file(ground)) + " -s 8x4 -o " + q(dir.file("s.bmp")) + " " +
                             q(dir.file("m.obj")),
                         &out),
                  0);
        const std::vector<std::string> row0{Wh, B, O, O, B, B, B, B}, row1{B, B, O, O, B, B, B, B},
            rest(8, B);
        std::vector<std::string> want = row0;
        want.insert(want.end(), row1.begin(), row1.end());
        want.insert(want.end(), rest.begin(), rest.end());
        want.insert(want.end(), rest.begin(), rest.end());
        EXPECT_EQ(pixels(dir.file("s.bmp"), W, H), want) << ground;
    }
    // A picture the readers refuse: its message, nothing written, in the
    // window and in a batch alike.
    write_file(dir.path() / "bad.gif", std::string("GIF89a\x04"));
    write_file(dir.path() / "bad.txt", std::string("hello"));
    for (const char* bad : {"bad.gif", "bad.txt", "missing.bmp"}) {
        EXPECT_EQ(korvel("--console --over " + q(dir.file(bad)) + " -o " + q(dir.file("x.bmp")) + " " +
                             q(dir.file("m.obj")),
                         &out, true),
                  1)
            << bad;
        EXPECT_NE(out.find(bad), std::string::npos) << out;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.bmp")));
        EXPECT_EQ(korvel("--over " + q(dir.file(bad)) + " -o " + q(dir.file("d") + "/") + " " + q(dir.file("m.obj")) +
                             " " + q(dir.file("m.obj")),
                         &out, true),
                  1);
        EXPECT_FALSE(std::filesystem::exists(dir.file("d/mtex.bmp")));
    }
}

// ----------------------------------------------------------------- batches

TEST(Batch, CorpusMeshesWithAFailureAmongThem) {
    KORVEL_NEED_CORPUS("obj");
    TempDir dir;
    const std::string c = testing_util::corpus("obj").string();
    const std::vector<std::string> meshes = {c + "/tinyrenderer/african_head.obj", c + "/assimp/empty.obj",
                                             c + "/rapidobj/teapot.obj", dir.file("missing.obj"),
                                             c + "/common-3d/spot.obj"};
    std::string list;
    for (const std::string& m : meshes) list += m + "\n";
    write_file(dir.path() / "list.txt", list);

    std::string out1, out2;
    // Two threads into a folder made for them, one thread into another:
    // the same lines, the same files.
    EXPECT_EQ(korvel("-e -f -s 256 -j 2 -o " + q(dir.file("a") + "/") + " @" + q(dir.file("list.txt")), &out1), 1);
    EXPECT_EQ(korvel("-e -f -s 256 -j1 --format bmp -o " + q(dir.file("b") + "/") + " @" + q(dir.file("list.txt")),
                     &out2),
              1);
    const std::vector<std::string> lines = lines_of(out1);
    ASSERT_EQ(lines.size(), 5u) << out1;
    EXPECT_EQ(lines[0], "written " + dir.file("a/african_headtex.bmp"));
    EXPECT_EQ(lines[1].rfind(c + "/assimp/empty.obj: ", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2], "written " + dir.file("a/teapottex.bmp"));
    EXPECT_EQ(lines[3], dir.file("missing.obj") + ": I can't open this file: No such file or directory");
    EXPECT_EQ(lines[4], "written " + dir.file("a/spottex.bmp"));
    for (const char* f : {"african_headtex.bmp", "teapottex.bmp", "spottex.bmp"})
        EXPECT_EQ(read_file(dir.path() / "a" / f), read_file(dir.path() / "b" / f)) << f;

    // Each mesh as its own run makes the same picture.
    std::string one;
    ASSERT_EQ(korvel("--console -e -f -s 256 -o " + q(dir.file("one.bmp")) + " " + q(meshes[2]), &one), 0);
    EXPECT_EQ(read_file(dir.file("one.bmp")), read_file(dir.file("a/teapottex.bmp")));

    // Existing files stay without -y, each mesh told; with -y replaced.
    std::string out;
    EXPECT_EQ(korvel("-p -o " + q(dir.file("a") + "/") + " " + q(meshes[0]) + " " + q(meshes[2]), &out), 1);
    EXPECT_EQ(out, dir.file("a/african_headtex.bmp") + ": this file exists (give -y to replace it)\n" +
                       dir.file("a/teapottex.bmp") + ": this file exists (give -y to replace it)\n");
    EXPECT_EQ(read_file(dir.file("one.bmp")), read_file(dir.file("a/teapottex.bmp")));
    EXPECT_EQ(korvel("-y -p -o " + q(dir.file("a") + "/") + " " + q(meshes[0]) + " " + q(meshes[2]), &out), 0);
    EXPECT_NE(read_file(dir.file("one.bmp")), read_file(dir.file("a/teapottex.bmp")));

}

// Hand-made meshes: where the maps go, what is replaced, what is refused.
TEST(Batch, OutputNamesAndFolders) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "x");
    write_file(dir.path() / "m.obj", std::string("vt 0.5 0.5\n"));
    write_file(dir.path() / "x" / "m.obj", std::string("vt 0.25 0.25\n"));
    write_file(dir.path() / "x" / "n.OBJ", std::string("vt 0.75 0.75\n"));
    std::string out;

    // Beside each mesh, in the format asked for.
    EXPECT_EQ(korvel("--format png " + q(dir.file("m.obj")) + " " + q(dir.file("x/m.obj")), &out), 0) << out;
    EXPECT_EQ(out, "written " + dir.file("mtex.png") + "\nwritten " + dir.file("x/mtex.png") + "\n");

    // Existing files stay without -y, each mesh told, the others made; with
    // -y replaced.
    const auto before = read_file(dir.file("x/mtex.png"));
    EXPECT_EQ(korvel("--format png " + q(dir.file("x/m.obj")) + " " + q(dir.file("x/n.OBJ")), &out), 1);
    EXPECT_EQ(out, dir.file("x/mtex.png") + ": this file exists (give -y to replace it)\nwritten " +
                       dir.file("x/ntex.png") + "\n");
    EXPECT_EQ(read_file(dir.file("x/mtex.png")), before);
    EXPECT_EQ(korvel("-y -s 64 --format png " + q(dir.file("x/m.obj")), &out), 0) << out;
    EXPECT_NE(read_file(dir.file("x/mtex.png")), before);

    // Two meshes of one name given one by one into one folder: the second
    // is refused, and told why.
    EXPECT_EQ(korvel("-y -o " + q(dir.file("y") + "/") + " " + q(dir.file("m.obj")) + " " + q(dir.file("x/m.obj")),
                     &out),
              1);
    const std::string second = lines_of(out).at(1);
    EXPECT_EQ(second.rfind(dir.file("x/m.obj") + ": " + dir.file("y/mtex.bmp") +
                               " is the output of an earlier mesh of this run",
                           0),
              0u)
        << second;

    // A folder's tree is mirrored under -o DIR/: meshes of one name in two
    // subfolders stay apart.
    EXPECT_EQ(korvel("-o " + q(dir.file("z") + "/") + " " + q(dir.path().string()), &out), 0) << out;
    EXPECT_EQ(out, "written " + dir.file("z/mtex.bmp") + "\nwritten " + dir.file("z/x/mtex.bmp") + "\nwritten " +
                       dir.file("z/x/ntex.bmp") + "\n");
    EXPECT_EQ(read_file(dir.file("z/mtex.bmp")), read_file(dir.file("y/mtex.bmp")));
    EXPECT_NE(read_file(dir.file("z/mtex.bmp")), read_file(dir.file("z/x/mtex.bmp")));
}

TEST(Batch, EveryCorpusMeshOneJsonLine) {
    KORVEL_NEED_CORPUS("obj");
    if (run("python3 -c 'import json' 2>/dev/null") != 0) GTEST_SKIP() << "python3 is not installed: skipped";
    TempDir dir;
    const std::string c = testing_util::corpus("obj").string();
    std::size_t meshes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(c)) {
        std::string ext = e.path().extension().string();
        for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (e.is_regular_file() && ext == ".obj") ++meshes;
    }
    int rc = -1;
    const std::string got = digest(dir, "--report=json -n " + q(c), "islands", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(lines_of(got).size(), meshes) << got;
    EXPECT_EQ(got.find("INVALID"), std::string::npos) << got;
}

TEST(Batch, ProgressOnATerminalOnly) {
    KORVEL_NEED_CORPUS("obj");
    if (run("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed: skipped";
    TempDir dir;
    const std::string mesh = (testing_util::corpus("obj") / "vulkantutorial" / "viking_room.obj").string();
    std::string list;
    for (int i = 0; i < 400; ++i) list += mesh + "\n";
    write_file(dir.path() / "list.txt", list);

    // In a pane: standard error is the terminal; standard output goes to
    // a file so that the screen shows only the progress line.
    const std::string server = "korvel-batch-" + std::to_string(getpid());
    auto tmux = [&](const std::string& args, std::string* out = nullptr) {
        return run("tmux -L " + server + " -f /dev/null " + args + " 2>/dev/null", out);
    };
    const std::string cmd = q(KORVEL_BINARY) + " --report=json -n -j 1 @" + q(dir.file("list.txt")) + " >" +
                            q(dir.file("out.txt")) + "; echo \"[exit $?]\"; sleep 180";
    ASSERT_EQ(tmux("new-session -d -x 160 -y 20 -s k " + q(cmd)), 0);
    std::string screen, seen;
    // Polled until the run ends, on a machine as busy as it may be.
    for (int i = 0; i < 4800; ++i) {
        screen.clear();
        tmux("capture-pane -p -J -t k", &screen);
        if (seen.empty() && screen.find(" of 400 meshes, ") != std::string::npos) seen = screen;
        if (screen.find("[exit ") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    tmux("kill-server");
    ASSERT_FALSE(seen.empty()) << "no progress line; the screen:\n" << screen;
    EXPECT_NE(seen.find("korvel: "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" MB/s, "), std::string::npos) << seen;
    EXPECT_NE(seen.find(" left"), std::string::npos) << seen;
    // The line is gone when the run ends.
    EXPECT_NE(screen.find("[exit 0]"), std::string::npos) << screen;
    EXPECT_EQ(screen.find(" meshes, "), std::string::npos) << screen;
    const auto written = read_file(dir.file("out.txt"));
    EXPECT_EQ(lines_of(std::string(written.begin(), written.end())).size(), 400u);

    // Through a pipe: nothing on standard error.
    std::string err;
    EXPECT_EQ(run(q(KORVEL_BINARY) + " -n @" + q(dir.file("list.txt")) + " 2>&1 >/dev/null", &err), 0);
    EXPECT_EQ(err, "");
}

}  // namespace
