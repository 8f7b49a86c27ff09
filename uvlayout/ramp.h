// ramp.h - the colours a layout is painted in by measure: a diverging ramp
// for measures, distinct colours for islands and materials.
//
//   const uv::Rgba c = uv::cool_warm(0.5);      // 221 221 221, the middle
//   const uv::Rgba m = uv::distinct_colour(3);  // material 3's, every time
#pragma once

#include <cstdint>

#include "raster.h"

namespace uv {

// Kenneth Moreland's cool-warm ramp ("Diverging Color Maps for Scientific
// Visualization", 2009): blue 59 76 192 at 0, light grey 221 221 221 at
// 0.5, red 180 4 38 at 1, perceptually uniform between.  Its 33 published
// samples, joined by straight lines in RGB and rounded; t outside [0, 1]
// is clamped, NaN is 0.  Opaque.
Rgba cool_warm(double t);

// One colour for each index k, the same for k every time: hues stepped by
// the golden ratio's fraction of a turn (so that close indices lie far
// apart on the colour wheel), saturation 65, 40 or 85 % by k mod 3 and
// value 95 or 70 % by k mod 2 (so that indices whose hues come close again,
// 8 or 13 apart, differ in those).  Opaque.
Rgba distinct_colour(std::uint32_t k);

// Faces that a measure has no value for (no 3-D position, no area).
inline constexpr Rgba kNotMeasured{72, 72, 72, 255};

}  // namespace uv
