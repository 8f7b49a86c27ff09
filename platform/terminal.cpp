/*
 * Stands in for a window system with lines of text on three streams. waitInput reads one line for
 * the shown window: a single character picks a menu item and runs its command, and anything longer
 * is split into paths and dropped on the window. In interactive mode, dialogs and replace
 * questions read their answers from the same input through read_line. Otherwise they ask nothing:
 * a dialog takes its pre-filled name, and assume_yes_ settles whether a file is replaced.
 */
#include "terminal.h"

#include "answer.h"

#include <cstring>
#include <filesystem>
#include <string>

#ifdef _WIN32
#include <io.h>
#define korvel_isatty _isatty
#define korvel_fileno _fileno
#else
#include <unistd.h>
#define korvel_isatty isatty
#define korvel_fileno fileno
#endif

namespace plat {
namespace {

// The error_code overload does not throw for a missing or unreachable path; that counts as false,
// as does a directory.
bool is_regular(const char* name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec);
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Removes blanks at the ends only: " a b " becomes "a b". The a < b guard makes an all-blank
// string come out empty.
std::string trim(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// file:///a%20b and file://localhost/a%20b are /a b; other hosts are not
// files of this machine and stay as they are.
std::string from_uri(const std::string& w) {
    std::string rest = w.substr(7);
    // Matches 10 characters but drops 9, so the slash that starts the path remains.
    if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
    if (rest.empty() || rest[0] != '/') return w;
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Both digits must exist and be hex, otherwise the '%' is kept as it is. "%20" gives 2 *
        // 16 + 0 = 32, a space.
        if (rest[i] == '%' && i + 2 < rest.size() && hex(rest[i + 1]) >= 0 && hex(rest[i + 2]) >= 0) {
            out += static_cast<char>(hex(rest[i + 1]) * 16 + hex(rest[i + 2]));
            i += 2;
        } else {
            out += rest[i];
        }
    }
    return out;
}

// The mnemonic letter of an item's text: the character after a single '&'.
char mnemonic(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] != '&') return text[i + 1];
        // Steps over the second half of "&&", a literal ampersand, so "A&&B &C" yields 'C'. An '&'
        // at the very end marks nothing.
        ++i;
    }
    return '\0';
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// The command number of the enabled plain item whose mnemonic is c, in
// menu or its submenus; 0 with found false when there is none.
unsigned find_mnemonic(HMENU menu, char c, bool* found) {
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        // Submenus are searched in place, depth first, so the first match in menu order wins.
        if (HMENU sub = GetSubMenu(menu, i)) {
            const unsigned id = find_mnemonic(sub, c, found);
            if (*found) return id;
            continue;
        }
        const unsigned pos = static_cast<unsigned>(i);
        // A disabled item is passed over, which lets a later enabled item with the same letter
        // match.
        if (GetMenuState(menu, pos, MF_BYPOSITION) & MF_GRAYED) continue;
        // The call without a buffer gives the length; one extra byte takes the terminating zero,
        // and the resize below drops it.
        std::string text(static_cast<std::size_t>(GetMenuString(menu, pos, nullptr, 0, MF_BYPOSITION)) + 1, '\0');
        GetMenuString(menu, pos, text.data(), static_cast<int>(text.size()), MF_BYPOSITION);
        text.resize(text.size() - 1);
        // An item without a mnemonic gives '\0', which cannot match a typed letter because
        // waitInput cuts its line at the first zero.
        if (lower(mnemonic(text)) == lower(c)) {
            *found = true;
            return GetMenuItemID(menu, i);
        }
    }
    *found = false;
    return 0;
}

// The window the terminal stands for: the oldest visible one.
HWND shown_window() {
    for (HWND w : top_windows())
        if (IsWindowVisible(w)) return w;
    return nullptr;
}

}  // namespace

// Renders only the top level of the menu, with each mnemonic in brackets: "&File" becomes "[F]ile"
// and "A&&B" becomes "A&B". Letters inside submenus still work in waitInput, although they are not
// shown here.
std::string menu_line(HMENU menu) {
    std::string line;
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        const unsigned pos = static_cast<unsigned>(i);
        std::string text(static_cast<std::size_t>(GetMenuString(menu, pos, nullptr, 0, MF_BYPOSITION)) + 1, '\0');
        GetMenuString(menu, pos, text.data(), static_cast<int>(text.size()), MF_BYPOSITION);
        text.resize(text.size() - 1);
        std::string shown;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] == '&' && k + 1 < text.size()) {
                if (text[k + 1] == '&') {
                    shown += '&';
                } else {
                    shown += '[';
                    shown += text[k + 1];
                    shown += ']';
                }
                ++k;
            } else {
                shown += text[k];
            }
        }
        if (!line.empty()) line += "  ";
        line += shown;
    }
    return line;
}

// Splits a pasted line into paths with shell-like quoting, since terminals often quote or escape
// the names of files dragged onto them.
std::vector<std::string> parse_pasted_paths(const std::string& raw) {
    const std::string line = trim(raw);
    if (line.empty()) return {};
    // Tried before any splitting, so an unquoted path with spaces or backslashes works when it
    // names an existing file.
    if (is_regular(line.c_str())) return {line};
    std::vector<std::string> words;
    std::string word;
    // Kept apart from word.empty() so that a quoted empty string, '', still counts as a word.
    bool in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (blank(c)) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        in_word = true;
        if (c == '\\' && i + 1 < line.size()) {
            word += line[++i];
        } else if (c == '\'') {
            // Nothing is special inside single quotes. Without a closing quote the rest of the
            // line is taken; i stops on the quote and the loop steps past it.
            const std::size_t close = line.find('\'', i + 1);
            const std::size_t stop = close == std::string::npos ? line.size() : close;
            word += line.substr(i + 1, stop - i - 1);
            i = stop;
        } else if (c == '"') {
            // Inside double quotes a backslash escapes only the quote, itself, '$' and the
            // backquote; before anything else it is kept.
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size() &&
                    std::strchr("\"\\$`", line[i + 1]) != nullptr)
                    ++i;
                word += line[i];
            }
        } else {
            // Quoted and bare pieces that touch join into one word: a'b c'd gives "ab cd".
            word += c;
        }
    }
    if (in_word) words.push_back(word);
    // Decoded only after splitting, so a space written as %20 does not break a path in two.
    for (std::string& w : words)
        if (w.rfind("file://", 0) == 0) w = from_uri(w);
    return words;
}

// Only standard input decides whether to prompt, so redirecting the output does not turn prompts
// off.
TerminalFrontend::TerminalFrontend()
    : TerminalFrontend(stdin, stdout, stderr, korvel_isatty(korvel_fileno(stdin)) != 0) {}

TerminalFrontend::TerminalFrontend(std::FILE* in, std::FILE* out, std::FILE* err, bool interactive)
    : in_(in), out_(out), err_(err), interactive_(interactive) {}

int TerminalFrontend::messageBox(void*, const char* text, const char* caption, unsigned type) {
    std::FILE* to = (type & MB_ICONEXCLAMATION) ? err_ : out_;
    std::fprintf(to, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(to);
    return IDOK;
}

// Reads one line into buf, which needs room for at least the terminating zero. Returns false only
// when the input ends before any character; an empty line returns true with an empty string.
bool TerminalFrontend::read_line(char* buf, std::size_t cap, bool* too_long) {
    *too_long = false;
    std::size_t n = 0;
    int c;
    bool any = false;
    while ((c = std::fgetc(in_)) != EOF) {
        any = true;
        if (c == '\n') break;
        // Keeps at most cap - 1 characters but goes on reading to the newline, so the rest of a
        // long line is not taken for the next answer.
        if (n + 1 < cap) buf[n++] = static_cast<char>(c);
        else *too_long = true;
    }
    if (n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = '\0';
    // Ctrl+D at a terminal ends one answer, not the session: the window's
    // prompt reads again afterwards.
    if (!any && interactive_) std::clearerr(in_);
    return any;
}

// Handles one line of input. False means that no window is visible or the input has ended; a line
// that was rejected still returns true, so the caller can go on.
bool TerminalFrontend::waitInput() {
    HWND wn = shown_window();
    if (!wn) return false;
    if (interactive_) {
        char title[256];
        GetWindowText(wn, title, sizeof title);
        std::fprintf(out_, "%s: %s > ", title, menu_line(GetMenu(wn)).c_str());
        std::fflush(out_);
    }
    std::string buf(1 << 16, '\0');
    bool too_long;
    if (!read_line(buf.data(), buf.size(), &too_long)) {
        if (interactive_) std::fputc('\n', out_);
        return false;
    }
    if (too_long) {
        std::fprintf(err_, "that line is too long: at most %zu characters\n", buf.size() - 1);
        return true;
    }
    const std::string line = trim(buf.c_str());
    if (line.empty()) return true;
    // One character is always taken as a menu letter, so a file with a one-letter name has to be
    // given as ./a or by a longer path.
    if (line.size() == 1) {
        bool found;
        const unsigned id = find_mnemonic(GetMenu(wn), line[0], &found);
        if (found) {
            menu_command(wn, id);
        } else {
            std::fprintf(interactive_ ? out_ : err_, "no menu item has the letter %s; choose a letter "
                         "in brackets, or paste a file path\n", line.c_str());
        }
        return true;
    }
    if (!drop_files(wn, parse_pasted_paths(line)))
        std::fprintf(err_, "this window takes no dropped files now\n");
    return true;
}

bool TerminalFrontend::confirmReplace(void*, const char* name) {
    if (!interactive_) {
        if (assume_yes_) return true;
        std::fprintf(err_, "%s exists: not replaced (use --yes to replace it)\n", name);
        return false;
    }
    for (;;) {
        std::fprintf(out_, "%s exists. Replace it? [y/N] ", name);
        std::fflush(out_);
        char line[64];
        bool too_long;
        // End of input counts as no.
        if (!read_line(line, sizeof line, &too_long)) {
            std::fputc('\n', out_);
            return false;
        }
        // Only these exact answers replace the file. An empty line, "YES", or an answer cut off by
        // the buffer all mean no.
        if (!too_long && (std::strcmp(line, "y") == 0 || std::strcmp(line, "Y") == 0 ||
                          std::strcmp(line, "yes") == 0))
            return true;
        return false;
    }
}

// Returns 1 when a name was accepted and 0 for a cancel or a refusal.
int TerminalFrontend::fileDialog(OpenFileName& ofn, bool save) {
    // Without a buffer there is nowhere to put an answer. Refusing a size of 0 also keeps maxFile
    // - 1 below from wrapping around.
    if (!ofn.file || ofn.maxFile == 0) return 0;
    const std::string initial(ofn.file);
    const char* title = ofn.title ? ofn.title : (save ? "save as" : "open");
    const bool must_exist = !save && (ofn.flags & OFN_FILEMUSTEXIST);
    const bool ask_replace = save && (ofn.flags & OFN_OVERWRITEPROMPT);
    // No list of types to choose from: the one in force is the answer's.
    ofn.filterIndex = filter_in_force(ofn);

    // With nobody to ask, the pre-filled name is the answer, and a failed check ends the dialog
    // instead of asking again.
    if (!interactive_) {
        if (initial.empty()) {
            std::fprintf(err_, "%s: no file name given and no terminal to ask on\n", title);
            return 0;
        }
        if (must_exist && !is_regular(initial.c_str())) {
            std::fprintf(err_, "%s: %s does not exist\n", title, initial.c_str());
            return 0;
        }
        if (ask_replace && is_regular(initial.c_str()) && !confirmReplace(ofn.owner, initial.c_str()))
            return 0;
        return fill_dialog_answer(ofn, initial.c_str()) ? 1 : 0;
    }

    std::string buf(4096, '\0');
    for (;;) {
        std::fprintf(out_, "%s [%s]: ", title, initial.c_str());
        std::fflush(out_);
        bool too_long;
        if (!read_line(buf.data(), buf.size(), &too_long)) {
            std::fputc('\n', out_);
            return 0;  // end of input cancels
        }
        std::string name = buf.c_str();
        // Enter alone accepts the name shown in brackets; if there is none, the question is
        // repeated.
        if (name.empty()) name = initial;
        if (name.empty()) continue;
        // The terminating zero needs a place too: with maxFile 260, a name of 259 characters
        // passes and one of 260 does not.
        if (too_long || name.size() + 1 > ofn.maxFile) {
            std::fprintf(out_, "That name is too long: at most %u characters.\n", ofn.maxFile - 1);
            continue;
        }
        if (must_exist && !is_regular(name.c_str())) {
            std::fprintf(out_, "%s does not exist.\n", name.c_str());
            continue;
        }
        // Declining the replacement goes back to the name prompt, so another name can be given; it
        // does not cancel the dialog.
        if (ask_replace && is_regular(name.c_str()) && !confirmReplace(ofn.owner, name.c_str())) continue;
        fill_dialog_answer(ofn, name.c_str());
        return 1;
    }
}

}  // namespace plat
