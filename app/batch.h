// batch.h - korvel on many meshes at once.
//
// run_batch is korvel with more than one mesh (or a folder, a @LIST file,
// -n, or -o DIR/): headless whatever the display, no dialogs, the maps made
// on options.jobs threads through make_map (mapmaker.h), one line a mesh on
// standard output in the order the meshes were given, whatever the number
// of threads.  A folder's meshes keep their places in its tree under -o DIR/.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace korvel {

// korvel on many meshes (paths, folders, @LIST files): the exit status.
// outdir is the folder of -o DIR/ ("" beside each mesh).  Existing
// pictures are replaced only with -y (options.yes).
int run_batch(const std::vector<std::string>& args, const std::string& outdir);

// The meshes args name, as run_batch lists them (a folder's meshes sorted,
// a @LIST file's lines, any other argument as it is), each with the reason
// it cannot be made ("" for none): (path, error) pairs in order.
std::vector<std::pair<std::string, std::string>> mesh_paths(const std::vector<std::string>& args);

}  // namespace korvel
