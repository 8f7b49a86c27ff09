// window.cpp - the window model: classes, windows, the message queue, paint
// state, menus and dropped files.
//
// The layer owns this state; front ends only show it and feed it.  Handles
// are the addresses of the objects below, and every call checks that a
// handle it is given is alive, so a stale or foreign handle is refused
// rather than followed.
#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace plat {
namespace {

// Class records are added by RegisterClass and stay until the model goes. Each window copies wc
// when it is created, so it never reads this record again.
struct Class {
    std::string name;
    WNDCLASS wc;
    std::uint16_t atom;
};

// The flags decide how id is read: with MF_POPUP it holds a submenu's address and must pass
// through menu() before use, otherwise it is a plain command number.
struct MenuItem {
    unsigned flags = 0;
    std::uintptr_t id = 0;  // command number, or the submenu for MF_POPUP
    std::string text;
};

struct Menu {
    std::vector<MenuItem> items;
};

// The address of a Window is its HWND. It may be used only while it is listed in Model::windows,
// which win() checks.
struct Window {
    WNDCLASS wc;
    std::string title;
    std::uint32_t style = 0;
    bool visible = false;
    bool enabled = true;
    bool zoomed = false;
    // WM_PAINT is never put into the queue by this layer: take_ready makes one up while this flag
    // is set and the window is visible. It starts true so that a new window is painted once shown.
    bool needs_paint = true;
    bool accepts_drops = false;
    // Set on entry to DestroyWindow, so that a WM_DESTROY handler calling DestroyWindow again gets
    // 0 instead of a second deletion.
    bool destroying = false;
    Menu* menu = nullptr;
    RECT rect;
};

// The object behind an HDROP. drop_files creates it, and DragFinish frees it, or discard does when
// its message is never delivered.
struct Drop {
    std::vector<std::string> names;
};

struct Model {
    std::vector<std::unique_ptr<Class>> classes;
    // Atoms run from 0xC000 to 0xFFFE. They fit in 16 bits, so an atom passed in place of a class
    // name can be told from a pointer by IS_INTRESOURCE.
    std::uint16_t next_atom = 0xC000;
    std::vector<Window*> windows;  // oldest first
    std::vector<Menu*> menus;
    std::vector<Drop*> drops;

    // What the program left alive is freed with the layer at exit.
    ~Model() {
        // The objects are deleted directly: no WM_DESTROY is sent and the front end is not called.
        for (Window* w : windows) delete w;
        for (Menu* m : menus) delete m;
        for (Drop* d : drops) delete d;
    }
};

Model& model() {
    static Model m;
    return m;
}

// The message queue of the thread, with its quit flag and what is known of
// the front end's input.
struct Queue {
    std::deque<MSG> posted;
    // Kept apart from posted, so that messages posted before or after PostQuitMessage are still
    // delivered ahead of the quit.
    bool quit = false;
    int quit_code = 0;
    bool input_ended = false;
    // Set once WM_CLOSE has been posted to the windows after the end of input, so that a window
    // refusing to close is not asked over and over.
    bool closed_after_end = false;
};

// Each thread has its own queue, while the model is shared by the process. PostMessage fills the
// queue of the calling thread, so only a loop on that same thread sees the message.
thread_local Queue queue;

// Compares without regard to case for the letters a to z only: "Edit" equals "EDIT", since 'd'
// (100) becomes 'D' (68). Other bytes must match exactly. b must not be null.
bool same_name(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Compares addresses and never follows p, which is why a handle to a deleted object can be tested
// here.
template <class T>
bool alive(const std::vector<T*>& v, const void* p) {
    return p && std::find(v.begin(), v.end(), static_cast<const T*>(p)) != v.end();
}

// The pointer holds only until a window procedure runs, since that may destroy the window. Code
// that sends a message calls win() again before it touches the window.
Window* win(HWND h) {
    Model& m = model();
    return alive(m.windows, h) ? static_cast<Window*>(h) : nullptr;
}

Menu* menu(HMENU h) {
    Model& m = model();
    return alive(m.menus, h) ? static_cast<Menu*>(h) : nullptr;
}

Drop* drop(HDROP h) {
    Model& m = model();
    return alive(m.drops, h) ? static_cast<Drop*>(h) : nullptr;
}

// The name is either a string or an atom carried in the pointer's value, and an atom must not be
// read as text.
Class* find_class(const char* name) {
    if (!name) return nullptr;
    for (auto& c : model().classes) {
        if (IS_INTRESOURCE(name) ? c->atom == reinterpret_cast<std::uintptr_t>(name)
                                 : same_name(c->name, name))
            return c.get();
    }
    return nullptr;
}

// A handle that is not listed is ignored, so a second DragFinish on the same drop does nothing.
void free_drop(HDROP h) {
    Model& m = model();
    auto it = std::find(m.drops.begin(), m.drops.end(), static_cast<Drop*>(h));
    if (it == m.drops.end()) return;
    delete *it;
    m.drops.erase(it);
}

// A message for a window that is gone is dropped; a drop it carried is
// freed, since nobody will finish it.
void discard(const MSG& msg) {
    if (msg.message == WM_DROPFILES) free_drop(reinterpret_cast<HDROP>(msg.wParam));
}

// User input for a window that is disabled now: a modal box or dialog is
// up, and the window takes no commands or drops until it ends.
bool refused_input(const MSG& msg) {
    // A zero lParam marks a command as coming from the menu, as menu_command posts it. A
    // WM_COMMAND with another lParam is delivered even to a disabled window.
    const bool input = msg.message == WM_DROPFILES || (msg.message == WM_COMMAND && msg.lParam == 0);
    // Follows hwnd unchecked, so the caller must first have found the window alive, as take_ready
    // does.
    return input && !static_cast<Window*>(msg.hwnd)->enabled;
}

// A null wn accepts messages for every window, and min and max both zero mean no range. Otherwise
// both ends of the range are included.
bool matches(const MSG& msg, HWND wn, unsigned min, unsigned max) {
    if (wn && msg.hwnd != wn) return false;
    if (min == 0 && max == 0) return true;
    return msg.message >= min && msg.message <= max;
}

// The next deliverable message, in GetMessage's order; quit only when
// with_quit.  Removes it from the queue when remove.
bool take_ready(MSG* out, HWND wn, unsigned min, unsigned max, bool remove, bool with_quit) {
    Queue& q = queue;
    for (auto it = q.posted.begin(); it != q.posted.end();) {
        // This clean-up comes before the filter and ignores remove, so even a mere look through
        // messages_ready discards dead or refused messages. Messages without a window skip the
        // test.
        if (it->hwnd && (!win(it->hwnd) || refused_input(*it))) {
            discard(*it);
            it = q.posted.erase(it);
            continue;
        }
        if (matches(*it, wn, min, max)) {
            *out = *it;
            if (remove) q.posted.erase(it);
            return true;
        }
        ++it;
    }
    // Reached only when no posted message matches. The window and range filters do not hold back a
    // quit.
    if (with_quit && q.quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(q.quit_code)), 0};
        // One PostQuitMessage ends one loop: once delivered, the quit is forgotten.
        if (remove) q.quit = false;
        return true;
    }
    // Painting comes last, oldest window first. Nothing is removed here, so the same WM_PAINT
    // returns on each call until BeginPaint or ValidateRect clears needs_paint.
    for (Window* w : model().windows) {
        if (!w->visible || !w->needs_paint || (wn && wn != w)) continue;
        if (!(min == 0 && max == 0) && (WM_PAINT < min || WM_PAINT > max)) continue;
        if (!frontend().canPaint(w)) continue;
        *out = MSG{w, WM_PAINT, 0, 0};
        return true;
    }
    return false;
}

void notify_shown(Window* w) { frontend().windowShown(w, w->visible); }

// Sizes w as maximised, from the min-max record its procedure may change.
void maximise(Window* w) {
    const POINT screen = frontend().screenSize();
    MINMAXINFO mmi;
    mmi.ptMaxSize = screen;
    mmi.ptMaxPosition = POINT{0, 0};
    mmi.ptMinTrackSize = POINT{112, 27};
    mmi.ptMaxTrackSize = screen;
    SendMessage(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    // The procedure may have destroyed the window while handling the message, and w would then
    // point to freed memory.
    if (!win(w)) return;
    // Only position and size are read back. A procedure that sets position (10, 20) and size (800,
    // 600) gets the rectangle 10, 20, 810, 620.
    w->rect = RECT{mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
                   mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
    w->zoomed = true;
}

void detach_menu_everywhere(Menu* m) {
    for (Window* w : model().windows)
        if (w->menu == m) {
            w->menu = nullptr;
            frontend().menuChanged(w);
        }
}

// Takes the menu off the list before descending, so a submenu reached twice, or a ring of menus,
// stops at the lookup instead of being deleted again. Windows lose their pointer to the menu
// before it is freed.
void destroy_menu(Menu* m) {
    Model& md = model();
    auto it = std::find(md.menus.begin(), md.menus.end(), m);
    if (it == md.menus.end()) return;
    md.menus.erase(it);
    detach_menu_everywhere(m);
    for (const MenuItem& item : m->items)
        if (item.flags & MF_POPUP) destroy_menu(reinterpret_cast<Menu*>(item.id));
    delete m;
}

// By position only this menu's own items count. By command the submenus are searched in depth, the
// first match wins, and a popup item itself never matches. A submenu destroyed meanwhile gives
// null from menu() and is passed over.
const MenuItem* find_item(Menu* m, unsigned item, unsigned flags) {
    if (!m) return nullptr;
    if (flags & MF_BYPOSITION) return item < m->items.size() ? &m->items[item] : nullptr;
    for (const MenuItem& it : m->items) {
        if (it.flags & MF_POPUP) {
            if (const MenuItem* sub = find_item(menu(reinterpret_cast<HMENU>(it.id)), item, flags)) return sub;
        } else if (it.id == item) {
            return &it;
        }
    }
    return nullptr;
}

}  // namespace

// ------------------------------------------------------------ messages

LRESULT SendMessage(HWND wn, unsigned message, WPARAM w, LPARAM l) {
    // The procedure runs at once, inside this call, and may create or destroy windows, so callers
    // must not rely on earlier pointers afterwards.
    Window* x = win(wn);
    if (!x || !x->wc.lpfnWndProc) return 0;
    return x->wc.lpfnWndProc(wn, message, w, l);
}

int PostMessage(HWND wn, unsigned message, WPARAM w, LPARAM l) {
    // A null window is allowed: the message reaches GetMessage, but DispatchMessage passes it to
    // no procedure.
    if (wn && !win(wn)) return 0;
    queue.posted.push_back(MSG{wn, message, w, l});
    return 1;
}

// A second call before the quit is delivered replaces the exit code.
void PostQuitMessage(int code) {
    queue.quit = true;
    queue.quit_code = code;
}

int GetMessage(MSG* msg, HWND wn, unsigned min, unsigned max) {
    if (!msg) return -1;
    Queue& q = queue;
    // Each round delivers what is ready before asking the front end for more. After the end of
    // input the rounds close the windows, deliver what follows from that, and finally return a
    // quit with code 0, even if a window stayed open.
    for (;;) {
        if (take_ready(msg, wn, min, max, true, true)) {
            if (msg->message != WM_QUIT) return 1;
            q.input_ended = q.closed_after_end = false;  // a later loop asks the front end anew
            return 0;
        }
        if (q.input_ended) {
            if (!q.closed_after_end) {
                // No user is left to close the windows: close them once, so
                // that the program ends the way it ends on the close box.
                q.closed_after_end = true;
                for (HWND w : top_windows()) PostMessage(w, WM_CLOSE, 0, 0);
                continue;
            }
            q.input_ended = q.closed_after_end = false;
            *msg = MSG{nullptr, WM_QUIT, 0, 0};
            return 0;
        }
        // A false return does not end the loop at once: the next round still delivers whatever was
        // posted during the wait.
        if (!frontend().waitInput()) q.input_ended = true;
    }
}

// Only wParam values 32 to 126 give a character, and the value is passed on unchanged: key 65
// becomes WM_CHAR 65, with no regard to shift keys.
int TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN || msg->wParam < 32 || msg->wParam > 126) return 0;
    if (msg->hwnd && !win(msg->hwnd)) return 0;
    // The character comes next, ahead of what was posted after the key.
    queue.posted.push_front(MSG{msg->hwnd, WM_CHAR, msg->wParam, msg->lParam});
    return 1;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// Leaves a pending quit for the GetMessage loop outside. It returns only when nothing is ready, so
// procedures must validate what they paint or the same WM_PAINT keeps it running.
int pump_messages() {
    int n = 0;
    MSG msg;
    while (take_ready(&msg, nullptr, 0, 0, true, false)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
        ++n;
    }
    return n;
}

bool messages_ready() {
    MSG msg;
    return take_ready(&msg, nullptr, 0, 0, false, false);
}

// ------------------------------------------------- classes and windows

std::uint16_t RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        !*wc->lpszClassName || wc->cbWndExtra < 0 || wc->cbWndExtra > 1024 || find_class(wc->lpszClassName))
        return 0;
    Model& m = model();
    if (m.next_atom == 0xFFFF) return 0;
    auto c = std::make_unique<Class>();
    c->name = wc->lpszClassName;
    c->wc = *wc;
    // The caller's strings need not outlive this call, so no pointer to them is kept.
    c->wc.lpszClassName = nullptr;  // the copy in name is the one kept
    c->wc.lpszMenuName = nullptr;
    c->atom = m.next_atom++;
    const std::uint16_t atom = c->atom;
    m.classes.push_back(std::move(c));
    return atom;
}

HWND CreateWindowEx(std::uint32_t, const char* className, const char* title, std::uint32_t style,
                    int x, int y, int width, int height, HWND parent, HMENU hmenu, HINSTANCE instance,
                    void* param) {
    Class* c = find_class(className);
    if (!c) return nullptr;
    const POINT screen = frontend().screenSize();
    auto* w = new Window;
    w->wc = c->wc;
    w->title = title ? title : "";
    // Visibility lives in the visible flag alone. The window starts hidden and is shown at the end
    // through ShowWindow, after WM_CREATE has succeeded.
    w->style = style & ~WS_VISIBLE;
    w->enabled = !(style & WS_DISABLED);
    if (x == CW_USEDEFAULT) x = y = 32;
    // A default width sets the height too, whatever was passed for it. On a 640 by 480 screen at
    // the default position the rectangle becomes 32, 32, 672, 512.
    if (width == CW_USEDEFAULT) {
        width = std::min(800, static_cast<int>(screen.x));
        height = std::min(600, static_cast<int>(screen.y));
    }
    w->rect = RECT{x, y, x + width, y + height};
    // The window must be listed before the first message, because SendMessage refuses a handle
    // that is not.
    model().windows.push_back(w);
    frontend().windowCreated(w);

    if (style & WS_MAXIMIZE) {
        maximise(w);
    } else {
        MINMAXINFO mmi;
        mmi.ptMaxSize = screen;
        mmi.ptMaxTrackSize = screen;
        mmi.ptMinTrackSize = POINT{112, 27};
        SendMessage(w, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
    }
    if (!win(w)) return nullptr;
    // Attached before WM_CREATE, so the handler can already find the menu with GetMenu. A handle
    // that is not alive is passed over and the window has no menu.
    if (hmenu && menu(hmenu)) w->menu = static_cast<Menu*>(hmenu);

    CREATESTRUCT cs;
    cs.lpCreateParams = param;
    cs.hInstance = instance;
    cs.hMenu = hmenu;
    cs.hwndParent = parent;
    cs.x = w->rect.left;
    cs.y = w->rect.top;
    cs.cx = w->rect.right - w->rect.left;
    cs.cy = w->rect.bottom - w->rect.top;
    cs.style = style;
    cs.lpszName = title;
    cs.lpszClass = className;
    // An answer of -1 refuses the creation. The window then goes through the full DestroyWindow,
    // so its procedure also gets WM_DESTROY.
    if (SendMessage(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!win(w)) return nullptr;
    if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
    return w;
}

int DestroyWindow(HWND wn) {
    Window* w = win(wn);
    if (!w || w->destroying) return 0;
    w->destroying = true;
    if (w->visible) {
        w->visible = false;
        notify_shown(w);
    }
    // Sent while the window is still listed, so the handler can query it. Once it is erased below,
    // every call refuses the handle.
    SendMessage(wn, WM_DESTROY, 0, 0);
    Model& m = model();
    m.windows.erase(std::find(m.windows.begin(), m.windows.end(), w));
    frontend().windowDestroyed(wn);
    // The window owns its menu, submenus included. To keep a menu, the program must detach it with
    // SetMenu first.
    if (w->menu) destroy_menu(w->menu);
    // Goes through discard so that drops still waiting for this window are freed with their
    // messages.
    for (auto it = queue.posted.begin(); it != queue.posted.end();) {
        if (it->hwnd == wn) {
            discard(*it);
            it = queue.posted.erase(it);
        } else {
            ++it;
        }
    }
    delete w;
    return 1;
}

// Returns whether the window was visible before, not whether the call succeeded.
int ShowWindow(HWND wn, int how) {
    Window* w = win(wn);
    if (!w) return 0;
    const bool was = w->visible;
    if (how == SW_HIDE) {
        w->visible = false;
    } else {
        // The zoomed flag keeps a window that was created maximised from being sized a second time
        // when it is first shown.
        if (how == SW_SHOWMAXIMIZED || ((w->style & WS_MAXIMIZE) && !w->zoomed)) maximise(w);
        if (!win(wn)) return was ? 1 : 0;
        if (how == SW_SHOWMAXIMIZED) w->style |= WS_MAXIMIZE;
        w->visible = true;
        if (!was) w->needs_paint = true;
    }
    if (w->visible != was) notify_shown(w);
    return was ? 1 : 0;
}

// Sends WM_PAINT straight to the procedure, ahead of everything posted. The result is 1 for a live
// window even if there was nothing to paint.
int UpdateWindow(HWND wn) {
    Window* w = win(wn);
    if (!w) return 0;
    if (w->visible && w->needs_paint && frontend().canPaint(wn)) SendMessage(wn, WM_PAINT, 0, 0);
    return 1;
}

// Returns 1 when the window was disabled before the call. The front end hears only of real
// changes.
int EnableWindow(HWND wn, int enable) {
    Window* w = win(wn);
    if (!w) return 0;
    const bool was_disabled = !w->enabled;
    if (w->enabled != (enable != 0)) {
        w->enabled = enable != 0;
        frontend().windowEnabled(wn, w->enabled);
    }
    return was_disabled ? 1 : 0;
}

int IsWindowEnabled(HWND wn) {
    Window* w = win(wn);
    return w && w->enabled ? 1 : 0;
}

int IsWindowVisible(HWND wn) {
    Window* w = win(wn);
    return w && w->visible ? 1 : 0;
}

int IsZoomed(HWND wn) {
    Window* w = win(wn);
    return w && w->zoomed ? 1 : 0;
}

int GetWindowRect(HWND wn, RECT* r) {
    Window* w = win(wn);
    if (!w || !r) return 0;
    *r = w->rect;
    return 1;
}

int GetWindowText(HWND wn, char* buf, int cap) {
    Window* w = win(wn);
    if (!w || !buf || cap <= 0) return 0;
    // One byte is kept for the terminator: the title "KORVEL" with cap 5 gives "KORV" and returns
    // 4.
    const std::size_t n = std::min(w->title.size(), static_cast<std::size_t>(cap - 1));
    std::memcpy(buf, w->title.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

LRESULT DefWindowProc(HWND wn, unsigned message, WPARAM w, LPARAM l) {
    if (!win(wn)) return 0;
    frontend().defaultProc(wn, message, w, l);
    switch (message) {
        case WM_CLOSE:
            DestroyWindow(wn);
            break;
        case WM_PAINT:
            // Without this a window that leaves WM_PAINT to the default would be sent it again
            // without end.
            ValidateRect(wn, nullptr);
            break;
        default:
            break;
    }
    return 0;
}

// The result is a copy, so callers may destroy windows while walking through it.
std::vector<HWND> top_windows() {
    std::vector<HWND> v;
    for (Window* w : model().windows)
        if (!w->destroying) v.push_back(w);
    return v;
}

HBRUSH class_background(HWND wn) {
    Window* w = win(wn);
    return w ? w->wc.hbrBackground : nullptr;
}

HICON class_icon(HWND wn) {
    Window* w = win(wn);
    return w ? w->wc.hIcon : nullptr;
}

// ---------------------------------------------------------------- paint

HDC BeginPaint(HWND wn, PAINTSTRUCT* ps) {
    Window* w = win(wn);
    if (!w) return nullptr;
    // Cleared before the program draws, so an InvalidateRect made while painting asks for another
    // WM_PAINT.
    w->needs_paint = false;
    if (ps) {
        ps->hdc = wn;
        ps->fErase = 0;
        // The whole window in its own coordinates: a window at 32, 32, 672, 512 gives 0, 0, 640,
        // 480.
        ps->rcPaint = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
    }
    return wn;
}

int EndPaint(HWND wn, const PAINTSTRUCT*) { return win(wn) ? 1 : 0; }

// The rectangle and the erase flag are ignored: the window is repainted as a whole.
int InvalidateRect(HWND wn, const RECT*, int) {
    Window* w = win(wn);
    if (!w) return 0;
    w->needs_paint = true;
    return 1;
}

int ValidateRect(HWND wn, const RECT*) {
    Window* w = win(wn);
    if (!w) return 0;
    w->needs_paint = false;
    return 1;
}

// ---------------------------------------------------------------- menus

HMENU CreateMenu() {
    auto* m = new Menu;
    model().menus.push_back(m);
    return m;
}

int AppendMenu(HMENU hm, unsigned flags, std::uintptr_t id, const char* text) {
    Menu* m = menu(hm);
    if (!m) return 0;
    // A popup item needs a live submenu other than the menu itself, since its id will be used as a
    // pointer.
    if ((flags & MF_POPUP) && (!menu(reinterpret_cast<HMENU>(id)) || reinterpret_cast<HMENU>(id) == hm))
        return 0;
    m->items.push_back(MenuItem{flags, id, text ? text : ""});
    return 1;
}

int DestroyMenu(HMENU hm) {
    Menu* m = menu(hm);
    if (!m) return 0;
    destroy_menu(m);
    return 1;
}

int SetMenu(HWND wn, HMENU hm) {
    Window* w = win(wn);
    if (!w || (hm && !menu(hm))) return 0;
    // The menu replaced here is not destroyed and remains the program's to free. A null handle
    // takes the menu off.
    w->menu = static_cast<Menu*>(hm);
    frontend().menuChanged(wn);
    return 1;
}

HMENU GetMenu(HWND wn) {
    Window* w = win(wn);
    return w ? w->menu : nullptr;
}

int DrawMenuBar(HWND wn) {
    if (!win(wn)) return 0;
    frontend().menuChanged(wn);
    return 1;
}

int GetMenuItemCount(HMENU hm) {
    Menu* m = menu(hm);
    return m ? static_cast<int>(m->items.size()) : -1;
}

unsigned GetMenuItemID(HMENU hm, int pos) {
    Menu* m = menu(hm);
    if (!m || pos < 0 || static_cast<std::size_t>(pos) >= m->items.size() ||
        (m->items[pos].flags & MF_POPUP))
        return 0xFFFFFFFFu;
    return static_cast<unsigned>(m->items[pos].id);
}

int GetMenuString(HMENU hm, unsigned item, char* buf, int cap, unsigned flags) {
    const MenuItem* it = find_item(menu(hm), item, flags);
    if (!it) return 0;
    if (!buf || cap <= 0) return static_cast<int>(it->text.size());
    const std::size_t n = std::min(it->text.size(), static_cast<std::size_t>(cap - 1));
    std::memcpy(buf, it->text.data(), n);
    buf[n] = '\0';
    return static_cast<int>(n);
}

unsigned GetMenuState(HMENU hm, unsigned item, unsigned flags) {
    const MenuItem* it = find_item(menu(hm), item, flags);
    // A plain item gives 0, so a missing item must be told by 0xFFFFFFFF and not by zero.
    return it ? (it->flags & (MF_GRAYED | MF_POPUP)) : 0xFFFFFFFFu;
}

HMENU GetSubMenu(HMENU hm, int pos) {
    Menu* m = menu(hm);
    if (!m || pos < 0 || static_cast<std::size_t>(pos) >= m->items.size() ||
        !(m->items[pos].flags & MF_POPUP))
        return nullptr;
    return reinterpret_cast<HMENU>(m->items[pos].id);
}

// Reads the menu from a text resource, one item per line: a command number, blanks, then the text,
// as in "101 e&xit". One malformed line makes the whole load fail.
HMENU LoadMenu(HINSTANCE instance, const char* name) {
    HRSRC r = FindResource(instance, name, MAKEINTRESOURCE(RT_MENU));
    if (!r) return nullptr;
    const char* p = static_cast<const char*>(LockResource(LoadResource(instance, r)));
    const char* end = p + SizeofResource(instance, r);
    HMENU m = CreateMenu();
    while (p < end) {
        const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (!eol) eol = end;
        std::string line(p, eol);
        p = eol + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        // Blank lines, lines starting with '#' and lines starting with a zero byte carry no item.
        if (first == std::string::npos || line[first] == '#' || line[first] == '\0') continue;
        std::size_t pos = first;
        unsigned long id = 0;
        // Stops as soon as the number passes 0xFFFF, so a long run of digits cannot overflow:
        // 70000 is refused by the test below.
        while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && id <= 0xFFFF)
            id = id * 10 + static_cast<unsigned long>(line[pos++] - '0');
        // A blank must follow the number: "12" alone is refused, while "12 " gives an item with
        // empty text.
        if (pos == first || id > 0xFFFF || pos >= line.size() || (line[pos] != ' ' && line[pos] != '\t')) {
            DestroyMenu(m);
            return nullptr;
        }
        const std::size_t text = line.find_first_not_of(" \t", pos);
        AppendMenu(m, MF_STRING, id, text == std::string::npos ? "" : line.c_str() + text);
    }
    return m;
}

// -------------------------------------------------------- dropped files

void DragAcceptFiles(HWND wn, int accept) {
    Window* w = win(wn);
    if (!w) return;
    w->accepts_drops = accept != 0;
    frontend().dropsChanged(wn);
}

unsigned DragQueryFile(HDROP h, unsigned index, char* buf, unsigned cap) {
    Drop* d = drop(h);
    if (!d) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<unsigned>(d->names.size());
    if (index >= d->names.size()) return 0;
    const std::string& name = d->names[index];
    // The length leaves out the terminator, so a caller must provide a buffer one byte larger.
    if (!buf) return static_cast<unsigned>(name.size());
    if (cap == 0) return 0;
    const std::size_t n = std::min(name.size(), static_cast<std::size_t>(cap - 1));
    std::memcpy(buf, name.data(), n);
    buf[n] = '\0';
    return static_cast<unsigned>(n);
}

void DragFinish(HDROP h) { free_drop(h); }

// ------------------------------------------------------------ front ends

bool menu_command(HWND wn, unsigned id) {
    Window* w = win(wn);
    if (!w || !w->enabled) return false;
    // The window may be disabled between this post and delivery, and refused_input then drops the
    // command.
    return PostMessage(wn, WM_COMMAND, id & 0xFFFF, 0) != 0;
}

bool accepts_drops(HWND wn) {
    Window* w = win(wn);
    return w && w->accepts_drops && w->enabled;
}

bool drop_files(HWND wn, const std::vector<std::string>& names) {
    if (!accepts_drops(wn)) return false;
    auto* d = new Drop{names};
    // Listed before the message is posted, so that the receiver's DragQueryFile finds the handle
    // alive.
    model().drops.push_back(d);
    PostMessage(wn, WM_DROPFILES, reinterpret_cast<WPARAM>(static_cast<HDROP>(d)), 0);
    return true;
}

// Works on a disabled window too, since refused_input does not count WM_CLOSE as user input.
bool close_window(HWND wn) { return win(wn) && PostMessage(wn, WM_CLOSE, 0, 0); }

ModalScope::ModalScope(HWND owner) {
    // Without a live owner every window not being destroyed is disabled, as for a task-modal box.
    std::vector<HWND> targets = owner && win(owner) ? std::vector<HWND>{owner} : top_windows();
    for (HWND w : targets)
        if (IsWindowEnabled(w)) {
            EnableWindow(w, 0);
            // Only windows this scope disabled itself are noted, so an inner scope ending does not
            // enable what an outer one still holds.
            disabled_.push_back(w);
        }
    if (win(owner)) SendMessage(owner, WM_ENTERIDLE, 0, 0);
}

ModalScope::~ModalScope() {
    for (HWND w : disabled_) EnableWindow(w, 1);  // a window gone meanwhile is refused
}

}  // namespace plat
