#include "platform.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "terminal.h"

namespace plat {
namespace {

Frontend* current = nullptr;
bool have_preset = false;
std::string preset;
bool replace_preset = false;  // replace an existing file without asking

}  // namespace

Frontend* set_frontend(Frontend* f) {
    Frontend* old = current;
    current = f;
    return old;
}

Frontend& frontend() {
    if (!current) {
        static TerminalFrontend fallback;
        current = &fallback;
    }
    return *current;
}

void preset_save_answer(const char* name, bool replace) {
    have_preset = name != nullptr;
    replace_preset = replace;
    preset = name ? name : "";
}

int MessageBox(void* owner, const char* text, const char* caption, unsigned type) {
    ModalScope modal(owner);
    return frontend().messageBox(owner, text, caption, type);
}

bool fill_dialog_answer(OpenFileName& ofn, const char* name) {
    const std::size_t n = std::strlen(name);
    if (!ofn.file || n + 1 > ofn.maxFile) return false;
    std::memcpy(ofn.file, name, n + 1);
    if (ofn.fileTitle && ofn.maxFileTitle > 0) {
        const char* slash = std::strrchr(name, '/');
#ifdef _WIN32
        const char* back = std::strrchr(name, '\\');
        if (!slash || (back && back > slash)) slash = back;
#endif
        const char* last = slash ? slash + 1 : name;
        std::size_t m = std::strlen(last);
        if (m + 1 > ofn.maxFileTitle) m = ofn.maxFileTitle - 1;
        std::memcpy(ofn.fileTitle, last, m);
        ofn.fileTitle[m] = '\0';
    }
    return true;
}

int GetOpenFileName(OpenFileName* ofn) {
    if (!ofn) return 0;
    ModalScope modal(ofn->owner);
    return frontend().fileDialog(*ofn, false);
}

int GetSaveFileName(OpenFileName* ofn) {
    if (!ofn) return 0;
    if (have_preset) {
        have_preset = false;
        std::error_code ec;
        if (!fill_dialog_answer(*ofn, preset.c_str())) {
            std::fprintf(stderr, "%s: name too long for the dialog (at most %u characters)\n",
                         preset.c_str(), ofn->maxFile ? ofn->maxFile - 1 : 0u);
            return 0;
        }
        if ((ofn->flags & OFN_OVERWRITEPROMPT) && !replace_preset &&
            std::filesystem::is_regular_file(preset, ec)) {
            ModalScope modal(ofn->owner);
            if (!frontend().confirmReplace(ofn->owner, preset.c_str())) return 0;
        }
        return 1;
    }
    ModalScope modal(ofn->owner);
    return frontend().fileDialog(*ofn, true);
}

}  // namespace plat
