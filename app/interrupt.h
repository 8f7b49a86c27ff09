// interrupt.h - korvel stopped by a signal.
//
// SIGINT (Ctrl-C), SIGTERM and SIGHUP end korvel at once, whatever it is
// doing (reading a mesh, drawing, writing a picture): the pictures under
// way are removed (images::stop_writing), so that every picture left is
// whole, and a last line on standard error says what was done,
//
//   korvel: stopped by SIGINT: 12 of 40 meshes done
//
// Then korvel ends by the signal itself, as a program stopped so should,
// so that a shell gives status 128 + its number (130, 143, 129) and a
// script's loop stops with it.  SIGPIPE (a reader that closed standard
// output, or a pipe a picture was written to, before the end) ends it the
// same way without a word: status 141.  A signal that was ignored when
// korvel started (nohup, a background job of a script) stays ignored.
//
// The handler only wakes a thread of its own that does the rest, where any
// call may be made; so no step of the work has to look for a flag.
#pragma once

#include <cstddef>

namespace korvel {

// Takes the signals from now on.  Call it before starting any thread.
void catch_signals();

// A batch under way, for the last line: the lines of done of total meshes
// have been written out.  telling_meshes() comes before more are written,
// so that a signal meanwhile waits a moment for their count; once a signal
// is ending korvel, it does not return.
void count_meshes(std::size_t done, std::size_t total);
void telling_meshes();

}  // namespace korvel
