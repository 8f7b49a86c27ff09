// desktop.cpp - loading the desktop front end's module.
#include "desktop.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace plat {
namespace {

// The folder of the running program, with its final '/'; empty when it
// cannot be told.
std::string program_folder() {
    std::string path(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return "";
    path.resize(static_cast<std::size_t>(n));
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace

std::unique_ptr<Frontend> open_desktop(const char* module, bool assume_yes, std::string* why) {
    // Beside the program, as built; or in lib/korvel/ of the prefix the
    // program is installed under (PREFIX/bin/korvel).
    const std::string folder = program_folder();
    std::string path = folder + module;
    struct stat st;
    if (!folder.empty() && stat(path.c_str(), &st) != 0) {
        const std::string installed = folder + "../lib/korvel/" + module;
        if (stat(installed.c_str(), &st) != 0) {
            if (why) *why = "no desktop front end (" + path + " is missing)";
            return nullptr;
        }
        path = installed;
    }
    // Kept loaded for the program's life: a toolkit is not made to be
    // unloaded.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        if (why) *why = std::string("cannot load the desktop front end: ") + (error ? error : path.c_str());
        return nullptr;
    }
    auto* open = reinterpret_cast<DesktopOpen*>(dlsym(handle, kDesktopEntry));
    if (!open) {
        if (why) *why = "cannot load the desktop front end: " + path + " has no " + kDesktopEntry;
        return nullptr;
    }
    std::unique_ptr<Frontend> f(open(assume_yes));
    if (!f && why) *why = "cannot open the display";
    return f;
}

}  // namespace plat
