// gtk_frontend.h - the desktop front end on GTK 3.
//
// Each top-level window of the layer is a GtkWindow: its title, the class
// icon, a menu bar built from the layer's menu, and a client area filled
// with the class background.  The user's acts become the layer's input:
//
//   a menu item (one click, Alt + its mnemonic, or the keyboard) -> menu_command
//   files dropped from a file manager (text/uri-list)            -> drop_files
//   the close box                                                -> close_window
//   every drawing of the client area                             -> InvalidateRect
//
// WM_PAINT therefore always comes from the layer's message loop, after GTK
// has drawn the window once (canPaint), never from GTK's draw signal.
// Message boxes and the open and save dialogs are GTK dialogs run with
// gtk_dialog_run; while one is up the layer's ready messages are pumped
// from GTK's loop, as a nested message loop does, and the disabled owner
// refuses drops (the drag source sees the refusal) and its close box.
// Ctrl+C in a message box copies its caption and text to the clipboard.
//
// korvel loads it as a module (korvel-gtk.so, entry korvel_desktop_open:
// see desktop.h) only when it shows its window on a desktop.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform.h"

namespace plat {

class GtkFrontend : public Frontend {
public:
    // Opens the default display (GTK's own command-line options are not
    // read); null when there is none to open.
    static std::unique_ptr<GtkFrontend> open();
    ~GtkFrontend() override;

    // Answers "replace?" for a name given in advance (preset_save_answer)
    // with yes, without asking.
    void set_assume_yes(bool yes);

    int messageBox(void* owner, const char* text, const char* caption, unsigned type) override;
    int fileDialog(OpenFileName& ofn, bool save) override;
    bool confirmReplace(void* owner, const char* name) override;

    void windowCreated(HWND) override;
    void windowDestroyed(HWND) override;
    void windowShown(HWND, bool visible) override;
    void menuChanged(HWND) override;
    bool canPaint(HWND) override;
    POINT screenSize() override;
    bool waitInput() override;

    // The labels of wn's menu bar as it shows them now (mnemonics as '_').
    std::vector<std::string> menu_labels(HWND wn) const;
    // The X11 window id of wn's GtkWindow, 0 when it has none yet or the
    // display is no X11 display.
    unsigned long x11_window(HWND wn) const;

    struct Impl;

private:
    GtkFrontend();
    std::unique_ptr<Impl> impl_;
};

// Whether a file dialog's filter pattern list ("*.OBJ", or several apart
// by ';') takes the file name: the patterns ignore case, as on the desktop
// the filters were written for, and "*.*" takes every name.
bool dialog_filter_matches(const char* patterns, const char* name);

}  // namespace plat
