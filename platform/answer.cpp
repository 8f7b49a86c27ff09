// answer.cpp - the answer given in advance to the next save dialog, and the
// filling of a dialog's record with a chosen name.
#include "answer.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace plat {
namespace {

bool have_preset = false;
std::string preset;
bool replace_preset = false;  // replace an existing file without asking

// The last component of a file name: after the last folder separator.
const char* last_component(const char* name) {
#ifdef _WIN32
    const char* separators = "\\/:";
#else
    const char* separators = "/";
#endif
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (std::strchr(separators, *p)) last = p + 1;
    return last;
}

}  // namespace

void preset_save_answer(const char* name, bool replace) {
    have_preset = name != nullptr;
    replace_preset = replace;
    preset = name ? name : "";
}

bool save_answer_pending() { return have_preset; }

bool fill_dialog_answer(OpenFileName& ofn, const char* name) {
    const std::size_t n = std::strlen(name);
    if (!ofn.file || n + 1 > ofn.maxFile) return false;
    std::memcpy(ofn.file, name, n + 1);
    if (ofn.fileTitle && ofn.maxFileTitle > 0) {
        const char* last = last_component(name);
        std::size_t m = std::strlen(last);
        if (m + 1 > ofn.maxFileTitle) m = ofn.maxFileTitle - 1;
        std::memcpy(ofn.fileTitle, last, m);
        ofn.fileTitle[m] = '\0';
    }
    return true;
}

int take_preset_answer(OpenFileName& ofn, const ReplaceQuestion& ask) {
    if (!have_preset) return -1;
    have_preset = false;
    if (!fill_dialog_answer(ofn, preset.c_str())) {
        std::fprintf(stderr, "%s: name too long for the dialog (at most %u characters)\n", preset.c_str(),
                     ofn.maxFile ? ofn.maxFile - 1 : 0u);
        return 0;
    }
    if ((ofn.flags & OFN_OVERWRITEPROMPT) && !replace_preset && ask.exists(preset.c_str()) &&
        !ask.confirm(ofn, preset.c_str()))
        return 0;
    return 1;
}

}  // namespace plat
