/*
 * Tests TimePosition, a signed 64-bit tick count in which ticksPerUnit ticks make one unit, the
 * length of a 4/4 bar. The cases cover construction from doubles and fractions, saturating
 * conversion, arithmetic and comparison, and quantising to a grid. They also cover flooring to
 * units or subdivisions, and conversion to bar numbers, each of which also moves the position.
 */
#include "framework/plugin/TimePosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace d1framework
{
namespace
{
// From 1.5 units giving 73728 ticks, one unit is 49152 ticks.
constexpr int64_t unit = TimePosition::ticksPerUnit;
}

TEST(TimePosition, ConstructionAndConversions)
{
    EXPECT_EQ(TimePosition(1.5).getTicks(), 73728);
    EXPECT_EQ(TimePosition(-1.5).getTicks(), -73728);
    // Three quarters of 49152 is 36864.
    EXPECT_EQ(TimePosition(3, 4).getTicks(), 36864);
    EXPECT_EQ(TimePosition(1.0 / unit * 2.9).getTicks(), 2); // truncated
    EXPECT_EQ(TimePosition().getTicks(), 0);
    EXPECT_DOUBLE_EQ(TimePosition::fromTicks(73728).toDouble(), 1.5);
    // Whole units truncate toward zero, while toString prints the raw tick count.
    EXPECT_EQ(TimePosition(-1.5).getWholeUnits(), -1);
    EXPECT_EQ(TimePosition(-1.5).toString(), "-73728");
    // 10 × 0.55 is 5.5 ticks, which truncates to 5.
    EXPECT_EQ(TimePosition::fromTicks(10) * 0.55, TimePosition::fromTicks(5));

    // Values no tick count can hold saturate instead of converting undefinedly.
    EXPECT_EQ(TimePosition(std::nan("")).getTicks(), 0);
    // NaN becomes 0, and values beyond the 64-bit range clamp to its ends.
    EXPECT_EQ(TimePosition(1e300).getTicks(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(TimePosition(-1e300).getTicks(), std::numeric_limits<int64_t>::min());
}

TEST(TimePosition, Arithmetic)
{
    // Two units, plus a half, minus a quarter, is nine quarters.
    TimePosition position(2, 1);
    position += TimePosition(1, 2);
    position -= TimePosition(1, 4);
    EXPECT_EQ(position, TimePosition(9, 4));
    EXPECT_EQ(-position, TimePosition(-9, 4));
    EXPECT_EQ(position * 2, TimePosition(9, 2));
    EXPECT_EQ(position / 3, TimePosition(3, 4));
    // The remainder of 9/4 modulo one unit is 1/4.
    EXPECT_EQ(position % TimePosition(1, 1), TimePosition(1, 4));
    EXPECT_EQ((-position).abs(), position);
    EXPECT_EQ((-position).clampedBelowAtZero(), TimePosition());
    EXPECT_TRUE(TimePosition(1, 4) < position && position <= position && position > TimePosition() && position >= position);
    // Increment and decrement move by one tick, not one unit.
    ++position;
    EXPECT_EQ(position.getTicks(), 9 * unit / 4 + 1);
    --position;
    --position;
    EXPECT_EQ(position.getTicks(), 9 * unit / 4 - 1);
}

TEST(TimePosition, RoundingAndQuantisingGoTowardTheRightInfinity)
{
    struct Case
    {
        int64_t ticks;
        int64_t grid;
        bool up;
        int64_t expected;
    };
    // Up is the ceiling and down the floor to a multiple of the grid, so -15 on 10 goes to -20
    // down and -10 up. A grid of 0 leaves the position unchanged.
    const Case cases[] = {
        { 1, unit, true, unit }, // rounding up 1 tick gives one whole unit
        { unit, unit, true, unit },
        { 0, unit, true, 0 },
        { -1, unit, true, 0 },
        { -unit - 1, unit, true, -unit },
        { 25, 10, false, 20 },
        { 25, 10, true, 30 },
        { -15, 10, false, -20 },
        { -15, 10, true, -10 },
        { -20, 10, false, -20 },
        { 7, 0, true, 7 }, // no grid
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ticks << " on " << c.grid << (c.up ? " up" : " down"));
        TimePosition position = TimePosition::fromTicks(c.ticks);
        position.quantise(c.grid, c.up);
        EXPECT_EQ(position.getTicks(), c.expected);
        // roundedUpToUnit is checked only where the case rounds up to a whole unit.
        if (c.grid == unit && c.up)
        {
            EXPECT_EQ(TimePosition::fromTicks(c.ticks).roundedUpToUnit().getTicks(), c.expected);
        }
    }
}

TEST(TimePosition, UnitsAndSubdivisionsRoundTowardMinusInfinity)
{
    struct Case
    {
        int64_t ticks;
        int64_t divisor; // units per span, or steps per unit
        int64_t expectedIndex;
        int64_t expectedTicks;
    };
    // floorToUnits(n) returns floor(ticks / (n units)) and moves the position to that many spans
    // of n units. For example, -1 with n = 2 gives -1 and -2 units, and 5 units with n = 2 gives 2
    // and 4 units.
    const Case unitCases[] = {
        { -unit, 1, -1, -unit }, { -1, 1, -1, -unit }, { -unit - 1, 1, -2, -2 * unit }, { 0, 1, 0, 0 },
        { unit - 1, 1, 0, 0 },   { unit, 1, 1, unit },  { -1, 2, -1, -2 * unit },        { 5 * unit, 2, 2, 4 * unit },
    };
    for (const Case& c : unitCases)
    {
        SCOPED_TRACE(testing::Message() << c.ticks << " by " << c.divisor << " units");
        TimePosition position = TimePosition::fromTicks(c.ticks);
        EXPECT_EQ(position.floorToUnits(c.divisor), c.expectedIndex);
        EXPECT_EQ(position.getTicks(), c.expectedTicks);
    }

    const int64_t step = unit / 4;
    // The position is floored to a step of a quarter unit. The index is the floored step count
    // taken modulo 4, with the sign of that count, so -unit - 1 floors to step -5 and gives -1,
    // while -unit gives 0.
    const Case subdivisionCases[] = {
        { 0, 4, 0, 0 },
        { 2 * step + 5, 4, 2, 2 * step },
        { unit + step + 1, 4, 1, unit + step },
        { -1, 4, -1, -step },
        { -step, 4, -1, -step }, // on a step: stays there
        { -step - 1, 4, -2, -2 * step },
        { -unit, 4, 0, -unit },
        { -unit - 1, 4, -1, -unit - step },
    };
    for (const Case& c : subdivisionCases)
    {
        SCOPED_TRACE(testing::Message() << c.ticks << " in " << c.divisor << " steps");
        TimePosition position = TimePosition::fromTicks(c.ticks);
        EXPECT_EQ(position.floorToSubdivision(static_cast<int>(c.divisor)), c.expectedIndex);
        EXPECT_EQ(position.getTicks(), c.expectedTicks);
    }
}

TEST(TimePosition, Bars)
{
    const int64_t bar = unit; // a 4/4 bar is one whole-note unit
    struct Case
    {
        int64_t ticks;
        bool exact;
        int64_t expectedBar;
        int64_t expectedTicks;
    };
    // Exact floors to the bar. Nearest rounds, with halves going toward zero, so half a bar gives
    // 0 and one tick more gives 1.
    const Case cases[] = {
        { bar + 1, true, 1, bar },
        { 2 * bar - 1, true, 1, bar },
        { -1, true, -1, -bar },
        { -bar, true, -1, -bar },
        { bar / 2, false, 0, 0 }, // halves go toward zero
        { bar / 2 + 1, false, 1, bar },
        { -bar / 2, false, 0, 0 },
        { -bar / 2 - 1, false, -1, -bar },
        { 0, false, 0, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ticks << (c.exact ? " exact" : " nearest"));
        TimePosition position = TimePosition::fromTicks(c.ticks);
        EXPECT_EQ(position.toBars(4, 4, c.exact), c.expectedBar);
        EXPECT_EQ(position.getTicks(), c.expectedTicks);
    }

    TimePosition sixEight = TimePosition::fromTicks(2 * unit);
    // A 6/8 bar is 3/4 of a unit, so 2 units hold 2 whole bars, ending at 1.5 units.
    EXPECT_EQ(sixEight.toBars(6, 8, true), 2); // three quarters of a unit per bar
    EXPECT_EQ(sixEight.getTicks(), 3 * unit / 2);

    TimePosition unchanged = TimePosition::fromTicks(5);
    // A numerator of 0 returns 0 and leaves the position unchanged.
    EXPECT_EQ(unchanged.toBars(0, 4, true), 0);
    EXPECT_EQ(unchanged.getTicks(), 5);
}
} // namespace d1framework
