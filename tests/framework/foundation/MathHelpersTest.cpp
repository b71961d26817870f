/*
 * Checks the numeric helpers against tables of inputs with exact or near results: mapping between
 * a proportion and a frame index, linear interpolation, rounding up to a power of two, quadratic
 * roots, line and circle intersection, and locating a point from three distances. The root and
 * intersection tests prefill their outputs with 99 to show what a call leaves unwritten.
 */
#include "framework/foundation/MathHelpers.h"

#include <gtest/gtest.h>

namespace d1framework
{
TEST(MathHelpers, ProportionAndIndex)
{
    struct Case { int32_t count; double proportion; int32_t index; };
    // proportionToIndex rounds proportion times (count - 1) to the nearest index: 0.5 x 60 = 30,
    // and 0.9917 x 60 = 59.502 gives 60. A single frame gives 0 for any proportion.
    const Case cases[] = {
        { 61, 0.5, 30 },
        { 61, 1.0, 60 },
        { 61, 0.0, 0 },
        { 61, 0.9917, 60 }, // 59.502: nearest frame
        { 61, 0.9916, 59 }, // 59.496
        { 1, 0.0, 0 },
        { 1, 0.7, 0 },
        { 1, 1.0, 0 },
        { 2, 0.5, 1 },      // a tie rounds up
        { 2, 0.49, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " frames at " << c.proportion);
        EXPECT_EQ(proportionToIndex(c.count, c.proportion), c.index);
    }
    // indexToProportion divides by count - 1, so index 30 of 61 frames is 30 / 60 = 0.5.
    EXPECT_DOUBLE_EQ(indexToProportion(30, 61), 0.5);
    EXPECT_DOUBLE_EQ(indexToProportion(0, 61), 0.0);
    EXPECT_DOUBLE_EQ(indexToProportion(60, 61), 1.0);
    // Every index survives a round trip through its proportion.
    for (uint32_t index = 0; index < 61; ++index)
        EXPECT_EQ(proportionToIndex(61, indexToProportion(index, 61)), static_cast<int32_t>(index));
}

TEST(MathHelpers, Lerp)
{
    EXPECT_EQ(lerp(2.0, 6.0, 0.0), 2.0);
    EXPECT_EQ(lerp(2.0, 6.0, 1.0), 6.0);
    EXPECT_EQ(lerp(2.0, 6.0, 0.25), 3.0);
    // A t outside 0 to 1 extrapolates: 2 + (6 - 2) x -0.5 = 0.
    EXPECT_EQ(lerp(2.0, 6.0, -0.5), 0.0);
}

TEST(MathHelpers, NextPowerOfTwo)
{
    struct Case { uint32_t n, expected; };
    const Case cases[] = {
        { 0, 0 }, // n - 1 wraps to all ones, + 1 wraps back to 0
        { 1, 1 },
        { 2, 2 },
        { 3, 4 },
        { 5, 8 },
        { 64, 64 },
        { 65, 128 },
        { 0x80000000u, 0x80000000u },
        { 0x80000001u, 0 }, // no 32-bit power of two is large enough
        { 0xFFFFFFFFu, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(nextPowerOfTwo(c.n), c.expected);
    }
}

TEST(MathHelpers, SolveSecondOrder)
{
    struct Case { double a, b, c; int numRoots; double first, second; };
    // Roots come out as (-b + sqrt(d)) / 2a, then (-b - sqrt(d)) / 2a. For x^2 - 3x + 2, d = 1
    // gives (3 + 1) / 2 = 2 first. A single root is written to both slots.
    const Case cases[] = {
        { 1.0, -3.0, 2.0, 2, 2.0, 1.0 },   // + root first
        { 1.0, 2.0, 1.0, 1, -1.0, -1.0 },
        { 1.0, 0.0, 1.0, 0, 0.0, 0.0 },
        { -2.0, 0.0, 8.0, 2, -2.0, 2.0 },  // negative a: the + root is the smaller
        { 2.0, 0.0, 0.0, 1, 0.0, 0.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " x^2 + " << c.b << " x + " << c.c);
        double roots[2] = { 99.0, 99.0 };
        ASSERT_EQ(solveSecondOrder(roots, c.a, c.b, c.c), c.numRoots);
        if (c.numRoots == 0)
        {
            EXPECT_EQ(roots[0], 99.0); // nothing written
            EXPECT_EQ(roots[1], 99.0);
            continue;
        }
        EXPECT_DOUBLE_EQ(roots[0], c.first);
        EXPECT_DOUBLE_EQ(roots[1], c.second);
    }
}

TEST(MathHelpers, IntersectLineCircle)
{
    struct Case { Point<double> p1, p2, centre; double radius; int numPoints; double out[4]; };
    // Points come back as x, y pairs in out[0..1] and out[2..3]; a tangent writes its one point
    // twice and a miss writes nothing. In the diagonal case the radius is 5 x sqrt 2, so along the
    // line at 45 degrees the circle is met 5 along each axis from (13, 3), at (18, 8) and (8, -2).
    const Case cases[] = {
        // Horizontal through the unit circle.
        { { -2, 0 }, { 2, 0 }, { 0, 0 }, 1.0, 2, { 1, 0, -1, 0 } },
        // The line extends beyond the two points.
        { { 0.1, 0 }, { 0.2, 0 }, { 0, 0 }, 1.0, 2, { 1, 0, -1, 0 } },
        // Off-centre circle, diagonal line y = x - 10 through its centre (13, 3).
        { { 10, 0 }, { 11, 1 }, { 13, 3 }, 5.0 * 1.4142135623730951, 2, { 18, 8, 8, -2 } },
        // Tangent.
        { { -5, 2 }, { 5, 2 }, { 0, 0 }, 2.0, 1, { 0, 2, 0, 2 } },
        // Miss.
        { { -5, 3 }, { 5, 3 }, { 0, 0 }, 2.0, 0, {} },
        // Vertical: through, tangent, miss, with a moved centre.
        { { 1, -9 }, { 1, 9 }, { 1, 1 }, 3.0, 2, { 1, 4, 1, -2 } },
        { { 4, -9 }, { 4, 9 }, { 1, 1 }, 3.0, 1, { 4, 1, 4, 1 } },
        { { 4.5, -9 }, { 4.5, 9 }, { 1, 1 }, 3.0, 0, {} },
        { { -2.5, 0 }, { -2.5, 1 }, { 1, 1 }, 3.0, 0, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "(" << c.p1.x << ", " << c.p1.y << ") to (" << c.p2.x << ", " << c.p2.y << ")");
        double out[4] = { 99, 99, 99, 99 };
        ASSERT_EQ(intersectLineCircle(out, c.p1, c.p2, c.centre, c.radius), c.numPoints);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(out[i], c.numPoints == 0 ? 99.0 : c.out[i], 1e-9) << "out[" << i << "]";
    }
}

TEST(MathHelpers, Trilaterate)
{
    // Radii are float, so results are checked only to within 1e-4. A radius of 0 puts the answer
    // on that circle's centre, as in the second and third cases.
    struct Case { Point<double> p1, p2, p3; float r1, r2, r3; Point<double> expected; };
    const Case cases[] = {
        { { 0, 0 }, { 10, 2 }, { 0, 10 }, 7.0710678f, 5.8309519f, 7.0710678f, { 5, 5 } },
        { { 0, 0 }, { 4, 3 }, { -3, 4 }, 5.0f, 0.0f, 7.0710678f, { 4, 3 } },
        { { 1, 1 }, { 5, 4 }, { 1, 9 }, 5.0f, 0.0f, 6.4031242f, { 5, 4 } },
        { { -2, -1 }, { 3, 7 }, { 8, 1 }, 6.0827625f, 7.0710678f, 4.1231056f, { 4, 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.expected.x << ", " << c.expected.y);
        const Point<double> found = trilaterate(c.p1, c.p2, c.p3, c.r1, c.r2, c.r3);
        EXPECT_NEAR(found.x, c.expected.x, 1e-4);
        EXPECT_NEAR(found.y, c.expected.y, 1e-4);
    }
}
} // namespace d1framework
