// batch.h - texture maps with the audit, UDIM tiles and a ground picture,
// and many meshes at once.
//
// make_map makes one mesh's map as the options ask (--report, -n, --tiles,
// --over): from the program's window, its messages are the window's boxes;
// on a worker thread of run_batch they go to that mesh's own line.
//
// run_batch is korvel with more than one mesh (or a folder, a @LIST file,
// -n, or -o DIR/): headless whatever the display, no dialogs, the maps made
// on options.jobs threads, one line a mesh on standard output in the order
// the meshes were given, whatever the number of threads.
#pragma once

#include <string>
#include <vector>

namespace korvel {

class Ground;

// What one mesh gave.
struct MapResult {
    std::vector<std::string> written;  // the pictures written, in order
    std::string report;                // the report's text (empty without --report)
    std::string notice;                // a count told after the pictures, or empty
    unsigned findings = 0;             // kFail* bits of the findings present
    bool ok = false;                   // every picture asked for was written (or, with -n, the mesh read)
};

// Makes the map of the mesh named mesh into out (tile names derived from
// it).  ground may be null; replace says whether existing files may be
// replaced (checked only off the window: the window's dialog has asked).
// Every failure is told through tell().
MapResult make_map(void* window, const std::string& mesh, const std::string& out, const Ground* ground,
                   bool check_existing, bool replace);

// From the window: make_map, the report printed on standard output after
// the pictures, boxes for the written files.  1 when written.
int make_map_in_window(void* window, const char* mesh, const char* out);

// True once a finding named by --fail-on was present in a mesh audited in
// the window.
extern bool findings_failed;

// A failure or notice: a box owned by window (the text the path, the
// caption the message, as the texture map's boxes are), or on a batch
// worker "PATH: MESSAGE" in the mesh's own line.
void tell(void* window, const std::string& path, const std::string& message, bool failure = true);

// korvel on many meshes (paths, folders, @LIST files): the exit status.
// outdir is the folder of -o DIR/ ("" beside each mesh).
int run_batch(const std::vector<std::string>& args, const std::string& outdir, bool replace);

}  // namespace korvel
