// korvel's desktop window end to end: the real program on a private X
// server (Xvfb) with a window manager (openbox), used as a person would:
// keys and clicks through xdotool, files dropped by an XDND source of our
// own, box texts read back through their Ctrl+C copy to the clipboard.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <sys/stat.h>

#include "gtk_frontend.h"
#include "mainwin.h"
#include "testing.h"
#include "xsession.h"

using testing_util::read_file;
using testing_util::run;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

namespace fs = std::filesystem;

const char kSaveTitle[] = "file to output texture map to?";
const char kOpenTitle[] = "file to read mesh from?";
const char kMesh[] = "vt 0 0\nvt 0.5 0.5\nvt 0.999 0.001\n";

// The x ranges of the items of a menu bar: runs of columns with dark (text)
// pixels in the bar's band, apart by gaps wider than a word space.
std::vector<std::pair<int, int>> menu_items(const gui::Picture& p) {
    std::vector<std::pair<int, int>> items;
    const int band = std::min(p.height, 26);
    int start = -1, last = -10;
    for (int x = 0; x < p.width; ++x) {
        bool dark = false;
        for (int y = 2; y < band && !dark; ++y) {
            const std::uint8_t* c = p.at(x, y);
            dark = c[0] + c[1] + c[2] < 300;
        }
        if (!dark) continue;
        if (x - last > 10) {
            if (start >= 0) items.emplace_back(start, last);
            start = x;
        }
        last = x;
    }
    if (start >= 0) items.emplace_back(start, last);
    return items;
}

// Pixels of the warning icon's orange and yellow; a box without the icon
// has none (grey, white, black, the title bar's blue).
int warning_pixels(const gui::Picture& p) {
    int n = 0;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* c = p.at(x, y);
            if (c[0] > 200 && c[1] > 90 && c[1] < 235 && c[2] < 90) ++n;
        }
    return n;
}

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "openbox"})
            if (run(std::string("command -v ") + tool + " >/dev/null") != 0)
                GTEST_SKIP() << tool << " is not installed: desktop tests skipped";
        server_ = std::make_unique<gui::XServer>(true);
        ASSERT_EQ(server_->error(), "");
        x_ = std::make_unique<gui::XClient>(server_->display());
        ASSERT_TRUE(x_->ok());
        fs::create_directories(dir_.path() / "home");
        fs::create_directories(dir_.path() / "run");
        chmod((dir_.path() / "run").c_str(), 0700);
    }

    void TearDown() override { korvel_.kill(); }

    // korvel with args in the test's folder, its GTK kept from the desktop
    // services of the machine (no settings daemon, no accessibility bus),
    // or, as a desktop without a session bus starts it, left to find that
    // out by itself (bare).
    void start(const std::vector<std::string>& args = {}, bool bare = false) {
        std::vector<std::string> argv{KORVEL_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string home = dir_.file("home");
        std::vector<std::string> env{"DISPLAY=" + server_->display(), "GDK_BACKEND=x11", "LC_ALL=C.UTF-8",
                                     "HOME=" + home, "XDG_CONFIG_HOME=" + home, "XDG_DATA_HOME=" + home,
                                     "XDG_CACHE_HOME=" + home, "XDG_RUNTIME_DIR=" + dir_.file("run"),
                                     // Leaks are looked for, less what GTK's libraries keep.
                                     "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1",
                                     "LSAN_OPTIONS=print_suppressions=0:suppressions=" KORVEL_SOURCE_DIR "/tests/gui/lsan.supp"};
        if (bare) {
            // A name without '=' removes the variable.
            for (const char* unset : {"GSETTINGS_BACKEND", "NO_AT_BRIDGE", "GTK_A11Y", "DBUS_SESSION_BUS_ADDRESS"})
                env.emplace_back(unset);
        } else {
            for (const char* set : {"GSETTINGS_BACKEND=memory", "NO_AT_BRIDGE=1", "GTK_A11Y=none"})
                env.emplace_back(set);
        }
        ASSERT_TRUE(korvel_.start(argv, env, dir_.path().string(), dir_.file("korvel.log")));
    }

    std::string log() {
        const std::vector<std::uint8_t> b = read_file(dir_.path() / "korvel.log");
        return std::string(b.begin(), b.end());
    }

    // The main window, once GTK has drawn its menu bar.
    gui::WindowId main_window(std::vector<std::pair<int, int>>* items = nullptr) {
        const gui::WindowId w = x_->find("KORVEL", 10);
        if (!w) return 0;
        for (int i = 0; i < 500; ++i) {
            const auto found = menu_items(x_->grab(w));
            if (found.size() == 3) {
                if (items) *items = found;
                return w;
            }
            usleep(10000);
        }
        return w;
    }

    bool key(gui::WindowId w, const std::string& keys) {
        return x_->focus(w) && gui::xdotool(server_->display(), "key " + keys) == 0;
    }
    bool type(gui::WindowId w, const std::string& text) {
        return x_->focus(w) && gui::xdotool(server_->display(), "type --delay 10 '" + text + "'") == 0;
    }
    bool click(gui::WindowId w, int x, int y) {
        int ox, oy;
        x_->origin(w, &ox, &oy);
        return gui::xdotool(server_->display(), "mousemove " + std::to_string(ox + x) + " " +
                                                    std::to_string(oy + y) + " click 1") == 0;
    }

    // A box's caption and text, as its Ctrl+C copies them.
    std::string box_text(gui::WindowId box) {
        x_->clear_clipboard();
        if (!key(box, "ctrl+c")) return "(no focus)";
        return x_->clipboard();
    }

    // Presses Enter on the box titled caption and waits until it is gone.
    void close_box(const std::string& caption) {
        const gui::WindowId b = x_->find(caption);
        ASSERT_NE(b, 0u) << caption << "\n" << log();
        ASSERT_TRUE(key(b, "Return"));
        ASSERT_TRUE(x_->gone(b));
    }

    void exit_by_keys(int expected_code) {
        const gui::WindowId w = x_->find("KORVEL");
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(key(w, "alt+x"));
        EXPECT_EQ(korvel_.wait(5), expected_code) << log();
    }

    TempDir dir_;
    std::unique_ptr<gui::XServer> server_;
    std::unique_ptr<gui::XClient> x_;
    gui::Process korvel_;
};

TEST_F(Desktop, MaximisedTitledWindowWithIconMenuBarAndWhiteClientArea) {
    start();
    std::vector<std::pair<int, int>> items;
    const gui::WindowId w = main_window(&items);
    ASSERT_NE(w, 0u) << log();
    EXPECT_EQ(x_->title(w), "KORVEL");
    EXPECT_EQ(items.size(), 3u);
    for (int i = 0; i < 300; ++i) {
        const auto state = x_->atoms(w, "_NET_WM_STATE");
        if (std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_VERT") &&
            std::count(state.begin(), state.end(), "_NET_WM_STATE_MAXIMIZED_HORZ"))
            break;
        ASSERT_LT(i, 299) << "not maximised";
        usleep(10000);
    }
    // The icon: 32 x 32, a solid tile, transparent only at its rounded corners.
    const std::vector<long> icon = x_->cardinals(w, "_NET_WM_ICON");
    ASSERT_GE(icon.size(), 2u + 32 * 32);
    EXPECT_EQ(icon[0], 32);
    EXPECT_EQ(icon[1], 32);
    int opaque = 0, clear = 0;
    for (int i = 0; i < 32 * 32; ++i) {
        const unsigned long argb = static_cast<unsigned long>(icon[2 + i]) & 0xFFFFFFFFul;
        opaque += (argb >> 24) == 0xFF;
        clear += (argb >> 24) == 0;
    }
    EXPECT_EQ(opaque + clear, 32 * 32);
    EXPECT_GT(opaque, 900);
    EXPECT_EQ(icon[2] & 0xFF000000l, 0);  // the top left corner

    const gui::Picture p = x_->grab(w);
    ASSERT_GT(p.height, 200);
    for (int y = 60; y < p.height; y += 37)
        for (int x = 0; x < p.width; x += 41) {
            const std::uint8_t* c = p.at(x, y);
            ASSERT_TRUE(c[0] == 255 && c[1] == 255 && c[2] == 255) << "at " << x << "," << y;
        }
    // For people to look at: the window with its frame and menu bar.
    EXPECT_TRUE(x_->grab_framed(w).save_png(KORVEL_BUILD_DIR "/gui-screenshot.png"));
    exit_by_keys(0);
}

TEST_F(Desktop, MeshArgumentAsksForTheOutputAfterTheFirstDrawing) {
    write_file(dir_.path() / "m.obj", std::string(kMesh));
    start({"m.obj"});
    const gui::WindowId save = x_->find(kSaveTitle, 10);
    ASSERT_NE(save, 0u) << log();
    // The window was drawn before the dialog came: its menu bar shows
    // above the dialog, which it owns.
    const gui::WindowId w = x_->find("KORVEL");
    ASSERT_NE(w, 0u);
    EXPECT_EQ(menu_items(x_->grab(w)).size(), 3u);
    EXPECT_EQ(x_->transients(w), std::vector<gui::WindowId>{save});
    ASSERT_TRUE(key(save, "ctrl+a"));
    ASSERT_TRUE(type(save, "out.bmp"));
    ASSERT_TRUE(key(save, "Return"));

    const gui::WindowId done = x_->find("I have created this texture map file", 10);
    ASSERT_NE(done, 0u) << log();
    EXPECT_EQ(box_text(done), "I have created this texture map file\n" + dir_.file("out.bmp"));
    close_box("I have created this texture map file");

    // The same bytes as the terminal front end writes for the mesh.
    ASSERT_EQ(run("cd '" + dir_.path().string() + "' && '" KORVEL_BINARY "' --console -o want.bmp m.obj "
                  "</dev/null >/dev/null 2>&1"),
              0);
    const auto got = read_file(dir_.path() / "out.bmp");
    EXPECT_EQ(got.size(), 1228854u);
    EXPECT_TRUE(got == read_file(dir_.path() / "want.bmp"));
    EXPECT_EQ(x_->all(kSaveTitle).size(), 0u) << "the argument is acted on once";
    exit_by_keys(0);
}

TEST_F(Desktop, SaveDialogAsksBeforeReplacingAFile) {
    write_file(dir_.path() / "m.obj", std::string(kMesh));
    write_file(dir_.path() / "mtex.bmp", std::string("old"));
    start({"m.obj"});
    const gui::WindowId save = x_->find(kSaveTitle, 10);
    ASSERT_NE(save, 0u) << log();
    ASSERT_TRUE(key(save, "Return"));  // the pre-filled name, mtex.bmp
    const std::vector<gui::WindowId> ask = x_->transients(save);
    ASSERT_EQ(ask.size(), 1u) << "no question before replacing";
    EXPECT_EQ(fs::file_size(dir_.path() / "mtex.bmp"), 3u);
    ASSERT_TRUE(key(ask[0], "Return"));  // Replace
    close_box("I have created this texture map file");
    EXPECT_EQ(fs::file_size(dir_.path() / "mtex.bmp"), 1228854u);
    exit_by_keys(0);
}

// The drawing choices beside the save dialog's file list, by their
// mnemonics: kept in the settings file for the next run, which starts with
// them.  GTK's complaints of a desktop without a session bus (dconf) stay
// off korvel's standard error.
TEST_F(Desktop, SaveDialogDrawingChoicesAreKeptForTheNextRun) {
    write_file(dir_.path() / "m.obj", std::string("v 0 0 0\nvt 0.1 0.1\nvt 0.9 0.1\nvt 0.5 0.9\nf 1/1 1/2 1/3\n"));
    start({"m.obj"}, true);
    gui::WindowId save = x_->find(kSaveTitle, 10);
    ASSERT_NE(save, 0u) << log();
    ASSERT_TRUE(key(save, "alt+e"));  // edges
    ASSERT_TRUE(key(save, "alt+t"));  // no dots
    ASSERT_TRUE(key(save, "alt+z"));  // the width
    ASSERT_TRUE(key(save, "ctrl+a"));
    ASSERT_TRUE(type(save, "64"));
    ASSERT_TRUE(key(save, "alt+n"));  // back to the name, typed without an extension
    ASSERT_TRUE(key(save, "ctrl+a"));
    ASSERT_TRUE(type(save, "out"));
    usleep(200000);
    EXPECT_TRUE(x_->grab_framed(save).save_png(KORVEL_BUILD_DIR "/gui-save-dialog.png"));
    ASSERT_TRUE(key(save, "Return"));
    close_box("I have created this texture map file");
    exit_by_keys(0);
    EXPECT_EQ(log(), "") << "standard error is korvel's own";

    const auto conf = read_file(dir_.path() / "home/korvel/korvel.conf");
    const std::string settings(conf.begin(), conf.end());
    EXPECT_NE(settings.find("\nedges = yes\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\npoints = no\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("\nsize = 64x640\n"), std::string::npos) << settings;

    // The same picture as the command line's options draw.
    ASSERT_EQ(run("cd '" + dir_.path().string() + "' && HOME=/nonexistent XDG_CONFIG_HOME= '" KORVEL_BINARY
                  "' --console -e -s 64x640 -o want.bmp m.obj </dev/null >/dev/null 2>&1"),
              0);
    const auto want = read_file(dir_.path() / "want.bmp");
    EXPECT_EQ(want.size(), 54u + 64 * 3 * 640);
    EXPECT_TRUE(read_file(dir_.path() / "out.bmp") == want);

    // The next run starts with them.
    start({"m.obj"});
    save = x_->find(kSaveTitle, 10);
    ASSERT_NE(save, 0u) << log();
    ASSERT_TRUE(key(save, "Return"));
    close_box("I have created this texture map file");
    EXPECT_TRUE(read_file(dir_.path() / "mtex.bmp") == want);
    exit_by_keys(0);
}

TEST_F(Desktop, OneClickOnHelpAndOnExit) {
    start();
    std::vector<std::pair<int, int>> items;
    const gui::WindowId w = main_window(&items);
    ASSERT_EQ(items.size(), 3u) << log();
    ASSERT_TRUE(click(w, (items[2].first + items[2].second) / 2, 12));
    const gui::WindowId help = x_->find("korvel help");
    ASSERT_NE(help, 0u) << log();
    EXPECT_EQ(x_->transients(w), std::vector<gui::WindowId>{help});
    EXPECT_EQ(box_text(help),
              "korvel help\nMake a texture map .BMP file for an .OBJ mesh file. This program will accept "
              "drag-and-drop.");
    EXPECT_EQ(warning_pixels(x_->grab(help)), 0);
    close_box("korvel help");
    ASSERT_TRUE(click(w, (items[1].first + items[1].second) / 2, 12));
    EXPECT_EQ(korvel_.wait(5), 0) << log();
}

TEST_F(Desktop, DropOfOneFileReadsItAndAsksForTheOutput) {
    write_file(dir_.path() / "my mesh.obj", std::string(kMesh));
    start();
    const gui::WindowId w = main_window();
    ASSERT_NE(w, 0u) << log();
    ASSERT_EQ(x_->drop(w, {dir_.file("my mesh.obj")}), "finished");

    const std::string name = dir_.file("my mesh.obj");
    const gui::WindowId reading = x_->find(name);
    ASSERT_NE(reading, 0u) << log();
    EXPECT_EQ(box_text(reading), name + "\nreading this file");
    close_box(name);
    const gui::WindowId save = x_->find(kSaveTitle);
    ASSERT_NE(save, 0u) << log();
    ASSERT_TRUE(key(save, "Return"));  // the pre-filled name
    close_box("I have created this texture map file");
    EXPECT_EQ(fs::file_size(dir_.path() / "my meshtex.bmp"), 1228854u);
    exit_by_keys(0);
}

TEST_F(Desktop, DropOfThreeFilesIsRefusedWithAWarningAndNoDropWhileTheBoxIsUp) {
    for (const char* f : {"a.obj", "b.obj", "c.obj"}) write_file(dir_.path() / f, std::string(kMesh));
    start();
    const gui::WindowId w = main_window();
    ASSERT_NE(w, 0u) << log();
    ASSERT_EQ(x_->drop(w, {dir_.file("a.obj"), dir_.file("b.obj"), dir_.file("c.obj")}), "finished");
    const gui::WindowId box = x_->find("dragdrop");
    ASSERT_NE(box, 0u) << log();
    EXPECT_EQ(box_text(box), "dragdrop\none file at a time please");
    EXPECT_GT(warning_pixels(x_->grab(box)), 100) << "no warning icon";
    // The window under a modal box takes no drop.
    EXPECT_EQ(x_->drop(w, {dir_.file("a.obj")}), "refused");
    close_box("dragdrop");
    EXPECT_EQ(x_->all(kSaveTitle).size(), 0u);
    exit_by_keys(0);
}

TEST_F(Desktop, CloseBoxEndsTheProgramButNotUnderAModalBox) {
    start();
    const gui::WindowId w = main_window();
    ASSERT_NE(w, 0u) << log();
    ASSERT_TRUE(key(w, "alt+h"));
    ASSERT_NE(x_->find("korvel help"), 0u) << log();
    x_->close(w);
    EXPECT_FALSE(x_->gone(w, 0.5)) << "closed under its help box";
    close_box("korvel help");
    x_->close(w);
    EXPECT_EQ(korvel_.wait(5), 0) << log();
}

TEST_F(Desktop, MakeCommandOpenDialogTakesOnlyAnExistingFile) {
    write_file(dir_.path() / "UP.OBJ", std::string(kMesh));
    start();
    const gui::WindowId w = main_window();
    ASSERT_NE(w, 0u) << log();
    ASSERT_TRUE(key(w, "alt+m"));
    const gui::WindowId open = x_->find(kOpenTitle);
    ASSERT_NE(open, 0u) << log();

    // A name typed into the location box that names no file: the dialog
    // says so and stays.
    ASSERT_TRUE(key(open, "ctrl+l"));
    usleep(300000);
    ASSERT_TRUE(type(open, dir_.file("missing.obj")));
    ASSERT_TRUE(key(open, "Return"));
    gui::WindowId missing = 0;
    for (int i = 0; i < 500 && !missing; ++i) {
        for (gui::WindowId b : x_->all(kOpenTitle))
            if (b != open) missing = b;
        usleep(10000);
    }
    ASSERT_NE(missing, 0u) << "no box for a missing file";
    EXPECT_EQ(box_text(missing),
              std::string(kOpenTitle) + "\n" + dir_.file("missing.obj") +
                  "\nFile not found.\nCheck the file name and try again.");
    ASSERT_TRUE(key(missing, "Return"));
    ASSERT_TRUE(x_->gone(missing));

    ASSERT_TRUE(key(open, "ctrl+l"));
    usleep(300000);
    ASSERT_TRUE(key(open, "ctrl+a"));
    ASSERT_TRUE(type(open, dir_.file("UP.OBJ")));
    ASSERT_TRUE(key(open, "Return"));
    const gui::WindowId save = x_->find(kSaveTitle);
    ASSERT_NE(save, 0u) << log();
    ASSERT_TRUE(key(save, "Return"));
    close_box("I have created this texture map file");
    EXPECT_TRUE(fs::exists(dir_.path() / "UPtex.bmp"));
    exit_by_keys(0);
}

TEST(DialogFilter, PatternsIgnoreCase) {
    struct Case {
        const char* patterns;
        const char* name;
        bool taken;
    };
    const Case cases[] = {
        {"*.OBJ", "model.obj", true},        {"*.OBJ", "/a/B/MODEL.Obj", true},
        {"*.OBJ", "model.obj.bak", false},   {"*.OBJ", "obj", false},
        {"*.BMP", "out.bmp", true},          {"*.obj;*.txt", "notes.TXT", true},
        {"*.obj; *.txt", "notes.txt", true}, {"*.*", "Makefile", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::dialog_filter_matches(c.patterns, c.name), c.taken) << c.patterns << " " << c.name;
}

// The front end in this process, on a server of its own that stays for
// the process's life, as GTK's connection to it does.
class GtkFrontendHere : public ::testing::Test {
protected:
    void SetUp() override {
        if (run("command -v Xvfb >/dev/null") != 0) GTEST_SKIP() << "Xvfb is not installed: skipped";
        static std::unique_ptr<gui::XServer> server;
        if (!server) {
            server = std::make_unique<gui::XServer>(false);
            ASSERT_EQ(server->error(), "");
            setenv("DISPLAY", server->display().c_str(), 1);
            setenv("GDK_BACKEND", "x11", 1);
            setenv("GSETTINGS_BACKEND", "memory", 1);
            setenv("NO_AT_BRIDGE", "1", 1);
            setenv("LC_ALL", "C.UTF-8", 1);  // a user's locale, which GTK takes
        }
        ASSERT_EQ(server->error(), "");
        display_ = server->display();
        gtk = plat::GtkFrontend::open();
        ASSERT_TRUE(gtk);
    }
    std::unique_ptr<plat::GtkFrontend> gtk;
    std::string display_;
};

// The open file dialog of this process, once it is on the screen.
GtkWidget* shown_chooser() {
    GtkWidget* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next)
        if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data)))
            found = GTK_WIDGET(l->data);
    g_list_free(all);
    return found;
}

GtkWidget* named(GtkWidget* w, const char* name) {
    if (std::strcmp(gtk_widget_get_name(w), name) == 0) return w;
    if (!GTK_IS_CONTAINER(w)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(w));
    for (GList* l = children; l && !found; l = l->next) found = named(GTK_WIDGET(l->data), name);
    g_list_free(children);
    return found;
}

bool active(GtkWidget* panel, const char* name) {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(named(panel, name)));
}

// Runs GTK's dialog for ofn; act is called, from inside its loop, with the
// dialog once it is on the screen, and returns whether it is done with it.
int run_dialog(plat::GtkFrontend& gtk, plat::OpenFileName& ofn, std::function<bool(GtkWidget*)> act) {
    struct Step {
        std::function<bool(GtkWidget*)> act;
        bool done = false;
        int ticks = 0;
    } step{std::move(act)};
    const guint timer = g_timeout_add(
        50,
        [](gpointer p) -> gboolean {
            auto* s = static_cast<Step*>(p);
            GtkWidget* d = shown_chooser();
            if (d && !s->done) s->done = s->act(d);
            if (d && ++s->ticks == 200) {  // ten seconds: the dialog did not end as it should
                ADD_FAILURE() << "the dialog is still up";
                gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
            }
            return G_SOURCE_CONTINUE;
        },
        &step);
    const int r = gtk.fileDialog(ofn, true);
    g_source_remove(timer);
    return r;
}

// The GTK save dialog's list of types, its name and its drawing choices.
TEST_F(GtkFrontendHere, SaveDialogTypeNameAndDrawingChoices) {
    TempDir dir;
    const char filter[] = "BMP files\0*.BMP\0PNG files\0*.PNG\0SVG files\0*.SVG\0PCX files\0*.PCX\0";
    char name[128] = "mtex.bmp";
    plat::OpenFileName ofn;
    ofn.filter = filter;
    ofn.file = name;
    ofn.maxFile = sizeof name;
    ofn.initialDir = dir.path().c_str();
    ofn.flags = plat::OFN_OVERWRITEPROMPT;
    plat::DrawChoices handed;
    handed.edges = true;
    handed.dots = false;
    handed.width = 320;
    plat::set_draw_choices(handed);

    std::vector<std::string> seen;
    const int r = run_dialog(*gtk, ofn, [&](GtkWidget* d) {
        auto* chooser = GTK_FILE_CHOOSER(d);
        GtkWidget* panel = gtk_file_chooser_get_extra_widget(chooser);
        if (!panel) return true;
        // The folder is read in the background: the name is whole once it is.
        gchar* folder = gtk_file_chooser_get_current_folder(chooser);
        if (!folder) return false;
        g_free(folder);
        // As handed over.
        EXPECT_TRUE(active(panel, "korvel-edges"));
        EXPECT_FALSE(active(panel, "korvel-dots") || active(panel, "korvel-fill") || active(panel, "korvel-v-up"));
        EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(named(panel, "korvel-width"))), 320);
        GSList* filters = gtk_file_chooser_list_filters(chooser);
        EXPECT_EQ(gtk_file_chooser_get_filter(chooser), filters->data) << "the type of the pre-filled name";
        // Each type chosen renames the name typed so far.
        for (int i : {1, 3, 2}) {
            gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(g_slist_nth_data(filters, static_cast<guint>(i))));
            gchar* current = gtk_file_chooser_get_current_name(chooser);
            seen.emplace_back(current);
            g_free(current);
        }
        g_slist_free(filters);
        gtk_file_chooser_set_current_name(chooser, "spot");
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(named(panel, "korvel-fill")), TRUE);
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(named(panel, "korvel-v-up")), TRUE);
        gtk_entry_set_text(GTK_ENTRY(named(panel, "korvel-height")), "48");  // typed, not yet taken
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        return true;
    });
    ASSERT_EQ(r, 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"mtex.png", "mtex.pcx", "mtex.svg"}));
    EXPECT_EQ(std::string(name), dir.file("spot.svg")) << "a name without an extension takes the type's";
    EXPECT_EQ(ofn.filterIndex, 3u);
    const plat::DrawChoices& got = plat::draw_choices();
    EXPECT_TRUE(got.shown);
    EXPECT_TRUE(got.edges && got.fill && got.v_up);
    EXPECT_FALSE(got.dots);
    EXPECT_EQ(got.width, 320);
    EXPECT_EQ(got.height, 48);

    // The name completed with its type's extension names an existing file:
    // the replace question is about it, and no keeps the dialog up.
    write_file(dir.path() / "old.png", std::string("old"));
    std::snprintf(name, sizeof name, "mtex.png");
    ofn.filterIndex = 0;
    plat::set_draw_choices(handed);
    std::string question;
    int asked = 0;
    const int r2 = run_dialog(*gtk, ofn, [&](GtkWidget* d) {
        // Is a replace question up over the dialog?
        GList* all = gtk_window_list_toplevels();
        GtkWidget* box = nullptr;
        for (GList* l = all; l; l = l->next)
            if (gtk_window_get_transient_for(GTK_WINDOW(l->data)) == GTK_WINDOW(d) &&
                gtk_widget_get_mapped(GTK_WIDGET(l->data)))
                box = GTK_WIDGET(l->data);
        g_list_free(all);
        if (box) {
            EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(box)), "Confirm Save As");
            GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(box));
            GList* rows = gtk_container_get_children(GTK_CONTAINER(content));
            GList* parts = gtk_container_get_children(GTK_CONTAINER(rows->data));
            for (GList* l = parts; l; l = l->next)
                if (GTK_IS_LABEL(l->data)) question = gtk_label_get_text(GTK_LABEL(l->data));
            g_list_free(parts);
            g_list_free(rows);
            gtk_dialog_response(GTK_DIALOG(box), ++asked == 1 ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_ACCEPT);
            return false;
        }
        if (asked == 0) {
            gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d));
            if (!folder) return false;
            g_free(folder);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "old");
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        } else if (asked == 1) {
            gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);  // asked again: yes this time
        }
        return asked >= 2;
    });
    EXPECT_EQ(r2, 1);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(question, dir.file("old.png") + " already exists.\nDo you want to replace it?");
    EXPECT_EQ(std::string(name), dir.file("old.png"));
    EXPECT_EQ(ofn.filterIndex, 2u) << "the type of the pre-filled name";
}

// The locale GTK sets, and what the program never does by itself, the menu
// display of a long job.
TEST_F(GtkFrontendHere, NumbersStayCAndTheMenuDisplayIsOnTheScreenWhileItLives) {
    // GTK took the user's locale; mesh numbers are still read the C way.
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    plat::Frontend* before = plat::set_frontend(gtk.get());
    korvel::install_resources();
    Instance = plat::GetModuleHandle(nullptr);
    Register(progname, MainWinProc);
    Main = newwindow(progname, progname, static_cast<long>(plat::WS_MAXIMIZE));
    ASSERT_NE(Main, nullptr);
    for (int i = 0; i < 1000 && !gtk->canPaint(Main); ++i) gtk->waitInput();
    plat::pump_messages();
    gui::XClient x(display_);
    const gui::WindowId w = gtk->x11_window(Main);
    ASSERT_NE(w, 0u);

    const std::vector<std::string> full{"_make texture map of OBJ mesh file", "e_xit", "_help"};
    EXPECT_EQ(gtk->menu_labels(Main), full);
    {
        menudisp busy(Main, "working");
        // No return to the loop: what is on the screen now is the one item.
        EXPECT_EQ(gtk->menu_labels(Main), std::vector<std::string>{"working"});
        EXPECT_EQ(menu_items(x.grab(w)).size(), 1u);
    }
    EXPECT_EQ(gtk->menu_labels(Main), full);
    EXPECT_EQ(menu_items(x.grab(w)).size(), 3u);

    plat::DestroyWindow(Main);
    plat::set_frontend(before);
}

}  // namespace
