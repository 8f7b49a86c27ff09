#include "terminal.h"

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

bool is_regular(const char* name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(name, ec);
}

}  // namespace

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

bool TerminalFrontend::read_line(char* buf, std::size_t cap, bool* too_long) {
    *too_long = false;
    std::size_t n = 0;
    int c;
    bool any = false;
    while ((c = std::fgetc(in_)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (n + 1 < cap) buf[n++] = static_cast<char>(c);
        else *too_long = true;
    }
    if (n > 0 && buf[n - 1] == '\r') --n;
    buf[n] = '\0';
    return any;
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
        if (!read_line(line, sizeof line, &too_long)) {
            std::fputc('\n', out_);
            return false;
        }
        if (!too_long && (std::strcmp(line, "y") == 0 || std::strcmp(line, "Y") == 0 ||
                          std::strcmp(line, "yes") == 0))
            return true;
        return false;
    }
}

int TerminalFrontend::fileDialog(OpenFileName& ofn, bool save) {
    if (!ofn.file || ofn.maxFile == 0) return 0;
    const std::string initial(ofn.file);
    const char* title = ofn.title ? ofn.title : (save ? "save as" : "open");
    const bool must_exist = !save && (ofn.flags & OFN_FILEMUSTEXIST);
    const bool ask_replace = save && (ofn.flags & OFN_OVERWRITEPROMPT);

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
        if (name.empty()) name = initial;
        if (name.empty()) continue;
        if (too_long || name.size() + 1 > ofn.maxFile) {
            std::fprintf(out_, "That name is too long: at most %u characters.\n", ofn.maxFile - 1);
            continue;
        }
        if (must_exist && !is_regular(name.c_str())) {
            std::fprintf(out_, "%s does not exist.\n", name.c_str());
            continue;
        }
        if (ask_replace && is_regular(name.c_str()) && !confirmReplace(ofn.owner, name.c_str())) continue;
        fill_dialog_answer(ofn, name.c_str());
        return 1;
    }
}

}  // namespace plat
