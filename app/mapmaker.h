// mapmaker.h - the one way from a mesh and the options to written pictures.
//
// make_map reads the mesh, audits it when asked, allocates and draws every
// picture the options ask for (the dots alone, edges and fill, over a
// ground, one a UDIM tile) and writes each in the format its name asks for.
// It shows nothing: what happened comes back in the result, for the window
// to show in boxes and for a batch to print in the mesh's lines.
//
//   korvel::MapRequest q{"head.obj", "headtex.png"};
//   const korvel::MapResult r = korvel::make_map(q);
//   for (const korvel::Message& m : r.messages) ...;   // "PATH: TEXT"
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace images {
struct image;
}

namespace korvel {

class Ground;

// The formats a picture is written in, told by the output name's extension
// (case ignored): .png, .svg, .pcx, anything else BMP.
enum class Format { bmp, png, svg, pcx };
Format format_of(std::string_view name);
// True when name ends in ".obj", case ignored.
bool ends_in_obj(std::string_view name);
// Why path, which exists, can be no mesh file: "this is a FIFO, not a mesh
// file" (a device, a socket).  Such a file is never opened: a FIFO's open
// waits for a writer, a device may never end.  "" for anything else.
std::string not_a_file(const std::string& path);

// Something to tell about one file.
struct Message {
    std::string path;  // the file it is about
    std::string text;  // what happened
    bool failure = true;
    // Shown as it arose where a window shows things (the image library's
    // own boxes, the replace question): to be told everywhere else.
    bool already_shown = false;
    // Told on standard error wherever korvel runs, never in a box: what a
    // script should see without a window changing (an empty picture, the
    // findings --fail-on failed on).
    bool on_stderr = false;
};

struct Options;

struct MapRequest {
    std::string mesh;
    std::string out;                // the picture's name (tile names are made from it)
    const Ground* ground = nullptr;  // --over, loaded once for every map
    // Whether an existing picture may be replaced: null refuses it with a
    // message (unless -y); the window asks its user.  Asked of every file
    // about to be replaced, each tile's too.
    std::function<bool(const std::string& name)> may_replace;
    // The options in force: null for the program's (options.h).
    const Options* options = nullptr;
    // Threads a large mesh is read and drawn on: 0 for one a core (a
    // batch that runs meshes on every core reads and draws each on one).
    unsigned read_threads = 0;
    // When set, each raster picture is handed here (with its alpha plane,
    // or null) instead of being written: nothing is written, and the
    // output names only choose the formats.
    std::function<void(const images::image& picture, const std::uint8_t* alpha)> take_picture;
};

// What became of one mesh.
struct MapResult {
    std::vector<std::string> written;  // the pictures written, in order
    std::vector<Message> messages;     // failures and notices, in the order they arose
    std::string report;                // the audit's text or JSON line (empty without --report)
    unsigned findings = 0;             // kFail* bits of the findings present
    bool ok = false;                   // every picture asked for written (with -n: the mesh read and audited)

    // The failures as "PATH: TEXT" lines, joined by line breaks.
    std::string failure_text() const;
};

// Makes the texture map of q.mesh as the options in force ask.
MapResult make_map(const MapRequest& q);

// text, then the system's words for cause (an errno value), if any:
// "I can't open this file: No such file or directory".
std::string with_cause(std::string text, int cause);

// "there is not enough memory for a picture of W x H pixels"
std::string no_room_for(int W, int H);

}  // namespace korvel
