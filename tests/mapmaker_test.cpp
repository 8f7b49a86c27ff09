// The one way from a mesh and the options to pictures, in the process:
// what a map's result carries when something fails, whoever shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "images.h"
#include "mapmaker.h"
#include "options.h"
#include "raster.h"
#include "testing.h"

using testing_util::TempDir;
using testing_util::write_file;

namespace {

// The options as a test sets them, put back afterwards; the library's
// messages shown nowhere, as in a batch.
class MapMaker : public ::testing::Test {
protected:
    void SetUp() override { old_handler_ = images::set_message_handler(quiet); }
    void TearDown() override {
        korvel::options = saved_;
        images::set_message_handler(old_handler_);
        uv::detail::fail_band_after(0);
    }
    static int quiet(void*, const char*, const char*, unsigned) { return 1; }

    korvel::Options& o = korvel::options;
    TempDir dir;

private:
    korvel::Options saved_ = korvel::options;
    images::MessageHandler old_handler_ = nullptr;
};

korvel::MapResult make(const std::string& mesh, const std::string& out) {
    korvel::MapRequest q;
    q.mesh = mesh;
    q.out = out;
    return korvel::make_map(q);
}

const char kQuad[] = "vt 0.1 0.1\nvt 0.6 0.1\nvt 0.6 0.6\nvt 0.1 0.6\nf 1/1 2/2 3/3 4/4\nf 1/1 2/2 3/3 4/4\n";

// An overlap that could not be counted is a failure of that mesh, never a
// clean audit that --fail-on overlap would let through.
TEST_F(MapMaker, CoverageThatCannotBeCountedFailsTheMesh) {
    write_file(dir.path() / "q.obj", std::string(kQuad));
    o.report = korvel::Options::Report::json;
    o.no_picture = true;
    o.fail_on = korvel::kFailOverlap;

    const korvel::MapResult measured = make(dir.file("q.obj"), dir.file("q.bmp"));
    EXPECT_TRUE(measured.ok);
    EXPECT_EQ(measured.findings & korvel::kFailOverlap, korvel::kFailOverlap);

    uv::detail::fail_band_after(1);
    const korvel::MapResult r = make(dir.file("q.obj"), dir.file("q.bmp"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.findings, 0u);
    EXPECT_EQ(r.report, "") << "no figures that were not measured";
    EXPECT_EQ(r.failure_text(), dir.file("q.obj") + ": there is not enough memory to measure the coverage");
}

// A writer's failure reaches the result, with the system's cause, with no
// handler to catch it; every format's unwritable output is one failure.
TEST_F(MapMaker, WriterFailuresCarryTheLibrarysMessage) {
    write_file(dir.path() / "m.obj", std::string(kQuad));
    for (const char* name : {"no/such/dir/m.bmp", "no/such/dir/m.png", "no/such/dir/m.pcx", "no/such/dir/m.svg"}) {
        SCOPED_TRACE(name);
        o.edges = std::string(name).ends_with(".svg");  // an SVG is always a layout
        if (std::string(name).ends_with(".png") && !images::kPngSupported) continue;
        const korvel::MapResult r = make(dir.file("m.obj"), dir.file(name));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.written.empty());
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_TRUE(r.messages[0].already_shown);
        EXPECT_EQ(r.failure_text(), dir.file(name) + ": I can't write this file: No such file or directory");
        EXPECT_EQ(images::last_error(), images::Error::cannot_write);
    }
}

// The failures a map finds itself, each about its own file.
TEST_F(MapMaker, MeshFailuresNameTheMesh) {
    write_file(dir.path() / "empty.obj", std::string("v 0 0 0\n"));
    write_file(dir.path() / "far.obj", std::string("vt 0.1 100.1\nvt 0.9 100.1\nvt 0.9 100.9\nf 1/1 2/2 3/3\n"));
    struct Case {
        const char* mesh;
        bool tiles;
        const char* text;
    } const cases[] = {
        {"missing.obj", false, "I can't open this file: No such file or directory"},
        {"empty.obj", false, "this file contains no `vt' lines, or it ain't a mesh file"},
        {"empty.obj", true, "this file contains no `vt' lines, or it ain't a mesh file"},
        {"far.obj", true, "no face, polyline or texture coordinate of this mesh lies in a UDIM tile"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mesh);
        o.tiles = c.tiles;
        const korvel::MapResult r = make(dir.file(c.mesh), dir.file("out.bmp"));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure_text(), dir.file(c.mesh) + ": " + c.text);
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
    }
}

TEST(Formats, ByTheNamesExtension) {
    using korvel::Format;
    struct Case {
        const char* name;
        Format f;
    } const cases[] = {
        {"a.png", Format::png}, {"a.PNG", Format::png}, {"a.Svg", Format::svg}, {"a.pcx", Format::pcx},
        {"a.bmp", Format::bmp}, {"a.jpg", Format::bmp}, {"a", Format::bmp},     {"x.png/a", Format::bmp},
        {".png", Format::png},  {"a.png.bmp", Format::bmp},
    };
    for (const Case& c : cases) EXPECT_EQ(korvel::format_of(c.name), c.f) << c.name;
    EXPECT_TRUE(korvel::ends_in_obj("HEAD.Obj"));
    EXPECT_FALSE(korvel::ends_in_obj("obj"));
    EXPECT_FALSE(korvel::ends_in_obj("a.objx"));
}

}  // namespace
