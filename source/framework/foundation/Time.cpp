/*
 * Turns tick counts into milliseconds through a TimeBase and reads the monotonic clock through
 * that same path. Dates are built by localtime_r from seconds since the epoch into seven 16-bit
 * fields, and hasDate tells whether those fields hold anything. A Date that failed to build keeps
 * hasDate false, so getField answers 0 for every index.
 */
#include "framework/foundation/Time.h"

#include <ctime>
#include <limits>

namespace d1framework
{
double millisecondsPerTick(TimeBase timeBase) noexcept
{
    uint64_t scaledNumerator = timeBase.numerator;
    uint64_t scaledDenominator = timeBase.denominator * 1000000u;
    // When the numerator is a whole number of milliseconds, dividing it first keeps the ratio
    // exact and spares the denominator the multiplication by a million. For example, 3000000/1
    // gives 3 ms per tick, while 1/1 gives 1/1000000.
    if (timeBase.numerator % 1000000u == 0)
    {
        scaledNumerator = timeBase.numerator / 1000000u;
        scaledDenominator = timeBase.denominator;
    }
    return static_cast<double>(scaledNumerator) / static_cast<double>(scaledDenominator);
}

double ticksToMilliseconds(uint64_t ticks, TimeBase timeBase) noexcept
{
    return static_cast<double>(ticks) * millisecondsPerTick(timeBase);
}

double getMillisecondCounterHiRes() noexcept
{
    // The monotonic clock counts nanoseconds: a time base of 1/1.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ticks = static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
    return ticksToMilliseconds(ticks, TimeBase {});
}

Date Date::now()
{
    return fromSecondsSinceEpoch(static_cast<int64_t>(std::time(nullptr)));
}

Date Date::fromSecondsSinceEpoch(int64_t seconds)
{
    Date date;
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm local {};
    // A moment the C library cannot convert leaves the date empty.
    if (localtime_r(&moment, &local) == nullptr)
        return date;
    // A year the 16-bit field cannot hold reads as no date rather than a wrapped one.
    if (local.tm_year + 1900 < std::numeric_limits<int16_t>::min() || local.tm_year + 1900 > std::numeric_limits<int16_t>::max())
        return date;

    date.hasDate = true;
    date.fields[0] = static_cast<int16_t>(local.tm_year + 1900);
    date.fields[1] = static_cast<int16_t>(local.tm_mon + 1);
    // tm_wday counts 0 for Sunday, so adding 1 gives the 1 Sunday .. 7 Saturday range.
    date.fields[2] = static_cast<int16_t>(local.tm_wday + 1);
    date.fields[3] = static_cast<int16_t>(local.tm_mday);
    date.fields[4] = static_cast<int16_t>(local.tm_hour);
    date.fields[5] = static_cast<int16_t>(local.tm_min);
    date.fields[6] = static_cast<int16_t>(local.tm_sec);
    return date;
}

int16_t Date::getField(int index) const noexcept
{
    // An index outside 0..6 reads 0 rather than outside the array.
    if (!hasDate || index < 0 || index > 6)
        return 0;
    return fields[index];
}
} // namespace d1framework
