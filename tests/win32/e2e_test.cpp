// korvel.exe end to end, as a Windows user meets it: the real program in
// its own process, driven from outside through its windows.  The test
// finds korvel's windows (EnumWindows), reads a box's text from its static
// controls (EnumChildWindows, WM_GETTEXT), types into the file dialogs'
// name box (WM_SETTEXT) and presses buttons (BM_CLICK).  Drops come from
// dropper.dll, loaded into korvel's process.
//
// Needs a display (under Wine, an X server in DISPLAY); the written
// texture map is compared with KORVEL_E2E_REFERENCE, the Linux build's
// output for the same mesh, when that is set.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "dropper.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kPatience = 30s;  // Wine on a busy machine is slow to open a window
constexpr unsigned kMake = 256, kExit = 262, kHelp = 263;
constexpr int kFileNameBox = 0x47c;  // the file dialogs' name box (cmb13)
constexpr int kFileNameEdit = 0x480; // the same in the older dialog (edt1)

std::string full_path(const std::string& p) {
    char buf[MAX_PATH];
    const DWORD n = GetFullPathNameA(p.c_str(), sizeof buf, buf, nullptr);
    return n && n < sizeof buf ? std::string(buf, n) : p;
}

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

std::string text_of(HWND w) {
    char buf[1024] = "";
    DWORD_PTR n = 0;
    if (!SendMessageTimeoutA(w, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf),
                             SMTO_ABORTIFHUNG, 5000, &n))
        return {};
    return std::string(buf, n);
}

std::string class_of(HWND w) {
    char buf[64] = "";
    return std::string(buf, GetClassNameA(w, buf, sizeof buf));
}

std::vector<std::uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A TEMP folder of the test's own.
class Folder {
public:
    Folder() {
        char tmp[MAX_PATH];
        GetTempPathA(sizeof tmp, tmp);
        path_ = std::string(tmp) + "korvel-e2e-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(counter_++);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Folder() {
        WIN32_FIND_DATAA f;
        HANDLE h = FindFirstFileA((path_ + "\\*").c_str(), &f);
        if (h != INVALID_HANDLE_VALUE) {
            do DeleteFileA((path_ + "\\" + f.cFileName).c_str());
            while (FindNextFileA(h, &f));
            FindClose(h);
        }
        RemoveDirectoryA(path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }
    const std::string& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

// One run of korvel.exe; ended by force if a test leaves it running.
class Korvel {
public:
    Korvel(const std::string& args, const std::string& folder) {
        std::string command = "\"" + full_path(KORVEL_E2E_EXE) + "\"";
        if (!args.empty()) command += " " + args;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        started_ = CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                  folder.c_str(), &si, &pi_) != 0;
    }
    ~Korvel() {
        if (!started_) return;
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }
    Korvel(const Korvel&) = delete;
    Korvel& operator=(const Korvel&) = delete;

    bool started() const { return started_; }
    HANDLE process() const { return pi_.hProcess; }

    // The first visible top-level window of this run whose class and
    // title are these (class null: any), waiting for it to appear.
    HWND window(const char* cls, const std::string& title) const {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        do {
            Search s{pi_.dwProcessId, cls, title, nullptr};
            EnumWindows(match, reinterpret_cast<LPARAM>(&s));
            if (s.found) return s.found;
            if (WaitForSingleObject(pi_.hProcess, 50) == WAIT_OBJECT_0) return nullptr;
        } while (std::chrono::steady_clock::now() < until);
        return nullptr;
    }

    // The exit code, waiting for the end; -1 when it does not end.
    long exit_code() const {
        if (WaitForSingleObject(pi_.hProcess, 30000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(pi_.hProcess, &code);
        return static_cast<long>(code);
    }

private:
    struct Search {
        DWORD pid;
        const char* cls;
        std::string title;
        HWND found;
    };
    static BOOL CALLBACK match(HWND w, LPARAM p) {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid != s->pid || !IsWindowVisible(w)) return TRUE;
        if (s->cls && class_of(w) != s->cls) return TRUE;
        char title[512] = "";
        GetWindowTextA(w, title, sizeof title);
        if (s->title != title) return TRUE;
        s->found = w;
        return FALSE;
    }

    PROCESS_INFORMATION pi_{};
    bool started_ = false;
};

constexpr char kDialog[] = "#32770";  // message boxes and the file dialogs

// The child windows of a dialog, in order.
std::vector<HWND> children(HWND dialog) {
    std::vector<HWND> all;
    EnumChildWindows(
        dialog,
        [](HWND w, LPARAM p) {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

// A message box's text: that of its static controls (the icon has none).
std::string box_text(HWND box) {
    std::string text;
    for (HWND w : children(box))
        if (lower(class_of(w)) == "static") text += text_of(w);
    return text;
}

// A control of the dialog itself (not of a view inside it) by its number.
HWND child(HWND dialog, int id) {
    for (HWND w : children(dialog))
        if (GetParent(w) == dialog && GetDlgCtrlID(w) == id) return w;
    return nullptr;
}

bool gone(HWND dialog, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (IsWindow(dialog) && IsWindowVisible(dialog)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Presses a button of a dialog (IDOK, IDCANCEL) and waits for the dialog
// to go.  The dialog comes to the front first, as under the user's mouse.
// Should the click be lost all the same, the button's notification is sent
// as the click would send it, and the log says so: the test is about
// korvel, not about Wine's buttons.
void press(HWND dialog, int id) {
    HWND button = child(dialog, id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    SetForegroundWindow(dialog);
    PostMessageA(button, BM_CLICK, 0, 0);
    if (gone(dialog, 5s)) return;
    std::printf("button %d: the click did not reach the dialog; its notification is sent\n", id);
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    EXPECT_TRUE(gone(dialog, kPatience)) << "the dialog stays";
}

// Waits for a message box, checks its caption and text, and presses OK.
void expect_box(const Korvel& k, const std::string& caption, const std::string& text) {
    HWND box = k.window(kDialog, caption);
    ASSERT_NE(box, nullptr) << "no box captioned \"" << caption << "\"";
    EXPECT_EQ(box_text(box), text) << "in the box \"" << caption << "\"";
    press(box, IDOK);
}

// Answers the save dialog with name.  The name box holds the pre-filled
// name first (or its last part: the dialog opens in its folder).
void answer_save_dialog(const Korvel& k, const std::string& prefilled, const std::string& name) {
    HWND dlg = k.window(kDialog, "file to output texture map to?");
    ASSERT_NE(dlg, nullptr) << "no save dialog";
    HWND box = child(dlg, kFileNameBox);
    if (!box) box = child(dlg, kFileNameEdit);
    ASSERT_NE(box, nullptr) << "no name box in the save dialog";
    // The dialog fills its name box after it shows: on a busy machine the
    // box can be seen empty for a while.
    std::string shown = text_of(box);
    for (const auto until = std::chrono::steady_clock::now() + kPatience;
         shown.empty() && std::chrono::steady_clock::now() < until; shown = text_of(box))
        std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(!shown.empty() && prefilled.size() >= shown.size() &&
                prefilled.compare(prefilled.size() - shown.size(), shown.size(), shown) == 0)
        << "pre-filled: " << shown << ", expected (the end of) " << prefilled;
    DWORD_PTR r;
    SendMessageTimeoutA(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(name.c_str()), SMTO_ABORTIFHUNG,
                        5000, &r);
    press(dlg, IDOK);
}

// Drops files on window w of korvel's process through dropper.dll.
void drop(const Korvel& k, HWND w, const std::vector<std::string>& names) {
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(DropOrder),
                                    kOrderName);
    ASSERT_NE(map, nullptr);
    auto* order = static_cast<DropOrder*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, sizeof(DropOrder)));
    ASSERT_NE(order, nullptr);
    *order = DropOrder{};
    order->window = reinterpret_cast<std::uintptr_t>(w);
    std::size_t at = 0;
    for (const std::string& n : names) {
        ASSERT_LT(at + n.size() + 2, sizeof order->names);
        n.copy(order->names + at, n.size());
        at += n.size() + 1;
    }

    // LoadLibraryA(dll) in korvel's process: kernel32 lies at the same
    // address in every process of a session.
    const std::string dll = full_path(KORVEL_E2E_DROPPER);
    void* remote = VirtualAllocEx(k.process(), nullptr, dll.size() + 1, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(remote, nullptr);
    ASSERT_TRUE(WriteProcessMemory(k.process(), remote, dll.c_str(), dll.size() + 1, nullptr));
    auto load = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
    HANDLE t = CreateRemoteThread(k.process(), nullptr, 0, load, remote, 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(WaitForSingleObject(t, 30000), WAIT_OBJECT_0);
    CloseHandle(t);
    VirtualFreeEx(k.process(), remote, 0, MEM_RELEASE);
    UnmapViewOfFile(order);
    CloseHandle(map);
}

std::string mesh_source() { return full_path(std::string(KORVEL_SOURCE_DIR) + "/examples/cube.obj"); }

void expect_reference_bytes(const std::string& written) {
    const char* ref = std::getenv("KORVEL_E2E_REFERENCE");
    const std::vector<std::uint8_t> got = read_bytes(written);
    EXPECT_EQ(got.size(), 1228854u) << written;
    if (!ref || !*ref) {
        std::printf("KORVEL_E2E_REFERENCE not set: the picture is not compared with the Linux build's\n");
        return;
    }
    const std::vector<std::uint8_t> want = read_bytes(full_path(ref));
    ASSERT_FALSE(want.empty()) << "no reference picture at " << ref;
    EXPECT_TRUE(got == want) << written << " differs from the Linux build's " << ref;
}

class KorvelExe : public ::testing::Test {
protected:
    Folder dir;
};

// Mixed case on purpose: the dialogs hand names back lower-cased.
TEST_F(KorvelExe, MeshArgumentMakesTheLinuxBuildsTextureMap) {
    const std::string mesh = dir.file("Cube.OBJ");
    ASSERT_TRUE(CopyFileA(mesh_source().c_str(), mesh.c_str(), FALSE)) << mesh_source();
    Korvel k("\"" + mesh + "\"", dir.path());
    ASSERT_TRUE(k.started());
    HWND main = k.window("KORVEL", "KORVEL");
    ASSERT_NE(main, nullptr) << "no main window";
    // The window manager may take a moment to show it maximised.
    for (int i = 0; i < 100 && !IsZoomed(main); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(IsZoomed(main)) << "the main window opens maximised";

    answer_save_dialog(k, dir.file("Cubetex.bmp"), dir.file("Texture.BMP"));
    expect_box(k, "I have created this texture map file", lower(dir.file("Texture.BMP")));
    expect_reference_bytes(dir.file("texture.bmp"));

    PostMessageA(main, WM_COMMAND, kExit, 0);
    EXPECT_EQ(k.exit_code(), 0);
}

TEST_F(KorvelExe, MenuCommands) {
    Korvel k("", dir.path());
    ASSERT_TRUE(k.started());
    HWND main = k.window("KORVEL", "KORVEL");
    ASSERT_NE(main, nullptr) << "no main window";

    PostMessageA(main, WM_COMMAND, kMake, 0);
    HWND open = k.window(kDialog, "file to read mesh from?");
    ASSERT_NE(open, nullptr) << "no open dialog";
    press(open, IDCANCEL);  // and nothing further

    PostMessageA(main, WM_COMMAND, kHelp, 0);
    expect_box(k, "korvel help",
               "Make a texture map .BMP file for an .OBJ mesh file. This program will accept drag-and-drop.");
    PostMessageA(main, WM_COMMAND, kExit, 0);
    EXPECT_EQ(k.exit_code(), 0);
}

TEST_F(KorvelExe, DropsOneFileAtATime) {
    const std::string mesh = dir.file("dropped.obj");
    ASSERT_TRUE(CopyFileA(mesh_source().c_str(), mesh.c_str(), FALSE));
    Korvel k("", dir.path());
    ASSERT_TRUE(k.started());
    HWND main = k.window("KORVEL", "KORVEL");
    ASSERT_NE(main, nullptr) << "no main window";

    drop(k, main, {mesh, dir.file("other.obj")});
    expect_box(k, "dragdrop", "one file at a time please");

    drop(k, main, {mesh});
    expect_box(k, mesh, "reading this file");
    answer_save_dialog(k, dir.file("droppedtex.bmp"), dir.file("droppedtex.bmp"));
    expect_box(k, "I have created this texture map file", lower(dir.file("droppedtex.bmp")));
    expect_reference_bytes(dir.file("droppedtex.bmp"));

    PostMessageA(main, WM_COMMAND, kExit, 0);
    EXPECT_EQ(k.exit_code(), 0);
}

}  // namespace
