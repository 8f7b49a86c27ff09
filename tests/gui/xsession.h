// xsession.h - what the desktop tests need of X11: a private X server
// (Xvfb, with openbox as its window manager), programs started on it, and
// a client that finds windows, reads their state, focuses them, reads the
// clipboard, takes screenshots and drops files as a file manager does
// (XDND).  Keys and clicks go through xdotool.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace gui {

// A program started in its own process; killed when the object goes if it
// is still running.
class Process {
public:
    Process() = default;
    // Starts argv[0] (a path) in folder with the extra environment entries
    // ("NAME=value") added to this one's; output to log (appended).
    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& folder, const std::string& log = "/dev/null");
    // Its exit status, or -1 when it has not ended within seconds (or was
    // killed by a signal: -2).
    int wait(double seconds);
    bool running();
    void kill();
    pid_t pid() const { return pid_; }
    ~Process() { kill(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// Xvfb on a display of its own choosing, and openbox on it when asked.
class XServer {
public:
    explicit XServer(bool window_manager);
    ~XServer();
    // Empty when it started; else why not.
    const std::string& error() const { return error_; }
    const std::string& display() const { return display_; }  // ":N"

private:
    Process xvfb_, wm_;
    std::string display_, error_;
};

// An RGB picture: 3 bytes a pixel, rows top down.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
    bool save_png(const std::string& name) const;
};

using WindowId = unsigned long;

class XClient {
public:
    explicit XClient(const std::string& display);
    ~XClient();
    bool ok() const { return dpy_ != nullptr; }

    // The first viewable client window titled title (exactly), polled for
    // up to seconds; 0 when none came.
    WindowId find(const std::string& title, double seconds = 5.0);
    // Every viewable client window titled title now.
    std::vector<WindowId> all(const std::string& title);
    // Waits until w is no longer viewable (or gone); false on timeout.
    bool gone(WindowId w, double seconds = 5.0);
    std::string title(WindowId w);
    // The viewable windows that say they belong to owner (WM_TRANSIENT_FOR),
    // polled for up to seconds until there is one.
    std::vector<WindowId> transients(WindowId owner, double seconds = 5.0);
    // The names of the atoms in a property of type ATOM (_NET_WM_STATE).
    std::vector<std::string> atoms(WindowId w, const char* property);
    // The 32-bit items of a CARDINAL property (_NET_WM_ICON).
    std::vector<long> cardinals(WindowId w, const char* property);
    // Activates and raises w through the window manager (or sets the input
    // focus without one) and waits until it has the focus.
    bool focus(WindowId w, double seconds = 3.0);
    // Asks the window manager to close w, as its close box does.
    void close(WindowId w);
    // w's picture as on the screen (its frame excluded).
    Picture grab(WindowId w);
    // The window manager's frame around w, with its title bar.
    Picture grab_framed(WindowId w);
    // Where w's top-left pixel is on the screen.
    void origin(WindowId w, int* x, int* y);
    // Leaves the clipboard without an owner, so an old text is not read anew.
    void clear_clipboard();
    // The clipboard's text, polled until it is not empty; empty on timeout.
    std::string clipboard(double seconds = 3.0);
    // Drags files (absolute paths) over w's centre and lets go, as a file
    // manager's XDND source.  "finished" when the target took and finished
    // the drop, "refused" when it said no, else what went wrong.
    std::string drop(WindowId w, const std::vector<std::string>& files);

private:
    Display* dpy_ = nullptr;
};

// Runs xdotool with args on display; its exit status.
int xdotool(const std::string& display, const std::string& args);

}  // namespace gui
