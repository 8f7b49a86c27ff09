// pngdeflate.h - the PNG writer's deflate settings, for the benchmark that
// chose them (bench/png_bench.cpp).  Not part of the library's interface.
#pragma once

namespace images::detail {

struct PngDeflate {
    int level;     // zlib level, 0..9
    int filters;   // libspng's SPNG_FILTER_CHOICE bits: the row filters tried
    int strategy;  // zlib strategy (Z_DEFAULT_STRATEGY 0, Z_FILTERED 1, Z_RLE 3, ...)
};

// The settings every later pngwrite uses; gives the ones before.  Without
// libspng it only keeps them.
PngDeflate png_deflate(PngDeflate d);
PngDeflate png_deflate();

}  // namespace images::detail
