// xy.h - plane vectors for the image library.
//
//   xy  two doubles: a point or a direction in the plane, also read as a
//       complex number x + iy (a unit xy is a rotation).  x grows to the
//       right, y downwards, so a positive angle turns clockwise on screen.
//   ij  two signed 32-bit integers: a pixel position (x the column, y the row
//       from the top) or a 16.16 fixed-point vector (65536 stands for 1.0).
//       ij(xy) makes the fixed-point form, truncating toward zero; the whole
//       part of a fixed-point value is v >> 16, which rounds toward minus
//       infinity (-1.5 is -98304, and -98304 >> 16 is -2).
//
// Example: turn the vector (2, 0) clockwise by 30 degrees and step it as a
// fixed-point vector.
//
//   xy turn(std::cos(pi / 6), std::sin(pi / 6));   // a unit vector
//   xy v = xy(2, 0) * turn;                          // complex product
//   ij step(v);                                      // 16.16: (113511, 65536)
//   ij p = ij(0, 0) + step * 3L;                     // exact integer multiple
//
// The operators on xy, for values a and b:
//   a + b, a - b, -a, a += b, a -= b   sums and differences
//   a * b                              complex product a (x) b: turns a by
//                                      the angle of b when b is a unit vector
//   a *= b                             a = a * b
//   --a                                conjugate a* = (a.x, -a.y): the
//                                      opposite turn; a itself is not changed
//   a | b                              complex quotient a / b, so (a * b) | b
//                                      gives a back (b must not be zero)
//   a & b                              component-wise product (a.x b.x, a.y b.y)
//   a % b                              component-wise quotient (a.x / b.x, a.y / b.y)
//   a * d, a | n                       both components times d, divided by n
//   a ^ b                              cross product a.x b.y - a.y b.x: positive
//                                      when b lies clockwise of a on screen
//   a ^ n                              complex power a^n (a^0 is (1, 0); a
//                                      negative n takes powers of 1 / a)
//   a.rr()                             squared length a.x^2 + a.y^2
//   a.rot1(c, t)                       a turned about the centre c by the unit
//                                      vector t: c + (a - c) * t
//
// Integer arithmetic on ij wraps modulo 2^32 instead of overflowing; the
// conversions from double saturate at the ends of the 32-bit range (NaN
// gives 0).  Code that must not wrap checks its ranges first.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace images {

// Everything declared here is the library's interface: exported from a
// shared build, whose other symbols stay hidden.
#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

struct xy {
    double x, y;

    constexpr xy() : x(0.0), y(0.0) {}
    constexpr xy(double X, double Y) : x(X), y(Y) {}
    constexpr xy(const xy& o) = default;
    constexpr xy& operator=(const xy& o) = default;

    constexpr void operator+=(const xy& b) { x += b.x; y += b.y; }
    constexpr void operator-=(const xy& b) { x -= b.x; y -= b.y; }
    constexpr xy operator+(const xy& b) const { return xy(x + b.x, y + b.y); }
    constexpr xy operator-(const xy& b) const { return xy(x - b.x, y - b.y); }
    constexpr xy operator-() const { return xy(-x, -y); }
    constexpr xy operator&(const xy& b) const { return xy(x * b.x, y * b.y); }
    constexpr xy operator%(const xy& b) const { return xy(x / b.x, y / b.y); }
    constexpr xy operator*(const xy& b) const { return xy(x * b.x - y * b.y, x * b.y + y * b.x); }
    constexpr xy operator*(double d) const { return xy(x * d, y * d); }
    constexpr xy operator|(const xy& b) const {
        double w = b.x * b.x + b.y * b.y;
        return xy((x * b.x + y * b.y) / w, (y * b.x - x * b.y) / w);
    }
    constexpr xy operator|(long n) const {
        return xy(x / static_cast<double>(n), y / static_cast<double>(n));
    }
    constexpr void operator*=(const xy& b) { *this = *this * b; }
    constexpr double operator^(const xy& b) const { return x * b.y - y * b.x; }
    constexpr xy operator^(long n) const {
        // Square and multiply; n may be negative (powers of 1 / a).
        xy base = n < 0 ? xy(1.0, 0.0) | *this : *this;
        unsigned long k = n < 0 ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
        xy r(1.0, 0.0);
        while (k) {
            if (k & 1) r *= base;
            base *= base;
            k >>= 1;
        }
        return r;
    }
    constexpr xy operator--() const { return xy(x, -y); }
    constexpr double rr() const { return x * x + y * y; }
    constexpr xy rot1(const xy& c, const xy& t) const { return c + (*this - c) * t; }
};

struct ij {
    std::int32_t x, y;

    constexpr ij() : x(0), y(0) {}
    // Values outside 32 bits keep their low 32 bits.
    constexpr ij(long X, long Y) : x(static_cast<std::int32_t>(X)), y(static_cast<std::int32_t>(Y)) {}
    // 16.16 fixed point: each component times 65536, truncated toward zero.
    constexpr ij(const xy& v) : x(fix(v.x)), y(fix(v.y)) {}
    constexpr ij(const ij& o) = default;
    constexpr ij& operator=(const ij& o) = default;

    constexpr void operator+=(const ij& b) { x = wrap(x, b.x, 1); y = wrap(y, b.y, 1); }
    constexpr void operator-=(const ij& b) { x = wrap(x, b.x, -1); y = wrap(y, b.y, -1); }
    constexpr ij operator+(const ij& b) const { ij r(*this); r += b; return r; }
    constexpr ij operator-(const ij& b) const { ij r(*this); r -= b; return r; }
    // Each component times d, truncated toward zero (rounds once per component).
    constexpr ij operator*(double d) const { return ij(sat(x * d), sat(y * d)); }
    // Each component times n in 32-bit integer arithmetic (exact unless it wraps).
    constexpr ij operator*(int n) const { return ij(mul(x, n), mul(y, n)); }
    constexpr ij operator*(long n) const { return ij(mul(x, n), mul(y, n)); }

private:
    static constexpr std::int32_t sat(double v) {
        if (!(v == v)) return 0;  // NaN
        if (v >= 2147483647.0) return INT32_MAX;
        if (v <= -2147483648.0) return INT32_MIN;
        return static_cast<std::int32_t>(v);  // truncates toward zero
    }
    static constexpr std::int32_t fix(double v) { return sat(v * 65536.0); }
    static constexpr std::int32_t wrap(std::int32_t a, std::int32_t b, int sign) {
        std::uint32_t ua = static_cast<std::uint32_t>(a), ub = static_cast<std::uint32_t>(b);
        return static_cast<std::int32_t>(sign > 0 ? ua + ub : ua - ub);
    }
    static constexpr std::int32_t mul(std::int32_t a, long n) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(n));
    }
};

// The angle of z in radians, atan2(z.y, z.x); 0 for the zero vector.
double atan(const xy& z);
using std::atan;  // keeps atan(double) callable inside the namespace

// z scaled to length 1; the zero vector gives (1, 0), which as a turn is none.
xy norm(xy z);

// Writes "S=(xxxxxxxx,yyyyyyyy)," to DB: the two components as their 32-bit
// patterns in lower-case hex.  No line end.  For tracing fixed-point values.
void prij(FILE* DB, const char* S, ij X);

// The smaller or larger of two values; on a tie each returns its second
// argument.  Plain functions (each argument evaluated once); being
// non-templates they win over std::min and std::max for int arguments where
// both are visible.
constexpr int min(int i, int j) { return i < j ? i : j; }
constexpr int max(int i, int j) { return i > j ? i : j; }
constexpr long minl(long i, long j) { return i < j ? i : j; }
constexpr long maxl(long i, long j) { return i > j ? i : j; }
constexpr double minf(double i, double j) { return i < j ? i : j; }
constexpr double maxf(double i, double j) { return i > j ? i : j; }

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

}  // namespace images
