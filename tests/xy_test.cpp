// Plane vectors, fixed point and the scalar helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "xy.h"

using namespace images;

namespace {

constexpr double pi = std::numbers::pi;

void expect_xy(const xy& got, double x, double y, double tol = 1e-12) {
    EXPECT_NEAR(got.x, x, tol);
    EXPECT_NEAR(got.y, y, tol);
}

TEST(Xy, AngleAndUnitVector) {
    xy zero(0, 0), up(0, 1), left(-1, 0), down(0, -1);
    EXPECT_EQ(atan(zero), 0.0);
    EXPECT_DOUBLE_EQ(atan(up), pi / 2);
    EXPECT_DOUBLE_EQ(atan(left), pi);
    EXPECT_DOUBLE_EQ(atan(down), -pi / 2);
    EXPECT_DOUBLE_EQ(atan(1.0), pi / 4);  // the one-argument atan stays callable

    expect_xy(norm(xy(0, 0)), 1, 0, 0);
    expect_xy(norm(xy(3, 4)), 0.6, 0.8);
    expect_xy(norm(xy(-2, 0)), -1, 0, 0);
}

TEST(Xy, Arithmetic) {
    const xy a(1, 2), b(3, -4);
    expect_xy(a + b, 4, -2, 0);
    expect_xy(a - b, -2, 6, 0);
    expect_xy(-a, -1, -2, 0);
    expect_xy(a * 2.5, 2.5, 5, 0);
    expect_xy(a | 4L, 0.25, 0.5, 0);
    expect_xy(a & b, 3, -8, 0);
    expect_xy(a % b, 1.0 / 3, -0.5);
    expect_xy(a * b, 1 * 3 - 2 * -4, 1 * -4 + 2 * 3, 0);  // complex product
    expect_xy(b * a, 11, 2, 0);                           // commutes
    expect_xy(--a, 1, -2, 0);                             // conjugate
    expect_xy(a, 1, 2, 0);                                // ... a unchanged
    expect_xy((a * b) | b, 1, 2);                         // quotient undoes the product
    EXPECT_EQ(a ^ b, 1 * -4 - 2 * 3);                     // cross product
    EXPECT_EQ(a.rr(), 5);
    xy c = a;
    c += b;
    expect_xy(c, 4, -2, 0);
    c -= b;
    expect_xy(c, 1, 2, 0);
    c *= xy(0, 1);  // a quarter turn clockwise on screen
    expect_xy(c, -2, 1, 0);
}

TEST(Xy, TurnsAndPowers) {
    const xy t30(std::cos(pi / 6), std::sin(pi / 6));
    expect_xy(t30 ^ 3L, 0, 1);          // three times 30 degrees
    expect_xy(t30 ^ 0L, 1, 0, 0);
    expect_xy(t30 ^ -1L, t30.x, -t30.y);  // the inverse turn is the conjugate
    expect_xy(xy(2, 0) ^ -2L, 0.25, 0);
    expect_xy(xy(1, 1) ^ 2L, 0, 2, 0);
    // Turning (2, 1) a quarter turn about (1, 1) gives (1, 2).
    expect_xy(xy(2, 1).rot1(xy(1, 1), xy(0, 1)), 1, 2, 0);
}

TEST(Ij, FixedPointConversion) {
    struct Case { xy in; std::int32_t x, y; };
    const Case cases[] = {
        {{1.5, -1.5}, 98304, -98304},
        {{-0.00001, 0}, 0, 0},                    // truncation toward zero
        {{-1.0 / 65536 * 1.5, 2.0 / 65536 * 0.75}, -1, 1},
        {{32767.99, -32768}, 2147482992, INT32_MIN},
        {{40000, -40000}, INT32_MAX, INT32_MIN},  // saturates
        {{NAN, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        ij v(c.in);
        EXPECT_EQ(v.x, c.x) << c.in.x;
        EXPECT_EQ(v.y, c.y) << c.in.y;
    }
    // The whole part is an arithmetic shift: -1.5 gives -2.
    EXPECT_EQ(ij(xy(-1.5, 0)).x >> 16, -2);
}

TEST(Ij, Arithmetic) {
    const ij a(3, -3);
    EXPECT_EQ((a * 0.5).x, 1);
    EXPECT_EQ((a * 0.5).y, -1);
    EXPECT_EQ((a * 2L).x, 6);
    EXPECT_EQ((a * 2L).y, -6);
    EXPECT_EQ((a * 2).y, -6);
    EXPECT_EQ((a + ij(1, 1)).y, -2);
    EXPECT_EQ((a - ij(1, 1)).x, 2);
    ij b(INT32_MAX, INT32_MIN);
    b += ij(1, -1);  // wraps instead of overflowing
    EXPECT_EQ(b.x, INT32_MIN);
    EXPECT_EQ(b.y, INT32_MAX);
    b -= ij(1, -1);
    EXPECT_EQ(b.x, INT32_MAX);
    EXPECT_EQ((ij(65536, 0) * 65536L).x, 0);
}

TEST(Ij, TraceFormat) {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    prij(f, "A", ij(65536, -1));
    prij(f, "dv", ij(0, 0x7fffffff));
    std::rewind(f);
    char buf[128] = {};
    std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    EXPECT_EQ(std::string(buf, n), "A=(00010000,ffffffff),dv=(00000000,7fffffff),");
}

TEST(MinMax, SecondArgumentOnATie) {
    EXPECT_EQ(min(3, 4), 3);
    EXPECT_EQ(max(3, 4), 4);
    EXPECT_EQ(min(-3, 4), -3);
    EXPECT_EQ(maxl(-5L, -7L), -5L);
    EXPECT_EQ(minl(-5L, -7L), -7L);
    EXPECT_EQ(minf(2.5, 1.5), 1.5);
    EXPECT_EQ(maxf(2.5, 1.5), 2.5);
    // Ties: the second argument.  With -0.0 and 0.0 (equal) the sign shows it.
    EXPECT_TRUE(std::signbit(minf(0.0, -0.0)));
    EXPECT_FALSE(std::signbit(minf(-0.0, 0.0)));
    EXPECT_TRUE(std::signbit(maxf(0.0, -0.0)));
    EXPECT_EQ(min(3, 3), 3);
    // Each argument is evaluated once.
    int k = 0;
    EXPECT_EQ(max(++k, 0), 1);
    EXPECT_EQ(k, 1);
}

}  // namespace
