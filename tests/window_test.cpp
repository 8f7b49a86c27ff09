// The main window and the shell helpers, driven through the scripted front
// end: the entry, the window procedure's messages and commands, drops, the
// menu display, the program's resources, and the window model beneath them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "korvel.h"
#include "status.h"
#include "mainwin.h"
#include "report.h"
#include "scripted.h"
#include "testing.h"

using namespace plat;
using testing_util::read_file;
using testing_util::TempDir;
using testing_util::write_file;

namespace {

const char kHelp[] =
    "Make a texture map .BMP file for an .OBJ mesh file. This program will accept drag-and-drop.";

// Whether w is a live window (the layer refuses calls on any other).
bool alive(HWND w) {
    const std::vector<HWND> all = top_windows();
    return std::find(all.begin(), all.end(), w) != all.end();
}

// Classes cannot be unregistered: the program's is registered once for
// all the tests a process runs, by the first that needs it.
bool korvel_registered = false;

std::string menu_text(HMENU m, int pos) {
    char buf[256];
    GetMenuString(m, static_cast<unsigned>(pos), buf, sizeof buf, MF_BYPOSITION);
    return buf;
}

// A fresh program for each test: the application's globals at zero, the
// scripted front end in place, no window, nothing queued.
class Shell : public ::testing::Test {
protected:
    ScriptedFrontend ui;
    Frontend* previous = nullptr;
    TempDir dir;
    std::vector<std::string> arg_text;
    std::vector<char*> args;

    void SetUp() override {
        previous = set_frontend(&ui);
        korvel::install_resources();
        file[0] = '\0';
        Instance = nullptr;
        Main = nullptr;
        Argc = 0;
        korvel::window_status = {};
    }

    void TearDown() override {
        for (HWND w : top_windows()) DestroyWindow(w);
        // What is left in the queue goes: with no window and no script,
        // the loop ends at once.
        ui.script.clear();
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0) > 0) {}
        preset_save_answer(nullptr);
        set_frontend(previous);
    }

    // Runs the program as korvel would with these arguments after its name.
    int run(std::vector<std::string> a = {}) {
        arg_text = {"korvel"};
        arg_text.insert(arg_text.end(), a.begin(), a.end());
        args.clear();
        for (std::string& s : arg_text) args.push_back(s.data());
        args.push_back(nullptr);
        set_command_line(static_cast<int>(arg_text.size()), args.data());
        char empty[] = "";
        // A second run in one process is a second instance: the class is there.
        HINSTANCE earlier = korvel_registered ? GetModuleHandle(nullptr) : nullptr;
        korvel_registered = true;
        return WinMain(GetModuleHandle(nullptr), earlier, empty, SW_SHOW);
    }

    // The main window without its loop, for sending messages to it.
    void open() {
        Instance = GetModuleHandle(nullptr);
        if (!korvel_registered) Register(progname, MainWinProc);
        korvel_registered = true;
        Main = newwindow(progname, progname, static_cast<long>(WS_MAXIMIZE));
        ASSERT_NE(Main, nullptr);
        ui.calls.clear();
        ui.defaults.clear();
    }

    std::string mesh(const std::string& name = "m.obj") {
        write_file(dir.path() / name, std::string("vt 0.5 0.5\n"));
        return dir.file(name);
    }

    // The drop handle WM_DROPFILES would carry: made by a real drop.
    HDROP make_drop(const std::vector<std::string>& names) {
        EXPECT_TRUE(drop_files(Main, names));
        MSG m{};
        EXPECT_EQ(GetMessage(&m, Main, WM_DROPFILES, WM_DROPFILES), 1);  // ready: no wait
        return reinterpret_cast<HDROP>(m.wParam);
    }
};

// ------------------------------------------------------------- the entry

TEST_F(Shell, StartsAsAMaximisedWindowWithMenuIconAndDrops) {
    bool looked = false;
    ui.step([&] {
        looked = true;
        ASSERT_TRUE(alive(Main));
        char title[64];
        GetWindowText(Main, title, sizeof title);
        EXPECT_STREQ(title, "KORVEL");
        EXPECT_TRUE(IsWindowVisible(Main));
        EXPECT_TRUE(IsZoomed(Main));
        RECT r;
        GetWindowRect(Main, &r);
        EXPECT_EQ(r.left, -4);
        EXPECT_EQ(r.top, -4);
        EXPECT_TRUE(accepts_drops(Main));

        HMENU m = GetMenu(Main);
        ASSERT_EQ(GetMenuItemCount(m), 3);
        const unsigned ids[] = {256, 262, 263};
        const char* texts[] = {"&make texture map of OBJ mesh file", "e&xit", "&help"};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(GetMenuItemID(m, i), ids[i]);
            EXPECT_EQ(menu_text(m, i), texts[i]);
            EXPECT_EQ(GetMenuState(m, static_cast<unsigned>(i), MF_BYPOSITION), 0u);
        }

        // The class: the program's icon, a white ground.
        EXPECT_EQ(class_icon(Main), LoadIcon(Instance, "KORVEL"));
        EXPECT_NE(icon_of(class_icon(Main)), nullptr);
        std::uint8_t rgb[3];
        ASSERT_TRUE(brush_colour(class_background(Main), rgb));
        EXPECT_EQ(rgb[0] + rgb[1] + rgb[2], 3 * 255);
    });
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(looked);
    EXPECT_TRUE(ui.calls.empty());  // nothing asked without an argument
    EXPECT_FALSE(alive(Main));   // end of input closed it
}

TEST_F(Shell, ExitCommandAndCloseBoxEndTheLoopWithZero) {
    ui.command(262);
    ui.step([] { ADD_FAILURE() << "the loop went on after exit"; });
    EXPECT_EQ(run(), 0);
    EXPECT_FALSE(alive(Main));
    ui.script.clear();

    ui.close();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.taken, (std::vector<bool>{true, true}));
}

// The argument waits until the first paint and is acted on once, although
// each dialog and box of the texture map lets further paints through.
TEST_F(Shell, FirstPaintActsOnTheArgumentOnce) {
    const std::string m = mesh("head.obj");
    const std::string out = dir.file("out.bmp");
    ui.answers.push_back(out);
    int nested = 0;
    ui.on_call = [&](ScriptedFrontend&, const Call&) {
        if (++nested <= 4) InvalidateRect(Main ? Main : top_windows().front(), nullptr, 1);
    };
    ui.step([&] { InvalidateRect(Main, nullptr, 1); });  // a later paint
    EXPECT_EQ(run({m}), 0);

    ASSERT_EQ(ui.calls.size(), 2u);
    EXPECT_EQ(ui.calls[0].kind, Call::Save);
    EXPECT_EQ(ui.calls[0].text, dir.file("headtex.bmp"));
    EXPECT_EQ(ui.calls[1].caption, "I have created this texture map file");
    EXPECT_EQ(read_file(out).size(), 1228854u);
    EXPECT_EQ(nested, 2);
    // The paints: the first, one inside each of the two modal calls, the later one.
    EXPECT_EQ(std::count(ui.defaults.begin(), ui.defaults.end(), WM_PAINT), 4);
    EXPECT_EQ(Argc, 0);
    EXPECT_STREQ(file, m.c_str());
}

TEST_F(Shell, ArgumentTooLongForTheBufferIsRefused) {
    const std::string name = dir.file(std::string(300, 'a') + ".obj");
    EXPECT_EQ(run({name}), 0);
    ASSERT_EQ(ui.calls.size(), 1u);
    EXPECT_EQ(ui.calls[0].owner, nullptr);
    EXPECT_EQ(ui.calls[0].text, name);
    EXPECT_EQ(ui.calls[0].caption, "this file name is too long");
    EXPECT_EQ(ui.calls[0].type, MB_ICONEXCLAMATION);
    EXPECT_STREQ(file, "");
    EXPECT_EQ(korvel::window_status.asked(), 1);  // asked for and not written: korvel exits 1
    EXPECT_EQ(korvel::window_status.written(), 0);
}

// The name taken by a class of another procedure (class names ignore
// case), or by the program's own from an earlier test of this process.
TEST_F(Shell, RegistrationFailureEndsTheProgramWithZero) {
    EXPECT_EXIT(
        {
            WNDCLASS wc;
            wc.lpfnWndProc = DefWindowProc;
            wc.lpszClassName = "korvel";
            RegisterClass(&wc);
            Register(progname, MainWinProc);
        },
        ::testing::ExitedWithCode(0), "");
}

// ------------------------------------------------- messages and commands

// Every row of the message table: what it does, what it returns, and
// whether the message goes on to the default procedure.
TEST_F(Shell, MessageTable) {
    open();
    struct Row {
        const char* what;
        unsigned message;
        WPARAM S;
        bool to_default;
    };
    const Row rows[] = {
        {"paint without argument", WM_PAINT, 0, true},
        {"enter idle", WM_ENTERIDLE, 0, false},
        {"unknown command", WM_COMMAND, 999, false},
        {"command 0", WM_COMMAND, 0, false},
        {"help", WM_COMMAND, 263, true},
        {"help, high word set", WM_COMMAND, 0x10000 | 263, true},
        {"open dialog cancelled", WM_COMMAND, 256, true},
        {"any other message", WM_USER + 7, 0, true},
        {"create", WM_CREATE, 0, true},
    };
    for (const Row& r : rows) {
        ui.defaults.clear();
        EXPECT_EQ(SendMessage(Main, r.message, r.S, 0), 0) << r.what;
        EXPECT_EQ(!ui.defaults.empty() && ui.defaults.back() == r.message, r.to_default) << r.what;
    }
    ASSERT_EQ(ui.calls.size(), 3u);
    for (int i : {0, 1}) {
        EXPECT_EQ(ui.calls[i].kind, Call::Box);
        EXPECT_EQ(ui.calls[i].owner, Main);
        EXPECT_EQ(ui.calls[i].text, kHelp);
        EXPECT_EQ(ui.calls[i].caption, "korvel help");
        EXPECT_EQ(ui.calls[i].type, 0u);
    }
    const Call& open = ui.calls[2];
    EXPECT_EQ(open.kind, Call::Open);
    EXPECT_EQ(open.owner, Main);
    EXPECT_EQ(open.caption, "file to read mesh from?");
    EXPECT_EQ(open.filter, "OBJ files|*.OBJ|");
    EXPECT_EQ(open.flags, OFN_FILEMUSTEXIST);
    EXPECT_EQ(open.structSize, 76u);
    EXPECT_EQ(open.maxFile, 128u);
    EXPECT_EQ(korvel::window_status.asked(), 0);  // cancelling the open dialog does nothing further

    // WM_GETMINMAXINFO: only the maximised position changes.
    MINMAXINFO mmi;
    mmi.ptMaxSize = POINT{800, 600};
    mmi.ptMaxPosition = POINT{7, 9};
    mmi.ptMinTrackSize = POINT{1, 2};
    mmi.ptMaxTrackSize = POINT{3, 4};
    ui.defaults.clear();
    EXPECT_EQ(SendMessage(Main, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi)), 0);
    EXPECT_EQ(mmi.ptMaxPosition.x, -4);
    EXPECT_EQ(mmi.ptMaxPosition.y, -4);
    EXPECT_EQ(mmi.ptMaxSize.x, 800);
    EXPECT_EQ(mmi.ptMaxSize.y, 600);
    EXPECT_EQ(mmi.ptMinTrackSize.y, 2);
    EXPECT_EQ(mmi.ptMaxTrackSize.x, 3);
    EXPECT_TRUE(ui.defaults.empty());

    // WM_DESTROY posts the quit message with code 0.
    EXPECT_EQ(SendMessage(Main, WM_DESTROY, 0, 0), 0);
    MSG q;
    ASSERT_EQ(GetMessage(&q, nullptr, 0, 0), 0);  // the quit message, ready
    EXPECT_EQ(q.message, WM_QUIT);
    EXPECT_EQ(q.wParam, 0u);

    // Exit sends WM_CLOSE, which the default procedure turns into the end.
    ui.defaults.clear();
    EXPECT_EQ(SendMessage(Main, WM_COMMAND, 262, 0), 0);
    EXPECT_EQ(ui.defaults, (std::vector<unsigned>{WM_CLOSE}));
    EXPECT_FALSE(alive(Main));
    EXPECT_FALSE(messages_ready());
    EXPECT_EQ(GetMessage(&q, nullptr, 0, 0), 0);
    EXPECT_EQ(q.message, WM_QUIT);
}

TEST_F(Shell, MakeCommandRunsTheTextureMapOnTheChosenMesh) {
    open();
    const std::string m = mesh();
    std::strcpy(file, "previous.obj");
    ui.answers = {m, dir.file("x.bmp")};
    SendMessage(Main, WM_COMMAND, 256, 0);
    ASSERT_EQ(ui.calls.size(), 3u);
    EXPECT_EQ(ui.calls[0].text, "previous.obj");  // the name buffer is the initial name
    EXPECT_EQ(ui.calls[1].kind, Call::Save);
    EXPECT_EQ(ui.calls[2].caption, "I have created this texture map file");
    EXPECT_EQ(read_file(dir.file("x.bmp")).size(), 1228854u);
}

// Drops of 0, 1 and 3 files, and a name too long for the buffer.
TEST_F(Shell, Drops) {
    open();
    const std::string m = mesh();
    for (std::size_t n : {0u, 3u}) {
        ui.calls.clear();
        ui.defaults.clear();
        HDROP d = make_drop(std::vector<std::string>(n, m));
        EXPECT_EQ(Draghowmanyfiles(d), static_cast<int>(n));
        EXPECT_EQ(SendMessage(Main, WM_DROPFILES, reinterpret_cast<WPARAM>(d), 0), 0);
        ASSERT_EQ(ui.calls.size(), 1u) << n;
        EXPECT_EQ(ui.calls[0].owner, Main);
        EXPECT_EQ(ui.calls[0].text, "one file at a time please");
        EXPECT_EQ(ui.calls[0].caption, "dragdrop");
        EXPECT_EQ(ui.calls[0].type, MB_ICONEXCLAMATION);
        EXPECT_EQ(DragQueryFile(d, 0xFFFFFFFFu, nullptr, 0), 0u) << "the drop was not finished";
        EXPECT_TRUE(ui.defaults.empty());
    }

    ui.calls.clear();
    ui.answers = {dir.file("d.bmp")};
    HDROP d = make_drop({m});
    SendMessage(Main, WM_DROPFILES, reinterpret_cast<WPARAM>(d), 0);
    ASSERT_EQ(ui.calls.size(), 3u);
    EXPECT_EQ(ui.calls[0].text, "reading this file");  // before the save dialog
    EXPECT_EQ(ui.calls[0].caption, m);
    EXPECT_EQ(ui.calls[0].type, 0u);
    EXPECT_EQ(ui.calls[1].kind, Call::Save);
    EXPECT_EQ(ui.calls[2].caption, "I have created this texture map file");
    EXPECT_STREQ(file, m.c_str());
    EXPECT_EQ(ui.defaults, (std::vector<unsigned>{WM_DROPFILES}));

    ui.calls.clear();
    const std::string huge = "/" + std::string(299, 'd') + ".obj";
    d = make_drop({huge});
    SendMessage(Main, WM_DROPFILES, reinterpret_cast<WPARAM>(d), 0);
    ASSERT_EQ(ui.calls.size(), 1u);
    EXPECT_EQ(ui.calls[0].caption, "this file name is too long");
    EXPECT_EQ(ui.calls[0].text, huge);
    EXPECT_STREQ(file, m.c_str());
}

// A drop while a box or dialog of an earlier drop is up starts nothing:
// neither one let go then, nor one already waiting in the queue.
TEST_F(Shell, NoDropInsideAnotherDropsDialogs) {
    const std::string m = mesh();
    ui.answers = {dir.file("a.bmp")};
    std::vector<bool> refused_while_modal;
    ui.on_call = [&](ScriptedFrontend&, const Call&) {
        refused_while_modal.push_back(!drop_files(Main, {m}) && !IsWindowEnabled(Main));
    };
    ui.step([&] {
        EXPECT_TRUE(drop_files(Main, {m}));
        EXPECT_TRUE(drop_files(Main, {m}));  // waits in the queue behind the first
        EXPECT_TRUE(menu_command(Main, 263));
    });
    ui.step([&] { EXPECT_TRUE(IsWindowEnabled(Main)); });
    EXPECT_EQ(run(), 0);
    // One texture map: reading, save dialog, created.  No help box either.
    ASSERT_EQ(ui.calls.size(), 3u);
    EXPECT_EQ(ui.calls[0].text, "reading this file");
    EXPECT_EQ(ui.calls[1].kind, Call::Save);
    EXPECT_EQ(ui.calls[2].caption, "I have created this texture map file");
    EXPECT_EQ(refused_while_modal, (std::vector<bool>{true, true, true}));
}

TEST_F(Shell, DropsThroughTheLoopAndDragReject) {
    const std::string m = mesh();
    ui.drop({m, m, m});
    ui.step([] { DragReject(Main); });
    ui.drop({m});
    ui.step([] { DragAccept(Main); });
    ui.drop({});
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(ui.taken, (std::vector<bool>{true, false, true}));
    ASSERT_EQ(ui.calls.size(), 2u);
    EXPECT_EQ(ui.calls[0].text, "one file at a time please");
    EXPECT_EQ(ui.calls[1].text, "one file at a time please");
}

TEST_F(Shell, HelpThroughTheMenu) {
    ui.command(263);
    ui.send(WM_ENTERIDLE);
    ui.post(WM_COMMAND, 999);
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(ui.calls.size(), 1u);
    EXPECT_EQ(ui.calls[0].text, kHelp);
    EXPECT_EQ(ui.calls[0].caption, "korvel help");
    EXPECT_EQ(ui.calls[0].type, 0u);
}

// ------------------------------------------------------ shell helpers

TEST_F(Shell, DragQueryFile) {
    open();
    HDROP d = make_drop({"/a/one.obj", "/b/two.obj", "/c/three.obj"});
    EXPECT_EQ(Draghowmanyfiles(d), 3);
    EXPECT_EQ(DragQueryFile(d, 1, nullptr, 0), 10u);
    char buf[8];
    EXPECT_EQ(DragQueryFile(d, 1, buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "/b/two.");
    EXPECT_EQ(DragQueryFile(d, 3, buf, sizeof buf), 0u);
    EXPECT_EQ(DragQueryFile(d, 0, buf, 0), 0u);
    DragFinish(d);
    EXPECT_EQ(Draghowmanyfiles(d), 0);  // a finished drop is no drop
}

TEST_F(Shell, MenuDisplayRestoresTheMenu) {
    open();
    HMENU full = GetMenu(Main);
    {
        ui.told.clear();
        menudisp busy(Main, "working");
        HMENU now = GetMenu(Main);
        ASSERT_EQ(GetMenuItemCount(now), 1);
        EXPECT_EQ(menu_text(now, 0), "working");
        EXPECT_EQ(GetMenuItemID(now, 0), 0u);
        EXPECT_EQ(busy.m, full);
        EXPECT_EQ(std::count(ui.told.begin(), ui.told.end(), "menu"), 2);  // set, redrawn
        {
            menudisp inner(Main, "still working");
            EXPECT_EQ(menu_text(GetMenu(Main), 0), "still working");
        }
        EXPECT_EQ(GetMenu(Main), now);
    }
    EXPECT_EQ(GetMenu(Main), full);
    EXPECT_EQ(GetMenuItemCount(full), 3);
}

// ----------------------------------------------------------- resources

TEST_F(Shell, Resources) {
    HINSTANCE me = GetModuleHandle(nullptr);
    const Icon* icon = icon_of(LoadIcon(me, "korvel"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    int opaque = 0, clear = 0;
    for (std::uint8_t p : icon->index) {
        if (p < 16) ++opaque;
        if (p == Icon::kTransparent) ++clear;
    }
    EXPECT_EQ(opaque + clear, 32 * 32);  // standard colours on a transparent ground
    EXPECT_GT(opaque, 900);              // a solid tile, clear only at its rounded corners
    EXPECT_GT(clear, 0);

    const char* text = images::find_text_resource("hpcxblack");
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::strstr(text, "palette"), nullptr);
    HRSRC r = FindResource(me, "HPCXBLACK", MAKEINTRESOURCE(RT_RCDATA));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SizeofResource(me, r), std::strlen(text) + 1);  // the text with its zero
    EXPECT_EQ(LockResource(LoadResource(me, r)), text);

    EXPECT_EQ(FindResource(me, "hpcxblack", MAKEINTRESOURCE(RT_MENU)), nullptr);
    EXPECT_EQ(FindResource(me, "nothing", MAKEINTRESOURCE(RT_RCDATA)), nullptr);
    EXPECT_EQ(FindResource(nullptr, "hpcxblack", MAKEINTRESOURCE(RT_RCDATA)), nullptr);
    EXPECT_EQ(images::find_text_resource("nothing"), nullptr);
    EXPECT_EQ(LoadMenu(me, "nothing"), nullptr);
}

// ------------------------------------------------------ the window model

LRESULT Recorder(HWND wn, unsigned message, WPARAM w, LPARAM l);
std::vector<unsigned> seen;
LRESULT Recorder(HWND wn, unsigned message, WPARAM w, LPARAM l) {
    seen.push_back(message);
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        BeginPaint(wn, &ps);
        EndPaint(wn, &ps);
        return 0;
    }
    return DefWindowProc(wn, message, w, l);
}

class Model : public Shell {
protected:
    HWND w = nullptr;
    void SetUp() override {
        Shell::SetUp();
        seen.clear();
        WNDCLASS wc;
        wc.lpfnWndProc = Recorder;
        wc.lpszClassName = "recorder";
        static const bool registered = RegisterClass(&wc) != 0;
        ASSERT_TRUE(registered);
        EXPECT_FALSE(RegisterClass(&wc)) << "a name is registered once";
        w = CreateWindowEx(0, "RECORDER", "r", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(w, nullptr);
    }
};

TEST_F(Model, CreationShowAndThePaintAfterShowing) {
    EXPECT_EQ(seen, (std::vector<unsigned>{WM_GETMINMAXINFO, WM_CREATE}));
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_FALSE(messages_ready()) << "no paint while hidden";
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(messages_ready()) << "a paint once shown";
    UpdateWindow(w);
    EXPECT_EQ(seen.back(), WM_PAINT);
    EXPECT_FALSE(messages_ready()) << "painted once";
}

// Posted messages first, then the quit message, then paint; WM_KEYDOWN is
// translated into a WM_CHAR that comes next.
TEST_F(Model, QueueOrder) {
    ShowWindow(w, SW_SHOW);
    PostQuitMessage(3);
    PostMessage(w, WM_KEYDOWN, 'a', 0);
    PostMessage(w, WM_USER, 1, 0);
    ui.step([] { ADD_FAILURE() << "waited for input with messages ready"; });
    MSG m;
    std::vector<unsigned> got;
    int r;
    while ((r = GetMessage(&m, nullptr, 0, 0)) > 0) {
        got.push_back(m.message);
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    EXPECT_EQ(r, 0);
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_EQ(got, (std::vector<unsigned>{WM_KEYDOWN, WM_CHAR, WM_USER}));
    ui.script.clear();
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);  // ready: no wait
    EXPECT_EQ(m.message, WM_PAINT);
}

// End of input closes every window once; a window that will not close
// still ends the loop.
TEST_F(Model, EndOfInputClosesThenEnds) {
    MSG m;
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_CLOSE);
    // Recorder passes WM_CLOSE on: the window is destroyed, but posts no quit.
    DispatchMessage(&m);
    EXPECT_FALSE(alive(w));
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_QUIT);
}

TEST_F(Model, StaleHandlesAreRefused) {
    HMENU menu = CreateMenu();
    AppendMenu(menu, MF_STRING, 5, "five");
    SetMenu(w, menu);
    ASSERT_TRUE(drop_files(w, {}) == false) << "no drops before DragAcceptFiles";
    DragAcceptFiles(w, 1);
    ASSERT_TRUE(drop_files(w, {"x"}));
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_EQ(seen.back(), WM_DESTROY);
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessage(w, WM_USER, 0, 0));
    EXPECT_EQ(GetMenuItemCount(menu), -1) << "a window's menu goes with it";
    EXPECT_FALSE(SetMenu(w, nullptr));
    EXPECT_FALSE(messages_ready()) << "its queued drop went too";
    EXPECT_EQ(CreateWindowEx(0, "no such class", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

}  // namespace
