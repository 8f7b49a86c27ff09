// The window of texture space a picture shows.
#include "window.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace uv {

bool layout_box(const Mesh& m, Window& box) {
    bool any = false;
    for (const UV& t : m.vt) {
        if (!std::isfinite(t.u) || !std::isfinite(t.v)) continue;
        if (!any) {
            box = Window{t.u, t.v, t.u, t.v};
            any = true;
            continue;
        }
        box.u0 = std::min(box.u0, t.u), box.u1 = std::max(box.u1, t.u);
        box.v0 = std::min(box.v0, t.v), box.v1 = std::max(box.v1, t.v);
    }
    return any;
}

Window window_around(const Window& box, bool fit, int& W, int& H, int max_W, int max_H) {
    double du = box.u1 - box.u0, dv = box.v1 - box.v0;
    // Finite coordinates far apart may still differ by infinity.
    if (!std::isfinite(du)) du = std::numeric_limits<double>::max();
    if (!std::isfinite(dv)) dv = std::numeric_limits<double>::max();
    if (du <= 0 && dv <= 0) du = dv = 1;
    if (fit) {
        const int longest = std::max(W, H);
        const double aspect = std::min(du, dv) / std::max(du, dv);
        const int shorter = static_cast<int>(std::clamp(std::lround(longest * aspect), 1L, static_cast<long>(longest)));
        W = du >= dv ? longest : shorter;
        H = du >= dv ? shorter : longest;
        W = std::min(W, max_W), H = std::min(H, max_H);
        // A box of no height (or width) is one pixel of the other's size.
        if (dv <= 0) dv = du * H / W;
        if (du <= 0) du = dv * W / H;
    } else {
        du = dv = std::max(du, dv);
    }
    // Half a pixel to spare on each side: the size s shown on n pixels
    // becomes s n / (n - 1).
    const double su = W > 1 ? du * W / (W - 1) : du * 2, sv = H > 1 ? dv * H / (H - 1) : dv * 2;
    const double cu = box.u0 / 2 + box.u1 / 2, cv = box.v0 / 2 + box.v1 / 2;
    return Window{cu - su / 2, cv - sv / 2, cu + su / 2, cv + sv / 2};
}

void into_window(Mesh& m, const Window& w) {
    const double su = w.u1 - w.u0, sv = w.v1 - w.v0;
    for (UV& t : m.vt) t = UV{(t.u - w.u0) / su, (t.v - w.v0) / sv};
}

}  // namespace uv
