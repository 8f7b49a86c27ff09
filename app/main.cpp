// korvel's command line: options in front of the program proper, which
// starts at WinMain with the mesh, if any, as its one argument.
//
//   korvel [options] [MESH]
//   korvel [options] MESH MESH...    (or a folder, @LIST, -n, -o DIR/: batch.h)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "htmlreport.h"
#include "interrupt.h"
#include "korvel.h"
#include "mainwin.h"
#include "mapmaker.h"
#include "options.h"
#include "report.h"
#include "status.h"
#ifndef _WIN32
#include "terminal.h"
#endif
#ifdef KORVEL_DESKTOP_MODULE
#include "desktop.h"
#endif

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "0"
#endif

namespace {

const char kUsage[] =
    "Usage: korvel [OPTION]... [MESH]\n"
    "  or:  korvel [OPTION]... MESH|FOLDER|@LIST...\n"
    "\n"
    "Make a texture-map picture of the UV layout of a Wavefront OBJ mesh: by\n"
    "default every texture coordinate (\"vt u v\") in the unit square becomes a\n"
    "white pixel on a black 640 x 640 picture, written as a 24-bit BMP file.\n"
    "The output name's extension picks the format: .png (transparent ground),\n"
    ".svg (vectors), .pcx, anything else BMP.\n"
    "\n"
    "  -o, --output FILE  answer the first save dialog with FILE; with many\n"
    "                     meshes, -o DIR/ puts their maps into DIR\n"
    "  -y, --yes          answer \"replace?\" with yes\n";
const char kUsageEnd[] =
    "      --console      use the terminal even where a desktop is available\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "\n"
    "The drawing options hold for every texture map made in the window.\n"
    "\n"
    "korvel opens its window and makes the texture map of MESH, if given.  On a\n"
    "desktop (a display, and a build with GTK) it is a window with a menu bar\n"
    "that takes mesh files dropped from a file manager.  Otherwise, or with\n"
    "--console, the window is a prompt line in the terminal: type m (make a\n"
    "texture map), x (exit) or h (help), or paste or drag a mesh file's path\n"
    "onto the terminal.  End of input closes the window.\n"
    "\n"
    "Without a terminal on standard input the prompt line's dialogs take their\n"
    "pre-filled names, so 'korvel --console -o out.bmp mesh.obj </dev/null'\n"
    "asks nothing.\n"
    "\n"
    "With more than one mesh, a folder (its .obj files), a @LIST file (one\n"
    "mesh a line; blank lines and # comments skipped), -n or -o DIR/, korvel works headless whatever the display:\n"
    "each map is named NAMEtex.bmp (or by --format) in DIR (a folder's tree\n"
    "kept) or beside its mesh, existing files are replaced only with -y, and\n"
    "standard output gets one line a mesh: 'written PATH' or why not.\n"
    "\n"
    "Exit status: 0 when every texture map asked for was written, 1 when not,\n"
    "2 for a usage error, 3 when a finding named by --fail-on is present;\n"
    "stopped by SIGINT or SIGTERM, korvel removes the pictures under way and\n"
    "ends by the signal (a shell's status 130 or 143).\n"
    "\n"
    "Full documentation: man korvel, and the README's sections \"Using korvel\"\n"
    "and \"The UV audit\".\n";

int usage_error(const std::string& msg) {
    std::fprintf(stderr, "korvel: %s\nTry 'korvel --help' for more information.\n", msg.c_str());
    return 2;
}

#ifdef KORVEL_DESKTOP_MODULE
bool has_env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}
#endif

// The image library's boxes, with the system's cause of a failed open or
// write as every other message of korvel's ends in it ("No space left on
// device").
int library_box(void* owner, const char* text, const char* caption, unsigned icon) {
    const std::string t = korvel::with_cause(text ? text : "", images::last_cause());
    return plat::MessageBox(owner, t.c_str(), caption, icon);
}

}  // namespace

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* mesh = nullptr;
    std::vector<std::string> meshes;
    bool yes = false;
    bool console = false;
    bool options_done = false;
    korvel::load_settings(korvel::options, argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (options_done || a.empty() || a[0] != '-' || a == "-") {
            if (a.empty()) return usage_error("the mesh name is empty");
            if (!mesh) mesh = argv[i];
            meshes.push_back(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(korvel::kOptionsHelp, stdout);
            std::fputs(kUsageEnd, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("korvel %s\n", KORVEL_VERSION);
            return 0;
        } else if (a == "-y" || a == "--yes") {
            yes = korvel::options.yes = true;
        } else if (a == "--console") {
            console = true;
        } else if (a == "-o" || a == "--output") {
            if (i + 1 >= argc) return usage_error("option '" + a + "' needs a file name");
            output = argv[++i];
        } else if (a.rfind("--output=", 0) == 0) {
            output = argv[i] + 9;
        } else if (a.size() > 2 && a[1] == 'o' && a[0] == '-' && a[2] != '-') {
            output = argv[i] + 2;
        } else {
            std::string error;
            switch (korvel::take_option(argc, argv, i, korvel::options, error)) {
                case korvel::OptionTaken::yes: break;
                case korvel::OptionTaken::error: return usage_error(error);
                case korvel::OptionTaken::no: return usage_error("unknown option '" + a + "'");
            }
        }
    }

    if (const std::string c = korvel::option_conflict(korvel::options); !c.empty()) return usage_error(c);

    // Work to do from here on: a signal ends it cleanly (interrupt.h).
    korvel::catch_signals();
    // The HTML report's page and the texts of the window's boxes.
    korvel::install_resources();

    // Many meshes, a folder or a list, the report alone, or an output
    // folder: no window at all.
    const std::string out = output ? output : "";
    const bool to_folder = !out.empty() && (out.back() == '/' || out.back() == '\\');
    if (korvel::options.report == korvel::Options::Report::html) {
        if (!to_folder) return usage_error("--report=html writes a folder: give it as -o DIR/");
        korvel::html_report_defaults(korvel::options);
    }
    if (meshes.size() > 1 || korvel::options.no_picture || to_folder ||
        (mesh && (mesh[0] == '@' || std::filesystem::is_directory(mesh)))) {
        if (meshes.empty()) return usage_error("no mesh given");
        if (output && !to_folder) return usage_error("with many meshes, give the output folder as -o DIR/");
        return korvel::run_batch(meshes, to_folder ? out : std::string());
    }

    // The window's save dialog takes the answer into its name buffer.
    if (output && std::strlen(output) >= korvel::kNameBuffer)
        return usage_error("the output name is too long: at most " + std::to_string(korvel::kNameBuffer - 1) +
                           " characters");

    // The desktop front end where there is a desktop to show it on; the
    // terminal everywhere else.
#ifdef _WIN32
    // On Windows the platform layer is Win32 itself: the windows, boxes and
    // dialogs are the system's, and there is no front end to choose.
    (void)console;
    (void)yes;
#else
    plat::TerminalFrontend terminal;
    terminal.set_assume_yes(yes);
    plat::set_frontend(&terminal);
#ifdef KORVEL_DESKTOP_MODULE
    // The desktop front end is a module of its own, loaded only here: a
    // run on the terminal does not load the toolkit at all.
    std::unique_ptr<plat::Frontend> desktop;
    if (!console && (has_env("DISPLAY") || has_env("WAYLAND_DISPLAY"))) {
        std::string why;
        desktop = plat::open_desktop(KORVEL_DESKTOP_MODULE, yes, &why);
        if (!desktop) std::fprintf(stderr, "korvel: %s; using the terminal\n", why.c_str());
    }
    if (desktop) plat::set_frontend(desktop.get());
#else
    (void)console;
#endif
#endif  // _WIN32
    images::set_message_handler(library_box);
    if (output) plat::preset_save_answer(output, yes);

    // The program proper sees the program name and the mesh, as the entry
    // of a desktop program sees its command line.
    char* args[] = {argv[0], const_cast<char*>(mesh), nullptr};
    plat::set_command_line(mesh ? 2 : 1, args);
    char empty[] = "";
    const int code = WinMain(plat::GetModuleHandle(nullptr), nullptr, mesh ? args[1] : empty, plat::SW_SHOW);
#ifndef _WIN32
    plat::set_frontend(&terminal);
#endif
    if (code != 0) return code;
    return korvel::window_status.exit_status(korvel::options.fail_on);
}
