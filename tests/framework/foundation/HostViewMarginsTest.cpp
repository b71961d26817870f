/*
 * Checks that hostSizeKeepingMargins adds the host's margins around the view (host minus view) to
 * the wanted size: 500 + (420 - 400) = 520 wide, 350 + (340 - 300) = 390 high. A zero view makes
 * the whole host count as margin.
 */
#include "framework/foundation/HostViewMargins.h"

#include <gtest/gtest.h>

namespace d1framework
{
TEST(HostViewMargins, KeepsTheHostsMarginsAroundTheWantedSize)
{
    struct Case
    {
        Size<int> view, host, wanted, expected;
    };
    const Case cases[] = {
        { { 400, 300 }, { 420, 340 }, { 500, 350 }, { 520, 390 } },
        { { 400, 300 }, { 420, 340 }, { 300, 200 }, { 320, 240 } }, // shrinking
        { { 0, 0 }, { 420, 340 }, { 500, 350 }, { 920, 690 } },     // no view: a zero frame
        { { 500, 350 }, { 500, 350 }, { 640, 480 }, { 640, 480 } }, // no margins
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.wanted.width << " x " << c.wanted.height);
        EXPECT_EQ(hostSizeKeepingMargins(c.view, c.host, c.wanted), c.expected);
    }
}
} // namespace d1framework
