#pragma once

#include "framework/foundation/String.h"

#include <cstdint>

namespace d1framework
{
/** A musical position or length in fixed point: a signed 64-bit count of ticks,
    ticksPerUnit ticks to one unit, a whole note (so a 4/4 bar). A plain value, usable on any thread.
    Divisions by zero (a zero denominator, divisor or grid) are the caller's to avoid. */
class TimePosition
{
public:
    static constexpr int64_t ticksPerUnit = 49152;

    constexpr TimePosition() noexcept = default;
    /** numerator / denominator units. */
    constexpr TimePosition(int64_t numerator, int64_t denominator) noexcept : ticks(numerator * ticksPerUnit / denominator) {}
    /** units, truncated to whole ticks; NaN gives 0, out-of-range values the nearest limit. */
    explicit TimePosition(double units) noexcept;

    static constexpr TimePosition fromTicks(int64_t tickCount) noexcept
    {
        TimePosition position;
        position.ticks = tickCount;
        return position;
    }

    constexpr int64_t getTicks() const noexcept { return ticks; }
    /** Whole units, truncated toward zero. */
    constexpr int64_t getWholeUnits() const noexcept { return ticks / ticksPerUnit; }
    double toDouble() const noexcept { return static_cast<double>(ticks) * (1.0 / ticksPerUnit); }
    /** The tick count in decimal. */
    String toString() const;

    constexpr TimePosition operator-() const noexcept { return fromTicks(-ticks); }
    constexpr TimePosition operator+(TimePosition other) const noexcept { return fromTicks(ticks + other.ticks); }
    constexpr TimePosition operator-(TimePosition other) const noexcept { return fromTicks(ticks - other.ticks); }
    constexpr TimePosition operator*(int factor) const noexcept { return fromTicks(ticks * factor); }
    /** Truncated to whole ticks, like the double constructor. */
    TimePosition operator*(double factor) const noexcept;
    constexpr TimePosition operator/(int divisor) const noexcept { return fromTicks(ticks / divisor); }
    constexpr TimePosition operator%(TimePosition other) const noexcept { return fromTicks(ticks % other.ticks); }

    TimePosition& operator+=(TimePosition other) noexcept { ticks += other.ticks; return *this; }
    TimePosition& operator-=(TimePosition other) noexcept { ticks -= other.ticks; return *this; }
    TimePosition& operator*=(int factor) noexcept { ticks *= factor; return *this; }
    TimePosition& operator/=(int divisor) noexcept { ticks /= divisor; return *this; }
    TimePosition& operator%=(TimePosition other) noexcept { ticks %= other.ticks; return *this; }
    /** One tick on or back. */
    TimePosition& operator++() noexcept { ++ticks; return *this; }
    TimePosition& operator--() noexcept { --ticks; return *this; }

    constexpr bool operator==(TimePosition other) const noexcept { return ticks == other.ticks; }
    constexpr bool operator!=(TimePosition other) const noexcept { return ticks != other.ticks; }
    constexpr bool operator<(TimePosition other) const noexcept { return ticks < other.ticks; }
    constexpr bool operator<=(TimePosition other) const noexcept { return ticks <= other.ticks; }
    constexpr bool operator>(TimePosition other) const noexcept { return ticks > other.ticks; }
    constexpr bool operator>=(TimePosition other) const noexcept { return ticks >= other.ticks; }

    constexpr TimePosition clampedBelowAtZero() const noexcept { return fromTicks(ticks < 0 ? 0 : ticks); }
    constexpr TimePosition abs() const noexcept { return fromTicks(ticks < 0 ? -ticks : ticks); }
    /** The smallest whole unit at or after this position. */
    TimePosition roundedUpToUnit() const noexcept;

    /** Moves to a multiple of gridTicks: the one at or before (at or after when up) the position.
        A grid of 0 or less changes nothing. */
    void quantise(int64_t gridTicks, bool up) noexcept;

    /** Counts spans of numUnits units from 0, rounding toward minus infinity: returns the index of
        the span holding the position and moves the position to that span's start. */
    int64_t floorToUnits(int64_t numUnits) noexcept;

    /** Splits a unit into numSteps steps of ticksPerUnit / numSteps ticks, counted from the unit
        boundary toward zero (so negative positions give negative steps): returns the step holding
        the position, rounding toward minus infinity, and moves the position to that step's start. */
    int64_t floorToSubdivision(int numSteps) noexcept;

    /** Bars of numerator / denominator units. Exact: returns the bar holding the position and moves
        to its start; otherwise returns the nearest bar (halves toward zero) and moves to its start.
        A signature giving no whole tick per bar returns 0 and changes nothing. */
    int64_t toBars(int numerator, int denominator, bool exact) noexcept;

private:
    int64_t ticks = 0;
};
} // namespace d1framework
