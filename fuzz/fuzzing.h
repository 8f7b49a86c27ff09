// fuzzing.h - what the fuzz targets share: a message handler that keeps
// quiet, a check that turns a broken promise into a crash libFuzzer reports,
// and a read of every byte a picture's record says it holds.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "images.h"

namespace fuzzing {

// A message handler that shows nothing.
inline int quiet(void*, const char*, const char*, unsigned) { return 1; }

// A fault: the abort is what libFuzzer and the sanitizers report.
inline void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// Reads every byte of the block the record says it holds (LL * Y + 7) into a
// volatile sink, so the reads stay in the program and AddressSanitizer sees
// a block that is short, MemorySanitizer one with undefined bytes.
inline void touch(const images::image& I) {
    const std::size_t n = static_cast<std::size_t>(I.LL) * static_cast<std::size_t>(I.Y) + 7;
    volatile unsigned sum = 0;
    for (std::size_t k = 0; k < n; ++k) sum = sum + I.P[k];
}

}  // namespace fuzzing
