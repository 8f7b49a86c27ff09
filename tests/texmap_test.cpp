// The texture-map maker through the scripted front end, and the mesh scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "images.h"
#include "korvel.h"
#include "status.h"
#include "meshscan.h"
#include "options.h"
#include "report.h"
#include "scripted.h"
#include "testing.h"

using plat::Call;
using testing_util::read_file;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

// Passes the library's messages to the program's own message box, so they reach the installed
// front end and are recorded in the same list of calls as the program's boxes.
int library_box(void* owner, const char* text, const char* caption, unsigned icon) {
    return plat::MessageBox(owner, text, caption, icon);
}

// Runs MakeTexMap against a scripted front end: a test queues the dialog's answers, calls run(),
// then looks at the recorded calls and the written file. The mesh name travels through the global
// array file, and the front end, message handler and window status are global too, so the fixture
// sets them up before a test; TearDown puts the first two back.
class TexMap : public ::testing::Test {
protected:
    void SetUp() override {
        old_front_ = plat::set_frontend(&front);
        old_handler_ = images::set_message_handler(library_box);
        // The status counts add up over all the maps made in one test; they are cleared here and
        // not between runs.
        korvel::window_status = {};
    }
    void TearDown() override {
        plat::set_frontend(old_front_);
        images::set_message_handler(old_handler_);
    }

    // Writes text as mesh name, runs MakeTexMap with the save dialog
    // answered by out (or cancelled when out is empty).
    void run(const std::string& name, const std::string& text, const std::string& out) {
        write_file(dir.path() / name, text);
        run_named((dir.path() / name).string(), out);
    }
    void run_named(const std::string& mesh, const std::string& out) {
        // Keeps the strcpy below inside the global array, with room for the terminating zero. A
        // failed ASSERT leaves just this helper, so the calling test goes on.
        ASSERT_LT(mesh.size(), sizeof file);
        std::strcpy(file, mesh.c_str());
        // An answer has to be queued before MakeTexMap asks for it; nullopt stands for a cancelled
        // dialog.
        if (out.empty()) front.answers.push_back(std::nullopt);
        else front.answers.push_back(dir.file(out));
        MakeTexMap(window);
    }
    // The white pixels of a written texture map, as (column, row from top).
    std::vector<std::pair<int, int>> whites(const std::string& out) {
        const auto b = read_file(dir.file(out));
        // 1228854 is the 54 header bytes plus 640 * 640 pixels of 3 bytes. The size is checked
        // again below because EXPECT does not stop the function, and reading a shorter file would
        // run past its end.
        EXPECT_EQ(b.size(), 1228854u);
        std::vector<std::pair<int, int>> w;
        if (b.size() != 1228854u) return w;
        for (int r = 0; r < 640; ++r)
            for (int c = 0; c < 640; ++c) {
                // A BMP stores its bottom row first, so row 0 from the top is the last one in the
                // file, at 54 + 639 * 1920. A row is 640 * 3 = 1920 bytes, a multiple of 4, so it
                // has no padding.
                const std::uint8_t* p = b.data() + 54 + (639 - r) * 1920 + 3 * c;
                // Any pixel that is not black must be pure white, so a grey or coloured one fails
                // the test as well as being listed.
                if (p[0] | p[1] | p[2]) {
                    EXPECT_TRUE(p[0] == 255 && p[1] == 255 && p[2] == 255);
                    w.emplace_back(c, r);
                }
            }
        return w;
    }
    std::vector<Call> boxes() const { return front.boxes(); }

    plat::ScriptedFrontend front;
    TempDir dir;
    int owner_ = 0;
    void* window = &owner_;

private:
    plat::Frontend* old_front_ = nullptr;
    images::MessageHandler old_handler_ = nullptr;
};

using Pixels = std::vector<std::pair<int, int>>;

TEST_F(TexMap, PlotsTheUnitSquare) {
    run("m.obj", "v 1 2 3\nvt 0 0\nvt 0.5 0.5\nvt 0.999 0.001\nf 1/1 1/2 1/3\n", "m.bmp");
    // A coordinate is scaled by 640 and cut to a whole number: 0.999 gives 639.36 and so column
    // 639, 0.001 gives 0.64 and so row 0. v runs down from the top here, and whites() lists by row
    // and then column, hence the order.
    EXPECT_EQ(whites("m.bmp"), (Pixels{{0, 0}, {639, 0}, {320, 320}}));
    const auto b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].caption, "I have created this texture map file");
    EXPECT_EQ(b[0].text, dir.file("m.bmp"));
    EXPECT_EQ(b[0].type, 0u);
    EXPECT_EQ(b[0].owner, window);
    EXPECT_EQ(korvel::window_status.written(), 1);
}

// What the save dialog shows, and what it lets through.
TEST_F(TexMap, SaveDialog) {
    run("head.obj", "vt 0 0\n", "x.bmp");
    ASSERT_GE(front.calls.size(), 1u);
    const Call& d = front.calls[0];
    EXPECT_EQ(d.kind, Call::Save);
    EXPECT_EQ(d.owner, window);
    EXPECT_EQ(d.text, dir.file("headtex.bmp")) << "pre-filled default name";
    EXPECT_EQ(d.caption, "file to output texture map to?");
    EXPECT_EQ(d.filter, "BMP files|*.BMP|PNG files|*.PNG|SVG files|*.SVG|PCX files|*.PCX|");
    EXPECT_STREQ(tit, "x.bmp") << "the chosen name without its folder";
    EXPECT_EQ(whites("x.bmp"), (Pixels{{0, 0}}));

    // A name of 127 characters can be chosen, one of 128 cannot: nothing
    // is written for it.
    for (const std::size_t length : {127u, 128u}) {
        front.calls.clear();
        const std::string name = dir.file("");
        // The folder's length varies with its random number, so the run of n is sized to make the
        // whole path exactly 127 or 128 characters: the folder, the filler and the 4 characters of
        // ".bmp".
        const std::string chosen = name + std::string(length - name.size() - 4, 'n') + ".bmp";
        std::strcpy(file, dir.file("head.obj").c_str());
        front.answers.push_back(chosen);
        MakeTexMap(window);
        EXPECT_EQ(std::filesystem::exists(chosen), length == 127u) << length;
    }
}

// Each case: mesh text and the pixels it lights (none: all black, but
// texture-coordinate lines were found).
struct Case {
    const char* what;
    const char* text;
    Pixels lit;
};

// Runs each mesh text through the whole program and compares the lit pixels. With 640 pixels to a
// side, 0.5 lands on 320 and 0.25 on 160, so "vt 0.5 0.25" lights column 320, row 160. A case with
// no pixels must still end in the success box, because a line that begins with vt counts even when
// it plots nothing.
TEST_F(TexMap, LinesAndNumbers) {
    const Case cases[] = {
        {"out of the square, counted", "vt 1 0.5\nvt -0.1 0.2\nvt 0.5 1.0\n", {}},
        {"last line without a break", "v 0 0 0\nvt 0.5 0.5", {{320, 320}}},
        {"CRLF line ends", "vt 0.5 0.25\r\nvt 0.25 0.5\r\n", {{320, 160}, {160, 320}}},
        {"tabs and a third coordinate", "vt\t0.5\t0.5\t0.0\n", {{320, 320}}},
        {"one number: v is 0", "vt 0.25\n", {{160, 0}}},
        {"no number", "vt\nvt abc\n", {}},
        {"vtx is taken, its numbers do not parse", "vtx 0.5 0.5\n", {}},
        {"no blank needed after vt", "vt0.5 0.5\n", {{320, 320}}},
        {"exponents, leading dot, plus sign", "vt 5e-1 .25\nvt +0.25 2.5E-1\n", {{320, 160}, {160, 160}}},
        {"hex floats as strtod reads them", "vt 0x1p-1 0x.4p0\n", {{320, 160}}},
        {"just under 1 stays on the picture", "vt 0.9999999 0.9999999\n", {{639, 639}}},
        {"negative zero is zero", "vt -0.0000 0.5\n", {{0, 320}}},
        {"inf and nan plot nothing", "vt inf 0.5\nvt nan 0.5\nvt 0.5 -inf\n", {}},
        {"huge exponents", "vt 1e999 0.5\nvt 0.5 1e-999\n", {{320, 0}}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The names run o0.bmp, o1.bmp and so on, so a map left by an earlier case cannot be taken
        // for this one's.
        std::string out = std::to_string(n++);
        out.insert(out.begin(), 'o');
        out += ".bmp";
        front.calls.clear();
        run("c.obj", c.text, out);
        auto lit = c.lit;
        // The cases list their pixels in the order of the text; whites() goes row by row, so the
        // expected list is sorted by row and then column to match.
        std::sort(lit.begin(), lit.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        EXPECT_EQ(whites(out), lit) << c.what;
        ASSERT_FALSE(boxes().empty()) << c.what;
        EXPECT_EQ(boxes().back().caption, "I have created this texture map file") << c.what;
    }
}

TEST_F(TexMap, NotTextureCoordinateLines) {
    const char* texts[] = {
        "VT 0.5 0.5\n",
        " vt 0.5 0.5\n",
        "v 0.5 0.5 0.5\n",
        "",
        "# vt 0.5 0.5\n",
        "vn 0 0 1\n",
    };
    for (const char* t : texts) {
        front.calls.clear();
        run("none.obj", t, "none.bmp");
        const auto b = boxes();
        ASSERT_EQ(b.size(), 1u) << t;
        EXPECT_EQ(b[0].caption, "this file contains no `vt' lines, or it ain't a mesh file");
        EXPECT_EQ(b[0].text, dir.file("none.obj"));
        EXPECT_EQ(b[0].type, 48u);
        EXPECT_FALSE(std::filesystem::exists(dir.file("none.bmp"))) << t;
    }
    EXPECT_EQ(korvel::window_status.written(), 0);
    // One for each of the six texts, since the status is not cleared between runs.
    EXPECT_EQ(korvel::window_status.asked(), 6);
}

TEST_F(TexMap, LongLinesAreOneLine) {
    // The numbers lie past the 255 bytes that are read of a line.
    std::string far = "vt" + std::string(300, ' ') + "0.5 0.5\n";
    // A long comment whose tail looks like a texture-coordinate line.
    std::string tail(255, 'x');
    // The comment is exactly 255 characters long, so "vt 0.5 0.5" begins right where the part that
    // is read of a line ends. A scan that took the rest for a new line would light (320, 320).
    tail.front() = '#';
    tail += "vt 0.5 0.5\n";
    run("long.obj", far + tail + "vt 0.25 0.25\n", "long.bmp");
    // The first line counts as a vt line but its numbers begin at byte 302, too far to be read, so
    // just the last line plots: 0.25 * 640 = 160.
    EXPECT_EQ(whites("long.bmp"), (Pixels{{160, 160}}));

    front.calls.clear();
    // With no real vt line beside it, the same comment must lead to the refusal, which shows that
    // its tail is not even counted.
    run("tail.obj", tail, "tail.bmp");
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].caption, "this file contains no `vt' lines, or it ain't a mesh file");

    // A line far longer than the scan's block still counts once.
    front.calls.clear();
    // The line has 3 MiB of digits after its two coordinates. It must still plot (320, 320), and
    // the short line after it must be found at its true start.
    run("huge.obj", "vt 0.5 0.5 " + std::string(3 << 20, '7') + "\nvt 0 0\n", "huge.bmp");
    EXPECT_EQ(whites("huge.bmp"), (Pixels{{0, 0}, {320, 320}}));
}

TEST_F(TexMap, NotAnObjName) {
    run("model.txt", "vt 0.5 0.5\n", "");
    const auto b = boxes();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].caption, "this is not an .OBJ file");
    EXPECT_EQ(b[0].text, dir.file("model.txt"));
    EXPECT_EQ(b[0].type, 48u);
    // The warning does not end the run: the box comes first and the save dialog still opens, here
    // to be cancelled. The default name replaces the last four characters whatever they are, so
    // model.txt becomes modeltex.bmp.
    ASSERT_EQ(front.calls.size(), 2u);
    EXPECT_EQ(front.calls[1].text, dir.file("modeltex.bmp"));

    front.calls.clear();
    run("MESH.OBJ", "vt 0.5 0.5\n", "");
    EXPECT_TRUE(boxes().empty()) << "the test ignores case";
    EXPECT_EQ(front.calls[0].text, dir.file("MESHtex.bmp")) << "names keep their case here";
}

TEST_F(TexMap, ShortAndLongNames) {
    // Relative names shorter than 4 characters get "tex.bmp" added.
    const auto cwd = std::filesystem::current_path();
    // A full path would be longer than 4 characters, so the test has to work from inside the
    // folder to hand over a name as short as "ab".
    std::filesystem::current_path(dir.path());
    write_file(dir.path() / "ab", std::string("vt 0 0\n"));
    std::strcpy(file, "ab");
    front.answers.push_back(std::nullopt);
    MakeTexMap(window);
    // The working directory is process-wide. It goes back before the checks, so a failed ASSERT
    // cannot leave later tests in a folder that is about to be deleted.
    std::filesystem::current_path(cwd);
    ASSERT_EQ(front.calls.size(), 2u);
    EXPECT_EQ(front.calls[0].caption, "this is not an .OBJ file");
    EXPECT_EQ(front.calls[1].text, "abtex.bmp");

    // 252 characters still fit (with "tex.bmp" in place of ".obj"); 253 do not.
    front.calls.clear();
    std::string name(248, 'n');
    name.front() = '/';
    name += ".obj";
    ASSERT_EQ(name.size(), 252u);
    std::strcpy(file, name.c_str());
    MakeTexMap(window);
    ASSERT_EQ(front.calls.size(), 1u);
    EXPECT_EQ(front.calls[0].kind, Call::Save);
    // 252 less the 4 of ".obj" plus the 7 of "tex.bmp" makes 255, which with its terminating zero
    // fills 256 bytes.
    EXPECT_EQ(front.calls[0].text.size(), 255u);

    front.calls.clear();
    // One more character makes 253, and the default name would need 256 characters and a zero. The
    // name is refused with a box before any dialog opens.
    name.insert(name.begin() + 1, 'n');
    std::strcpy(file, name.c_str());
    MakeTexMap(window);
    ASSERT_EQ(front.calls.size(), 1u);
    EXPECT_EQ(front.calls[0].kind, Call::Box);
    EXPECT_EQ(front.calls[0].caption, "this file name is too long");
    EXPECT_EQ(front.calls[0].type, 48u);
}

TEST_F(TexMap, AnswerGivenInAdvance) {
    write_file(dir.path() / "a.obj", std::string("vt 0 0\n"));
    write_file(dir.path() / "old.bmp", std::string("old"));
    std::strcpy(file, dir.file("a.obj").c_str());
    // The replace question is asked of the front end, which says no here...
    front.replace_answers.push_back(false);
    plat::preset_save_answer(dir.file("old.bmp").c_str());
    MakeTexMap(window);
    // The single call is the replace question: an answer given in advance stands in for the save
    // dialog, so no Save call is recorded, and after the no there is no box either.
    ASSERT_EQ(front.calls.size(), 1u);
    EXPECT_EQ(front.calls[0].kind, Call::Replace);
    EXPECT_EQ(read_file(dir.file("old.bmp")).size(), 3u);
    // ...unless the answer came with a yes to it.
    front.calls.clear();
    plat::preset_save_answer(dir.file("old.bmp").c_str(), true);
    // file is not set again for this run or the next, so both rely on MakeTexMap leaving the mesh
    // name in place.
    MakeTexMap(window);
    ASSERT_EQ(front.calls.size(), 1u);
    EXPECT_EQ(front.calls[0].kind, Call::Box);
    EXPECT_EQ(read_file(dir.file("old.bmp")).size(), 1228854u);

    // An answer given in advance may be longer than a name chosen in the
    // dialog: up to the whole name buffer.
    const std::string base = dir.file("");
    // The filler brings the path to 251 characters and ".bmp" to 255, well past the 127 that the
    // dialog lets through.
    const std::string long_name = base + std::string(251 - base.size(), 'n') + ".bmp";
    ASSERT_EQ(long_name.size(), 255u);
    front.calls.clear();
    plat::preset_save_answer(long_name.c_str());
    MakeTexMap(window);
    EXPECT_EQ(read_file(long_name).size(), 1228854u);
    // The preset answer serves one map and is then used up, so a later map asks again.
    EXPECT_EQ(plat::save_answer_pending(), false);
}

// A desktop dialog's answer beyond the name: the type chosen from the
// list, and the drawing choices it showed.
class DialogAnswer : public plat::ScriptedFrontend {
public:
    std::uint32_t filter = 0;                   // the type chosen (0: none reported)
    std::optional<plat::DrawChoices> choices;  // as the user left them
    plat::DrawChoices handed;                  // as the program handed them over

    // Notes the choices the program handed over before the scripted answer is taken, then adds the
    // type and the drawing choices as a real dialog would. Both are added just when the base class
    // reports a chosen name, so a cancelled dialog leaves them alone.
    int fileDialog(plat::OpenFileName& ofn, bool save) override {
        handed = plat::draw_choices();
        const int r = ScriptedFrontend::fileDialog(ofn, save);
        if (r && filter) ofn.filterIndex = filter;
        if (r && choices) {
            plat::DrawChoices c = *choices;
            // Marks the choices as coming from a dialog that showed them; without it they would
            // not stand for something the user decided.
            c.shown = true;
            plat::set_draw_choices(c);
        }
        return r;
    }
};

// Runs the same fixture with the desk front end in place of front, so calls and answers belong to
// desk, while boxes() still reads front and does not see them. It also keeps the options and the
// settings file of one test away from other tests and from the user.
class TexMapDialog : public TexMap {
protected:
    void SetUp() override {
        TexMap::SetUp();
        // Must come after the base SetUp, which installs front and remembers the front end to put
        // back at the end.
        plat::set_frontend(&desk);
        saved_ = korvel::options;
        const char* config = std::getenv("XDG_CONFIG_HOME");
        had_config_ = config != nullptr;
        // The text is copied because the pointer from getenv may stop being valid once setenv
        // changes the variable. had_config_ is kept apart so that a variable set to nothing is not
        // confused with one that was unset.
        if (config) old_config_ = config;
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
    }
    void TearDown() override {
        korvel::options = saved_;
        if (had_config_) setenv("XDG_CONFIG_HOME", old_config_.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        TexMap::TearDown();
    }
    // Expects m.obj to be in the folder already. It queues the answer on desk, where run() would
    // queue it on front.
    void make(const std::string& answer) {
        std::strcpy(file, dir.file("m.obj").c_str());
        desk.answers.push_back(dir.file(answer));
        MakeTexMap(window);
    }
    // Gives an empty string when no settings file has been written.
    std::string settings() {
        const auto b = read_file(dir.file("config/korvel/korvel.conf"));
        return std::string(b.begin(), b.end());
    }

    DialogAnswer desk;

private:
    korvel::Options saved_;
    bool had_config_ = false;
    std::string old_config_;
};

TEST_F(TexMapDialog, NameWithoutExtensionTakesTheChosenType) {
    write_file(dir.path() / "m.obj", std::string("vt 0.5 0.5\n"));
    // The name the user typed, the type's place in the dialog's list counted from 1 (BMP, PNG,
    // SVG, PCX) and the name that must be on disk afterwards.
    struct Typed {
        const char* typed;
        std::uint32_t filter;
        const char* written;
    };
    const Typed cases[] = {
        {"a", 2, "a.png"},         {"b", 1, "b.bmp"},      {"c", 4, "c.pcx"},
        {"d.bmp", 2, "d.bmp"},     // a typed extension stays, whatever the type
        {"e", 0, "e"},             // no type reported (the terminal's answer given in advance)
        {"f.g/h", 3, "f.g/h.svg"}, // a dot in a folder's name is no extension
    };
    // The program is given a path inside f.g, so that folder has to exist before the loop.
    std::filesystem::create_directory(dir.path() / "f.g");
    for (const Typed& c : cases) {
        desk.filter = c.filter;
        make(c.typed);
        EXPECT_TRUE(std::filesystem::exists(dir.file(c.written))) << c.typed;
        EXPECT_STREQ(tit, std::filesystem::path(c.written).filename().c_str()) << "the title follows";
    }
    const auto png = read_file(dir.file("a.png"));
    ASSERT_GE(png.size(), 8u);
    // A PNG file begins with the byte 0x89 and the letters PNG, so this shows that the added
    // extension also chose the format of the contents.
    EXPECT_EQ(png[1], 'P');

    // The name with the type's extension exists: it is asked about, as the
    // dialog asked about the name typed; no is no.
    write_file(dir.path() / "old.png", std::string("old"));
    desk.calls.clear();
    desk.replace_answers.push_back(false);
    desk.filter = 2;
    make("old");
    ASSERT_GE(desk.calls.size(), 2u);
    // Call 0 is the save dialog and call 1 the question about old.png, the completed name and not
    // the "old" that was typed. The 3 bytes checked below show that the file was left as it was.
    EXPECT_EQ(desk.calls[1].kind, Call::Replace);
    EXPECT_EQ(desk.calls[1].text, dir.file("old.png"));
    EXPECT_EQ(read_file(dir.file("old.png")).size(), 3u);
}

TEST_F(TexMapDialog, DrawingChoicesHoldForThisMapTheNextAndTheSettings) {
    write_file(dir.path() / "m.obj", std::string("v 0 0 0\nvt 0 0\nvt 0.5 0.5\nvt 1 0\nf 1/1 1/2 1/3\n"));
    // Differs from the v_up = false chosen later, so the test can tell a value taken over from the
    // dialog from one that was false all along.
    korvel::options.v_up = true;
    make("plain.bmp");
    // Handed over as the options stand; not shown, nothing changes or is kept.
    EXPECT_TRUE(desk.handed.dots);
    EXPECT_FALSE(desk.handed.edges);
    EXPECT_TRUE(desk.handed.v_up);
    EXPECT_EQ(desk.handed.width, 640);
    EXPECT_FALSE(desk.handed.shown);
    EXPECT_FALSE(std::filesystem::exists(dir.file("config/korvel/korvel.conf")));

    plat::DrawChoices c;
    c.dots = false;
    c.edges = true;
    c.v_up = false;
    c.width = 32;
    c.height = 16;
    desk.choices = c;
    make("edges.bmp");
    // A row of 32 pixels takes 96 bytes, a multiple of 4, so there is no padding: 54 + 1536 = 1590
    // bytes.
    EXPECT_EQ(read_file(dir.file("edges.bmp")).size(), 54u + 32 * 16 * 3) << "32 x 16 at 24 bits";
    EXPECT_TRUE(korvel::options.edges);
    EXPECT_FALSE(korvel::options.points);
    EXPECT_FALSE(korvel::options.v_up);
    EXPECT_TRUE(korvel::options.sized);
    // The whole file is compared, so the order of the keys and the comment lines at its top are
    // part of what must hold. fill is written as no although the test did not set it.
    EXPECT_EQ(settings(), "# korvel's settings (korvel(1)): key = value, as the long options.\n"
                          "# The drawing choices are written by the save dialog's panel.\n"
                          "edges = yes\nfill = no\npoints = no\nv-up = no\nsize = 32x16\n");

    // The next map, from a dialog that shows no choices, draws the same way.
    desk.choices.reset();
    make("again.bmp");
    EXPECT_TRUE(desk.handed.edges);
    EXPECT_FALSE(desk.handed.dots);
    EXPECT_EQ(desk.handed.width, 32);
    // Equal byte for byte, so the size and the drawing choices must have come from the options, as
    // this dialog set none.
    EXPECT_EQ(read_file(dir.file("again.bmp")), read_file(dir.file("edges.bmp")));

    // A cancelled dialog changes nothing.
    c.fill = true;
    // These choices do ask for fill, but nullopt makes fileDialog return 0 and they are not passed
    // on, so the option has to stay off.
    desk.choices = c;
    std::strcpy(file, dir.file("m.obj").c_str());
    desk.answers.push_back(std::nullopt);
    MakeTexMap(window);
    EXPECT_FALSE(korvel::options.fill);
}

TEST_F(TexMap, CancelWritesNothing) {
    run("c.obj", "vt 0.5 0.5\n", "");
    ASSERT_EQ(front.calls.size(), 1u);
    EXPECT_EQ(front.calls[0].kind, Call::Save);
    // ctex.bmp is the name the dialog offers for c.obj; cancelling must not create it.
    EXPECT_FALSE(std::filesystem::exists(dir.file("ctex.bmp")));
    EXPECT_EQ(korvel::window_status.written(), 0);
}

TEST_F(TexMap, MeshThatCannotBeOpened) {
    run_named(dir.file("missing.obj"), "out.bmp");
    const auto b = boxes();
    // A single box means that the failure is reported once and no success message follows, even
    // though a name to save under was ready.
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].caption, "I can't open this file: No such file or directory");
    EXPECT_EQ(b[0].text, dir.file("missing.obj"));
    EXPECT_EQ(b[0].type, 48u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.bmp")));
}

TEST_F(TexMap, WriterFailureIsTheWritersMessageOnly) {
    run("w.obj", "vt 0 0\n", "no/such/dir/w.bmp");
    const auto b = boxes();
    // Just the library's own message appears. It has the file name as caption and the reason as
    // text, the other way round from the program's boxes, and a second box from the program would
    // break the count.
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].caption, dir.file("no/such/dir/w.bmp"));
    EXPECT_EQ(b[0].text, "I can't open this file");
    EXPECT_EQ(b[0].owner, nullptr) << "the library's boxes have no owner";
    EXPECT_EQ(korvel::window_status.written(), 0);
}

TEST(FileNames, LowerCaseOnlyAsciiCapitals) {
    // The literal is split because a hex escape takes in all the hex digits that follow, and B is
    // one: written together, "\x84B" would be a single escape. The text is an array because it is
    // changed in place.
    char s[] = "\xC3\x84" "B:\\Models\\Head.OBJ";
    LC(s);
    EXPECT_STREQ(s, "\xC3\x84" "b:\\models\\head.obj");
    char t[] = "\xC4Z";  // Latin-1 A-umlaut stays
    LC(t);
    EXPECT_STREQ(t, "\xC4z");
}

TEST(FileNames, OpenDialogKeepsCaseAndFillsTitle) {
    plat::ScriptedFrontend front;
    // This test has no fixture, so it installs its front end itself and must put the old one back
    // at the end, before the local object goes.
    plat::Frontend* old = plat::set_frontend(&front);
    char name[256] = "Start.obj";
    front.answers.push_back(std::string("/Models/Head.OBJ"));
    EXPECT_EQ(GetFileName(nullptr, name, "file to read mesh from?", "OBJ files\0*.OBJ\0", 0), 1);
    EXPECT_STREQ(name, "/Models/Head.OBJ");
    EXPECT_STREQ(tit, "Head.OBJ");
    EXPECT_EQ(front.calls[0].flags, plat::OFN_FILEMUSTEXIST);
    EXPECT_EQ(front.calls[0].text, "Start.obj");
    // The filter is a list of strings each ended by a zero, with an empty one last, which the
    // literal's own terminator supplies. The recorded call shows the zeros as bars.
    EXPECT_EQ(front.calls[0].filter, "OBJ files|*.OBJ|");
    // A name of 128 characters does not fit the dialog's buffer.
    front.answers.push_back("/" + std::string(127, 'a'));
    EXPECT_EQ(GetFileName(nullptr, name, "t", "OBJ files\0*.OBJ\0", 0), 0);
    // A refused answer must leave the caller's buffer alone, so the name from the first call is
    // still there.
    EXPECT_STREQ(name, "/Models/Head.OBJ");
    plat::set_frontend(old);
}

// parse_numbers reads what sscanf's "%lf%lf" reads.
TEST(MeshScan, NumbersAsScanfReadsThem) {
    const char* texts[] = {
        " 0.5 0.25", "1e-05 2E+3", ".5 -.5", "+0.25 -0", "0x1.8p1 0X10", "inf -INFINITY",
        "1.#INF 2", "  \t 7", "", "abc", "3 abc", "1e 2", "1e+ 2", "1e5e 2", "0x1p 2", "0x1p3p 1", "0.1 0.2 0.3", "-", "0x", "1e400 -1e400",
        "4.9e-324 2.2250738585072014e-308", "0.30000000000000004 0.1",
        "123456789012345678901234567890 1", "9007199254740993 0.1", "900719925474099.3 -0.000000000000000000001", "1234567890.12345678 1.", "0.8999999999999999 0.30000000000000004441", "1,5 2", "\v\f\r1 2",
    };
    for (const char* t : texts) {
        // Both arrays start at -7, a value none of the texts contains. The expected numbers come
        // from the C library at run time, so the two readers are compared on the same machine.
        double want[2] = {-7, -7};
        const int n_want = std::sscanf(t, "%lf%lf", &want[0], &want[1]);
        double got[2] = {-7, -7};
        const int n_got = korvel::parse_numbers(t, t + std::strlen(t), got, 2);
        // sscanf returns EOF, which is negative, when the text ends before a first number, as for
        // ""; parse_numbers reports that as 0.
        EXPECT_EQ(n_got, n_want < 0 ? 0 : n_want) << '"' << t << '"';
        for (int i = 0; i < n_got && i < n_want; ++i)
            EXPECT_EQ(std::memcmp(&got[i], &want[i], sizeof(double)), 0) << '"' << t << "\" number " << i;
    }
}

TEST(MeshScan, RandomDecimalsAsScanfReadsThem) {
    // The fixed seed makes the same 20000 strings on every run, so a failure can be repeated.
    std::mt19937_64 gen(7);
    for (int i = 0; i < 20000; ++i) {
        // Random digit strings of every length around the short-decimal limits.
        std::string t;
        if (gen() & 1) t += '-';
        // Up to 11 digits before the point and 13 after it, 24 in all, which is more than a double
        // can hold exactly.
        const int whole = static_cast<int>(gen() % 12), fraction = static_cast<int>(gen() % 14);
        for (int k = 0; k < whole; ++k) t += static_cast<char>('0' + gen() % 10);
        if (fraction || whole == 0) t += '.';
        // With no whole digits and no fraction the loop still runs once, so the text is at least a
        // point and one digit, such as ".4", and not a bare "." that sscanf would reject.
        for (int k = 0; k < fraction || (whole == 0 && k == 0); ++k) t += static_cast<char>('0' + gen() % 10);
        double want = 0, got = 0;
        ASSERT_EQ(std::sscanf(t.c_str(), "%lf", &want), 1) << t;
        ASSERT_EQ(korvel::parse_numbers(t.data(), t.data() + t.size(), &got, 1), 1) << t;
        ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << t;
    }
}

TEST(MeshScan, CountsAcrossBlockBoundaries) {
    // Lines that straddle the scan's 1 MiB blocks at every offset near it.
    for (int shift = 0; shift < 4; ++shift) {
        // The first vt line starts 5 - shift bytes before the end of the first 1 MiB. With shift 0
        // the block ends after "vt 0.", with shift 3 after "vt", so the cut falls at four
        // different places in the line.
        std::string text(static_cast<std::size_t>((1 << 20) - 6 + shift), '#');
        text += "\nvt 0.5 0.5\nvt 0.25 0.75\n";
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        // Writing left the position at the end of the file; without going back the scan would find
        // nothing.
        std::rewind(f);
        std::vector<std::pair<double, double>> seen;
        const auto r = korvel::scan_vt_lines(
            f, [](void* ctx, double u, double v) { static_cast<decltype(seen)*>(ctx)->emplace_back(u, v); }, &seen);
        std::fclose(f);
        EXPECT_EQ(r.lines, 2) << shift;
        EXPECT_FALSE(r.read_error);
        EXPECT_EQ(seen, (std::vector<std::pair<double, double>>{{0.5, 0.5}, {0.25, 0.75}})) << shift;
    }
}

}  // namespace

// A large file scanned in pieces on several threads plots exactly what one
// thread plots: lines cut anywhere across the pieces, "\r\n" endings, long
// lines, a last line without a break.  33 MiB make four pieces for three
// threads, so a thread takes a second piece through its block.
TEST(VtScan, PiecesOnThreadsPlotWhatOneThreadPlots) {
    // A fixed seed, so the 33 MiB of text are the same on every run. The mixed line lengths put
    // the cuts between pieces at arbitrary places in lines.
    std::mt19937 gen(3);
    std::string text;
    text.reserve(34u << 20);
    while (text.size() < (33u << 20)) {
        switch (gen() % 6) {
            case 0: text += "v 1 2 3\n"; break;
            case 1: text += "vt " + std::to_string(gen() % 1000) + "e-3 0." + std::to_string(gen() % 1000) + "\r\n"; break;
            case 2: text += "# " + std::string(gen() % 600, 'x') + "\n"; break;
            // v is missing here and reads as 0, so the line still gives a dot.
            case 3: text += "vt 0.25\n"; break;
            default: text += "vt 0." + std::to_string(gen()) + " 0." + std::to_string(gen()) + "\n"; break;
        }
    }
    // Ends the file without a line break, so the last piece has to finish its line at the end of
    // the file.
    text += "vt 0.5 0.5";
    TempDir dir;
    write_file(dir.path() / "big.obj", text);
    struct Seen {
        std::mutex mu;
        std::vector<std::pair<double, double>> dots;
        static void plot(void* ctx, double u, double v) {
            Seen& s = *static_cast<Seen*>(ctx);
            // With several threads plot() may be called from more than one at a time, and
            // emplace_back on a shared vector needs the lock.
            std::lock_guard<std::mutex> lock(s.mu);
            s.dots.emplace_back(u, v);
        }
    };
    Seen one, many;
    for (auto [seen, threads] : {std::pair{&one, 1u}, std::pair{&many, 3u}}) {
        std::FILE* f = std::fopen(dir.file("big.obj").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        const korvel::VtScan scan = korvel::scan_vt_lines(f, Seen::plot, seen, threads);
        std::fclose(f);
        EXPECT_FALSE(scan.read_error);
        // The coordinates built above all lie from 0 up to but not including 1, so each vt line
        // gives one dot and the two counts must agree.
        EXPECT_EQ(static_cast<std::size_t>(scan.lines), seen->dots.size());
    }
    // Guards against a comparison of two empty or tiny lists, which would pass without showing
    // anything.
    ASSERT_GT(one.dots.size(), 100000u);
    // Threads deliver their dots in no fixed order, so both lists are sorted before they are
    // compared. Duplicates stay in, so a line plotted twice or lost at a cut still shows.
    std::sort(one.dots.begin(), one.dots.end());
    std::sort(many.dots.begin(), many.dots.end());
    EXPECT_TRUE(one.dots == many.dots);
}
