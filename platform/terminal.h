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
//
// The window is a prompt line: while it waits for the user, the oldest
// visible window prints its title and menu bar with the mnemonic letters
// in brackets ("KORVEL: [m]ake ... e[x]it [h]elp > ") when standard input
// is a terminal.  A line of one letter chooses the menu item of that
// mnemonic; any other line is file paths pasted or dragged onto the
// terminal, a drop of those files on the window (see parse_pasted_paths).
// End of input closes the window.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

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
    bool waitInput() override;

    // Reads one line of input without its line end; false at end of input.
    bool read_line(char* buf, std::size_t cap, bool* too_long);

private:
    std::FILE* in_;
    std::FILE* out_;
    std::FILE* err_;
    bool interactive_;
    bool assume_yes_ = false;
};

// The menu bar of a window as the prompt shows it: each item's text with
// its mnemonic letter in brackets ("e&xit" is "e[x]it"), two blanks apart.
std::string menu_line(HMENU menu);

// The file paths of a line pasted or dragged onto a terminal: words apart
// by blanks, each quoted '...' or "..." or with backslash-escaped
// characters as terminals write them, or a file:// URI (percent escapes
// decoded).  A line that as a whole names an existing file is that one
// path, blanks and all.
std::vector<std::string> parse_pasted_paths(const std::string& line);

}  // namespace plat
