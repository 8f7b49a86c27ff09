/*
 * Plays the user for a test: acts queued in script are performed one per waitInput call, and an
 * empty script ends the input. Boxes, file dialogs and replace questions share one order: the call
 * is recorded, modal runs the hook and pumps messages, and only then is the answer decided.
 * Because the answer queue is read last, a hook can still add the answer for the very call it is
 * told about. If a pumped message opens a second dialog, that inner one takes the front answer
 * first.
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
    if (on_box) on_box(*this, calls.back());
    modal(calls.back());
    return IDOK;
}

void ScriptedFrontend::modal(const Call& c) {
    if (on_call) {
        const Call copy = c;  // calls may grow while the hook runs
        on_call(*this, copy);
    }
    // Pumping after the hook lets messages it has just posted be handled before the box answers.
    if (pump_in_modal) pump_messages();
}

void ScriptedFrontend::command(unsigned id, HWND wn) {
    Act a;
    a.kind = Act::Command;
    a.message = id;
    a.wn = wn;
    script.push_back(std::move(a));
}

void ScriptedFrontend::drop(std::vector<std::string> names, HWND wn) {
    Act a;
    a.kind = Act::Drop;
    a.names = std::move(names);
    a.wn = wn;
    script.push_back(std::move(a));
}

void ScriptedFrontend::close(HWND wn) {
    Act a;
    a.kind = Act::Close;
    a.wn = wn;
    script.push_back(std::move(a));
}

void ScriptedFrontend::post(unsigned message, WPARAM w, LPARAM l, HWND wn) {
    Act a;
    a.kind = Act::Post;
    a.message = message;
    a.w = w;
    a.l = l;
    a.wn = wn;
    script.push_back(std::move(a));
}

void ScriptedFrontend::send(unsigned message, WPARAM w, LPARAM l, HWND wn) {
    post(message, w, l, wn);
    // post has just put this act at the back, so changing its kind is enough to make waitInput
    // send it.
    script.back().kind = Act::Send;
}

void ScriptedFrontend::step(std::function<void()> f) {
    Act a;
    a.kind = Act::Step;
    a.step = std::move(f);
    script.push_back(std::move(a));
}

bool ScriptedFrontend::waitInput() {
    if (script.empty()) return false;
    // The act leaves the queue before it runs, since a step may add acts or cause another wait.
    Act a = std::move(script.front());
    script.pop_front();
    HWND wn = a.wn;
    // A null window is resolved now, not when the act was queued; with no visible window it stays
    // null.
    if (!wn)
        for (HWND w : top_windows())
            if (IsWindowVisible(w)) {
                wn = w;
                break;
            }
    switch (a.kind) {
        case Act::Command: taken.push_back(menu_command(wn, a.message)); break;
        case Act::Drop: taken.push_back(drop_files(wn, a.names)); break;
        case Act::Close: taken.push_back(close_window(wn)); break;
        case Act::Post: PostMessage(wn, a.message, a.w, a.l); break;
        case Act::Send: SendMessage(wn, a.message, a.w, a.l); break;
        case Act::Step:
            if (a.step) a.step();
            break;
    }
    return true;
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
        // An empty string ends the list: "A\0*.A\0\0" is recorded as "A|*.A|".
        for (const char* p = ofn.filter; *p; p += std::string(p).size() + 1) c.filter += std::string(p) + "|";
    }
    calls.push_back(c);
    modal(calls.back());
    if (answers.empty()) return 0;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    if (!a) return 0;
    // A name that fill_dialog_answer turns down returns 0, just as a cancel does.
    return fill_dialog_answer(ofn, a->c_str()) ? 1 : 0;
}

bool ScriptedFrontend::confirmReplace(void* owner, const char* name) {
    Call c;
    c.kind = Call::Replace;
    c.owner = owner;
    c.text = name;
    calls.push_back(c);
    modal(calls.back());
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
