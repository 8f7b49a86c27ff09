// window.h - the part of texture space a picture shows.
//
// A picture shows the unit square; to show another window of texture
// space, the layout's coordinates are moved so that the window becomes the
// unit square (UDIM tiles are windows too).
#pragma once

#include "mesh.h"

namespace uv {

struct Window {
    double u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // u0 < u1, v0 < v1
};

// The box of m's finite texture coordinates; false when it has none.
bool layout_box(const Mesh& m, Window& box);

// The window that shows box whole on a picture: a square around it (fit
// false) or the box's own aspect (fit true; W and H then change: the
// picture's larger side goes along the box's longer one, the other follows
// the box's aspect, at least one pixel).  Either way the box is centred,
// with half a pixel to spare on every side, so that every coordinate's dot
// and every edge lies on the picture.  A box of no size is shown one unit
// wide.  W and H stay within max_W and max_H.
Window window_around(const Window& box, bool fit, int& W, int& H, int max_W, int max_H);

// Moves m's texture coordinates so that w becomes the unit square.
void into_window(Mesh& m, const Window& w);

}  // namespace uv
