// rows.h - row access shared by the conversions: source rows read, target
// rows written, and the bytes past a target row's pixels zeroed.
#pragma once

#include <cstddef>
#include <cstring>

#include "images.h"

namespace images {

inline const uchar* src_row(const image& I, int j) { return I.row(static_cast<short>(j)); }
inline uchar* dst_row(const image& J, int j) { return J.row(static_cast<short>(j)); }

// Zeroes the bytes of a target row past its pixels, so that files written
// from the target carry no leftovers of memory.
inline void clear_tail(uchar* row, std::size_t used, const image& J) {
    if (static_cast<std::size_t>(J.LL) > used) std::memset(row + used, 0, J.LL - used);
}

}  // namespace images
