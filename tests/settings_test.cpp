// The settings file: where it is, what it says, how the command line
// overrides it, and how the save dialog's drawing choices are kept in it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "options.h"
#include "platform.h"
#include "testing.h"

using testing_util::read_file;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

// Sets (or, with nullopt, unsets) an environment variable while it lives.
class Env {
public:
    // The old value is copied before the change, because setenv may invalidate what getenv
    // returned. old_ stays nullopt for a variable that was unset, which keeps that apart from one
    // set to an empty string.
    Env(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    // Puts back the saved value, or unsets the variable again if it did not exist before, so that
    // one test's environment does not reach the next.
    ~Env() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(Settings, WhereTheFileIs) {
    struct Case {
        std::optional<std::string> config, home;
        std::string path;
    };
    // XDG_CONFIG_HOME counts only when it is an absolute path. Unset, empty and relative values
    // all fall back to .config under HOME, and with neither variable the path is empty.
    const Case cases[] = {
        {"/c", "/h", "/c/korvel/korvel.conf"},
        {std::nullopt, "/h", "/h/.config/korvel/korvel.conf"},
        {"", "/h", "/h/.config/korvel/korvel.conf"},
        {"relative", "/h", "/h/.config/korvel/korvel.conf"},  // not an absolute folder: ignored
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        // Both variables are restored at the end of each pass, so no case sees the values of the
        // one before.
        Env config("XDG_CONFIG_HOME", c.config);
        Env home("HOME", c.home);
        EXPECT_EQ(korvel::settings_path(), c.path) << c.config.value_or("(unset)");
    }
}

TEST(Settings, EveryKey) {
    korvel::Options o;
    testing::internal::CaptureStderr();
    // The lines differ in form as well as in key: fill has outer spaces, no space around its sign
    // and a capital in its value, and the last line ends in CRLF. None of this may count as a bad
    // line.
    const int bad = korvel::read_settings("# a comment\n"
                                          "\n"
                                          "size = 320x200\n"
                                          "edges = yes\n"
                                          "  fill=On  \n"
                                          "points = 1\n"
                                          "v-up = true\n"
                                          "format = png\n"
                                          "over = /pictures/ground.png\n"
                                          "tiles = yes\n"
                                          "report = json\n"
                                          "fail-on = overlap,flipped\n"
                                          "edge-color = #FF8000\n"
                                          "line-width = 3\n"
                                          "fill-opacity = 0.5\n"
                                          "jobs = 3\r\n",
                                          "k.conf", o);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 200);
    EXPECT_TRUE(o.sized);
    EXPECT_TRUE(o.edges && o.fill && o.points && o.v_up && o.tiles);
    EXPECT_EQ(o.format, "png");
    EXPECT_EQ(o.over, "/pictures/ground.png");
    EXPECT_EQ(o.report, korvel::Options::Report::json);
    // The comma-separated list becomes a set of bits, one for each name.
    EXPECT_EQ(o.fail_on, korvel::kFailOverlap | korvel::kFailFlipped);
    EXPECT_EQ(o.jobs, 3);
    // FF, 80 and 00 are 255, 128 and 0; the colour gives no alpha, so it comes out opaque.
    EXPECT_EQ(o.edge_color, (uv::Rgba{255, 128, 0, 255}));
    EXPECT_EQ(o.line_width, 3);
    // 0.5 of 255 is 127.5, which is expected to round up to 128.
    EXPECT_EQ(o.fill_alpha, 128);

    // No takes a flag back; "no" is no report; bmp is the default format.
    korvel::read_settings("edges = no\nv-up = off\nreport = no\nformat = bmp\n", "k.conf", o);
    // The second read went into the same o, where these flags were true, so a later text writes
    // over an earlier one.
    EXPECT_FALSE(o.edges || o.v_up);
    EXPECT_EQ(o.report, korvel::Options::Report::none);
    EXPECT_EQ(o.format, "");
}

TEST(Settings, BadLinesAreSaidOnceEachAndSkipped) {
    korvel::Options o;
    testing::internal::CaptureStderr();
    const int bad = korvel::read_settings("edges = yes\n"
                                          "colour = red\n"
                                          "fill = maybe\n"
                                          "size = 0\n"
                                          "just words\n"
                                          "format = gif\n"
                                          "v-up = yes\n",
                                          "/x/korvel.conf", o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(bad, 5);
    // Line numbers count from 1, and the file name is printed as it was passed in.
    EXPECT_EQ(err,
              "korvel: /x/korvel.conf:2: unknown setting 'colour' (line skipped)\n"
              "korvel: /x/korvel.conf:3: 'fill' is yes or no, not 'maybe' (line skipped)\n"
              "korvel: /x/korvel.conf:4: invalid size '0' (give N or WxH, in pixels) (line skipped)\n"
              "korvel: /x/korvel.conf:5: not 'key = value' (line skipped)\n"
              "korvel: /x/korvel.conf:6: invalid format 'gif' (give bmp, png, svg or pcx) (line skipped)\n");
    // The good lines around them hold; the bad ones changed nothing.
    EXPECT_TRUE(o.edges && o.v_up);
    EXPECT_FALSE(o.fill || o.sized);
    // 640 is the width of an untouched Options, so the refused "size = 0" did not get through.
    EXPECT_EQ(o.width, 640);
}

TEST(Settings, DrawingChoicesWrittenIntoTheFileKeepItsOtherLines) {
    korvel::Options o;
    o.edges = true;
    o.v_up = true;
    const std::string old = "# mine\n"
                            "format = png\n"
                            "edges = no\n"
                            "jobs = 2\n"
                            "edges = no\n";
    // The first edges line is rewritten where it stands and the second is dropped, so the key is
    // left once. The missing fill, points and v-up are added at the end, and no size is written
    // because o.sized is false.
    EXPECT_EQ(korvel::drawing_settings_text(old, o),
              "# mine\nformat = png\nedges = yes\njobs = 2\nfill = no\npoints = no\nv-up = yes\n");
    o.sized = true;
    o.width = 100;
    o.height = 50;
    // With sized set, the size line is replaced in place, 8 becoming 100x50, and the four flags
    // follow it.
    EXPECT_EQ(korvel::drawing_settings_text("size = 8\n", o),
              "size = 100x50\nedges = yes\nfill = no\npoints = no\nv-up = yes\n");

    // Through the file: what is written reads back the same, in a folder
    // made for it.
    TempDir dir;
    // Declared after dir, so the variable is restored before the folder is removed. Neither deep
    // nor deep/config exists yet, so saving has to make both.
    Env config("XDG_CONFIG_HOME", dir.file("deep/config"));
    std::string error;
    ASSERT_TRUE(korvel::save_drawing_settings(o, error)) << error;
    // A fresh Options, so the values checked below can only have come from the file.
    korvel::Options back;
    korvel::load_settings(back);
    EXPECT_TRUE(back.edges && back.v_up && back.sized);
    EXPECT_FALSE(back.fill || back.points);
    EXPECT_EQ(back.width, 100);
    EXPECT_EQ(back.height, 50);
}

TEST(Settings, DialogChoicesFromAndToTheOptions) {
    korvel::Options o;
    plat::DrawChoices c = korvel::draw_choices_of(o);
    EXPECT_TRUE(c.dots) << "the dots when nothing else is drawn";
    EXPECT_EQ(c.max_width, korvel::kMaxWidth);
    // Applying the choices straight back must be harmless: the size is compared with the one in o,
    // and only a difference sets sized.
    korvel::apply_draw_choices(c, o);
    EXPECT_FALSE(o.sized) << "an unchanged size is not a size given";
    c.width = 64;
    korvel::apply_draw_choices(c, o);
    EXPECT_TRUE(o.sized);
    EXPECT_EQ(o.width, 64);
    // Only the width was changed, so the height keeps its default of 640.
    EXPECT_EQ(o.height, 640);
}

// korvel itself: the file under XDG_CONFIG_HOME, or under HOME without it,
// and the command line over it.
TEST(Settings, CommandLineOverridesTheFile) {
    TempDir dir;
    // The three texture corners do not lie on one line, so the face has an area and its fill can
    // differ from its edges.
    write_file(dir.path() / "m.obj", std::string("v 0 0 0\nvt 0 0\nvt 0.5 0.5\nvt 1 0\nf 1/1 1/2 1/3\n"));
    // Runs korvel in dir and returns the bytes of the picture. XDG_CONFIG_HOME is removed and HOME
    // points into dir, so the settings of whoever runs the tests play no part. env comes after the
    // removal, which lets a case set the variable again.
    auto make = [&](const std::string& env, const std::string& args, const std::string& out,
                    std::string* err = nullptr) {
        std::string command = "cd '";
        command += dir.path().string();
        command += "' && env -u XDG_CONFIG_HOME HOME='";
        command += dir.file("home");
        command += "' ";
        command += env;
        command += " '" KORVEL_BINARY "' --console -y -o ";
        command += out;
        command += " ";
        command += args;
        command += " m.obj </dev/null >/dev/null 2>err.txt";
        EXPECT_EQ(run(command), 0) << command;
        if (err) {
            const auto b = read_file(dir.path() / "err.txt");
            *err = std::string(b.begin(), b.end());
        }
        return read_file(dir.path() / out);
    };
    // These three pictures are made before any settings file exists, so they show the command line
    // alone. They are the references for every comparison below and must stay ahead of the writes.
    const auto plain = make("", "", "plain.bmp");
    const auto edges = make("", "-e -s 32", "edges.bmp");
    const auto fill = make("", "-f -s 32", "fill.bmp");
    // If the two were equal, the comparisons below could not tell which setting had won.
    ASSERT_NE(edges, fill);

    const std::string conf = "size = 32\nfill = yes\n";
    std::filesystem::create_directories(dir.path() / "home/.config/korvel");
    std::filesystem::create_directories(dir.path() / "xdg/korvel");
    write_file(dir.path() / "home/.config/korvel/korvel.conf", conf);
    EXPECT_EQ(make("", "", "a.bmp"), fill) << "HOME's file";
    // The size is not on this command line, so it must still come from the file: the reference was
    // drawn with -s 32.
    EXPECT_EQ(make("", "-e", "b.bmp"), edges) << "-e replaces the file's fill";
    // 640 and dots are what korvel draws with no settings at all, so overriding both of the file's
    // lines must give the plain picture.
    EXPECT_EQ(make("", "-s 640 -p", "c.bmp"), plain) << "the size and the dots of the command line";

    // HOME's file is still there and asks for fill, so getting the edges picture shows which file
    // was read. The bad third line must not make korvel fail, as make expects exit status 0.
    write_file(dir.path() / "xdg/korvel/korvel.conf", "edges = yes\nsize = 32\nwrong\n");
    std::string err;
    EXPECT_EQ(make("XDG_CONFIG_HOME='" + dir.file("xdg") + "'", "", "d.bmp", &err), edges)
        << "XDG_CONFIG_HOME's file, not HOME's";
    EXPECT_EQ(err, "korvel: " + dir.file("xdg/korvel/korvel.conf") + ":3: not 'key = value' (line skipped)\n");
}

}  // namespace
