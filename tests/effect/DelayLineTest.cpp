/*
 * Tests a ring-buffer delay line. write pushes one sample, read(d) returns the sample written d
 * writes ago and wraps modulo the size, and readHermite interpolates at fractional delays. Each
 * test fills a line, often through RampLine, and compares reads against known values, covering
 * empty buffers, resizing, clearing and non-finite delays.
 */
#include "effect/DelayLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// A line of 16 holding the ramp 1..20: read(d) is 21 - d up to the oldest sample held.
struct RampLine
{
    DelayLine line { 16 };
    RampLine()
    {
        for (int i = 1; i <= 20; ++i)
            line.write(static_cast<float>(i));
    }
};
} // namespace

TEST(DelayLine, ReadsBackWhatWasWrittenAcrossTheWrap)
{
    EXPECT_EQ(DelayLine(16).read(1), 0.0f); // starts zeroed
    RampLine ramp;
    DelayLine& line = ramp.line;

    EXPECT_EQ(line.read(1), 20.0f); // the newest
    EXPECT_EQ(line.read(2), 19.0f);
    EXPECT_EQ(line.read(16), 5.0f); // the oldest still held
    EXPECT_EQ(line.read(17), 20.0f); // delays wrap around the ring
}

TEST(DelayLine, HermiteAtWholeDelaysEqualsTheNextWholeRead)
{
    DelayLine line(32);
    const float samples[] = { 0.3f, -0.8f, 0.5f, 0.9f, -0.1f, 0.0f, 0.7f, -0.6f, 0.2f, 0.4f };
    for (const float s : samples)
        line.write(s);

    for (uint32_t d = 0; d < 8; ++d)
    {
        SCOPED_TRACE(d);
        // Whole delays are offset by one: readHermite(0) equals read(1), the newest sample, so
        // fractional delays count from one sample back.
        EXPECT_EQ(line.readHermite(static_cast<float>(d)), line.read(d + 1));
    }
}

TEST(DelayLine, HermiteFollowsAStraightLineBetweenSamples)
{
    const RampLine ramp;
    const DelayLine& line = ramp.line;
    // read(2) is 19 and read(3) is 18: readHermite(1 + f) lies on that segment.
    for (const float f : { 0.25f, 0.5f, 0.75f })
    {
        SCOPED_TRACE(f);
        // On a straight ramp the Hermite curve stays on the line, so f = 0.5 gives 18.5, for
        // example.
        EXPECT_FLOAT_EQ(line.readHermite(1.0f + f), 19.0f - f);
    }
}

TEST(DelayLine, SetSizeAndClearStartAfresh)
{
    RampLine ramp;
    DelayLine& line = ramp.line;
    line.clear();
    EXPECT_EQ(line.read(1), 0.0f);
    line.write(1.0f);
    EXPECT_EQ(line.read(1), 1.0f);

    line.setSize(8);
    EXPECT_EQ(line.getSize(), 8u);
    for (uint32_t d = 1; d <= 8; ++d)
        EXPECT_EQ(line.read(d), 0.0f);
    line.write(2.0f);
    EXPECT_EQ(line.read(1), 2.0f);
    // After setSize(8), read(9) wraps back to read(1), which shows the ring now holds eight slots.
    EXPECT_EQ(line.read(9), 2.0f);
}

TEST(DelayLine, WithoutABufferWritesNothingAndReadsZero)
{
    DelayLine line(0);
    line.write(1.0f);
    EXPECT_EQ(line.read(1), 0.0f);
    EXPECT_EQ(line.readHermite(2.5f), 0.0f);
}

TEST(DelayLine, DelaysBeyondTheIntegerRangeReadSafely)
{
    const RampLine ramp;
    const DelayLine& line = ramp.line;
    for (const float d : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e12f, 1e12f })
    {
        SCOPED_TRACE(d);
        // NaN, infinite and huge delays all read the newest sample, read(1).
        EXPECT_EQ(line.readHermite(d), line.read(1));
    }
}
