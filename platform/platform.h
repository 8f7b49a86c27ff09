// platform.h - what korvel asks of the window system: windows, their
// messages and menus, dropped files, the program's resources, message boxes
// and the open and save file dialogs.
//
// The calls mirror the desktop API the application was designed for, with
// korvel's own declarations and values.  The layer itself keeps the window
// model: classes, windows, the message queue, paint state, menus, drops and
// resources.  What the user sees and does is the current front end's job
// (terminal, a desktop toolkit, or a test's own): it shows what the
// layer tells it about, and turns the user's acts into messages through the
// calls under "Front ends" below.  Handles are opaque pointers (void*).
//
// A program's life, as the application writes it:
//
//   plat::WNDCLASS wc{};  wc.lpfnWndProc = Proc;  wc.lpszClassName = "APP";
//   plat::RegisterClass(&wc);
//   void* w = plat::CreateWindowEx(0, "APP", "title", plat::WS_OVERLAPPEDWINDOW,
//                                  plat::CW_USEDEFAULT, ..., nullptr, nullptr, inst, nullptr);
//   plat::ShowWindow(w, plat::SW_SHOW);  plat::UpdateWindow(w);
//   plat::MSG m;
//   while (plat::GetMessage(&m, nullptr, 0, 0) > 0) {
//       plat::TranslateMessage(&m);  plat::DispatchMessage(&m);
//   }
//   return static_cast<int>(m.wParam);
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// ------------------------------------------------------- message boxes

inline constexpr unsigned MB_OK = 0;
inline constexpr unsigned MB_ICONEXCLAMATION = 48;  // the warning icon
inline constexpr int IDOK = 1;

// Shows a modal box: text, caption, and the icon in type (0 or 48).
int MessageBox(void* owner, const char* text, const char* caption, unsigned type);
// Asks, in a box owned by owner, whether the existing file name may be
// replaced: true for yes.  (Where nobody can be asked, the front end says
// so and answers no, unless told in advance to say yes.)
bool ConfirmReplace(void* owner, const char* name);

// ---------------------------------------------------------- file dialogs

inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 2;  // save: ask before replacing
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 4096; // open: existing files only

// The parameter record of both dialogs.  The caller fills the inputs; the
// dialog writes the chosen name into file (at most maxFile - 1 characters
// and a zero) and its last component into fileTitle.
struct OpenFileName {
    std::uint32_t structSize = 0;
    void* owner = nullptr;
    const char* filter = nullptr;    // pairs "description\0pattern\0", then "\0"
    char* customFilter = nullptr;
    std::uint32_t maxCustomFilter = 0;
    std::uint32_t filterIndex = 0;
    char* file = nullptr;            // initial name in, chosen name out
    std::uint32_t maxFile = 0;       // capacity of file, zero included
    char* fileTitle = nullptr;       // receives the chosen name's last component
    std::uint32_t maxFileTitle = 0;
    const char* initialDir = nullptr;
    const char* title = nullptr;     // the dialog's title
    std::uint32_t flags = 0;
};

// 1 when a name was chosen, 0 when the dialog was cancelled or failed.
// filterIndex: the filter shown first (1-based; 0: the first that takes
// the pre-filled name, else the first); the dialog writes back the one
// chosen (the terminal, which shows no list, the one in force).
int GetOpenFileName(OpenFileName* ofn);
int GetSaveFileName(OpenFileName* ofn);

// After a dialog: a chosen name whose last component has no extension takes
// the one of the filter in ofn.filterIndex, from its first pattern ("*.PNG"
// gives ".png"); fileTitle follows.  Nothing changes when the name has an
// extension, filterIndex is 0 or the pattern gives none ("*.*").  False,
// nothing changed, when the longer name does not fit ofn.file.
bool add_filter_extension(OpenFileName& ofn);

// How the picture is to be drawn, for a save dialog that shows these
// choices beside its file list (the desktop front end does; the terminal
// and Win32 leave them as they are).  The program hands them over before
// the dialog; after it, shown says that a dialog showed them and the user
// accepted them as they now are.
struct DrawChoices {
    bool dots = true;     // the texture coordinates' dots
    bool edges = false;
    bool fill = false;
    bool v_up = false;    // v = 0 on the bottom row
    int width = 640, height = 640;
    int max_width = 21844, max_height = 32767;  // what the size may be at most
    bool shown = false;
};
void set_draw_choices(const DrawChoices& c);
const DrawChoices& draw_choices();

// ------------------------------------------------------------ handles

using HWND = void*;       // a window
using HMENU = void*;      // a menu bar or a menu
using HINSTANCE = void*;  // a program module: the owner of resources and classes
using HDROP = void*;      // one drop of files, from WM_DROPFILES until DragFinish
using HRSRC = void*;      // a resource found in a module
using HGLOBAL = void*;    // a loaded resource
using HICON = void*;
using HCURSOR = void*;
using HBRUSH = void*;
using HDC = void*;        // what BeginPaint hands out; nothing draws on it yet

using WPARAM = std::uintptr_t;  // a message's word parameter
using LPARAM = std::intptr_t;   // a message's long parameter (wide enough for a pointer)
using LRESULT = std::intptr_t;  // what a window procedure returns
using WNDPROC = LRESULT (*)(HWND, unsigned message, WPARAM, LPARAM);

struct POINT {
    std::int32_t x = 0, y = 0;
};
struct RECT {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

inline std::uint16_t LOWORD(WPARAM w) { return static_cast<std::uint16_t>(w & 0xFFFF); }
inline std::uint16_t HIWORD(WPARAM w) { return static_cast<std::uint16_t>((w >> 16) & 0xFFFF); }

// A resource or class may be named by a number below 65536 in place of a
// text: the number travels as the pointer value.
inline const char* MAKEINTRESOURCE(unsigned id) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id & 0xFFFF));
}
inline bool IS_INTRESOURCE(const char* p) { return reinterpret_cast<std::uintptr_t>(p) < 0x10000; }

// ------------------------------------------------------------ messages

inline constexpr unsigned WM_NULL = 0;
inline constexpr unsigned WM_CREATE = 1;         // sent by CreateWindowEx; lParam -> CREATESTRUCT
inline constexpr unsigned WM_DESTROY = 2;        // sent by DestroyWindow
inline constexpr unsigned WM_PAINT = 15;         // the window needs painting
inline constexpr unsigned WM_CLOSE = 16;         // the user asks to close; the default destroys
inline constexpr unsigned WM_QUIT = 18;          // ends GetMessage's loop; wParam the exit code
inline constexpr unsigned WM_GETMINMAXINFO = 36; // lParam -> MINMAXINFO, before sizing or maximising
inline constexpr unsigned WM_KEYDOWN = 256;      // wParam: the key's character (ASCII)
inline constexpr unsigned WM_CHAR = 258;         // made from WM_KEYDOWN by TranslateMessage
inline constexpr unsigned WM_COMMAND = 273;      // menu command: LOWORD(wParam) the item's number
inline constexpr unsigned WM_ENTERIDLE = 289;    // a modal box or dialog waits for the user
inline constexpr unsigned WM_DROPFILES = 563;    // wParam: the HDROP
inline constexpr unsigned WM_USER = 1024;        // first number free for a program's own use

struct MSG {
    HWND hwnd = nullptr;
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The limits a window is sized within; WM_GETMINMAXINFO may change them.
struct MINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;       // size of the maximised window
    POINT ptMaxPosition;   // top-left corner of the maximised window
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};

// What WM_CREATE's lParam points to: the arguments of CreateWindowEx.
struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    std::int32_t cy = 0, cx = 0, y = 0, x = 0;
    std::uint32_t style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    std::uint32_t dwExStyle = 0;
};

// Sends message to wn's procedure at once and returns its result.
LRESULT SendMessage(HWND wn, unsigned message, WPARAM w, LPARAM l);
// Puts the message at the end of the thread's queue.  0 when wn is not a window.
int PostMessage(HWND wn, unsigned message, WPARAM w, LPARAM l);
// Asks GetMessage to end the loop with exit code code once the posted
// messages ahead of it are delivered.
void PostQuitMessage(int code);

// Takes the next message for wn (any window of the thread when null) whose
// number lies in [min, max] (every number when both are 0) and returns 1;
// 0 when it is WM_QUIT, -1 when msg is null.  Order: posted messages,
// then the quit message, then WM_PAINT for a window in need of painting;
// with nothing to deliver it waits for the front end's input.  When the
// front end has no more input, every window is sent WM_CLOSE once; if
// that leaves nothing to deliver, the loop ends as if PostQuitMessage(0).
int GetMessage(MSG* msg, HWND wn, unsigned min, unsigned max);
// WM_KEYDOWN of a printable character posts WM_CHAR with it; 1 then, else 0.
int TranslateMessage(const MSG* msg);
// Calls the procedure of msg->hwnd with the message; its result.
LRESULT DispatchMessage(const MSG* msg);

// ------------------------------------------------- classes and windows

inline constexpr std::uint32_t CS_VREDRAW = 1;
inline constexpr std::uint32_t CS_HREDRAW = 2;

inline constexpr std::uint32_t WS_OVERLAPPEDWINDOW = 13565952;  // caption, frame, boxes
inline constexpr std::uint32_t WS_MAXIMIZE = 16777216;          // created maximised
inline constexpr std::uint32_t WS_DISABLED = 134217728;
inline constexpr std::uint32_t WS_VISIBLE = 268435456;
inline constexpr int CW_USEDEFAULT = INT32_MIN;                 // position or size of the layer's choosing

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;

struct WNDCLASS {
    std::uint32_t style = 0;       // CS_ bits
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;            // extra bytes per window (the layer keeps none)
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

// Registers a class; its atom (not 0), or 0 when the record lacks a
// procedure or a name, or the name is taken.  Names ignore case.
std::uint16_t RegisterClass(const WNDCLASS* wc);

// Makes a top-level window of a registered class and sends it, in order,
// WM_GETMINMAXINFO and WM_CREATE (a WM_CREATE result of -1 destroys it
// again).  WS_MAXIMIZE sizes it from the min-max record; WS_VISIBLE shows
// it.  Null when the class is unknown.  A window begins in need of painting.
HWND CreateWindowEx(std::uint32_t exStyle, const char* className, const char* title,
                    std::uint32_t style, int x, int y, int width, int height, HWND parent,
                    HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY, then frees the window and the menu it holds.
int DestroyWindow(HWND wn);
// SW_SHOW and SW_SHOWNORMAL show (maximised when the style says so),
// SW_SHOWMAXIMIZED maximises, SW_HIDE hides.  Whether it was visible before.
int ShowWindow(HWND wn, int how);
// Sends WM_PAINT at once when the window is visible and needs painting.
int UpdateWindow(HWND wn);
// A disabled window gets no menu commands and no drops.  Whether it was
// disabled before.
int EnableWindow(HWND wn, int enable);
int IsWindowEnabled(HWND wn);
int IsWindowVisible(HWND wn);
int IsZoomed(HWND wn);
int GetWindowRect(HWND wn, RECT* r);
int GetWindowText(HWND wn, char* buf, int cap);

// The default handling of a message, for a procedure to pass on what it
// does not handle itself:
//   WM_CLOSE          destroys the window (DestroyWindow, hence WM_DESTROY);
//   WM_PAINT          validates the window without drawing (the front end
//                     has filled it with its class background);
//   WM_GETMINMAXINFO  keeps the layer's record as it is;
//   everything else   nothing.
// The result is 0.
LRESULT DefWindowProc(HWND wn, unsigned message, WPARAM w, LPARAM l);

// ---------------------------------------------------------------- paint

struct PAINTSTRUCT {
    HDC hdc = nullptr;
    int fErase = 0;   // whether the background still needs erasing (never: the front end fills it)
    RECT rcPaint;     // the part to paint: the whole client area
};

// Begins painting: fills ps and validates the window.  Null when wn is
// not a window.
HDC BeginPaint(HWND wn, PAINTSTRUCT* ps);
int EndPaint(HWND wn, const PAINTSTRUCT* ps);
// Marks the window (rect ignored: all of it) as in need of painting.
int InvalidateRect(HWND wn, const RECT* rect, int erase);
int ValidateRect(HWND wn, const RECT* rect);

// ---------------------------------------------------------------- menus

inline constexpr unsigned MF_STRING = 0;
inline constexpr unsigned MF_BYCOMMAND = 0;
inline constexpr unsigned MF_GRAYED = 1;
inline constexpr unsigned MF_POPUP = 16;
inline constexpr unsigned MF_BYPOSITION = 1024;

// A menu resource (RT_MENU) is text: one plain item a line, its command
// number and then its text ("256 &make ..."); '#' begins a comment line.
// Null when there is no such resource or it does not parse.
HMENU LoadMenu(HINSTANCE instance, const char* name);
HMENU CreateMenu();
// Appends an item: for MF_STRING, id is its command number and text its
// text ('&' marks the mnemonic letter); for MF_POPUP, id is the submenu.
int AppendMenu(HMENU menu, unsigned flags, std::uintptr_t id, const char* text);
int DestroyMenu(HMENU menu);
// Gives wn the menu bar menu (null: none); the old one is not destroyed.
int SetMenu(HWND wn, HMENU menu);
HMENU GetMenu(HWND wn);
// Tells the front end to show the window's menu bar anew.
int DrawMenuBar(HWND wn);
int GetMenuItemCount(HMENU menu);                      // -1 when not a menu
unsigned GetMenuItemID(HMENU menu, int pos);           // 0xFFFFFFFF for a submenu or no item
// Copies an item's text (by MF_BYCOMMAND number or MF_BYPOSITION index);
// its length, 0 when there is no such item.
int GetMenuString(HMENU menu, unsigned item, char* buf, int cap, unsigned flags);
unsigned GetMenuState(HMENU menu, unsigned item, unsigned flags);  // MF_ bits, 0xFFFFFFFF if none
HMENU GetSubMenu(HMENU menu, int pos);

// -------------------------------------------------------- dropped files

// From now on files dropped on wn reach it as WM_DROPFILES (accept 1), or
// no longer (accept 0).
void DragAcceptFiles(HWND wn, int accept);
// index 0xFFFFFFFF: the number of files.  Otherwise file index's name:
// with buf null, its length; else at most cap - 1 characters and a zero
// are copied into buf, and the number copied is returned (0 when there is
// no such file or cap is 0).
unsigned DragQueryFile(HDROP drop, unsigned index, char* buf, unsigned cap);
// Frees the drop; its handle is no longer valid.
void DragFinish(HDROP drop);

// ------------------------------------------------------------ resources

inline constexpr unsigned RT_ICON = 3;
inline constexpr unsigned RT_MENU = 4;
inline constexpr unsigned RT_RCDATA = 10;
inline constexpr unsigned RT_GROUP_ICON = 14;

// One resource a program carries, as its build embeds them.
struct ResourceEntry {
    unsigned type;                // RT_ number
    const char* name;             // compared without regard to case
    const unsigned char* data;
    std::size_t size;
};

// The module of the running program (name null); null for other names.
HINSTANCE GetModuleHandle(const char* name);
// Makes table (count entries, kept, not copied) the resources of module.
void set_module_resources(HINSTANCE module, const ResourceEntry* table, std::size_t count);

// Finds resource name (a text or MAKEINTRESOURCE) of type (MAKEINTRESOURCE(RT_...))
// in module; null when there is none.
HRSRC FindResource(HINSTANCE module, const char* name, const char* type);
HGLOBAL LoadResource(HINSTANCE module, HRSRC res);
// The resource's bytes, which stay valid for the program's life.
const void* LockResource(HGLOBAL res);
std::uint32_t SizeofResource(HINSTANCE module, HRSRC res);
// Resources need no freeing; kept for the callers that pair it with Load.  0.
int FreeResource(HGLOBAL res);

// An icon resource (RT_GROUP_ICON) is text: "size W H" and then H rows of
// W characters, '.' for a transparent pixel and 0-9, a-f for one of the
// 16 standard colours.  Null when there is none or it does not parse.
inline constexpr unsigned IDI_APPLICATION = 32512;
HICON LoadIcon(HINSTANCE instance, const char* name);
// The loaded icon: pixel i of row r at index[r * width + i], kTransparent
// or a colour number; rgb gives the 16 standard colours.
struct Icon {
    static constexpr std::uint8_t kTransparent = 255;
    int width = 0, height = 0;
    std::vector<std::uint8_t> index;
    static const std::uint8_t rgb[16][3];
};
const Icon* icon_of(HICON icon);

inline constexpr unsigned IDC_ARROW = 32512;
// Only the system's cursors (instance null) exist.
HCURSOR LoadCursor(HINSTANCE instance, const char* name);

inline constexpr int WHITE_BRUSH = 0;
inline constexpr int BLACK_BRUSH = 4;
void* GetStockObject(int which);
// The colour of a brush from GetStockObject; false for anything else.
bool brush_colour(HBRUSH brush, std::uint8_t rgb[3]);

// The program's command line as the entry sees it (program name first).
void set_command_line(int argc, char** argv);
int command_argc();
char** command_argv();

// ------------------------------------------------------------ front ends

class Frontend {
public:
    virtual ~Frontend() = default;
    virtual int messageBox(void* owner, const char* text, const char* caption, unsigned type) = 0;
    // Runs a whole dialog: fills ofn.file (and fileTitle) and returns 1, or 0.
    virtual int fileDialog(OpenFileName& ofn, bool save) = 0;
    // Asked when an answer given in advance (see preset_save_answer) names
    // an existing file and the dialog asks before replacing.
    virtual bool confirmReplace(void* owner, const char* name) = 0;

    // The window model, as the layer tells it.  A front end shows what it
    // is told; it reads the rest through the calls above (GetWindowText,
    // GetMenu and the menu queries, icon_of, brush_colour, IsWindowEnabled).
    virtual void windowCreated(HWND) {}
    virtual void windowDestroyed(HWND) {}
    virtual void windowShown(HWND, bool /*visible*/) {}
    virtual void windowEnabled(HWND, bool /*enabled*/) {}
    virtual void menuChanged(HWND) {}   // SetMenu or DrawMenuBar
    virtual void dropsChanged(HWND) {}  // DragAcceptFiles

    // Told of every message that reaches DefWindowProc, before its default
    // handling; a toolkit may act on some, a test records them.
    virtual void defaultProc(HWND, unsigned /*message*/, WPARAM, LPARAM) {}

    // Whether wn may be painted yet: a toolkit that has not drawn the
    // window once says no, and calls InvalidateRect after its first drawing;
    // WM_PAINT then comes from the message loop, never from inside a
    // toolkit's drawing callback.
    virtual bool canPaint(HWND) { return true; }

    // The size of the screen a maximised window fills.
    virtual POINT screenSize() { return POINT{1024, 768}; }

    // Called by GetMessage when there is nothing to deliver: waits for the
    // user's next act and turns it into messages (menu_command, drop_files,
    // close_window, InvalidateRect).  False when no input will ever come
    // again.  A front end runs its modal boxes and dialogs itself and calls
    // pump_messages from their waiting, as a nested message loop does.
    virtual bool waitInput() { return false; }
};

// Makes f the current front end (not owned) and returns the previous one.
Frontend* set_frontend(Frontend* f);
Frontend& frontend();

// Answers the next save dialog with name, as if the user had typed it.
// The replace question is still asked of an existing file, unless replace
// says yes to it in advance.  Null clears the answer.
void preset_save_answer(const char* name, bool replace = false);
// True while an answer given in advance waits for the next save dialog.
bool save_answer_pending();

// Copies name into ofn.file and its last component into ofn.fileTitle,
// within their capacities.  False (nothing copied) when it does not fit.
bool fill_dialog_answer(OpenFileName& ofn, const char* name);

// What a front end calls when the user acts.  Each posts a message and
// returns true, or refuses (false) when the window cannot take it now.
// Input that waits in the queue is checked again when it is delivered: a
// menu command (WM_COMMAND with lParam 0) or a drop that reaches a disabled
// window is discarded (a drop is finished), so a modal box's nested loop
// never starts a second piece of work inside the first.
//
// A menu item chosen: WM_COMMAND with the item's number; refused while the
// window is disabled (a modal box or dialog is up) or is no window.
bool menu_command(HWND wn, unsigned id);
// Files let go over wn: WM_DROPFILES with a new drop; refused when the
// window does not accept drops (DragAcceptFiles) or is disabled.
bool drop_files(HWND wn, const std::vector<std::string>& names);
// Whether drop_files would take a drop now (for a toolkit's drag feedback).
bool accepts_drops(HWND wn);
// The close box: WM_CLOSE.
bool close_window(HWND wn);
// Delivers what is ready (posted messages, then paints) without waiting,
// as the nested loop of a modal box or dialog does; the quit message stays
// for the outer loop.  The number of messages delivered.
int pump_messages();
// Whether pump_messages would deliver something now (a toolkit's modal loop
// asks before it sleeps).
bool messages_ready();
// The live top-level windows, oldest first.
std::vector<HWND> top_windows();
// The class background brush of a window (its client area's colour).
HBRUSH class_background(HWND wn);
HICON class_icon(HWND wn);

// While it lives, a modal box or dialog is up: its owner (every window of
// the thread when there is none) is disabled, as a modal dialog disables
// its owner, and enabled again at its end.  The layer's MessageBox and
// file dialogs hold one; a front end's own modal windows may too.
class ModalScope {
public:
    explicit ModalScope(HWND owner);
    ~ModalScope();
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

private:
    std::vector<HWND> disabled_;
};

}  // namespace plat
