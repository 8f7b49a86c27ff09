// gif.h - the GIF reader's internal entry, for the fuzz target.
#pragma once

#include <cstdint>
#include <span>

#include "images.h"

namespace images {

// gifread_memory with a cap on the picture's pixels (wide * high): a larger
// image is refused with a message before its block is made.  max_pixels 0
// means no cap beyond the record's own limits.
int gifread_capped(image& I, std::span<const std::uint8_t> file, pal4 bkgd, const char* name,
                   std::int64_t max_pixels);

}  // namespace images
