#include "framework/foundation/Point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace d1framework
{
TEST(Point, ToIntTruncatesTowardZero)
{
    struct Case { double x, y; int32_t expectedX, expectedY; };
    const Case cases[] = {
        { -1.7, 2.7, -1, 2 },
        { 0.999, -0.999, 0, 0 },
        { 3.0, -3.0, 3, -3 },
        // Out of range and NaN clamp instead of converting undefined values.
        { 1e12, -1e12, INT32_MAX, INT32_MIN },
        { std::nan(""), std::numeric_limits<double>::infinity(), 0, INT32_MAX },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        // For example, -1.7 gives -1 rather than -2, and 1e12 gives INT32_MAX.
        EXPECT_EQ(Point<double>(c.x, c.y).toInt(), Point<int32_t>(c.expectedX, c.expectedY));
    }
    // A float Point truncates the same way: -2.5f gives -2.
    EXPECT_EQ(Point<float>(-2.5f, 7.9f).toInt(), Point<int32_t>(-2, 7));
}

TEST(Point, WideningConversions)
{
    EXPECT_EQ(Point<int32_t>(INT32_MAX, -5).toDouble(), Point<double>(2147483647.0, -5.0));
    EXPECT_EQ(Point<float>(0.1f, -2.5f).toDouble(), Point<double>(static_cast<double>(0.1f), -2.5));
    // 2^24 + 1 has no float; the nearest is 2^24.
    EXPECT_EQ(toFloatPoint(Point<int32_t>(16777217, -3)), Point<float>(16777216.0f, -3.0f));
}
} // namespace d1framework
