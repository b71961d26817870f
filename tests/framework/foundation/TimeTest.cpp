#include "framework/foundation/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

namespace d1framework
{
TEST(Time, ConvertsTicksThroughTheTimeBase)
{
    struct Case
    {
        TimeBase timeBase;
        uint64_t ticks;
        double milliseconds;
    };
    const Case cases[] = {
        { { 1, 1 }, 0, 0.0 },
        { { 1, 1 }, 1000000, 1.0 },
        { { 1, 1 }, 123456789012345ull, 123456789.012345 },
        { { 125, 3 }, 3000000, 125.0 },
        { { 125, 3 }, 24000000000ull, 1000000.0 },
        { { 3000000, 1 }, 7, 21.0 }, // a whole number of milliseconds per tick
        { { 1000000, 3 }, 9, 3.0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.timeBase.numerator << "/" << c.timeBase.denominator << ", " << c.ticks
                                        << " ticks");
        EXPECT_DOUBLE_EQ(ticksToMilliseconds(c.ticks, c.timeBase), c.milliseconds);
    }
}

TEST(Time, MillisecondsPerTickKeepsTheExactRatio)
{
    EXPECT_EQ(millisecondsPerTick({ 1, 1 }), 1.0 / 1000000.0);
    EXPECT_EQ(millisecondsPerTick({ 125, 3 }), 125.0 / 3000000.0);
    EXPECT_EQ(millisecondsPerTick({ 2000000, 3 }), 2.0 / 3.0);
}

TEST(Time, CounterAdvancesInMilliseconds)
{
    const double start = getMillisecondCounterHiRes();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double elapsed = getMillisecondCounterHiRes() - start;
    EXPECT_GE(elapsed, 19.0);
    EXPECT_LT(elapsed, 5000.0);
}

namespace
{
// Sets the default time zone for one test (each test runs in its own process
// under CTest, but a filtered run shares one) and puts the previous one back.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* current = std::getenv("TZ"))
            previous = current;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }

    ~ScopedTimeZone()
    {
        if (previous.has_value())
            ::setenv("TZ", previous->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> previous;
};
} // namespace

TEST(Date, FieldsOfKnownMomentsInTheDefaultTimeZone)
{
    struct Case
    {
        const char* zone;
        int64_t seconds;
        int16_t fields[7]; // year, month, weekday (1 Sunday), day, hour, minute, second
    };
    const Case cases[] = {
        { "UTC0", 0, { 1970, 1, 5, 1, 0, 0, 0 } }, // a Thursday
        { "UTC0", 946684800, { 2000, 1, 7, 1, 0, 0, 0 } }, // a Saturday
        { "UTC0", 1704024000, { 2023, 12, 1, 31, 12, 0, 0 } }, // a Sunday
        { "UTC0", 1709249400, { 2024, 2, 5, 29, 23, 30, 0 } }, // leap day, a Thursday
        { "<+14>-14", 1709249400, { 2024, 3, 6, 1, 13, 30, 0 } }, // the same moment, already Friday
        { "<-05>5", 1709249400, { 2024, 2, 5, 29, 18, 30, 0 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.seconds << " in " << c.zone);
        const ScopedTimeZone zone(c.zone);
        const Date date = Date::fromSecondsSinceEpoch(c.seconds);
        for (int field = 0; field < 7; ++field)
            EXPECT_EQ(date.getField(field), c.fields[field]) << "field " << field;
    }
}

TEST(Date, NowIsTheDateOfTheCurrentMoment)
{
    // Retried so both readings fall in the same second.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        const std::time_t before = std::time(nullptr);
        const Date now = Date::now();
        if (std::time(nullptr) != before)
            continue;
        const Date expected = Date::fromSecondsSinceEpoch(before);
        for (int field = 0; field < 7; ++field)
            EXPECT_EQ(now.getField(field), expected.getField(field)) << "field " << field;
        EXPECT_GE(now.getField(0), 2024);
        return;
    }
    FAIL() << "the clock never stayed within one second";
}

TEST(Date, IndicesOutsideTheFieldsAndNoDateGiveZero)
{
    const Date date = Date::now();
    EXPECT_EQ(date.getField(7), 0);
    EXPECT_EQ(date.getField(-1), 0);
    EXPECT_EQ(Date().getField(0), 0);
    // A year beyond the 16-bit field is no date, not a wrapped year.
    const Date farFuture = Date::fromSecondsSinceEpoch(int64_t { 1 } << 50);
    for (int field = 0; field < 7; ++field)
        EXPECT_EQ(farFuture.getField(field), 0) << "field " << field;
}
} // namespace d1framework
