/*
 * Routes message boxes and file dialogs to the current front end, holding a ModalScope until the
 * answer is back so that the owner stays disabled meanwhile. The front end pointer and the drawing
 * choices are shared by the whole process.
 */
#include "platform.h"

#include <filesystem>

#include "answer.h"
#include "terminal.h"

namespace plat {
namespace {

Frontend* current = nullptr;
DrawChoices choices;

bool is_regular_file(const char* name) {
    std::error_code ec;
    // With ec passed, a failed lookup gives false instead of throwing.
    return std::filesystem::is_regular_file(name, ec);
}

// The replace question of an answer given in advance.
bool confirm_replace(const OpenFileName& ofn, const char* name) { return ConfirmReplace(ofn.owner, name); }

}  // namespace

bool ConfirmReplace(void* owner, const char* name) {
    ModalScope modal(owner);
    return frontend().confirmReplace(owner, name);
}

// After a null f, the next frontend() call installs the terminal fallback.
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

void set_draw_choices(const DrawChoices& c) { choices = c; }
const DrawChoices& draw_choices() { return choices; }

int MessageBox(void* owner, const char* text, const char* caption, unsigned type) {
    ModalScope modal(owner);
    return frontend().messageBox(owner, text, caption, type);
}

int GetOpenFileName(OpenFileName* ofn) {
    if (!ofn) return 0;
    ModalScope modal(ofn->owner);
    return frontend().fileDialog(*ofn, false);
}

int GetSaveFileName(OpenFileName* ofn) {
    if (!ofn) return 0;
    // Runs before the scope below; a negative result leads on to the dialog, while 0 or more is
    // returned without one.
    const int preset = take_preset_answer(*ofn, ReplaceQuestion{is_regular_file, confirm_replace});
    if (preset >= 0) return preset;
    ModalScope modal(ofn->owner);
    return frontend().fileDialog(*ofn, true);
}

}  // namespace plat
