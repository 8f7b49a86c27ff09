// mainwin.h - the main window and the shell helpers: the program entry,
// the window class, the window procedure, dropped files and the menu display.
#pragma once

#include <cstdint>

#include "platform.h"

// The program name "KORVEL": the window class, the window title and the
// name of the menu resource.
extern const char progname[];
// The program module: the owner of the menu, the icon and the text resources.
extern plat::HINSTANCE Instance;
// The main window.
extern plat::HWND Main;
// The number of command-line arguments, program name included (low 8 bits);
// 0 once the first paint has acted on the argument.
extern std::uint8_t Argc;

// The entry: keeps the instance, keeps the first argument of the command
// line (plat::command_argv) in file, registers the class, opens the main
// window maximised and runs the message loop.  The quit message's code.
int WinMain(plat::HINSTANCE instance, plat::HINSTANCE previous, char* cmdline, int show);
// Registers window class name with procedure proc; ends the program (exit
// code 0) when that fails.
void Register(const char* name, plat::WNDPROC proc);
// A shown and updated top-level window of class clas titled name, with the
// extra style bits c; null when it could not be made.
plat::HWND newwindow(const char* clas, const char* name, long c);
// The main window's procedure.
plat::LRESULT MainWinProc(plat::HWND wn, unsigned message, plat::WPARAM S, plat::LPARAM L);

// Files dropped on wn reach it from now on (DragAccept), or no longer.
void DragAccept(void* wn);
void DragReject(void* wn);
// The number of files in a drop.
int Draghowmanyfiles(void* hdrop);

// While it lives, window wn's menu bar shows only the text s; its end
// gives back the menu the window had.  Objects on one window must end in
// the reverse order of their making.
//
//   { menudisp busy(Main, "working"); long_job(); }   // full menu again
class menudisp {
public:
    void* w;  // the window
    void* m;  // its menu when the object was made
    void* n;  // the one-item menu shown meanwhile
    menudisp(void* wn, const char* s);
    ~menudisp();
    menudisp(const menudisp&) = delete;
    menudisp& operator=(const menudisp&) = delete;
};

namespace korvel {
// Makes the embedded resources (menu KORVEL, icon KORVEL, the texts
// "hpcxblack", "report_html", "report_css" and "report_js") the running
// program's, and lets images::find_text_resource read the texts from the
// module in Instance.
void install_resources();
}  // namespace korvel
