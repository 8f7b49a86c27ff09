// Where korvel finds its desktop front end: a module beside the program,
// loaded only when a display is there and --console is not given.  Every
// way of not getting it is said in one line, and the terminal takes over.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing.h"

using testing_util::read_file;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

namespace fs = std::filesystem;

const char kModule[] = "korvel-gtk.so";
// A display that no X server serves.
const char kNoServer[] = "env -u WAYLAND_DISPLAY DISPLAY=:65123 ";
// GTK's libraries keep what they allocated when they fail to open a display.
const char kLeaks[] = "LSAN_OPTIONS=suppressions=" KORVEL_SOURCE_DIR "/tests/gui/lsan.supp ";

constexpr auto q = &testing_util::shell_quoted;

fs::path built_module() { return fs::path(KORVEL_BINARY).parent_path() / kModule; }

class Desktop : public ::testing::Test {
protected:
    TempDir dir;
    std::string mesh, out_bmp;

    void SetUp() override {
        write_file(dir.path() / "m.obj", std::string("vt 0.5 0.5\n"));
        mesh = dir.file("m.obj");
        out_bmp = dir.file("out.bmp");
    }

    // korvel (the program at exe) with a display and no terminal: its
    // standard error in err, the texture map asked for in out.bmp.
    int korvel(const std::string& exe, const std::string& options, std::string* err) {
        fs::remove(out_bmp);
        return run(std::string(kNoServer) + kLeaks + q(exe) + " " + options + " -o " + q(out_bmp) + " " +
                       q(mesh) + " </dev/null 2>&1 >/dev/null",
                   err);
    }

    // A copy of korvel in a folder of its own, with or without a module.
    std::string lone_korvel() {
        fs::create_directories(dir.path() / "bin");
        const fs::path exe = dir.path() / "bin" / "korvel";
        fs::copy_file(KORVEL_BINARY, exe);
        return exe.string();
    }
};

TEST_F(Desktop, MissingOrBrokenModuleIsSaidInOneLineAndTheTerminalTakesOver) {
    if (!fs::exists(built_module())) GTEST_SKIP() << "korvel is built without GTK: no desktop module";
    const std::string exe = lone_korvel();
    const std::string module = (fs::path(exe).parent_path() / kModule).string();
    std::string err;
    EXPECT_EQ(korvel(exe, "", &err), 0) << err;
    EXPECT_EQ(err, "korvel: no desktop front end (" + module + " is missing); using the terminal\n");
    EXPECT_EQ(read_file(out_bmp).size(), 1228854u);

    // Installed: PREFIX/bin/korvel finds PREFIX/lib/korvel/korvel-gtk.so.
    const fs::path installed = dir.path() / "lib" / "korvel" / kModule;
    fs::create_directories(installed.parent_path());
    write_file(installed, std::string("not a shared object either\n"));
    err.clear();
    EXPECT_EQ(korvel(exe, "", &err), 0) << err;
    EXPECT_EQ(err.rfind("korvel: cannot load the desktop front end: " + dir.file("bin/../lib/korvel/") + kModule, 0),
              0u)
        << err;

    // Beside the program comes first.
    write_file(module, std::string("not a shared object\n"));
    err.clear();
    EXPECT_EQ(korvel(exe, "", &err), 0) << err;
    EXPECT_EQ(err.rfind("korvel: cannot load the desktop front end: " + module, 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.substr(err.size() - 21), "; using the terminal\n") << err;
    EXPECT_EQ(read_file(out_bmp).size(), 1228854u);

    // Asked for the terminal, korvel looks for no module at all.
    err.clear();
    EXPECT_EQ(korvel(exe, "--console", &err), 0) << err;
    EXPECT_EQ(err, "");
}

TEST_F(Desktop, ModuleWithoutADisplayToOpen) {
    std::string err;
    EXPECT_EQ(korvel(KORVEL_BINARY, "", &err), 0) << err;
    if (fs::exists(built_module())) {
        EXPECT_EQ(err, "korvel: cannot open the display; using the terminal\n");
    } else {
        EXPECT_EQ(err, "") << "a build without GTK has the terminal only, and says nothing of it";
    }
    EXPECT_EQ(read_file(out_bmp).size(), 1228854u);
}

// korvel itself does not link GTK: a run on the terminal loads none of it.
TEST_F(Desktop, KorvelDoesNotLinkTheToolkit) {
    std::string libs;
    ASSERT_EQ(run("LD_TRACE_LOADED_OBJECTS=1 " + q(KORVEL_BINARY), &libs), 0);
    EXPECT_NE(libs.find("libc.so"), std::string::npos) << libs;
    for (const char* lib : {"libgtk", "libgdk", "libglib", "libX11"})
        EXPECT_EQ(libs.find(lib), std::string::npos) << lib << " in\n" << libs;
}

}  // namespace
