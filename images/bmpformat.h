// bmpformat.h - the BMP file layout shared by the reader and the writers.
#pragma once

#include <cstddef>

namespace images {

struct image;

inline constexpr std::size_t kBmpFileHeader = 14;
inline constexpr std::size_t kBmpInfoHeader = 40;

// Colour table bytes for the record's stored depth: 4 * 2^bpp up to 8 bits.
std::size_t bmp_table_bytes(const image& I);

// Fills out (room for 14 + 40 + 1024 bytes) with the file header, the
// record's information header and its colour table; returns imagestart.
std::size_t bmp_head(unsigned char* out, const image& I, std::size_t pixel_bytes);

}  // namespace images
