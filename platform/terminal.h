// terminal.h - the front end for a terminal or a script.
//
// Message boxes are one line "CAPTION: TEXT": on standard error when they
// carry the warning icon, on standard output otherwise.  On an interactive
// terminal a dialog prompts "TITLE [pre-filled name]: " (Enter keeps the
// pre-filled name, end of input cancels); the open dialog asks again while
// the file does not exist, the save dialog asks "NAME exists. Replace it?
// [y/N]".  Without a terminal on standard input a dialog takes its
// pre-filled name, and replaces a file only when assume_yes is set;
// otherwise it is cancelled with one line on standard error saying why.
#pragma once

#include <cstdio>

#include "platform.h"

namespace plat {

class TerminalFrontend : public Frontend {
public:
    TerminalFrontend();
    TerminalFrontend(std::FILE* in, std::FILE* out, std::FILE* err, bool interactive);

    void set_assume_yes(bool yes) { assume_yes_ = yes; }
    bool interactive() const { return interactive_; }
    std::FILE* in() const { return in_; }
    std::FILE* out() const { return out_; }

    int messageBox(void* owner, const char* text, const char* caption, unsigned type) override;
    int fileDialog(OpenFileName& ofn, bool save) override;
    bool confirmReplace(void* owner, const char* name) override;

    // Reads one line of input without its line end; false at end of input.
    bool read_line(char* buf, std::size_t cap, bool* too_long);

private:
    std::FILE* in_;
    std::FILE* out_;
    std::FILE* err_;
    bool interactive_;
    bool assume_yes_ = false;
};

}  // namespace plat
