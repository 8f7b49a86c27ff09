// pngdeflate.h - how the PNG writer deflates its picture: through libspng
// and zlib on the calling thread, or with libdeflate in blocks of rows on
// every core (pngblocks.cpp, where the library is built with libdeflate).
// The settings are here for the benchmark that chose them
// (bench/png_bench.cpp).  Not part of the library's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace images::detail {

// The row filters, by their bits in libspng's SPNG_FILTER_CHOICE.
inline constexpr int kFilterNone = 8, kFilterSub = 16, kFilterUp = 32, kFilterAverage = 64, kFilterPaeth = 128;

struct PngDeflate {
    bool blocks;   // libdeflate in blocks of rows (where built with it), else libspng and zlib
    int level;     // libdeflate's level (0..12) in blocks, zlib's (0..9) otherwise
    int filters;   // the row filters tried (kFilter* bits).  In blocks only None,
                   // Sub and Up: one alone filters every row, several are
                   // tried on each row and the cheapest kept (pngblocks.cpp)
    int strategy;  // zlib's strategy (Z_DEFAULT_STRATEGY 0, Z_FILTERED 1, Z_RLE 3, ...)
};

// Test seams, exported so that tests reach them in a shared build too;
// not for programs.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif
// True where the library was built with libdeflate: blocks can be had.
bool png_blocks_built();

// The settings every later pngwrite uses; gives the ones before.  Without
// libspng it only keeps them; without libdeflate, blocks is not taken.
PngDeflate png_deflate(PngDeflate d);
PngDeflate png_deflate();
#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

// A block holds about 1 MiB of scanlines (each a filter byte and its
// row's bytes), at least one row: fixed by the row's length alone, so that
// the bytes written never depend on the number of threads.
inline constexpr std::size_t kPngBlockBytes = std::size_t{1} << 20;
constexpr std::size_t png_block_rows(std::size_t row_bytes) {
    return kPngBlockBytes / (row_bytes + 1) > 0 ? kPngBlockBytes / (row_bytes + 1) : 1;
}

// The picture's rows as the PNG file holds them before filtering.
struct PngRows {
    std::size_t bytes;     // of one row
    std::size_t count;     // rows
    unsigned pixel_bytes;  // how far back Sub looks: bytes a pixel, 1 below 8 bits
    std::function<void(std::size_t row, unsigned char* out)> pack;  // row (0 the top) into out
};

// A PNG file's 32-bit field: big-endian.
inline void png_put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Bytes to the file in order; false once a write failed.
using PngPut = std::function<bool(const unsigned char* p, std::size_t n)>;

enum class PngBlocksEnd { ok, no_memory, cannot_write, internal };

// One chunk: length, type, data, CRC.
bool png_put_chunk(const PngPut& put, const char type[4], const unsigned char* data, std::size_t n);

// The picture's IDAT chunks: its rows filtered by d.filters and deflated by
// libdeflate at d.level in blocks, on up to pngwrite_threads() threads,
// into one zlib stream.  Every write is made on the calling thread.
PngBlocksEnd png_put_blocks(const PngPut& put, const PngRows& rows, const PngDeflate& d);

}  // namespace images::detail
