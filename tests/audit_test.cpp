// The UV audit on hand-made layouts whose findings are known by construction.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audit.h"
#include "objread.h"
#include "udim.h"

namespace {

uv::Audit audit_of(const std::string& text) {
    uv::Mesh m;
    EXPECT_EQ(uv::read_obj(std::span<const char>(text.data(), text.size()), m), uv::ReadResult::ok);
    return uv::audit(m);
}

const std::string kSquare = "vt 0.1 0.1\nvt 0.4 0.1\nvt 0.4 0.4\nvt 0.1 0.4\n";

TEST(Audit, TwoTrianglesSharingAnEdge) {
    const uv::Audit a = audit_of(kSquare + "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n");
    EXPECT_EQ(a.islands, 1u);
    EXPECT_EQ(a.faces_flipped, 0u);
    EXPECT_EQ(a.faces_degenerate, 0u);
    EXPECT_EQ(a.vt_outside, 0u);
    EXPECT_EQ(a.tiles, std::vector<std::uint32_t>{1001});
    ASSERT_TRUE(a.has_box);
    EXPECT_EQ(a.u_min, 0.1);
    EXPECT_EQ(a.v_min, 0.1);
    EXPECT_EQ(a.u_max, 0.4);
    EXPECT_EQ(a.v_max, 0.4);
}

TEST(Audit, FlippedCopyIsItsOwnIsland) {
    // The same square again at 0.6, its corners named clockwise.
    const uv::Audit a = audit_of(kSquare + "vt 0.6 0.6\nvt 0.9 0.6\nvt 0.9 0.9\nvt 0.6 0.9\n" +
                                 "f 1/1 2/2 3/3 4/4\nf 5/5 8/8 7/7 6/6\n");
    EXPECT_EQ(a.islands, 2u);
    EXPECT_EQ(a.faces_flipped, 1u);
    EXPECT_EQ(a.faces_degenerate, 0u);
}

TEST(Audit, DegenerateSlivers) {
    // Corners on a line; the same within the tolerance; a thin face outside it;
    // a face with a corner that is no number.
    const uv::Audit a = audit_of(kSquare +
                                 "vt 0.7 0.7\nvt 0.8 0.8\nvt 0.9 0.9\nvt 0.9 0.9000000000001\nvt 0.9 0.90001\nvt\n"
                                 "f 5/5 6/6 7/7\nf 5/5 6/6 8/8\nf 5/5 6/6 9/9\nf 1/1 2/2 10/10\nf 1/1 1/1 1/1\n");
    EXPECT_EQ(a.faces_degenerate, 4u);
    EXPECT_EQ(a.faces_flipped, 0u);  // the thin face is counter-clockwise
    EXPECT_EQ(a.vt_not_number, 1u);
    EXPECT_EQ(a.islands, 2u);  // 1-2-10 and 5-6-7-8-9; 3 and 4 are in no face
}

TEST(Audit, TilesAndTheirEdges) {
    const uv::Audit a = audit_of(
        "vt 0.5 0.5\nvt 1.5 0.5\nvt 0.5 1.5\nvt 1.0 0.25\nvt 0.25 1.0\nvt 10.0 0.5\nvt 9.999 0.5\nvt -0.5 0.5\n"
        "vt 0.5 -0.001\nvt 0 0\nvt 2.5 99.5\nvt 2.5 100.5\n");
    EXPECT_EQ(a.tiles, (std::vector<std::uint32_t>{1001, 1002, 1010, 1011, 1993}));
    EXPECT_EQ(a.vt_off_tiles, 4u);  // u = 10, u < 0, v < 0, v >= 100: the tiles end at 2000
    EXPECT_EQ(a.vt_outside, 10u);   // all but (0.5, 0.5) and (0, 0)
    EXPECT_EQ(a.u_min, -0.5);
    EXPECT_EQ(a.u_max, 10.0);
    EXPECT_EQ(a.v_min, -0.001);
    EXPECT_EQ(a.v_max, 100.5);
}

TEST(Audit, EmptyMesh) {
    const uv::Audit a = audit_of("v 1 2 3\n");
    EXPECT_FALSE(a.has_box);
    EXPECT_TRUE(a.tiles.empty());
    EXPECT_EQ(a.islands, 0u);
}

// The audit's tiles (of the texture coordinates) and the tiles pictures are
// drawn for (of the faces' insides, or the polylines') keep to one range:
// a layout wholly in the range lists the same tiles both ways.
TEST(Udim, AuditAndPicturesAgreeOnTheRange) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<int> tiles;  // both ways
        std::uint64_t off;       // coordinates in no tile
    } const cases[] = {
        {"the last row of tiles, and the row past it",
         "vt 2.1 99.1\nvt 2.9 99.1\nvt 2.9 99.9\nvt 0.1 100.1\nvt 0.9 100.1\nvt 0.9 100.9\n"
         "f 1/1 2/2 3/3\nf 4/4 5/5 6/6\n",
         {1993}, 3},
        {"the last tile of all", "vt 9.1 99.1\nvt 9.9 99.1\nvt 9.9 99.9\nf 1/1 2/2 3/3\n", {2000}, 0},
        {"polylines only", "vt 0.5 0.5\nvt 0.7 0.5\nvt 3.5 1.5\nvt 3.7 1.5\nl 1/1 2/2\nl 3/3 4/4\n", {1001, 1014}, 0},
        {"a face of zero area", "vt 4.2 0.2\nvt 4.4 0.4\nvt 4.6 0.6\nf 1/1 2/2 3/3\n", {1005}, 0},
        {"texture coordinates alone", "vt 0.5 0.5\nvt 1.5 98.5\nvt 1.5 100.5\nvt -1 0\n", {1001, 1982}, 2},
    };
    for (const Case& c : cases) {
        uv::Mesh m;
        ASSERT_EQ(uv::read_obj(std::span<const char>(c.text, std::strlen(c.text)), m), uv::ReadResult::ok) << c.what;
        const uv::Audit a = uv::audit(m);
        EXPECT_EQ(std::vector<int>(a.tiles.begin(), a.tiles.end()), c.tiles) << c.what;
        EXPECT_EQ(uv::used_tiles(m), c.tiles) << c.what;
        EXPECT_EQ(uv::uses_first_tile(m), !c.tiles.empty() && c.tiles.front() == uv::kFirstTile) << c.what;
        EXPECT_EQ(a.vt_off_tiles, c.off) << c.what;
    }
}

// A corner on the upper border of its face's tile is in that tile, as the
// 3-D suites count it: a [0, 1] layout is all inside the unit square.
TEST(Audit, CornersOnTheirFacesTileBorder) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<std::uint32_t> tiles;
        std::uint64_t outside, off;
    } const cases[] = {
        {"the unit square", "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nf 1/1 2/2 3/3 4/4\n", {1001}, 0, 0},
        {"within the tolerance", "vt 0 0\nvt 1.0000001 0\nvt 1 0.9999999\nf 1/1 2/2 3/3\n", {1001}, 0, 0},
        {"past the tolerance", "vt 0 0\nvt 1.001 0\nvt 0.5 0.5\nf 1/1 2/2 3/3\n", {1001, 1002}, 1, 0},
        {"a border two tiles share", "vt 0 0\nvt 1 0\nvt 1 1\nvt 2 0\nf 1/1 2/2 3/3\nf 2/2 4/4 3/3\n", {1001, 1002}, 1, 0},
        {"u = 10 on tile 1010's border", "vt 9.5 0\nvt 10 0\nvt 10 1\nf 1/1 2/2 3/3\n", {1010}, 3, 0},
        {"a coordinate of no face keeps the plain rule", "vt 1 1\n", {1012}, 1, 0},
    };
    for (const Case& c : cases) {
        const uv::Audit a = audit_of(c.text);
        EXPECT_EQ(a.tiles, c.tiles) << c.what;
        EXPECT_EQ(a.vt_outside, c.outside) << c.what;
        EXPECT_EQ(a.vt_off_tiles, c.off) << c.what;
    }
}

}  // namespace
