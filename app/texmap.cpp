// The texture-map maker and the file dialogs it uses.
#include <cstdio>
#include <cstring>
#include <string>

#include "ground.h"
#include "korvel.h"
#include "mapmaker.h"
#include "meshread.h"
#include "options.h"
#include "status.h"

char file[korvel::kNameBuffer];
plat::OpenFileName ofn;
char tit[korvel::kNameBuffer];

namespace {

const char kPictureFilter[] = "BMP files\0*.BMP\0PNG files\0*.PNG\0SVG files\0*.SVG\0PCX files\0*.PCX\0";

// The ground picture of --over, read at the first map made in the window
// and kept for the next: null without --over, or when it cannot be read
// (said in a box).
const korvel::Ground* window_ground(void* window, bool& failed) {
    static korvel::Ground ground;
    static bool loaded = false;
    const korvel::Options& o = korvel::options;
    failed = false;
    if (o.over.empty() || o.no_picture) return nullptr;
    if (!loaded) {
        std::string error;
        if (!ground.load(o.over, o.sized ? o.width : 0, o.sized ? o.height : 0, error)) {
            // The readers have shown their own message; ours is shown here.
            if (!error.empty()) plat::MessageBox(window, o.over.c_str(), error.c_str(), plat::MB_ICONEXCLAMATION);
            failed = true;
            return nullptr;
        }
        loaded = true;
    }
    return &ground;
}

// The outcome of a map in the window's boxes: each failure as it arose
// (the library's have been shown by its own boxes already), then a box for
// every picture written, then the notices (in boxes, or on standard error
// where they are for scripts); the report on standard output.
void show(void* window, const korvel::MapResult& r) {
    for (const korvel::Message& m : r.messages)
        if (m.failure && !m.already_shown)
            plat::MessageBox(window, m.path.c_str(), m.text.c_str(), plat::MB_ICONEXCLAMATION);
    for (const std::string& w : r.written)
        plat::MessageBox(window, w.c_str(), "I have created this texture map file", plat::MB_OK);
    for (const korvel::Message& m : r.messages) {
        if (m.failure) continue;
        if (m.on_stderr) std::fprintf(stderr, "korvel: %s: %s\n", m.path.c_str(), m.text.c_str());
        else plat::MessageBox(window, m.path.c_str(), m.text.c_str(), plat::MB_ICONEXCLAMATION);
    }
    if (!r.report.empty()) {
        std::fputs(r.report.c_str(), stdout);
        std::fflush(stdout);
    }
}

}  // namespace

void LC(char* s) {
    for (; *s; ++s)
        if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + 32);
}

int GetFileName(void* wn, char* name, const char* t, const char* f, int write) {
    ofn = plat::OpenFileName{};
    ofn.structSize = 76;
    ofn.owner = wn;
    ofn.filter = f;
    ofn.file = name;
    // A name chosen in a dialog has at most 127 characters; one given on
    // the command line may fill the whole name buffer, as a mesh name does.
    ofn.maxFile = write && plat::save_answer_pending() ? korvel::kNameBuffer : 128;
    ofn.fileTitle = tit;
    ofn.maxFileTitle = sizeof tit;
    ofn.title = t;
    ofn.flags = write ? plat::OFN_OVERWRITEPROMPT : plat::OFN_FILEMUSTEXIST;
    const int chosen = (write ? plat::GetSaveFileName(&ofn) : plat::GetOpenFileName(&ofn)) ? 1 : 0;
#ifdef _WIN32
    // File names on Windows ignore case; elsewhere lower-casing a path would
    // name another file or folder, so names stay as chosen.
    LC(name);
    LC(tit);
#endif
    return chosen;
}

void MakeTexMap(void* window) {
    korvel::window_status.ask();
    const std::size_t n = std::strlen(file);

    // The default output name needs room for "tex.bmp" in place of ".obj"
    // (added whole to a name shorter than that).
    const std::size_t stem = n >= 4 ? n - 4 : n;
    if (stem + sizeof "tex.bmp" > sizeof file) {
        plat::MessageBox(window, file, "this file name is too long", plat::MB_ICONEXCLAMATION);
        return;
    }
    if (!korvel::ends_in_obj(file) && !uv::is_scene_name(file)) plat::MessageBox(window, file, "this is not an .OBJ file", plat::MB_ICONEXCLAMATION);

    char out[korvel::kNameBuffer];
    std::memcpy(out, file, stem);
    std::memcpy(out + stem, "tex.bmp", 8);
    if (!korvel::options.format.empty()) std::memcpy(out + stem + 4, korvel::options.format.c_str(), 3);
    plat::set_draw_choices(korvel::draw_choices_of(korvel::options));
    if (!GetFileName(window, out, "file to output texture map to?", kPictureFilter, 1)) return;
    // A name typed without an extension takes the chosen type's; the
    // drawing choices the dialog showed hold for this map and the next, and
    // for the next run (the settings file).
    const std::string chosen = out;  // the name the dialog asked about
    if (!plat::add_filter_extension(ofn)) {
        plat::MessageBox(window, out, "this file name is too long", plat::MB_ICONEXCLAMATION);
        return;
    }
    if (const plat::DrawChoices& c = plat::draw_choices(); c.shown) {
        korvel::apply_draw_choices(c, korvel::options);
        std::string error;
        if (!korvel::save_drawing_settings(korvel::options, error))
            std::fprintf(stderr, "korvel: the drawing choices are not kept: %s\n", error.c_str());
    }

    bool ground_failed = false;
    const korvel::Ground* ground = window_ground(window, ground_failed);
    if (ground_failed) return;
    // The save dialog has asked about the name it gave; any other file (a
    // tile, the name with its type's extension) is asked about here.
    korvel::MapRequest q;
    q.mesh = file, q.out = out, q.ground = ground;
    q.may_replace = [window, &chosen](const std::string& name) {
        return name == chosen || plat::ConfirmReplace(window, name.c_str());
    };
    const korvel::MapResult r = korvel::make_map(q);
    show(window, r);
    korvel::window_status.done(r.ok, r.findings);
}
