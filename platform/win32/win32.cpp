// win32.cpp - the platform layer on Windows: every call goes to the Win32
// API it is named after (the A functions), and Windows itself is the
// front end.  The window model, message queue, menus, drops, resources,
// message boxes and file dialogs are the system's own.
//
// What the layer's records and Win32's share is checked below at compile
// time; where they differ (the message, the paint record, the window
// class, the dialog record) the calls translate.  What a desktop front end
// elsewhere feeds into the model (menu_command, drop_files, ...) has no
// counterpart here: the user's acts reach the windows through Windows.
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include "winundef.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include "answer.h"
#include "platform.h"

namespace plat {
namespace {

// The records whose addresses travel in messages (WM_CREATE's and
// WM_GETMINMAXINFO's lParam) or are passed straight through.
static_assert(sizeof(POINT) == sizeof(::POINT) && offsetof(POINT, y) == offsetof(::POINT, y));
static_assert(sizeof(RECT) == sizeof(::RECT) && offsetof(RECT, bottom) == offsetof(::RECT, bottom));
static_assert(sizeof(MINMAXINFO) == sizeof(::MINMAXINFO) &&
              offsetof(MINMAXINFO, ptMaxPosition) == offsetof(::MINMAXINFO, ptMaxPosition) &&
              offsetof(MINMAXINFO, ptMaxTrackSize) == offsetof(::MINMAXINFO, ptMaxTrackSize));
static_assert(sizeof(CREATESTRUCT) == sizeof(::CREATESTRUCTA) &&
              offsetof(CREATESTRUCT, style) == offsetof(::CREATESTRUCTA, style) &&
              offsetof(CREATESTRUCT, lpszName) == offsetof(::CREATESTRUCTA, lpszName) &&
              offsetof(CREATESTRUCT, dwExStyle) == offsetof(::CREATESTRUCTA, dwExStyle));
static_assert(sizeof(WPARAM) == sizeof(::WPARAM) && sizeof(LPARAM) == sizeof(::LPARAM) &&
              sizeof(LRESULT) == sizeof(::LRESULT));
static_assert(CW_USEDEFAULT == static_cast<int>(0x80000000u));

HWND h(::HWND w) { return w; }
::HWND h(HWND w) { return static_cast<::HWND>(w); }
::HMENU m(HMENU menu) { return static_cast<::HMENU>(menu); }
::HINSTANCE inst(HINSTANCE i) { return static_cast<::HINSTANCE>(i); }

// The layer's window procedures, by class atom.  Every class is registered
// with the one procedure below, which passes each message on to the
// class's own; the records that messages point to are laid out alike.
std::map<ATOM, WNDPROC> procedures;

LRESULT CALLBACK forward(::HWND wn, UINT message, ::WPARAM w, ::LPARAM l) {
    const auto atom = static_cast<ATOM>(::GetClassWord(wn, GCW_ATOM));
    const auto it = procedures.find(atom);
    if (it == procedures.end()) return ::DefWindowProcA(wn, message, w, l);
    return it->second(wn, message, w, l);
}

// The message GetMessage took last, whole (with its time
// and cursor position), for DispatchMessage and TranslateMessage.
::MSG last{};

void take(const ::MSG& from, MSG* to) {
    last = from;
    to->hwnd = from.hwnd;
    to->message = from.message;
    to->wParam = from.wParam;
    to->lParam = from.lParam;
}

::MSG whole(const MSG* msg) {
    if (last.hwnd == msg->hwnd && last.message == msg->message && last.wParam == msg->wParam &&
        last.lParam == msg->lParam)
        return last;
    ::MSG m{};
    m.hwnd = h(msg->hwnd);
    m.message = msg->message;
    m.wParam = msg->wParam;
    m.lParam = msg->lParam;
    m.time = ::GetMessageTime();
    return m;
}

// BeginPaint's record for each window being painted, for its EndPaint.
std::map<::HWND, ::PAINTSTRUCT> painting;

int command_count = 0;
char** command_values = nullptr;

}  // namespace

// ------------------------------------------------------- message boxes

int MessageBox(void* owner, const char* text, const char* caption, unsigned type) {
    // A box without an owner disables every window of the thread while it
    // is up, as one with an owner disables that window: no menu command
    // or drop reaches the program underneath it.
    if (!owner) type |= MB_TASKMODAL;
    return ::MessageBoxA(h(owner), text, caption, type);
}

// ---------------------------------------------------------- file dialogs

namespace {

int run_dialog(OpenFileName* ofn, bool save) {
    // The record is the platform's own size (lStructSize 152 on 64-bit
    // Windows), whatever size the caller's record says.
    OPENFILENAMEA o{};
    o.lStructSize = sizeof o;
    o.hwndOwner = h(ofn->owner);
    o.lpstrFilter = ofn->filter;
    o.lpstrCustomFilter = ofn->customFilter;
    o.nMaxCustFilter = ofn->maxCustomFilter;
    // Without an index the list starts at the type of the pre-filled name,
    // as the other front ends' do.
    o.nFilterIndex = ofn->filterIndex || ofn->customFilter ? ofn->filterIndex : filter_in_force(*ofn);
    o.lpstrFile = ofn->file;
    o.nMaxFile = ofn->maxFile;
    o.lpstrFileTitle = ofn->fileTitle;
    o.nMaxFileTitle = ofn->maxFileTitle;
    o.lpstrInitialDir = ofn->initialDir;
    o.lpstrTitle = ofn->title;
    o.Flags = ofn->flags;
    const BOOL chosen = save ? ::GetSaveFileNameA(&o) : ::GetOpenFileNameA(&o);
    ofn->filterIndex = o.nFilterIndex;
    return chosen ? 1 : 0;
}

bool is_regular_file(const char* name) {
    const DWORD attributes = ::GetFileAttributesA(name);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The replace question of an answer given in advance.
bool confirm_replace(const OpenFileName& ofn, const char* name) { return ConfirmReplace(ofn.owner, name); }

}  // namespace

// The replace question: the system's box.
bool ConfirmReplace(void* owner, const char* name) {
    const std::string question = std::string(name) + " already exists.\nDo you want to replace it?";
    return ::MessageBoxA(h(owner), question.c_str(), "Confirm Save As", MB_YESNO | MB_ICONEXCLAMATION) == IDYES;
}

// The system's dialog shows no drawing choices: they stay as handed over.
namespace {
DrawChoices choices;
}
void set_draw_choices(const DrawChoices& c) { choices = c; }
const DrawChoices& draw_choices() { return choices; }

int GetOpenFileName(OpenFileName* ofn) { return ofn ? run_dialog(ofn, false) : 0; }

int GetSaveFileName(OpenFileName* ofn) {
    if (!ofn) return 0;
    const int preset = take_preset_answer(*ofn, ReplaceQuestion{is_regular_file, confirm_replace});
    return preset >= 0 ? preset : run_dialog(ofn, true);
}

// ------------------------------------------------------------ messages

LRESULT SendMessage(HWND wn, unsigned message, WPARAM w, LPARAM l) {
    return ::SendMessageA(h(wn), message, w, l);
}

int PostMessage(HWND wn, unsigned message, WPARAM w, LPARAM l) {
    return ::PostMessageA(h(wn), message, w, l) ? 1 : 0;
}

void PostQuitMessage(int code) { ::PostQuitMessage(code); }

int GetMessage(MSG* msg, HWND wn, unsigned min, unsigned max) {
    if (!msg) return -1;
    ::MSG got{};
    const BOOL r = ::GetMessageA(&got, h(wn), min, max);
    if (r == -1) return -1;
    take(got, msg);
    return r ? 1 : 0;
}

int TranslateMessage(const MSG* msg) {
    if (!msg) return 0;
    const ::MSG m = whole(msg);
    return ::TranslateMessage(&m) ? 1 : 0;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    const ::MSG m = whole(msg);
    return ::DispatchMessageA(&m);
}

// ------------------------------------------------- classes and windows

std::uint16_t RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName) return 0;
    WNDCLASSA c{};
    c.style = wc->style;
    c.lpfnWndProc = forward;
    c.cbClsExtra = wc->cbClsExtra;
    c.cbWndExtra = wc->cbWndExtra;
    c.hInstance = inst(wc->hInstance);
    c.hIcon = static_cast<::HICON>(wc->hIcon);
    c.hCursor = static_cast<::HCURSOR>(wc->hCursor);
    c.hbrBackground = static_cast<::HBRUSH>(wc->hbrBackground);
    c.lpszMenuName = wc->lpszMenuName;
    c.lpszClassName = wc->lpszClassName;
    const ATOM atom = ::RegisterClassA(&c);
    if (atom) procedures[atom] = wc->lpfnWndProc;
    return atom;
}

HWND CreateWindowEx(std::uint32_t exStyle, const char* className, const char* title,
                    std::uint32_t style, int x, int y, int width, int height, HWND parent,
                    HMENU menu, HINSTANCE instance, void* param) {
    return h(::CreateWindowExA(exStyle, className, title, style, x, y, width, height, h(parent),
                               m(menu), inst(instance), param));
}

int DestroyWindow(HWND wn) { return ::DestroyWindow(h(wn)) ? 1 : 0; }
int ShowWindow(HWND wn, int how) { return ::ShowWindow(h(wn), how) ? 1 : 0; }
int UpdateWindow(HWND wn) { return ::UpdateWindow(h(wn)) ? 1 : 0; }
int EnableWindow(HWND wn, int enable) { return ::EnableWindow(h(wn), enable) ? 1 : 0; }
int IsWindowEnabled(HWND wn) { return ::IsWindowEnabled(h(wn)) ? 1 : 0; }
int IsWindowVisible(HWND wn) { return ::IsWindowVisible(h(wn)) ? 1 : 0; }
int IsZoomed(HWND wn) { return ::IsZoomed(h(wn)) ? 1 : 0; }

int GetWindowRect(HWND wn, RECT* r) {
    return ::GetWindowRect(h(wn), reinterpret_cast<::RECT*>(r)) ? 1 : 0;
}

int GetWindowText(HWND wn, char* buf, int cap) { return ::GetWindowTextA(h(wn), buf, cap); }

LRESULT DefWindowProc(HWND wn, unsigned message, WPARAM w, LPARAM l) {
    return ::DefWindowProcA(h(wn), message, w, l);
}

// ---------------------------------------------------------------- paint

HDC BeginPaint(HWND wn, PAINTSTRUCT* ps) {
    ::PAINTSTRUCT real{};
    ::HDC dc = ::BeginPaint(h(wn), &real);
    if (!dc) return nullptr;
    painting[h(wn)] = real;
    if (ps) {
        ps->hdc = dc;
        ps->fErase = real.fErase;
        ps->rcPaint = RECT{real.rcPaint.left, real.rcPaint.top, real.rcPaint.right, real.rcPaint.bottom};
    }
    return dc;
}

int EndPaint(HWND wn, const PAINTSTRUCT*) {
    const auto it = painting.find(h(wn));
    if (it == painting.end()) return 0;
    const ::PAINTSTRUCT real = it->second;
    painting.erase(it);
    return ::EndPaint(h(wn), &real) ? 1 : 0;
}

int InvalidateRect(HWND wn, const RECT* rect, int erase) {
    return ::InvalidateRect(h(wn), reinterpret_cast<const ::RECT*>(rect), erase) ? 1 : 0;
}

int ValidateRect(HWND wn, const RECT* rect) {
    return ::ValidateRect(h(wn), reinterpret_cast<const ::RECT*>(rect)) ? 1 : 0;
}

// ---------------------------------------------------------------- menus

HMENU LoadMenu(HINSTANCE instance, const char* name) { return ::LoadMenuA(inst(instance), name); }
HMENU CreateMenu() { return ::CreateMenu(); }

int AppendMenu(HMENU menu, unsigned flags, std::uintptr_t id, const char* text) {
    return ::AppendMenuA(m(menu), flags, id, text) ? 1 : 0;
}

int DestroyMenu(HMENU menu) { return ::DestroyMenu(m(menu)) ? 1 : 0; }
int SetMenu(HWND wn, HMENU menu) { return ::SetMenu(h(wn), m(menu)) ? 1 : 0; }
HMENU GetMenu(HWND wn) { return ::GetMenu(h(wn)); }
int DrawMenuBar(HWND wn) { return ::DrawMenuBar(h(wn)) ? 1 : 0; }
int GetMenuItemCount(HMENU menu) { return ::GetMenuItemCount(m(menu)); }
unsigned GetMenuItemID(HMENU menu, int pos) { return ::GetMenuItemID(m(menu), pos); }

int GetMenuString(HMENU menu, unsigned item, char* buf, int cap, unsigned flags) {
    return ::GetMenuStringA(m(menu), item, buf, cap, flags);
}

unsigned GetMenuState(HMENU menu, unsigned item, unsigned flags) {
    return ::GetMenuState(m(menu), item, flags);
}

HMENU GetSubMenu(HMENU menu, int pos) { return ::GetSubMenu(m(menu), pos); }

// -------------------------------------------------------- dropped files

void DragAcceptFiles(HWND wn, int accept) { ::DragAcceptFiles(h(wn), accept ? TRUE : FALSE); }

unsigned DragQueryFile(HDROP drop, unsigned index, char* buf, unsigned cap) {
    return ::DragQueryFileA(static_cast<::HDROP>(drop), index, buf, cap);
}

void DragFinish(HDROP drop) { ::DragFinish(static_cast<::HDROP>(drop)); }

// ------------------------------------------------------------ resources

HINSTANCE GetModuleHandle(const char* name) { return ::GetModuleHandleA(name); }

// A Windows program carries its resources in its executable, put there by
// the resource compiler; the table the build embeds elsewhere is not needed.
void set_module_resources(HINSTANCE, const ResourceEntry*, std::size_t) {}

HRSRC FindResource(HINSTANCE module, const char* name, const char* type) {
    return ::FindResourceA(inst(module), name, type);
}

HGLOBAL LoadResource(HINSTANCE module, HRSRC res) {
    return ::LoadResource(inst(module), static_cast<::HRSRC>(res));
}

const void* LockResource(HGLOBAL res) { return ::LockResource(static_cast<::HGLOBAL>(res)); }

std::uint32_t SizeofResource(HINSTANCE module, HRSRC res) {
    return ::SizeofResource(inst(module), static_cast<::HRSRC>(res));
}

int FreeResource(HGLOBAL res) { return ::FreeResource(static_cast<::HGLOBAL>(res)) ? 1 : 0; }

HICON LoadIcon(HINSTANCE instance, const char* name) { return ::LoadIconA(inst(instance), name); }
HCURSOR LoadCursor(HINSTANCE instance, const char* name) { return ::LoadCursorA(inst(instance), name); }
void* GetStockObject(int which) { return ::GetStockObject(which); }

void set_command_line(int argc, char** argv) {
    command_count = argc;
    command_values = argv;
}

int command_argc() { return command_count; }
char** command_argv() { return command_values; }

}  // namespace plat
