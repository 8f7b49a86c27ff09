// meshscan.h - finding texture coordinates in a Wavefront OBJ file, fast.
//
// A texture-coordinate line is one whose first two bytes are "vt"; its
// first two numbers are read the way scanf's "%lf%lf" reads them from the
// line's first 255 bytes (a longer line is still one line: its tail is
// never looked at).  The file streams through a fixed 1 MiB buffer, so
// memory stays flat whatever the file's size.
#pragma once

#include <cstddef>
#include <cstdio>

namespace korvel {

// Parses up to n numbers from [s, end) as "%lf%lf..." would; returns how
// many it read (0 to n) into out.
int parse_numbers(const char* s, const char* end, double* out, int n);

// What a scan found.
struct VtScan {
    long lines = 0;       // texture-coordinate lines, whatever they hold
    bool read_error = false;
};

// Calls plot(ctx, u, v) for every texture-coordinate line with at least one
// number (v is 0 when the line has only u).  With threads > 1 a large
// regular file is scanned in pieces (of at least 8 MiB, each from a line's
// start) on that many threads at once: plot is then called from all of
// them, in no particular order, and must be safe for that.
using VtPlot = void (*)(void* ctx, double u, double v);
VtScan scan_vt_lines(std::FILE* f, VtPlot plot, void* ctx, unsigned threads = 1);

// The number of bytes of a line that decide what it is and what it holds.
inline constexpr std::size_t kLineHead = 255;

}  // namespace korvel
