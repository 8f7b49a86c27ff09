// report.h - how the library tells its user about a failure.
//
// The library shows a message box with no owner window, the failure as
// text, the file name as caption and the warning icon.  It has no window
// system of its own: a program installs a handler that shows the box its
// own way (the korvel application passes it to its platform layer).  With
// no handler installed, messages go to standard error as "CAPTION: TEXT".
//
// Beside the message, every failure leaves a code that the caller can ask
// for on the same thread, so that it never has to compare texts:
//
//   images::image I;
//   if (!images::bmpread(I, "in.bmp") && images::last_error() == images::Error::unsupported)
//       ...  // a valid file of a kind not handled: try another reader
//
// Threads: the handlers are process-wide (set them before starting
// threads); a message is shown from the thread whose call failed, and the
// code of the last failure is kept for each thread apart.
#pragma once

namespace images {

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

inline constexpr unsigned kIconWarning = 48;  // the exclamation icon

// Why a call failed.
enum class Error {
    none = 0,     // no failure on this thread yet
    cannot_open,  // the file could not be opened or read
    cannot_write, // the file could not be created or written
    broken,       // the file is broken: a format's rules are not kept
    unsupported,  // a valid file, or a picture, of a kind not handled
    too_large,    // a size beyond the record's limits
    no_memory,    // not enough memory
    bad_request,  // a call the operation does not take (depths, sizes, arguments)
};

// The code of the last failure on the calling thread (not cleared by a
// success: ask right after a call returned 0).
Error last_error();
// The system's cause of the last failure on the calling thread to open,
// read or write a file (an errno value such as ENOENT or ENOSPC), or 0 when
// that failure was of another kind or the system gave none.
int last_cause();

// The text of the last failure shown on the calling thread (its message,
// without the caption), or "" before any: for a caller whose handler does
// not show messages and that tells them its own way.
const char* last_message();
// A short English name of the code, e.g. "the file is broken".
const char* error_text(Error e);

// owner is always null for the library's own boxes; the result is ignored.
using MessageHandler = int (*)(void* owner, const char* text, const char* caption, unsigned icon);

// Installs h (null restores the default) and returns the previous handler.
MessageHandler set_message_handler(MessageHandler h);

// Shows one failure: text, caption (usually the file name), warning icon,
// and keeps why as the thread's last error.
void report(Error why, const char* text, const char* caption);
// A failure that is not shown, such as running out of memory.
void set_error(Error why);

// Looks up a text resource of the program by name; null when there is none.
// The palette check reads its help text "hpcxblack" through this.
using ResourceHandler = const char* (*)(const char* name);
ResourceHandler set_resource_handler(ResourceHandler h);
const char* find_text_resource(const char* name);

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

}  // namespace images
