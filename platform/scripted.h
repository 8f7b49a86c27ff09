// scripted.h - a front end driven by a test: dialogs answer from a queue,
// and every box and dialog call is recorded with all its arguments.
#pragma once

#include <deque>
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

    int messageBox(void* owner, const char* text, const char* caption, unsigned type) override;
    int fileDialog(OpenFileName& ofn, bool save) override;
    bool confirmReplace(void* owner, const char* name) override;

    std::vector<Call> boxes() const;
};

}  // namespace plat
