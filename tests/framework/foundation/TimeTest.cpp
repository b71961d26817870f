#include "framework/foundation/Time.h"

#include <gtest/gtest.h>

#include <chrono>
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

TEST(Date, FieldsOfTheCurrentDate)
{
    const Date date = Date::now();
    EXPECT_GE(date.getField(0), 2020);
    EXPECT_GE(date.getField(1), 1);
    EXPECT_LE(date.getField(1), 12);
    EXPECT_GE(date.getField(2), 1);
    EXPECT_LE(date.getField(2), 7);
    EXPECT_GE(date.getField(3), 1);
    EXPECT_LE(date.getField(3), 31);
    EXPECT_LE(date.getField(4), 23);
    EXPECT_LE(date.getField(5), 59);
    EXPECT_LE(date.getField(6), 60);
}

TEST(Date, IndicesOutsideTheFieldsAndNoDateGiveZero)
{
    const Date date = Date::now();
    EXPECT_EQ(date.getField(7), 0);
    EXPECT_EQ(date.getField(-1), 0);
    EXPECT_EQ(Date().getField(0), 0);
}
} // namespace d1framework
