// Parts of a mesh, UV sets and windows from the command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "images.h"
#include "testing.h"

using testing_util::read_file;
using testing_util::korvel_run;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

constexpr auto q = &testing_util::shell_quoted;


// Two texture sets painted on the same square, one of them overlapping
// itself in a corner, in two objects.
const char kBuilding[] =
    "vt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0 0.5\nvt 0.25 0.25\nvt 0.5 0.25\n"
    "o wall\nusemtl brick/red\nf 1/1 1/2 1/3 1/4\n"
    "usemtl stone\nf 1/1 1/2 1/3 1/4\n"
    "o roof\nf 1/5 1/6 1/3\n";

TEST(PartsCommandLine, OverlapOnlyWithinATextureSet) {
    TempDir dir;
    write_file(dir.path() / "b.obj", std::string(kBuilding));
    std::string out;
    ASSERT_EQ(korvel_run("-n --report=json " + q(dir.file("b.obj")), &out), 0) << out;
    // Only stone's triangle over stone's square: 1/32 of the square, less
    // the pixels its diagonal takes from it.
    EXPECT_NE(out.find("\"overlap\":0.031445"), std::string::npos) << out;
    EXPECT_NE(out.find("\"uv_sets\":1,"), std::string::npos) << out;

    ASSERT_EQ(korvel_run("-n --report=json --split material " + q(dir.file("b.obj")), &out), 0) << out;
    EXPECT_NE(out.find("b.obj\",\"material\":\"brick/red\",\"written\":[]"), std::string::npos) << out;
    EXPECT_NE(out.find("\"material\":\"stone\""), std::string::npos) << out;
    EXPECT_EQ(out.find("\"material\":\"\""), std::string::npos) << out;  // no face is in no material
    ASSERT_EQ(korvel_run("-n --report=json --split material --fail-on overlap " + q(dir.file("b.obj")), &out), 3) << out;
    EXPECT_NE(out.find("material \"stone\" fails on overlap"), std::string::npos) << out;
    EXPECT_EQ(out.find("material \"brick/red\" fails"), std::string::npos) << out;
    // Each object alone overlaps nothing: the roof's triangle lies on a
    // face of the wall.
    ASSERT_EQ(korvel_run("-n --report=json --split object --fail-on overlap " + q(dir.file("b.obj")), &out), 0) << out;
}

TEST(PartsCommandLine, SplitWritesOnePictureAPart) {
    TempDir dir;
    write_file(dir.path() / "b.obj", std::string(kBuilding));
    std::string out;
    ASSERT_EQ(korvel_run("-y -e -f --split material -o " + q(dir.file("btex.png")) + " " + q(dir.file("b.obj")), &out), 0)
        << out;
    EXPECT_NE(out.find("material \"brick/red\" is drawn into " + dir.file("btex.brick_red.png")), std::string::npos)
        << out;
    for (const char* part : {"btex.brick_red.png", "btex.stone.png"}) {
        images::owned_image I;
        ASSERT_TRUE(images::pngread(I, dir.file(part).c_str())) << part;
        EXPECT_EQ(I.X, 640) << part;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("btex.png")));

    // --material keeps the faces of the matching materials only.
    ASSERT_EQ(korvel_run("-n --report=json --material 'b*' " + q(dir.file("b.obj")), &out), 0) << out;
    EXPECT_NE(out.find("\"faces\":1,"), std::string::npos) << out;
    EXPECT_NE(out.find("\"overlap\":0.000000"), std::string::npos) << out;
    ASSERT_EQ(korvel_run("-n --report=json --object roof --material stone " + q(dir.file("b.obj")), &out), 0) << out;
    EXPECT_NE(out.find("\"faces\":1,"), std::string::npos) << out;
}

TEST(PartsCommandLine, RefusedWithOneMessage) {
    TempDir dir;
    write_file(dir.path() / "b.obj", std::string(kBuilding));
    write_file(dir.path() / "broken.glb", std::string("glTF not really"));
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    const std::string b = q(dir.file("b.obj"));
    const Case cases[] = {
        {"-n --material 'zz*' " + b, 1, "no face of this mesh is in a material matching \"zz*\""},
        {"-n --uv-set 1 " + b, 1, "this mesh has 1 UV set: --uv-set 0 is the only one"},
#ifdef KORVEL_HAVE_ASSIMP
        {"-n " + q(dir.file("broken.glb")), 1, "I can't read this mesh"},
#else
        {"-n " + q(dir.file("broken.glb")), 1, "this build reads OBJ meshes only"},
#endif
        {"--split colour " + b, 2, "invalid split 'colour' (give material or object)"},
        {"--range 1,1,0,0 " + b, 2, "invalid range '1,1,0,0'"},
        {"--range 0,0,1,nan " + b, 2, "invalid range"},
        {"--uv-set -1 " + b, 2, "invalid UV set '-1'"},
        {"--tiles --range auto " + b, 2, "--tiles and --range both choose what is drawn"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(korvel_run(c.args, &out), c.status) << c.args << "\n" << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    }
}

// --range auto shows the layout's own box: a layout far from the unit
// square has its extreme dots on the picture, the box centred.
TEST(PartsCommandLine, RangeShowsTheLayoutsBox) {
    TempDir dir;
    write_file(dir.path() / "far.obj", std::string("vt 10 -3\nvt 12 -3\nvt 12 -2\n"));
    std::string out;
    ASSERT_EQ(korvel_run("-y --range auto -s 64 -o " + q(dir.file("a.bmp")) + " " + q(dir.file("far.obj")), &out), 0)
        << out;
    images::owned_image I;
    ASSERT_TRUE(images::bmpread(I, dir.file("a.bmp").c_str()));
    ASSERT_EQ(I.X, 64);
    ASSERT_EQ(I.Y, 64);
    int lit = 0;
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c) lit += I.Row(static_cast<short>(r))[c].red == 255;
    EXPECT_EQ(lit, 3);
    EXPECT_EQ(I.Row(16)[0].red, 255);  // (10, -3): left, a quarter of the way down the square
    EXPECT_EQ(I.Row(16)[63].red, 255);
    EXPECT_EQ(I.Row(47)[63].red, 255);

    // auto:fit: the picture takes the box's aspect.
    ASSERT_EQ(korvel_run("-y -e --range auto:fit -s 64 -o " + q(dir.file("f.bmp")) + " " + q(dir.file("far.obj")), &out),
              0)
        << out;
    ASSERT_TRUE(images::bmpread(I, dir.file("f.bmp").c_str()));
    EXPECT_EQ(I.X, 64);
    EXPECT_EQ(I.Y, 32);

    // A window given as numbers.
    ASSERT_EQ(korvel_run("-y --range 10,-3,14,1 -s 64 -o " + q(dir.file("w.bmp")) + " " + q(dir.file("far.obj")), &out), 0)
        << out;
    ASSERT_TRUE(images::bmpread(I, dir.file("w.bmp").c_str()));
    EXPECT_EQ(I.Row(0)[0].red, 255);
    EXPECT_EQ(I.Row(16)[32].red, 255);
}

}  // namespace
