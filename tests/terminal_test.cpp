// The terminal front end of the window: how it reads pasted paths and
// shows the menu, and korvel used by a person at a terminal, end to end
// under a pseudo-terminal (tmux).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "terminal.h"
#include "testing.h"

using testing_util::cat;
using testing_util::read_file;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

TEST(PastedPaths, AsTerminalsWriteThem) {
    TempDir dir;
    write_file(dir.path() / "with space.obj", std::string("vt 0 0\n"));
    const std::string spaced = dir.file("with space.obj");
    struct Case {
        std::string line;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"/a/b.obj", {"/a/b.obj"}},
        {"  /a/b.obj  ", {"/a/b.obj"}},
        {"'/a/my mesh.obj' ", {"/a/my mesh.obj"}},            // GNOME terminals quote
        {"/a/my\\ mesh.obj", {"/a/my mesh.obj"}},             // others escape
        {"\"/a/say \\\"hi\\\".obj\"", {"/a/say \"hi\".obj"}},
        {"'/a/it'\\''s.obj'", {"/a/it's.obj"}},              // a quote inside single quotes
        {"file:///a/my%20mesh.obj", {"/a/my mesh.obj"}},
        {"file://localhost/a/b.obj", {"/a/b.obj"}},
        {"/a/one.obj /b/two.obj", {"/a/one.obj", "/b/two.obj"}},
        {"'/a/one.obj' '/b/two.obj' /c/3.obj", {"/a/one.obj", "/b/two.obj", "/c/3.obj"}},
        {spaced, {spaced}},                                   // an existing file, typed as is
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::parse_pasted_paths(c.line), c.paths) << c.line;
}

TEST(MenuLine, MnemonicsInBrackets) {
    plat::HMENU m = plat::CreateMenu();
    plat::AppendMenu(m, plat::MF_STRING, 1, "&make it");
    plat::AppendMenu(m, plat::MF_STRING, 2, "e&xit");
    plat::AppendMenu(m, plat::MF_STRING, 3, "this && that");
    EXPECT_EQ(plat::menu_line(m), "[m]ake it  e[x]it  this & that");
    plat::DestroyMenu(m);
}

// The terminal shows no list of types: the one in force is written back,
// for the program to give a name typed without an extension.
TEST(TerminalDialog, ReportsTheTypeInForce) {
    const char filter[] = "BMP files\0*.BMP\0PNG files\0*.PNG\0Any\0*.*\0";
    const char two[] = "BMP files\0*.BMP\0PNG files\0*.PNG\0";
    struct Case {
        const char* list;
        std::uint32_t index;
        const char* prefilled;
        std::uint32_t reported;
        const char* named;  // after add_filter_extension
    };
    const Case cases[] = {
        {filter, 0, "mtex.png", 2, "spot.png"},  // the type that takes the pre-filled name
        {filter, 0, "mtex.BMP", 1, "spot.bmp"},
        {filter, 0, "mtex", 3, "spot"},          // "*.*" takes every name...
        {two, 0, "mtex.gif", 1, "spot.bmp"},     // ...and where none takes it, the first
        {filter, 3, "mtex.png", 3, "spot"},      // "*.*" gives no extension
        {filter, 9, "mtex.png", 2, "spot.png"},  // no such filter
        {nullptr, 0, "mtex.png", 0, "spot"},
    };
    for (const Case& c : cases) {
        char input[] = "spot\n";
        std::FILE* in = fmemopen(input, sizeof input - 1, "r");
        std::FILE* out = std::tmpfile();
        plat::TerminalFrontend t(in, out, out, true);
        char name[128];
        std::snprintf(name, sizeof name, "%s", c.prefilled);
        plat::OpenFileName ofn;
        ofn.filter = c.list;
        ofn.filterIndex = c.index;
        ofn.file = name;
        ofn.maxFile = sizeof name;
        ASSERT_EQ(t.fileDialog(ofn, true), 1);
        EXPECT_EQ(ofn.filterIndex, c.reported) << c.prefilled << " " << c.index;
        EXPECT_TRUE(plat::add_filter_extension(ofn));
        EXPECT_STREQ(name, c.named) << c.prefilled << " " << c.index;
        std::fclose(in);
        std::fclose(out);
    }
    // A name that would not fit with its extension is left alone.
    char name[8] = "abcdef";
    plat::OpenFileName ofn;
    ofn.filter = filter;
    ofn.filterIndex = 2;
    ofn.file = name;
    ofn.maxFile = sizeof name;
    EXPECT_FALSE(plat::add_filter_extension(ofn));
    EXPECT_STREQ(name, "abcdef");
}

// ------------------------------------------------------------ end to end

// korvel in a pane of a private tmux server, typed at as a person would.
class Pane {
public:
    Pane(const std::string& folder, const std::string& args)
        : server_("korvel-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {
        const std::string cmd = "cd '" + folder + "' && '" + KORVEL_BINARY + "' --console " + args +
                                "; echo \"[exit $?]\"; sleep 60";
        ok_ = tmux("new-session -d -x 160 -y 50 -s k " + quote(cmd)) == 0;
    }
    ~Pane() { tmux("kill-server"); }

    bool ok() const { return ok_; }

    // Waits until the screen shows text, after what earlier waits saw, up
    // to ten seconds (a loaded CI machine is slow to start a program).
    bool wait_for(const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            const std::string s = screen();
            const std::size_t at = s.find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never saw \"" << text << "\"; the screen:\n" << screen();
        return false;
    }

    void type(const std::string& text) {
        if (!text.empty()) tmux("send-keys -t k -l " + quote(text));
        tmux("send-keys -t k Enter");
    }
    void key(const std::string& k) { tmux("send-keys -t k " + k); }

    std::string screen() {
        std::string out;
        tmux("capture-pane -p -J -t k -S -1000", &out);
        return out;
    }

private:
    static std::string quote(const std::string& s) {
        std::string q = "'";
        for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return q + "'";
    }
    int tmux(const std::string& args, std::string* out = nullptr) {
        return run("tmux -L " + server_ + " -f /dev/null " + args + " 2>/dev/null", out);
    }

    static inline int count_ = 0;
    std::string server_;
    std::size_t seen_ = 0;
    bool ok_ = false;
};

const char kMenu[] = "KORVEL: [m]ake texture map of OBJ mesh file  e[x]it  [h]elp > ";

class Terminal : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override {
        if (run("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux is not installed: skipped";
        write_file(dir.path() / "m.obj", std::string("vt 0.5 0.5\n"));
        write_file(dir.path() / "my mesh.obj", std::string("vt 0.25 0.25\n"));
    }
};

TEST_F(Terminal, MeshArgumentThenExit) {
    Pane p(dir.path().string(), "m.obj");
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(p.wait_for("file to output texture map to? [mtex.bmp]: "));
    p.type("");
    ASSERT_TRUE(p.wait_for("I have created this texture map file: mtex.bmp"));
    ASSERT_TRUE(p.wait_for(kMenu));
    p.type("x");
    ASSERT_TRUE(p.wait_for("[exit 0]"));
    EXPECT_EQ(read_file(dir.file("mtex.bmp")).size(), 1228854u);
}

TEST_F(Terminal, MenuPastedPathsHelpAndExit) {
    Pane p(dir.path().string(), "");
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(p.wait_for(kMenu));
    p.type("m");
    ASSERT_TRUE(p.wait_for("file to read mesh from? []: "));
    p.type("m.obj");
    ASSERT_TRUE(p.wait_for("file to output texture map to? [mtex.bmp]: "));
    p.type("out.bmp");
    ASSERT_TRUE(p.wait_for("I have created this texture map file: out.bmp"));

    ASSERT_TRUE(p.wait_for(kMenu));
    p.type(cat("'", dir.file("m.obj"), "' '", dir.file("my mesh.obj"), "' "));
    ASSERT_TRUE(p.wait_for("dragdrop: one file at a time please"));

    ASSERT_TRUE(p.wait_for(kMenu));
    p.type(cat("'", dir.file("my mesh.obj"), "' "));
    ASSERT_TRUE(p.wait_for(dir.file("my mesh.obj") + ": reading this file"));
    ASSERT_TRUE(p.wait_for(cat("[", dir.file("my meshtex.bmp"), "]: ")));
    p.type("");
    ASSERT_TRUE(p.wait_for("I have created this texture map file: " + dir.file("my meshtex.bmp")));

    ASSERT_TRUE(p.wait_for(kMenu));
    p.type("h");
    ASSERT_TRUE(p.wait_for("korvel help: Make a texture map .BMP file for an .OBJ mesh file. "
                           "This program will accept drag-and-drop."));
    ASSERT_TRUE(p.wait_for(kMenu));
    p.type("x");
    ASSERT_TRUE(p.wait_for("[exit 0]"));
    EXPECT_EQ(read_file(dir.file("out.bmp")).size(), 1228854u);
    EXPECT_EQ(read_file(dir.file("my meshtex.bmp")).size(), 1228854u);
}

TEST_F(Terminal, NameWithoutExtensionTakesTheType) {
    Pane p(dir.path().string(), "--format png m.obj");
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(p.wait_for("file to output texture map to? [mtex.png]: "));
    p.type("spot");
    ASSERT_TRUE(p.wait_for("I have created this texture map file: spot.png"));
    ASSERT_TRUE(p.wait_for(kMenu));
    p.type("x");
    ASSERT_TRUE(p.wait_for("[exit 0]"));
    EXPECT_FALSE(std::filesystem::exists(dir.file("spot")));
}

// End of input (Ctrl+D) closes the window; a cancelled save counts as a
// texture map not written.
TEST_F(Terminal, EndOfInputClosesTheWindow) {
    Pane p(dir.path().string(), "m.obj");
    ASSERT_TRUE(p.ok());
    ASSERT_TRUE(p.wait_for("[mtex.bmp]: "));
    p.key("C-d");
    ASSERT_TRUE(p.wait_for(kMenu));
    p.key("C-d");
    ASSERT_TRUE(p.wait_for("[exit 1]"));
}

}  // namespace
