/*
 * Stores every message box, file dialog and replace question in calls before answering it, and
 * shows nothing. File dialogs and replace questions each take the front of their own queue, so
 * answers must be queued in the order the questions will come.
 */
#include "scripted.h"

namespace plat {

int ScriptedFrontend::messageBox(void* owner, const char* text, const char* caption, unsigned type) {
    Call c;
    c.kind = Call::Box;
    c.owner = owner;
    c.text = text ? text : "";
    c.caption = caption ? caption : "";
    c.type = type;
    calls.push_back(c);
    // Runs after the box is stored, so the callback already finds it in calls.
    if (on_box) on_box(*this, calls.back());
    return IDOK;
}

int ScriptedFrontend::fileDialog(OpenFileName& ofn, bool save) {
    Call c;
    c.kind = save ? Call::Save : Call::Open;
    c.owner = ofn.owner;
    c.text = ofn.file ? ofn.file : "";
    c.caption = ofn.title ? ofn.title : "";
    c.structSize = ofn.structSize;
    c.maxFile = ofn.maxFile;
    c.maxFileTitle = ofn.maxFileTitle;
    c.flags = ofn.flags;
    c.filterIndex = ofn.filterIndex;
    c.had_custom_filter = ofn.customFilter != nullptr;
    c.had_initial_dir = ofn.initialDir != nullptr;
    if (ofn.filter) {
        // The list is zero-separated and ends at an empty string: "a\0b\0\0" is recorded as
        // "a|b|".
        for (const char* p = ofn.filter; *p; p += std::string(p).size() + 1) c.filter += std::string(p) + "|";
    }
    calls.push_back(c);
    if (answers.empty()) return 0;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    if (!a) return 0;
    // An answer that fill_dialog_answer refuses looks like a cancel to the caller.
    return fill_dialog_answer(ofn, a->c_str()) ? 1 : 0;
}

bool ScriptedFrontend::confirmReplace(void* owner, const char* name) {
    Call c;
    c.kind = Call::Replace;
    c.owner = owner;
    c.text = name;
    calls.push_back(c);
    if (replace_answers.empty()) return true;
    bool yes = replace_answers.front();
    replace_answers.pop_front();
    return yes;
}

std::vector<Call> ScriptedFrontend::boxes() const {
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.kind == Call::Box) out.push_back(c);
    return out;
}

}  // namespace plat
