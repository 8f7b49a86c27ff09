// xy.h - plane vectors for the image library.
//
//   xy  two doubles: a point or a direction in the plane, also read as a
//       complex number x + iy (a unit xy is a rotation).
//   ij  two signed 32-bit integers: a pixel position (x the column, y the row
//       from the top) or a 16.16 fixed-point vector (65536 stands for 1.0).
#pragma once

#include <cstdint>

namespace images {

struct xy {
    double x, y;
};

struct ij {
    std::int32_t x, y;
};

}  // namespace images
