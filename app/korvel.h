// korvel.h - the application: its globals and procedures.
#pragma once

#include "platform.h"

namespace korvel {
// The capacity of the program's file-name buffers, the zero included.
inline constexpr unsigned kNameBuffer = 256;
}  // namespace korvel

// The mesh file name: from the command line, a drop or the open dialog.
extern char file[korvel::kNameBuffer];
// The parameter record of the file dialogs, filled anew by every call.
extern plat::OpenFileName ofn;
// Receives the chosen file's name without its folder.
extern char tit[256];

// Reads the mesh named in file and writes its texture map under a name the
// user confirms; every outcome is told in a box owned by window.
void MakeTexMap(void* window);

// Open (write 0) or save (write != 0) dialog owned by wn, titled t, with the
// filter list f; file is the initial and the chosen name (a buffer of
// kNameBuffer characters; a name chosen in the dialog has at most 127).
// 1 when a name was chosen.
int GetFileName(void* wn, char* file, const char* t, const char* f, int write);

// Lower-cases the 26 ASCII capitals of s in place.
void LC(char* s);
