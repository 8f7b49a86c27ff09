// The shell helpers: accepting dropped files, counting them, and the
// scoped one-item menu bar.
#include "mainwin.h"

void DragAccept(void* wn) { plat::DragAcceptFiles(wn, 1); }

void DragReject(void* wn) { plat::DragAcceptFiles(wn, 0); }

int Draghowmanyfiles(void* hdrop) {
    // The index with all bits set asks for the count.
    return static_cast<int>(plat::DragQueryFile(hdrop, 4294967295u, nullptr, 0));
}

menudisp::menudisp(void* wn, const char* s) : w(wn), m(plat::GetMenu(wn)), n(plat::CreateMenu()) {
    plat::AppendMenu(n, plat::MF_STRING, 0, s);
    plat::SetMenu(w, n);
    plat::DrawMenuBar(w);
}

menudisp::~menudisp() {
    plat::SetMenu(w, m);
    plat::DestroyMenu(n);
    plat::DrawMenuBar(w);
}
