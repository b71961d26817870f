#pragma once

#include <cstdint>

namespace d1framework
{
/** A tick counter's time base: one tick lasts numerator / denominator nanoseconds. */
struct TimeBase
{
    uint64_t numerator = 1;
    uint64_t denominator = 1;
};

/** Milliseconds per tick of a time base. Keeps the exact ratio when the
    numerator is a whole number of milliseconds. */
double millisecondsPerTick(TimeBase timeBase) noexcept;

/** Ticks of the given time base in milliseconds. */
double ticksToMilliseconds(uint64_t ticks, TimeBase timeBase) noexcept;

/** Milliseconds since an arbitrary origin, from the monotonic clock.
    Stateless: safe at any time, also after the framework's global shutdown. */
double getMillisecondCounterHiRes() noexcept;

/** A calendar date and time in the default time zone. */
class Date
{
public:
    /** No date: every field reads 0. */
    Date() = default;

    static Date now();
    /** The date of a moment given in seconds since 1970-01-01 00:00:00 UTC. */
    static Date fromSecondsSinceEpoch(int64_t seconds);

    /** 0 year, 1 month (1..12), 2 day of the week (1 Sunday .. 7 Saturday), 3 day of the month,
        4 hour, 5 minute, 6 second; 0 for any other index or no date. */
    int16_t getField(int index) const noexcept;

private:
    bool hasDate = false;
    int16_t fields[7] = {};
};
} // namespace d1framework
