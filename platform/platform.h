// platform.h - what korvel asks of the window system: message boxes and the
// open and save file dialogs (and, as the application grows, its window).
//
// The calls mirror the desktop API the application was designed for; each
// is served by the current front end (terminal, scripted for tests, or a
// desktop one).  Windows are opaque handles (void*).
#pragma once

#include <cstdint>

namespace plat {

// ------------------------------------------------------- message boxes

inline constexpr unsigned MB_OK = 0;
inline constexpr unsigned MB_ICONEXCLAMATION = 48;  // the warning icon
inline constexpr int IDOK = 1;

// Shows a modal box: text, caption, and the icon in type (0 or 48).
int MessageBox(void* owner, const char* text, const char* caption, unsigned type);

// ---------------------------------------------------------- file dialogs

inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 2;  // save: ask before replacing
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 4096; // open: existing files only

// The parameter record of both dialogs.  The caller fills the inputs; the
// dialog writes the chosen name into file (at most maxFile - 1 characters
// and a zero) and its last component into fileTitle.
struct OpenFileName {
    std::uint32_t structSize = 0;
    void* owner = nullptr;
    const char* filter = nullptr;    // pairs "description\0pattern\0", then "\0"
    char* customFilter = nullptr;
    std::uint32_t maxCustomFilter = 0;
    std::uint32_t filterIndex = 0;
    char* file = nullptr;            // initial name in, chosen name out
    std::uint32_t maxFile = 0;       // capacity of file, zero included
    char* fileTitle = nullptr;       // receives the chosen name's last component
    std::uint32_t maxFileTitle = 0;
    const char* initialDir = nullptr;
    const char* title = nullptr;     // the dialog's title
    std::uint32_t flags = 0;
};

// 1 when a name was chosen, 0 when the dialog was cancelled or failed.
int GetOpenFileName(OpenFileName* ofn);
int GetSaveFileName(OpenFileName* ofn);

// ------------------------------------------------------------ front ends

class Frontend {
public:
    virtual ~Frontend() = default;
    virtual int messageBox(void* owner, const char* text, const char* caption, unsigned type) = 0;
    // Runs a whole dialog: fills ofn.file (and fileTitle) and returns 1, or 0.
    virtual int fileDialog(OpenFileName& ofn, bool save) = 0;
    // Asked when an answer given in advance (see preset_save_answer) names
    // an existing file and the dialog asks before replacing.
    virtual bool confirmReplace(void* owner, const char* name) = 0;
};

// Makes f the current front end (not owned) and returns the previous one.
Frontend* set_frontend(Frontend* f);
Frontend& frontend();

// Answers the next save dialog with name, as if the user had typed it
// (the replace question is still asked).  Null clears it.
void preset_save_answer(const char* name);

// Copies name into ofn.file and its last component into ofn.fileTitle,
// within their capacities.  False (nothing copied) when it does not fit.
bool fill_dialog_answer(OpenFileName& ofn, const char* name);

}  // namespace plat
