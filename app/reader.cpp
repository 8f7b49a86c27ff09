// korvel-read: the process that reads meshes of other formats through
// assimp for korvel (childread.h), so that a file assimp crashes on costs
// that file alone.  korvel starts it; it is not a program to run by hand.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "childread.h"
#include "scene.h"

int main(int argc, char** argv) {
    char* end = nullptr;
    const long parent = argc == 3 && std::strcmp(argv[1], "--serve") == 0 ? std::strtol(argv[2], &end, 10) : 0;
    if (parent <= 0 || *end != '\0') {
        std::fputs("korvel-read: korvel's reader of mesh files, started by korvel itself; not a program to run by hand\n",
                   stderr);
        return 2;
    }
    uv::serve_scene_reads(uv::kReaderSocket, parent);
}
