/*
 * Keeps a position as a signed tick count and snaps it to grids: the double paths saturate instead
 * of overflowing, and the grid methods use the floor helpers below so that negative positions
 * round toward minus infinity rather than toward zero.
 */
#include "framework/plugin/TimePosition.h"

#include <cinttypes>
#include <cstdio>

namespace d1framework
{
namespace
{
// A plain double-to-integer conversion of NaN or of a value outside the range is undefined.
int64_t saturatingTicks(double ticks) noexcept
{
    // NaN is the only value unequal to itself; it maps to 0.
    if (ticks != ticks)
        return 0;
    if (ticks <= -9223372036854775808.0)
        return INT64_MIN;
    // 2^63 is exact as a double while INT64_MAX is not, so this bound catches every value the cast
    // cannot hold.
    if (ticks >= 9223372036854775808.0)
        return INT64_MAX;
    return static_cast<int64_t>(ticks);
}

// Quotient and remainder rounded toward minus infinity (divisor > 0): remainder in 0..divisor - 1.
int64_t floorDivide(int64_t value, int64_t divisor) noexcept
{
    const int64_t quotient = value / divisor;
    // Example: -5 / 4 truncates to -1 with remainder -1, so the floor quotient is -2; floorModulo
    // then gives 3.
    return (value % divisor < 0) ? quotient - 1 : quotient;
}

int64_t floorModulo(int64_t value, int64_t divisor) noexcept
{
    const int64_t remainder = value % divisor;
    return remainder < 0 ? remainder + divisor : remainder;
}
} // namespace

TimePosition::TimePosition(double units) noexcept : ticks(saturatingTicks(units * ticksPerUnit)) {}

String TimePosition::toString() const
{
    char text[24];
    std::snprintf(text, sizeof(text), "%" PRId64, ticks);
    return String(text);
}

TimePosition TimePosition::operator*(double factor) const noexcept
{
    return fromTicks(saturatingTicks(static_cast<double>(ticks) * factor));
}

TimePosition TimePosition::roundedUpToUnit() const noexcept
{
    TimePosition rounded = *this;
    rounded.quantise(ticksPerUnit, true);
    return rounded;
}

void TimePosition::quantise(int64_t gridTicks, bool up) noexcept
{
    if (gridTicks <= 0)
        return;
    const int64_t below = ticks - floorModulo(ticks, gridTicks);
    // Example: grid 10, ticks -5: below is -10; rounding up moves to 0, while a position already
    // on the grid stays.
    ticks = (up && below != ticks) ? below + gridTicks : below;
}

int64_t TimePosition::floorToUnits(int64_t numUnits) noexcept
{
    if (numUnits <= 0)
        return 0;
    const int64_t span = numUnits * ticksPerUnit;
    const int64_t index = floorDivide(ticks, span);
    ticks -= floorModulo(ticks, span);
    return index;
}

int64_t TimePosition::floorToSubdivision(int numSteps) noexcept
{
    if (numSteps <= 0 || numSteps > ticksPerUnit)
        return 0;
    const int64_t step = ticksPerUnit / numSteps;
    const int64_t withinUnit = ticks % ticksPerUnit; // negative for negative positions
    ticks -= floorModulo(withinUnit, step);
    return floorDivide(withinUnit, step);
}

int64_t TimePosition::toBars(int numerator, int denominator, bool exact) noexcept
{
    if (denominator == 0)
        return 0;
    const int64_t ticksPerBar = static_cast<int64_t>(numerator) * ticksPerUnit / denominator;
    if (ticksPerBar <= 0)
        return 0;
    if (exact)
    {
        const int64_t bar = floorDivide(ticks, ticksPerBar);
        ticks -= floorModulo(ticks, ticksPerBar);
        return bar;
    }
    // Half a bar away from zero first, so that the truncating division rounds to the nearest bar.
    ticks += ticks >= 1 ? ticksPerBar / 2 - 1 : 1 - ticksPerBar / 2;
    const int64_t bar = ticks / ticksPerBar;
    ticks -= ticks % ticksPerBar;
    return bar;
}
} // namespace d1framework
