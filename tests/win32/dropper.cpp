// dropper.dll - drops files on a window of the process that loads it, as
// the shell does: a DROPFILES block in memory of that process, posted as
// WM_DROPFILES.  (A drop handle is memory of the receiving process, so a
// test cannot post one from outside.)
//
// The end-to-end test loads it into korvel.exe with a remote thread; the
// order waits in the shared memory named kOrderName: the window, then the
// file names, each ended by a zero, the list by an empty name.  DllMain
// posts the drop and refuses to stay loaded, so the next load drops again.
#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "dropper.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    HANDLE map = OpenFileMappingA(FILE_MAP_READ, FALSE, kOrderName);
    if (!map) return FALSE;
    const auto* order = static_cast<const DropOrder*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, sizeof(DropOrder)));
    if (order) {
        // The names' length, the closing empty name included.
        std::size_t n = 0;
        while (n + 1 < sizeof order->names && (order->names[n] || order->names[n + 1])) ++n;
        n += 2;
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + n);
        if (auto* d = static_cast<DROPFILES*>(GlobalLock(block))) {
            d->pFiles = sizeof(DROPFILES);
            d->pt.x = 10;
            d->pt.y = 10;
            d->fWide = FALSE;
            std::memcpy(reinterpret_cast<char*>(d) + sizeof(DROPFILES), order->names, n);
            GlobalUnlock(block);
            if (!PostMessageA(reinterpret_cast<HWND>(order->window), WM_DROPFILES,
                              reinterpret_cast<WPARAM>(block), 0))
                GlobalFree(block);
        }
        UnmapViewOfFile(order);
    }
    CloseHandle(map);
    return FALSE;
}
