// korvel's command line, end to end: the built program run as a user would.
#include <gtest/gtest.h>

#include <string>

#include "meshread.h"
#include "testing.h"

using testing_util::read_file;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

std::string korvel() { return std::string("'") + KORVEL_BINARY + "' --console"; }

constexpr auto q = &testing_util::shell_quoted;

// Runs korvel with args, no terminal on standard input; output both streams.
int korvel_run(const std::string& args, std::string* out) {
    return run(korvel() + " " + args + " </dev/null 2>&1", out);
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
    std::string out;
    EXPECT_EQ(run(korvel() + " --help 2>/dev/null", &out), 0);
    EXPECT_NE(out.find("Usage: korvel"), std::string::npos);
    out.clear();
    EXPECT_EQ(run(korvel() + " -h 2>/dev/null", &out), 0);
    EXPECT_NE(out.find("--output"), std::string::npos);
    out.clear();
    EXPECT_EQ(run(korvel() + " --version 2>/dev/null", &out), 0);
    EXPECT_EQ(out.rfind("korvel ", 0), 0u);

    for (const char* bad : {"--frobnicate", "-o", "-o out.bmp a.obj b.obj", "-q", "--report=xml", "-j 0",
                            "--fail-on flipped,upside", "''", "--format jpg"}) {
        out.clear();
        EXPECT_EQ(run(korvel() + " " + bad + " 2>&1 >/dev/null", &out), 2) << bad;
        EXPECT_EQ(out.rfind("korvel: ", 0), 0u) << bad << ": " << out;
    }
}

TEST(CommandLine, WritesWithoutAQuestion) {
    TempDir dir;
    write_file(dir.path() / "m.obj", std::string("vt 0.5 0.5\n"));
    const std::string out_bmp = dir.file("out.bmp");
    std::string out;
    EXPECT_EQ(korvel_run("-o " + q(out_bmp) + " " + q(dir.file("m.obj")), &out), 0) << out;
    EXPECT_EQ(out, "I have created this texture map file: " + out_bmp + "\n");
    EXPECT_EQ(read_file(out_bmp).size(), 1228854u);

    // Without --yes an existing file is kept, and the run says so.
    out.clear();
    EXPECT_EQ(korvel_run("-o " + q(out_bmp) + " " + q(dir.file("m.obj")), &out), 1);
    EXPECT_NE(out.find("not replaced"), std::string::npos) << out;
    out.clear();
    EXPECT_EQ(korvel_run("-y --output=" + q(out_bmp) + " " + q(dir.file("m.obj")), &out), 0) << out;

    // Without -o the save dialog takes its pre-filled name.
    out.clear();
    EXPECT_EQ(korvel_run(q(dir.file("m.obj")), &out), 0) << out;
    EXPECT_EQ(read_file(dir.file("mtex.bmp")).size(), 1228854u);
}

TEST(CommandLine, FailuresExitOne) {
    TempDir dir;
    write_file(dir.path() / "empty.obj", std::string());
    std::string out;
    EXPECT_EQ(korvel_run("-o " + q(dir.file("e.bmp")) + " " + q(dir.file("empty.obj")), &out), 1);
    EXPECT_EQ(out, "this file contains no `vt' lines, or it ain't a mesh file: " + dir.file("empty.obj") + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("e.bmp")));

    // korvel's own messages end in the system's cause.
    out.clear();
    EXPECT_EQ(korvel_run("-o " + q(dir.file("x.bmp")) + " " + q(dir.file("gone.obj")), &out), 1);
    EXPECT_EQ(out, "I can't open this file: No such file or directory: " + dir.file("gone.obj") + "\n");

    out.clear();
    write_file(dir.path() / "m.obj", std::string("vt 0 0\n"));
    EXPECT_EQ(korvel_run("-o " + q(dir.file("no/dir/x.bmp")) + " " + q(dir.file("m.obj")), &out), 1);
    EXPECT_EQ(out, dir.file("no/dir/x.bmp") + ": I can't open this file: No such file or directory\n");

    out.clear();
    EXPECT_EQ(korvel_run("-o /dev/full " + q(dir.file("m.obj")), &out), 1);
    EXPECT_EQ(out, "/dev/full: I can't write this file: No space left on device\n");
}

TEST(CommandLine, WarningsGoToStandardError) {
    TempDir dir;
    write_file(dir.path() / "m.txt", std::string("vt 0 0\n"));
    std::string err;
    EXPECT_EQ(run(korvel() + " -o " + q(dir.file("m.bmp")) + " " + q(dir.file("m.txt")) + " </dev/null 2>&1 >/dev/null", &err), 0);
    EXPECT_EQ(err, "this is not an .OBJ file: " + dir.file("m.txt") + "\n");
}

// An output name whose extension korvel does not write: a BMP all the
// same, and said; a --format in capitals is a format.
TEST(CommandLine, OutputFormatsByName) {
    TempDir dir;
    write_file(dir.path() / "m.obj", std::string("vt 0.5 0.5\n"));
    std::string err;
    EXPECT_EQ(run(korvel() + " -o " + q(dir.file("m.jpg")) + " " + q(dir.file("m.obj")) + " </dev/null 2>&1 >/dev/null",
                  &err),
              0);
    EXPECT_EQ(err, "korvel: " + dir.file("m.jpg") + ": \".jpg\" is not a format korvel writes: this is a BMP file\n");
    EXPECT_EQ(read_file(dir.file("m.jpg")).size(), 1228854u);
    std::string out;
    EXPECT_EQ(run(std::string("'") + KORVEL_BINARY + "' --format PNG -o " + q(dir.file("d") + "/") + " " +
                      q(dir.file("m.obj")) + " </dev/null 2>&1",
                  &out),
              0)
        << out;
    EXPECT_EQ(out, "written " + dir.file("d/mtex.png") + "\n");
}

// Lists take blank lines and comments; a folder without meshes is said,
// and fails a gate; an output that cannot be written says why.
TEST(CommandLine, ListsFoldersAndUnwritableOutputs) {
    TempDir dir;
    write_file(dir.path() / "m.obj", std::string("vt 0.5 0.5\n"));
    write_file(dir.path() / "list.txt", "# meshes\n\n   \n" + dir.file("m.obj") + "\n  # done\n");
    std::filesystem::create_directories(dir.path() / "empty");
    const std::string k = std::string("'") + KORVEL_BINARY + "' ";
    std::string out;
    out.clear();
    EXPECT_EQ(run(k + "-n @" + q(dir.file("list.txt")) + " </dev/null 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "");
    out.clear();
    EXPECT_EQ(run(k + "-n " + q(dir.file("empty")) + " </dev/null 2>&1", &out), 0) << out;
    // ".obj", and the other formats the build reads.
    std::string none = ": this folder holds no ";
    for (const std::string& e : uv::mesh_formats()) none.append(e == "obj" ? "." : ", .").append(e);
    none += " mesh\n";
    EXPECT_EQ(out, "korvel: " + dir.file("empty") + none);
    out.clear();
    EXPECT_EQ(run(k + "-n --fail-on overlap " + q(dir.file("empty")) + " </dev/null 2>/dev/null", &out), 1);
    EXPECT_EQ(out, dir.file("empty") + none);
    out.clear();
    EXPECT_EQ(run(k + "-n @" + q(dir.file("nolist.txt")) + " </dev/null 2>/dev/null", &out), 1);
    EXPECT_EQ(out, dir.file("nolist.txt") + ": I can't open this list: No such file or directory\n");
    // A list's line that names a folder: one line for it, the rest made.
    write_file(dir.path() / "folders.txt", dir.file("empty") + "\n" + dir.file("m.obj") + "\n");
    out.clear();
    EXPECT_EQ(run(k + "-n @" + q(dir.file("folders.txt")) + " </dev/null 2>/dev/null", &out), 1);
    EXPECT_EQ(out, dir.file("empty") + ": I can't open this file: Is a directory\n");

    // The output is a folder: the map cannot be written, and the line says
    // why (the window's box keeps the library's own words).
    std::filesystem::create_directories(dir.path() / "o" / "mtex.bmp");
    out.clear();
    EXPECT_EQ(run(k + "-y -o " + q(dir.file("o") + "/") + " " + q(dir.file("m.obj")) + " </dev/null 2>/dev/null", &out), 1);
    EXPECT_EQ(out.rfind(dir.file("o/mtex.bmp") + ": I can't write this file: ", 0), 0u) << out;
}

// Made-up meshes with awkward bytes: each writes the full picture.
TEST(CommandLine, EdgeMeshes) {
    TempDir dir;
    const std::pair<const char*, std::string> meshes[] = {
        {"crlf", "v 0 0 0\r\nvt 0.5 0.5\r\n"},
        {"no-final-newline", "vt 0.5 0.5"},
        {"tabs", "vt\t0.1\t0.2\n"},
        {"hex-and-exponent", "vt 0x1p-2 2.5e-1\n"},
        {"huge-line", "# " + std::string(1 << 21, 'x') + "\nvt 0.5 0.5\n"},
        {"nul-bytes", std::string("vt 0.5\0 0.5\n", 12)},
    };
    for (const auto& [name, text] : meshes) {
        write_file(dir.path() / (std::string(name) + ".obj"), text);
        std::string out;
        const std::string bmp = dir.file(std::string(name) + ".bmp");
        EXPECT_EQ(korvel_run("-o " + q(bmp) + " " + q(dir.file(std::string(name) + ".obj")), &out), 0) << name << out;
        EXPECT_EQ(read_file(bmp).size(), 1228854u) << name;
    }
}

// Every mesh of the shared corpus: a full picture where it has "vt" lines,
// exit 1 with the message where it has none.
TEST(CommandLine, CorpusMeshes) {
    KORVEL_NEED_CORPUS("obj");
    TempDir dir;
    int with = 0, without = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(testing_util::corpus("obj"))) {
        if (e.path().extension() != ".obj") continue;
        const auto bytes = read_file(e.path());
        const std::string text(bytes.begin(), bytes.end());
        const bool has_vt = text.rfind("vt", 0) == 0 || text.find("\nvt") != std::string::npos;
        const std::string bmp = dir.file(e.path().stem().string() + ".bmp");
        std::string out;
        const int rc = korvel_run("-o " + q(bmp) + " " + q(e.path().string()), &out);
        if (has_vt) {
            ++with;
            EXPECT_EQ(rc, 0) << e.path() << out;
            EXPECT_EQ(read_file(bmp).size(), 1228854u) << e.path();
        } else {
            ++without;
            EXPECT_EQ(rc, 1) << e.path();
            EXPECT_NE(out.find("this file contains no `vt' lines, or it ain't a mesh file"), std::string::npos)
                << e.path() << out;
            EXPECT_FALSE(std::filesystem::exists(bmp)) << e.path();
        }
    }
    EXPECT_GT(with, 10);
    EXPECT_GT(without, 5);
}

}  // namespace
