// desktop.h - the desktop front end, loaded when korvel opens a window on a
// desktop.
//
// The desktop front end lives in a module of its own beside the program
// (korvel-gtk.so), which alone links the toolkit: a run that uses the
// terminal loads nothing of it.  The module takes the layer's calls from
// the program that loads it, and exports one entry, kDesktopEntry, of type
// DesktopOpen.
#pragma once

#include <memory>
#include <string>

#include "platform.h"

namespace plat {

// Opens the default display and returns a new front end on it (the caller
// owns it), answering "replace?" for a name given in advance with yes when
// assume_yes; null when there is no display to open.
extern "C" {
using DesktopOpen = Frontend* (bool assume_yes);
}
inline constexpr char kDesktopEntry[] = "korvel_desktop_open";

// Loads module (a file name) from the running program's folder, or from
// lib/korvel/ beside that folder (an installed korvel: PREFIX/bin/korvel,
// PREFIX/lib/korvel/MODULE), and opens the display through it.  Null when that fails, with why saying so in a
// few words: the module is missing, cannot be loaded, or cannot open the
// display.
std::unique_ptr<Frontend> open_desktop(const char* module, bool assume_yes, std::string* why);

}  // namespace plat
