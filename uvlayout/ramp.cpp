// Moreland's cool-warm ramp and the distinct colours of islands and
// materials.
#include "ramp.h"

#include <cmath>

namespace uv {

namespace {

// Moreland's 33 samples of cool-warm (red, green, blue) at t = k / 32.
constexpr std::uint8_t kCoolWarm[33][3] = {
    {59, 76, 192},   {68, 90, 204},   {77, 104, 215},  {87, 117, 225},  {98, 130, 234},  {108, 142, 241},
    {119, 154, 247}, {130, 165, 251}, {141, 176, 254}, {152, 185, 255}, {163, 194, 255}, {174, 201, 253},
    {184, 208, 249}, {194, 213, 244}, {204, 217, 238}, {213, 219, 230}, {221, 221, 221}, {229, 216, 209},
    {236, 211, 197}, {241, 204, 185}, {245, 196, 173}, {247, 187, 160}, {247, 177, 148}, {247, 166, 135},
    {244, 154, 123}, {241, 141, 111}, {236, 127, 99},  {229, 112, 88},  {222, 96, 77},   {213, 80, 66},
    {203, 62, 56},   {192, 40, 47},   {180, 4, 38},
};

// Clamps before rounding, so the narrowing cast cannot wrap round.
std::uint8_t channel(double v) { return static_cast<std::uint8_t>(std::lround(v < 0 ? 0 : (v > 255 ? 255 : v))); }

}  // namespace

Rgba cool_warm(double t) {
    if (!(t > 0)) t = 0;  // NaN too
    if (t > 1) t = 1;
    const double x = t * 32;
    // Held to 31 so that sample k + 1 exists; at t = 1, f is then 1 and the last sample comes out
    // exactly. For t = 0.51, x is 16.32, k is 16 and f is 0.32, giving 224 219 217.
    const int k = x >= 32 ? 31 : static_cast<int>(x);
    const double f = x - k;
    auto mix = [&](int c) { return channel(kCoolWarm[k][c] + f * (kCoolWarm[k + 1][c] - kCoolWarm[k][c])); };
    return Rgba{mix(0), mix(1), mix(2), 255};
}

Rgba distinct_colour(std::uint32_t k) {
    // Hue in turns, from a blue for 0.
    constexpr double kGolden = 0.6180339887498949;
    // h lies in [0, 6): its whole part picks the sector of the colour wheel, its fraction the
    // place within it.
    const double h = std::fmod(0.6 + kGolden * k, 1.0) * 6;
    constexpr double kSaturation[] = {0.65, 0.40, 0.85};
    const double s = kSaturation[k % 3], v = k % 2 ? 0.70 : 0.95;
    const int sector = static_cast<int>(h) % 6;
    const double f = h - std::floor(h);
    // p is the lowest channel, q falls across a sector and t rises. For k = 0, h is 3.6, s 0.65
    // and v 0.95, so sector 3 gives 85 148 242.
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
        case 0: r = v, g = t, b = p; break;
        case 1: r = q, g = v, b = p; break;
        case 2: r = p, g = v, b = t; break;
        case 3: r = p, g = q, b = v; break;
        case 4: r = t, g = p, b = v; break;
        default: r = v, g = p, b = q; break;
    }
    return Rgba{channel(255 * r), channel(255 * g), channel(255 * b), 255};
}

}  // namespace uv
