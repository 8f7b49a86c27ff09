// scripted.h - a front end driven by a test (the test-only library
// korvel_scripted): dialogs answer from a queue, and every box and dialog
// call is recorded with all its arguments.
//
// The user's acts come from a script: menu commands, drops, the close box,
// any message posted or sent, or a test's own step, each taken by the
// message loop when it waits for input.  With the script done, input has
// ended (the layer then closes the windows).  Boxes and dialogs are modal:
// each pumps the messages that are ready before it answers, as a nested
// loop does, so a test can post a paint or a drop while one is up.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace plat {

struct Call {
    enum Kind { Box, Open, Save, Replace } kind = Box;
    void* owner = nullptr;
    std::string text;     // box: text; dialogs: the pre-filled name; replace: the name
    std::string caption;  // box: caption; dialogs: the title
    unsigned type = 0;    // box: icon
    // Dialogs: the parameter record as it arrived.
    std::uint32_t structSize = 0, maxFile = 0, maxFileTitle = 0, flags = 0, filterIndex = 0;
    std::string filter;   // the filter list with its zeros shown as '|'
    bool had_custom_filter = false, had_initial_dir = false;
};

class ScriptedFrontend : public Frontend {
public:
    // Answers for dialogs, in order: a name, or nullopt to cancel.  With the
    // queue empty a dialog is cancelled.
    std::deque<std::optional<std::string>> answers;
    // Answers for replace questions; empty means yes.
    std::deque<bool> replace_answers;
    std::vector<Call> calls;

    // Called after each recorded box, for tests that act while a box is up.
    void (*on_box)(ScriptedFrontend&, const Call&) = nullptr;
    // Called after each recorded box, dialog or replace question, before
    // the pending messages are pumped.
    std::function<void(ScriptedFrontend&, const Call&)> on_call;
    // Whether boxes and dialogs pump pending messages (true: as a modal loop).
    bool pump_in_modal = true;

    // The script of user acts, taken one per wait of the message loop.  A
    // null window means the oldest visible window at the time.
    struct Act {
        enum Kind { Command, Drop, Close, Post, Send, Step } kind = Step;
        HWND wn = nullptr;
        unsigned message = 0;  // Command: the item's number; Post, Send: the message
        WPARAM w = 0;
        LPARAM l = 0;
        std::vector<std::string> names;  // Drop
        std::function<void()> step;      // Step
    };
    std::deque<Act> script;
    // Whether each Command, Drop and Close act was taken (false: refused).
    std::vector<bool> taken;
    // What the layer told: "created", "destroyed", "shown 0|1", "enabled 0|1",
    // "menu", "drops", each with no window named.
    std::vector<std::string> told;

    void command(unsigned id, HWND wn = nullptr);
    void drop(std::vector<std::string> names, HWND wn = nullptr);
    void close(HWND wn = nullptr);
    void post(unsigned message, WPARAM w = 0, LPARAM l = 0, HWND wn = nullptr);
    void send(unsigned message, WPARAM w = 0, LPARAM l = 0, HWND wn = nullptr);
    void step(std::function<void()> f);

    int messageBox(void* owner, const char* text, const char* caption, unsigned type) override;
    int fileDialog(OpenFileName& ofn, bool save) override;
    bool confirmReplace(void* owner, const char* name) override;
    bool waitInput() override;
    void windowCreated(HWND) override { told.push_back("created"); }
    void windowDestroyed(HWND) override { told.push_back("destroyed"); }
    void windowShown(HWND, bool v) override { told.push_back(v ? "shown 1" : "shown 0"); }
    void windowEnabled(HWND, bool e) override { told.push_back(e ? "enabled 1" : "enabled 0"); }
    void menuChanged(HWND) override { told.push_back("menu"); }
    void dropsChanged(HWND) override { told.push_back("drops"); }
    // Every message passed on to DefWindowProc, in order.
    std::vector<unsigned> defaults;
    void defaultProc(HWND, unsigned message, WPARAM, LPARAM) override { defaults.push_back(message); }

    std::vector<Call> boxes() const;

private:
    void modal(const Call& c);
};

}  // namespace plat
