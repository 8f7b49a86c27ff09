// answer.h - the save dialog's answer given in advance (preset_save_answer),
// as every platform layer takes it.
#pragma once

#include "platform.h"

namespace plat {

// How a layer finds an existing file and asks before replacing it.
struct ReplaceQuestion {
    bool (*exists)(const char* name);                            // a regular file
    bool (*confirm)(const OpenFileName& ofn, const char* name);  // true: replace it
};

// The save dialog's part of an answer given in advance: -1 when there is
// none (the dialog is to run).  Otherwise the answer is used up and the
// dialog's result returned: 1 with ofn filled, 0 when the name does not fit
// ofn (said in one line on standard error) or an existing file is not to
// be replaced.
int take_preset_answer(OpenFileName& ofn, const ReplaceQuestion& ask);

// The filter of ofn's list in force for a dialog that shows no list: the
// one filterIndex names, else the first that takes the pre-filled name,
// else the first; 0 when the list is empty.
std::uint32_t filter_in_force(const OpenFileName& ofn);

}  // namespace plat
