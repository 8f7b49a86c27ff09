// report.h - how the library tells its user about a failure.
//
// The library shows a message box with no owner window, the failure as
// text, the file name as caption and the warning icon.  It has no window
// system of its own: a program installs a handler that shows the box its
// own way (the korvel application passes it to its platform layer).  With
// no handler installed, messages go to standard error as "CAPTION: TEXT".
#pragma once

namespace images {

inline constexpr unsigned kIconWarning = 48;  // the exclamation icon

// owner is always null for the library's own boxes; the result is ignored.
using MessageHandler = int (*)(void* owner, const char* text, const char* caption, unsigned icon);

// Installs h (null restores the default) and returns the previous handler.
MessageHandler set_message_handler(MessageHandler h);

// Shows one failure: text, caption (usually the file name), warning icon.
void report(const char* text, const char* caption);

// Looks up a text resource of the program by name; null when there is none.
// The palette check reads its help text "hpcxblack" through this.
using ResourceHandler = const char* (*)(const char* name);
ResourceHandler set_resource_handler(ResourceHandler h);
const char* find_text_resource(const char* name);

}  // namespace images
