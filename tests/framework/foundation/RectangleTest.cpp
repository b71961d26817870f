#include "framework/foundation/Rectangle.h"

#include <gtest/gtest.h>

#include <limits>

namespace d1framework
{
namespace
{
using IntRect = Rectangle<int32_t>;
using DoubleRect = Rectangle<double>;
} // namespace

static std::ostream& operator<<(std::ostream& os, const IntRect& r)
{
    return os << "(" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << ")";
}

TEST(Rectangle, ToIntEnclosingCoversEveryTouchedPixel)
{
    struct Case { DoubleRect rect; IntRect enclosing, truncated; };
    const Case cases[] = {
        // Off integer edges: the far edges round outward.
        { { 0.5, 0.5, 1.0, 1.0 }, { 0, 0, 2, 2 }, { 0, 0, 1, 1 } },
        { { 1.2, 3.7, 0.1, 0.1 }, { 1, 3, 1, 1 }, { 1, 3, 0, 0 } },
        { { 0.0, 0.0, 2.5, 0.25 }, { 0, 0, 3, 1 }, { 0, 0, 2, 0 } },
        // On integer edges: no extra pixel.
        { { 2.0, 3.0, 4.0, 5.0 }, { 2, 3, 4, 5 }, { 2, 3, 4, 5 } },
        { { 1.5, 1.5, 2.5, 0.5 }, { 1, 1, 3, 1 }, { 1, 1, 2, 0 } },
        // Within 0.00001 of an integer edge counts as on it.
        { { 0.0, 0.0, 3.000001, 3.00002 }, { 0, 0, 3, 4 }, { 0, 0, 3, 3 } },
        // Negative origins truncate toward zero.
        { { -1.5, -0.5, 1.0, 2.0 }, { -1, 0, 1, 2 }, { -1, 0, 1, 2 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rect.x << ", " << c.rect.y << ", " << c.rect.width << ", " << c.rect.height);
        EXPECT_EQ(DoubleRect::toIntEnclosing(c.rect, true), c.enclosing);
        EXPECT_EQ(DoubleRect::toIntEnclosing(c.rect, false), c.truncated);
        EXPECT_EQ(c.rect.toIntTruncating(), c.truncated);
    }
}

TEST(Rectangle, Conversions)
{
    EXPECT_EQ(IntRect(1, -2, 3, 4).toDouble(), DoubleRect(1.0, -2.0, 3.0, 4.0));
    EXPECT_EQ(IntRect(16777217, 0, 1, 2).toFloat(), Rectangle<float>(16777216.0f, 0.0f, 1.0f, 2.0f));
    EXPECT_EQ(DoubleRect(0.1, 0.2, 1.5, 2.5).toFloat(), Rectangle<float>(0.1f, 0.2f, 1.5f, 2.5f));
    EXPECT_EQ(DoubleRect(1e20, -1e20, 0.5, 2.9).toIntTruncating(), IntRect(INT32_MAX, INT32_MIN, 0, 2));
}

TEST(Rectangle, BorderZones)
{
    struct Case { IntRect rect; int px, py, border, zone; };
    const Case cases[] = {
        { { 0, 0, 100, 100 }, 5, 5, 10, 9 },      // top-left corner
        { { 0, 0, 100, 100 }, 50, 50, 10, 0 },    // middle
        { { 0, 0, 100, 100 }, 95, 50, 10, 4 },    // right edge
        { { 0, 0, 100, 100 }, 5, 50, 10, 8 },     // left edge
        { { 0, 0, 100, 100 }, 50, 5, 10, 1 },     // top edge
        { { 0, 0, 100, 100 }, 50, 95, 10, 2 },    // bottom edge
        { { 0, 0, 100, 100 }, 99, 99, 10, 6 },    // bottom-right corner, last pixel
        { { 0, 0, 100, 100 }, 10, 90, 10, 2 },    // range starts are inside their range
        { { 0, 0, 100, 100 }, 89, 9, 10, 1 },
        // The far edge and beyond lie in no range.
        { { 0, 0, 100, 100 }, 100, 50, 10, -1 },
        { { 0, 0, 100, 100 }, 50, 100, 10, -1 },
        { { 0, 0, 100, 100 }, -1, 50, 10, -1 },
        // An offset rectangle.
        { { 20, 30, 40, 50 }, 22, 78, 5, 10 },
        { { 20, 30, 40, 50 }, 19, 40, 5, -1 },
        // Borders thicker than half the size overlap: the left and top ranges win.
        { { 0, 0, 10, 10 }, 7, 7, 8, 9 },
        { { 0, 0, 10, 10 }, 9, 1, 8, 5 },      // 9 lies only in the far x range
        // Border 0: only the middle range exists.
        { { 0, 0, 10, 10 }, 0, 9, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rect << " at " << c.px << ", " << c.py << " border " << c.border);
        EXPECT_EQ(IntRect::getBorderZone(c.rect, c.px, c.py, c.border), c.zone);
    }
}

TEST(Rectangle, IntersectionOfIntRectangles)
{
    constexpr int32_t maxInt = std::numeric_limits<int32_t>::max();
    struct Case
    {
        IntRect a, b, expected;
    };
    const Case cases[] = {
        { { 0, 0, 10, 10 }, { 5, 5, 10, 10 }, { 5, 5, 5, 5 } },
        { { 0, 0, 10, 10 }, { 2, 3, 4, 5 }, { 2, 3, 4, 5 } },
        // Touching edges share no pixel.
        { { 0, 0, 10, 10 }, { 10, 0, 5, 5 }, { 0, 0, 0, 0 } },
        { { 0, 0, 10, 10 }, { -5, -5, 3, 3 }, { 0, 0, 0, 0 } },
        { { 0, 0, 10, 10 }, { 0, 0, -4, 10 }, { 0, 0, 0, 0 } },
        // Far edges beyond the int range do not wrap around.
        { { maxInt - 5, 0, maxInt, 10 }, { 0, 0, maxInt, 20 }, { maxInt - 5, 0, 5, 10 } },
        { { -10, -10, maxInt, maxInt }, { 0, 0, 8, 8 }, { 0, 0, 8, 8 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " and " << c.b);
        EXPECT_EQ(getIntersection(c.a, c.b), c.expected);
        EXPECT_EQ(getIntersection(c.b, c.a), c.expected);
    }
}
} // namespace d1framework
