// Plane vectors: the helpers that need the maths library or a stream.
#include "xy.h"

#include <cinttypes>
#include <cmath>

namespace images {

double atan(const xy& z) {
    if (z.x == 0.0 && z.y == 0.0) return 0.0;
    return std::atan2(z.y, z.x);
}

xy norm(xy z) {
    double w = z.x * z.x + z.y * z.y;
    if (w == 0.0) return xy(1.0, 0.0);
    double r = std::sqrt(w);
    return xy(z.x / r, z.y / r);
}

void prij(FILE* DB, const char* S, ij X) {
    std::fprintf(DB, "%s=(%08" PRIx32 ",%08" PRIx32 "),", S, static_cast<std::uint32_t>(X.x),
                 static_cast<std::uint32_t>(X.y));
}

}  // namespace images
