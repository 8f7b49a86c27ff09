// The program entry, the main window and its procedure.
//
// A mesh name reaches file by the menu's open dialog, by a drop of one
// file, or from the command line; the last waits until the window's first
// paint.  Each ends in MakeTexMap, run inside the handling of one message.
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvel.h"
#include "mainwin.h"
#include "report.h"
#include "status.h"

extern const plat::ResourceEntry korvel_resources[];
extern const std::size_t korvel_resource_count;

const char progname[] = "KORVEL";
plat::HINSTANCE Instance = nullptr;
plat::HWND Main = nullptr;
std::uint8_t Argc = 0;

namespace {

using namespace plat;

const char kHelp[] =
    "Make a texture map .BMP file for an .OBJ mesh file. This program will accept drag-and-drop.";
const char kTooLong[] = "this file name is too long";

enum Command : unsigned { kMake = 256, kExit = 262, kHelpItem = 263 };

// The text resources of the program module, for the image library.
const char* text_resource(const char* name) {
    HINSTANCE module = Instance ? Instance : GetModuleHandle(nullptr);
    HRSRC r = FindResource(module, name, MAKEINTRESOURCE(RT_RCDATA));
    if (!r) return nullptr;
    HGLOBAL g = LoadResource(module, r);
    const char* text = static_cast<const char*>(LockResource(g));
    // A text resource ends with a zero inside its bytes, or it is no text.
    const bool ended = text && std::memchr(text, 0, SizeofResource(module, r)) != nullptr;
    FreeResource(g);
    return ended ? text : nullptr;
}

}  // namespace

void korvel::install_resources() {
    set_module_resources(GetModuleHandle(nullptr), korvel_resources, korvel_resource_count);
    images::set_resource_handler(text_resource);
}

int WinMain(HINSTANCE instance, HINSTANCE previous, char*, int) {
    Instance = instance;
    Argc = static_cast<std::uint8_t>(command_argc());
    if (Argc > 1) {
        const char* arg = command_argv()[1];
        const std::size_t n = std::strlen(arg);
        if (n >= sizeof file) {
            // It cannot be held whole; a cut name could name another file.
            korvel::window_status.ask();
            MessageBox(nullptr, arg, kTooLong, MB_ICONEXCLAMATION);
            Argc = 0;
        } else {
            std::memcpy(file, arg, n + 1);
        }
    }
    if (!previous) Register(progname, MainWinProc);
    Main = newwindow(progname, progname, static_cast<long>(WS_MAXIMIZE));
    if (!Main) std::exit(0);

    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    return static_cast<int>(msg.wParam);
}

void Register(const char* name, WNDPROC proc) {
    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = proc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 2;
    wc.hInstance = Instance;
    wc.hIcon = LoadIcon(Instance, "KORVEL");  // this icon whatever the class
    wc.hCursor = LoadCursor(nullptr, MAKEINTRESOURCE(IDC_ARROW));
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = name;
    if (!RegisterClass(&wc)) std::exit(0);
}

HWND newwindow(const char* clas, const char* name, long c) {
    HWND w = CreateWindowEx(0, clas, name, static_cast<std::uint32_t>(c) | WS_OVERLAPPEDWINDOW,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                            nullptr, Instance, nullptr);
    if (w) {
        ShowWindow(w, SW_SHOW);
        UpdateWindow(w);
    }
    return w;
}

LRESULT MainWinProc(HWND wn, unsigned message, WPARAM S, LPARAM L) {
    switch (message) {
        case WM_CREATE:
            SetMenu(wn, LoadMenu(Instance, progname));
            DragAccept(wn);
            ShowWindow(wn, SW_SHOW);
            break;

        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;

        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(wn, &ps);
            EndPaint(wn, &ps);
            // Cleared first: the dialogs of the texture map let further
            // paint messages through, and the argument is acted on once.
            if (Argc > 1) {
                Argc = 0;
                MakeTexMap(wn);
            }
            break;
        }

        case WM_GETMINMAXINFO:
            if (auto* mmi = reinterpret_cast<MINMAXINFO*>(L)) mmi->ptMaxPosition = POINT{-4, -4};
            return 0;

        case WM_COMMAND:
            switch (LOWORD(S)) {
                case kMake:
                    if (GetFileName(wn, file, "file to read mesh from?", "OBJ files\0*.OBJ\0", 0))
                        MakeTexMap(wn);
                    break;
                case kExit:
                    SendMessage(wn, WM_CLOSE, 0, 0);
                    return 0;
                case kHelpItem:
                    MessageBox(wn, kHelp, "korvel help", MB_OK);
                    break;
                default:
                    return 0;
            }
            break;

        case WM_ENTERIDLE:
            return 0;

        case WM_DROPFILES: {
            HDROP drop = reinterpret_cast<HDROP>(S);
            if (Draghowmanyfiles(drop) != 1) {
                MessageBox(wn, "one file at a time please", "dragdrop", MB_ICONEXCLAMATION);
                DragFinish(drop);
                return 0;
            }
            if (const unsigned n = DragQueryFile(drop, 0, nullptr, 0); n >= sizeof file) {
                // A cut name could name another file: refused whole.
                std::string name(n + 1, '\0');
                DragQueryFile(drop, 0, name.data(), n + 1);
                DragFinish(drop);
                MessageBox(wn, name.c_str(), kTooLong, MB_ICONEXCLAMATION);
                return 0;
            }
            DragQueryFile(drop, 0, file, sizeof file);
            DragFinish(drop);
            MessageBox(wn, "reading this file", file, MB_OK);
            MakeTexMap(wn);
            break;
        }

        default:
            break;
    }
    return DefWindowProc(wn, message, S, L);
}
