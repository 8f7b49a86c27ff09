/*
 * Runs the desktop tests' programs and talks to them through X11. XServer starts Xvfb, learns its
 * display number through a pipe and can add openbox; XClient then opens its own connection to that
 * display. State that other programs change is polled with short naps against a deadline, since
 * windows, focus and clipboard change at times the tests cannot know. The free functions hold the
 * window tree walks and property reads that the XClient methods share. An XServer has to outlive
 * the clients and programs that use its display, because its destructor ends the X server.
 */
#include "xsession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "testing.h"

namespace gui {
namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }
// The pause between two looks in the polling loops; it keeps them from spinning while adding at
// most about 10 ms to each answer.
void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Windows come and go while the tests look at them: an X error on one that
// is gone is no reason to end the test program.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

// False makes the server create the name if it does not exist yet, so a property nobody has set
// still gives a valid atom and simply reads as absent.
Atom atom(Display* d, const char* name) { return XInternAtom(d, name, False); }

// A window manager that follows EWMH announces itself by putting one window id in this property on
// the root window, so exactly one item is expected.
bool has_wm(Display* d) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    const bool yes = XGetWindowProperty(d, DefaultRootWindow(d), atom(d, "_NET_SUPPORTING_WM_CHECK"), 0, 1,
                                        False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
                     data && n == 1;
    if (data) XFree(data);
    return yes;
}

// IsViewable needs w and all its ancestors mapped, so a window inside an unmapped frame does not
// count. A destroyed window makes the attribute call fail and gives false too.
bool viewable(Display* d, Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

// Walks the tree as collect does, but matches on WM_TRANSIENT_FOR. The walk is needed because a
// window manager reparents client windows into frames, so they are seldom direct children of the
// root.
void collect_transients(Display* d, Window w, int depth, Window owner, std::vector<WindowId>* out) {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    // A window can vanish between being listed and being queried; its branch is then skipped and
    // what was found so far stays in out.
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
        Window to = 0;
        if (XGetTransientForHint(d, kids[i], &to) && to == owner && viewable(d, kids[i])) out->push_back(kids[i]);
        else if (depth < 3) collect_transients(d, kids[i], depth + 1, owner, out);
    }
    if (kids) XFree(kids);
}

// Depth-first search that starts with the root at depth 0 and looks at windows up to four levels
// below it. A match is added and not searched further; any other window is descended into.
// XQueryTree lists siblings from bottom to top of the stacking order, and out keeps that order.
void collect(Display* d, Window w, int depth, const std::string& title, std::vector<WindowId>* out,
             XClient* c) {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return;
    for (unsigned i = 0; i < n; ++i) {
        if (c->title(kids[i]) == title && viewable(d, kids[i])) out->push_back(kids[i]);
        else if (depth < 3) collect(d, kids[i], depth + 1, title, out, c);
    }
    if (kids) XFree(kids);
}

// Gives 0 for a child of the root, for the root itself and for a window that is gone, so callers
// can climb with a plain loop that ends at 0.
Window parent_of(Display* d, Window w) {
    Window root, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
    if (kids) XFree(kids);
    return parent == root ? 0 : parent;
}

// A file's URI as file managers write them: file:// and the path with
// every byte outside the unreserved set percent-escaped.
std::string file_uri(const std::string& path) {
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-_.~", c)) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two hex digits and the closing null.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

// The five longs are the whole payload of a format 32 client message. With NoEventMask the server
// delivers the event to the client that created the window, whatever events it selected. The flush
// matters because callers go on to wait for an answer.
void send_client_message(Display* d, Window to, Atom type, long l0, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.display = d;
    e.xclient.window = to;
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = l0;
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
}

// The window at or below w that carries XdndAware, with its version.
Window dnd_aware(Display* d, Window w, int depth, long* version) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    // Length 1 asks for one 32-bit item, which Xlib stores in a long; that is why the version is
    // read through a long pointer.
    if (XGetWindowProperty(d, w, atom(d, "XdndAware"), 0, 1, False, AnyPropertyType, &type, &format, &n, &after,
                           &data) == Success &&
        data && n == 1) {
        *version = *reinterpret_cast<long*>(data);
        XFree(data);
        return w;
    }
    if (data) XFree(data);
    // The check comes after the property read, so w and four levels below it are examined before
    // the search gives up.
    if (depth > 3) return 0;
    Window root, parent, *kids = nullptr;
    unsigned int k = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &k)) return 0;
    Window found = 0;
    // Stops at the first match; version is written only when a window is found.
    for (unsigned i = 0; i < k && !found; ++i) found = dnd_aware(d, kids[i], depth + 1, version);
    if (kids) XFree(kids);
    return found;
}

}  // namespace

// ------------------------------------------------------------- processes

bool Process::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::string& folder, const std::string& log) {
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        // The child leaves with _exit so that it runs none of the exit handlers and flushes none
        // of the buffers copied from the test program. The parent sees a failed chdir or exec as
        // exit status 127 from wait, not as false from start.
        if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(127);
        // putenv keeps the pointer it is given, so each entry needs a copy of its own. The copies
        // last until exec replaces the process.
        for (const std::string& e : env) putenv(strdup(e.c_str()));
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (in >= 0) dup2(in, 0);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        std::vector<char*> args;
        // execvp wants a null-terminated array of char pointers; these point into argv, which
        // stays alive up to the exec.
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    status_ = -1;
    return true;
}

// Polls without blocking, so a wait of 0 is a single look. Once the process has been reaped, pid_
// is -1 and later calls return the stored status at once.
int Process::wait(double seconds) {
    if (pid_ <= 0) return status_;
    const auto t0 = Clock::now();
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            // An exit status lies in 0 to 255, so -1 and -2 cannot be mistaken for one.
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -2;
            return status_;
        }
        // Here pid_ is kept, so a later call can try again after a timeout.
        if (r < 0 || since(t0) >= seconds) return -1;
        nap();
    }
}

// The wait(0) reaps a process that has just ended; without it pid_ would stay positive and the
// answer would remain true.
bool Process::running() {
    if (pid_ > 0) wait(0);
    return pid_ > 0;
}

void Process::kill() {
    // Makes a second call harmless, which matters because the destructor calls kill again after an
    // explicit one.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    // The process gets two seconds to end by itself before SIGKILL. The second wait reaps it, so
    // that no zombie is left.
    if (wait(2.0) == -1 && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait(2.0);
    }
}

// ---------------------------------------------------------------- server

XServer::XServer(bool window_manager) {
    // The child inherits both ends across fork and exec, so the number of the write end can be
    // passed to Xvfb as an argument.
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "no pipe";
        return;
    }
    // Xvfb picks a free display and writes its number to the pipe once it
    // takes clients.
    const bool started = xvfb_.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                                      "-nolisten", "tcp", "-noreset"},
                                     {}, "");
    // The parent must drop its copy of the write end: only then does read report end of file when
    // Xvfb exits without writing a number.
    close(fds[1]);
    std::string number;
    if (started) {
        const auto t0 = Clock::now();
        pollfd p{fds[0], POLLIN, 0};
        // The number may arrive in pieces, so reading goes on until the newline. The 100 ms poll
        // lets the ten-second limit be checked while nothing arrives.
        while (since(t0) < 10.0 && number.find('\n') == std::string::npos) {
            if (poll(&p, 1, 100) > 0) {
                char buf[32];
                const ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0) break;
                number.append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    close(fds[0]);
    // Digits without a newline are rejected, since "1" could be the beginning of "12".
    if (number.empty() || number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not start";
        return;
    }
    // Xvfb writes the bare number, so "7\n" becomes ":7", the form that DISPLAY and XOpenDisplay
    // take.
    display_ = number.substr(0, number.find('\n'));
    display_.insert(display_.begin(), ':');
    if (!window_manager) return;

    if (!wm_.start({"openbox", "--sm-disable"}, {"DISPLAY=" + display_}, "")) {
        error_ = "openbox did not start";
        return;
    }
    Display* d = XOpenDisplay(display_.c_str());
    if (!d) {
        error_ = "cannot open " + display_;
        return;
    }
    // A started process is not yet a working window manager, so this waits for its announcement on
    // the root window. The loop also ends early when openbox exits, instead of using up the ten
    // seconds.
    const auto t0 = Clock::now();
    bool up = false;
    while (!(up = has_wm(d)) && since(t0) < 10.0 && wm_.running()) nap();
    XCloseDisplay(d);
    if (!up) error_ = "openbox did not take the display";
}

XServer::~XServer() {
    // The window manager goes first because it is a client of Xvfb and would otherwise lose its
    // display while running.
    wm_.kill();
    xvfb_.kill();
}

bool Picture::save_png(const std::string& name) const {
    if (width <= 0 || height <= 0) return false;
    // The pixbuf borrows the pixels rather than copying them, so rgb must stay unchanged until the
    // unref below. Rows are packed without padding, hence a stride of width * 3; a picture 100
    // wide has 300 bytes a row.
    GdkPixbuf* p = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height, width * 3,
                                            nullptr, nullptr);
    if (!p) return false;
    GError* err = nullptr;
    const bool ok = gdk_pixbuf_save(p, name.c_str(), "png", &err, nullptr);
    if (err) g_error_free(err);
    g_object_unref(p);
    return ok;
}

// ---------------------------------------------------------------- client

XClient::XClient(const std::string& display) {
    // The handler applies to the whole process, not to this connection alone. Xlib's default one
    // would exit the program on the first error.
    XSetErrorHandler(ignore_x_errors);
    // A failed open leaves a null pointer. The other methods use dpy_ without testing it, so check
    // ok() first.
    dpy_ = XOpenDisplay(display.c_str());
}

XClient::~XClient() {
    if (dpy_) XCloseDisplay(dpy_);
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME when that gives no 8-bit
// data. Lengths are asked for in 32-bit units, so 1024 allows titles of up to 4096 bytes. A window
// with neither gives an empty string.
std::string XClient::title(WindowId w) {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string t;
    if (XGetWindowProperty(dpy_, w, atom(dpy_, "_NET_WM_NAME"), 0, 1024, False, atom(dpy_, "UTF8_STRING"), &type,
                           &format, &n, &after, &data) == Success &&
        data && format == 8) {
        t.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        return t;
    }
    if (data) XFree(data);
    char* name = nullptr;
    if (XFetchName(dpy_, w, &name) && name) {
        t = name;
        XFree(name);
    }
    return t;
}

std::vector<WindowId> XClient::all(const std::string& title) {
    std::vector<WindowId> out;
    collect(dpy_, DefaultRootWindow(dpy_), 0, title, &out, this);
    return out;
}

std::vector<WindowId> XClient::transients(WindowId owner, double seconds) {
    const auto t0 = Clock::now();
    std::vector<WindowId> out;
    // Testing the time at the end guarantees one look even when seconds is 0; find, gone and focus
    // do the same.
    do {
        out.clear();
        collect_transients(dpy_, DefaultRootWindow(dpy_), 0, owner, &out);
        if (!out.empty()) break;
        nap();
    } while (since(t0) < seconds);
    return out;
}

WindowId XClient::find(const std::string& title, double seconds) {
    const auto t0 = Clock::now();
    do {
        const std::vector<WindowId> w = all(title);
        // With several matches among siblings, the first is the lowest in the stacking order, not
        // the one on top.
        if (!w.empty()) return w.front();
        nap();
    } while (since(t0) < seconds);
    return 0;
}

bool XClient::gone(WindowId w, double seconds) {
    const auto t0 = Clock::now();
    do {
        // Unmapping is enough, so a window that was hidden or minimised counts as gone although it
        // still exists.
        if (!viewable(dpy_, w)) return true;
        nap();
    } while (since(t0) < seconds);
    return false;
}

// Reads at most 64 atoms. A missing property, or one of another type, gives an empty list.
std::vector<std::string> XClient::atoms(WindowId w, const char* property) {
    std::vector<std::string> out;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, atom(dpy_, property), 0, 64, False, XA_ATOM, &type, &format, &n, &after,
                           &data) == Success &&
        data) {
        const Atom* a = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < n; ++i) {
            char* name = XGetAtomName(dpy_, a[i]);
            if (name) {
                out.emplace_back(name);
                XFree(name);
            }
        }
    }
    if (data) XFree(data);
    return out;
}

// Reads up to 1048576 items, 4 MiB on the server's side, because icon data carries one item per
// pixel. An empty result means the property is missing, is empty or has another type.
std::vector<long> XClient::cardinals(WindowId w, const char* property) {
    std::vector<long> out;
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, atom(dpy_, property), 0, 1 << 20, False, XA_CARDINAL, &type, &format, &n,
                           &after, &data) == Success &&
        data && format == 32) {
        const long* v = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
        out.assign(v, v + n);
    }
    if (data) XFree(data);
    return out;
}

bool XClient::focus(WindowId w, double seconds) {
    const bool wm = has_wm(dpy_);
    XRaiseWindow(dpy_, w);
    if (wm) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = atom(dpy_, "_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 2;  // asked for by a pager, which window managers obey
        e.xclient.data.l[1] = CurrentTime;
        // The request goes to the root with the substructure masks because that is where a window
        // manager listens; the window itself is named inside the event.
        XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    } else {
        // The server refuses focus for a window that is not viewable. That error is swallowed by
        // the handler, so the loop below runs to its timeout and returns false.
        XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
    }
    XFlush(dpy_);
    const auto t0 = Clock::now();
    do {
        Window f = 0;
        int revert;
        XGetInputFocus(dpy_, &f, &revert);
        // Toolkits often give the focus to a child of their top-level window, so the climb starts
        // at the focused window and accepts w anywhere above it. If the focus is on no real
        // window, parent_of yields 0 and the loop ends.
        for (Window x = f; x; x = parent_of(dpy_, x))
            if (x == w) return true;
        nap();
    } while (since(t0) < seconds);
    return false;
}

// Only sends the request and returns; the program may take its time or ask the user first. Use
// gone to wait for the result. Without a window manager nobody acts on the message.
void XClient::close(WindowId w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = atom(dpy_, "_NET_CLOSE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = CurrentTime;
    e.xclient.data.l[1] = 2;  // asked for by a pager
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(dpy_);
}

namespace {

// Copies from the root window rather than from w, so anything lying over w is in the picture as
// well. An empty picture comes back when w is gone or lies wholly off the screen.
Picture grab_area(Display* d, Window w) {
    Picture p;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return p;
    int x, y;
    Window child;
    const Window root = DefaultRootWindow(d);
    XTranslateCoordinates(d, w, root, 0, 0, &x, &y, &child);
    const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    // XGetImage fails if the area leaves the screen, so it is clipped first. A window 100 wide at
    // x = -20 gives x0 = 0 and x1 = 80: the picture is 80 wide and its column 0 is the window's
    // column 20.
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(sw, x + a.width), y1 = std::min(sh, y + a.height);
    if (x1 <= x0 || y1 <= y0) return p;
    XImage* img = XGetImage(d, root, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                            AllPlanes, ZPixmap);
    if (!img) return p;
    p.width = x1 - x0;
    p.height = y1 - y0;
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    // Counts the zero bits below a channel's mask: 0xFF0000 gives 16, so pixel 0x336699 yields red
    // 0x33. The test for mask keeps an empty mask from looping forever. Values are not scaled, so
    // this relies on channels 8 bits wide, as on the 24-bit screen XServer asks for.
    auto shift = [](unsigned long mask) {
        int s = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++s;
        }
        return s;
    };
    const int rs = shift(img->red_mask), gs = shift(img->green_mask), bs = shift(img->blue_mask);
    for (int r = 0; r < p.height; ++r)
        for (int c = 0; c < p.width; ++c) {
            const unsigned long px = XGetPixel(img, c, r);
            std::uint8_t* o = &p.rgb[(static_cast<std::size_t>(r) * p.width + c) * 3];
            o[0] = static_cast<std::uint8_t>((px & img->red_mask) >> rs);
            o[1] = static_cast<std::uint8_t>((px & img->green_mask) >> gs);
            o[2] = static_cast<std::uint8_t>((px & img->blue_mask) >> bs);
        }
    XDestroyImage(img);
    return p;
}

}  // namespace

Picture XClient::grab(WindowId w) { return grab_area(dpy_, w); }

Picture XClient::grab_framed(WindowId w) {
    Window frame = w;
    // The last window before the root is the frame. Without a reparenting window manager w has no
    // such parent, and the result equals grab.
    for (Window x = parent_of(dpy_, w); x; x = parent_of(dpy_, x)) frame = x;
    return grab_area(dpy_, frame);
}

void XClient::origin(WindowId w, int* x, int* y) {
    Window child;
    *x = *y = 0;
    // If w is gone the call fails and both results keep the 0 set above.
    XTranslateCoordinates(dpy_, w, DefaultRootWindow(dpy_), 0, 0, x, y, &child);
}

void XClient::clear_clipboard() {
    XSetSelectionOwner(dpy_, atom(dpy_, "CLIPBOARD"), None, CurrentTime);
    // Waits until the server has carried out the change, so another client that looks afterwards
    // cannot still see the old owner.
    XSync(dpy_, False);
}

std::string XClient::clipboard(double seconds) {
    // A selection is handed over through a property on the asker's window. This one is never
    // mapped and serves only as that mailbox.
    const Window me = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
    const Atom prop = atom(dpy_, "KORVEL_TEST_CLIPBOARD");
    std::string text;
    const auto t0 = Clock::now();
    while (text.empty() && since(t0) < seconds) {
        // Asks afresh on each round, because the program under test may take the clipboard only
        // after an earlier request was turned down.
        XConvertSelection(dpy_, atom(dpy_, "CLIPBOARD"), atom(dpy_, "UTF8_STRING"), prop, me, CurrentTime);
        XFlush(dpy_);
        const auto t1 = Clock::now();
        bool answered = false;
        // An owner that stays silent for half a second is asked again, within the overall limit.
        while (!answered && since(t1) < 0.5) {
            XEvent e;
            if (XCheckTypedWindowEvent(dpy_, me, SelectionNotify, &e)) {
                answered = true;
                // No property means that there is no owner or that it cannot supply UTF-8 text;
                // the outer loop then retries.
                if (e.xselection.property == None) break;
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                // True deletes the property once it has been read in full, so the next round
                // starts without old data. The limit of 65536 units is 256 KiB of text.
                if (XGetWindowProperty(dpy_, me, prop, 0, 1 << 16, True, AnyPropertyType, &type, &format, &n,
                                       &after, &data) == Success &&
                    data)
                    text.assign(reinterpret_cast<char*>(data), n);
                if (data) XFree(data);
            } else {
                nap();
            }
        }
        if (text.empty()) nap();
    }
    XDestroyWindow(dpy_, me);
    return text;
}

// The steps of an XDND drop, from the source's side: own XdndSelection,
// XdndEnter and XdndPosition to the target, wait for its XdndStatus, then
// XdndDrop and wait for XdndFinished; meanwhile answer the target's
// request for the data (text/uri-list, one URI a line, CRLF).
std::string XClient::drop(WindowId w, const std::vector<std::string>& files) {
    long version = 0;
    const Window target = dnd_aware(dpy_, w, 0, &version);
    if (!target) return "no XdndAware window";
    // Source and target must speak the same protocol version: the lower of the target's and 5, the
    // highest spoken here.
    if (version > 5) version = 5;
    std::string payload;
    for (const std::string& f : files) payload += file_uri(f) + "\r\n";

    const Window root = DefaultRootWindow(dpy_);
    const Window src = XCreateSimpleWindow(dpy_, root, -10, -10, 1, 1, 0, 0, 0);
    // Has to be selected before the property change below, or the event that carries the timestamp
    // would never arrive and XWindowEvent would block.
    XSelectInput(dpy_, src, PropertyChangeMask);
    const Atom uri_list = atom(dpy_, "text/uri-list");
    // A server timestamp, from a property change of our own.
    XChangeProperty(dpy_, src, atom(dpy_, "KORVEL_TEST_TIME"), XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("t"), 1);
    XEvent ev;
    XWindowEvent(dpy_, src, PropertyChangeMask, &ev);
    const Time ts = ev.xproperty.time;
    // The same timestamp goes into the position and drop messages, so the target can request the
    // data as of the moment this window owned the selection.
    XSetSelectionOwner(dpy_, atom(dpy_, "XdndSelection"), src, ts);

    XWindowAttributes wa;
    XGetWindowAttributes(dpy_, target, &wa);
    int x, y;
    Window child;
    // The position message needs root coordinates, so the target's centre is translated from its
    // own.
    XTranslateCoordinates(dpy_, target, root, wa.width / 2, wa.height / 2, &x, &y, &child);

    // Waits for a client message of type, serving data requests meanwhile.
    auto wait_for = [&](Atom type, XEvent* out) {
        const auto t0 = Clock::now();
        while (since(t0) < 5.0) {
            // Empties the whole queue before each nap. Events that are neither a data request nor
            // the awaited message are discarded.
            while (XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                if (e.type == SelectionRequest) {
                    const XSelectionRequestEvent& r = e.xselectionrequest;
                    XEvent n{};
                    n.xselection.type = SelectionNotify;
                    n.xselection.requestor = r.requestor;
                    n.xselection.selection = r.selection;
                    n.xselection.target = r.target;
                    n.xselection.time = r.time;
                    // None tells the requestor that the conversion was refused; it stays so for
                    // every target other than text/uri-list.
                    n.xselection.property = None;
                    if (r.target == uri_list) {
                        // Old clients may leave the property unset; by convention the target atom
                        // then names the property.
                        const Atom p = r.property ? r.property : r.target;
                        XChangeProperty(dpy_, r.requestor, p, r.target, 8, PropModeReplace,
                                        reinterpret_cast<const unsigned char*>(payload.data()),
                                        static_cast<int>(payload.size()));
                        n.xselection.property = p;
                    }
                    // Sent only after the data is in place, since the requestor reads the property
                    // as soon as it gets this event.
                    XSendEvent(dpy_, r.requestor, False, NoEventMask, &n);
                    XFlush(dpy_);
                } else if (e.type == ClientMessage && e.xclient.message_type == type) {
                    *out = e;
                    return true;
                }
            }
            nap();
        }
        return false;
    };

    std::string result;
    // The version sits in the top byte, so version 5 gives 0x05000000. Bit 0 stays clear, meaning
    // that the types fit in this message's three slots; only the first is used.
    send_client_message(dpy_, target, atom(dpy_, "XdndEnter"), static_cast<long>(src), version << 24,
                        static_cast<long>(uri_list), 0, 0);
    // Packs x into the high 16 bits and y into the low ones: 512, 384 becomes 0x02000180.
    send_client_message(dpy_, target, atom(dpy_, "XdndPosition"), static_cast<long>(src), 0, (x << 16) | y,
                        static_cast<long>(ts), static_cast<long>(atom(dpy_, "XdndActionCopy")));
    if (!wait_for(atom(dpy_, "XdndStatus"), &ev)) {
        result = "no XdndStatus";
    } else if (!(ev.xclient.data.l[1] & 1)) {
        // Bit 0 of the status says whether the target would take the drop here. If not, the leave
        // message ends the exchange so that the target does not keep waiting for a drop.
        send_client_message(dpy_, target, atom(dpy_, "XdndLeave"), static_cast<long>(src), 0, 0, 0, 0);
        result = "refused";
    } else {
        send_client_message(dpy_, target, atom(dpy_, "XdndDrop"), static_cast<long>(src), 0,
                            static_cast<long>(ts), 0, 0);
        // The accepted flag in XdndFinished exists only from version 5 on, so with older targets
        // the message alone counts as success.
        if (!wait_for(atom(dpy_, "XdndFinished"), &ev)) result = "no XdndFinished";
        else result = version < 5 || (ev.xclient.data.l[1] & 1) ? "finished" : "not accepted";
    }
    // Gives the selection up on every path after the exchange, so the next drop starts clean.
    XSetSelectionOwner(dpy_, atom(dpy_, "XdndSelection"), None, CurrentTime);
    XDestroyWindow(dpy_, src);
    XFlush(dpy_);
    return result;
}

// args becomes part of a shell command line, so the caller must quote window names or text that
// contain spaces. The DISPLAY prefix affects this one command and leaves the test program's
// environment alone.
int xdotool(const std::string& display, const std::string& args) {
    return testing_util::run("DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1");
}

}  // namespace gui
