/*
 * Tests LatencyDelayLine, which delays mono or stereo audio by a whole number of samples through a
 * ring one power of two above the delay. The cases cover the ring size chosen for each delay and
 * the cap on it. They also cover exact output across uneven blocks, stereo and stereo-to-mono
 * processing in replace and add modes, and reconfiguring the channel count. ramp makes inputs
 * whose samples all differ, and delayed builds the output expected for them.
 */
#include "framework/plugin/LatencyDelayLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace d1framework
{
namespace
{
std::vector<float> ramp(int length, float start)
{
    // Distinct values show any sample that lands in the wrong place, for example ramp(3, 1.0f)
    // gives 1, 2, 3.
    std::vector<float> samples(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        samples[static_cast<size_t>(i)] = start + static_cast<float>(i);
    return samples;
}

// What a line of the given delay must output for the input: silence, then the input.
std::vector<float> delayed(const std::vector<float>& input, size_t delay)
{
    // The first delay samples stay silent. delayed({1, 2, 3}, 1) gives {0, 1, 2}, and a delay at
    // or past the length gives all zeros.
    std::vector<float> output(input.size(), 0.0f);
    for (size_t i = delay; i < input.size(); ++i)
        output[i] = input[i - delay];
    return output;
}
} // namespace

TEST(LatencyDelayLine, RingIsThePowerOfTwoAboveTheDelay)
{
    struct Case
    {
        uint32_t delay;
        uint32_t expectedDelay;
        uint32_t expectedSize;
    };
    // The size is the smallest power of two strictly above the delay, so 64 needs 128 and not 64.
    // Delays above maxDelay are clamped to it.
    const Case cases[] = {
        { 0, 0, 0 }, // the initial delay: nothing to set up, input passes through
        { 1, 1, 2 },
        { 63, 63, 64 },
        { 64, 64, 128 },
        { 127, 127, 128 },
        { 0xFFFFFFFFu, LatencyDelayLine::maxDelay, LatencyDelayLine::maxDelay + 1 }, // capped: no overflow to a size of 0
        { 0x80000000u, LatencyDelayLine::maxDelay, LatencyDelayLine::maxDelay + 1 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.delay);
        LatencyDelayLine line;
        // The second argument is the channel count; every delay here, however large, must be
        // accepted.
        ASSERT_TRUE(line.setDelay(c.delay, 2));
        EXPECT_EQ(line.getDelay(), c.expectedDelay);
        EXPECT_EQ(line.getSize(), c.expectedSize);
    }
}

TEST(LatencyDelayLine, DelaysMonoExactlyAcrossBlocks)
{
    LatencyDelayLine line;
    ASSERT_TRUE(line.setDelay(64, 1));
    EXPECT_EQ(line.getSize(), 128u);

    const std::vector<float> input = ramp(1000, 1.0f);
    // Prefilled with -1 so any sample the line fails to write stands out.
    std::vector<float> output(input.size(), -1.0f);
    size_t done = 0;
    // The blocks add up to 1000, and the first two end exactly at the 64-sample delay.
    for (size_t block : { 1, 63, 200, 127, 609 }) // uneven blocks, each wrapping the ring differently
    {
        line.processMono(input.data() + done, output.data() + done, static_cast<int>(block), false);
        done += block;
    }
    ASSERT_EQ(done, input.size());
    // Exact float equality holds because the line only copies samples and never interpolates them.
    EXPECT_EQ(output, delayed(input, 64));
}

TEST(LatencyDelayLine, StereoVariantsAndAdding)
{
    const std::vector<float> left = ramp(300, 1.0f);
    const std::vector<float> right = ramp(300, -500.0f);

    LatencyDelayLine stereo;
    ASSERT_TRUE(stereo.setDelay(10, 2));
    std::vector<float> outLeft(300), outRight(300);
    stereo.processStereo(left.data(), right.data(), outLeft.data(), outRight.data(), 300, false);
    EXPECT_EQ(outLeft, delayed(left, 10));
    EXPECT_EQ(outRight, delayed(right, 10));

    LatencyDelayLine mixDown;
    ASSERT_TRUE(mixDown.setDelay(3, 1));
    std::vector<float> mono(300, 1.0f); // added to
    // With the last argument true the result is added to what mono already holds. Each output
    // sample is the average of left and right from 3 samples earlier, plus the existing 1.0.
    mixDown.processStereoToMono(left.data(), right.data(), mono.data(), 300, true);
    std::vector<float> expected(300);
    for (size_t i = 0; i < 300; ++i)
        expected[i] = (left[i] + right[i]) * 0.5f;
    expected = delayed(expected, 3);
    for (float& sample : expected)
        sample += 1.0f;
    EXPECT_EQ(mono, expected);
}

TEST(LatencyDelayLine, ChangingTheChannelCountKeepsBothRingsValid)
{
    LatencyDelayLine line;
    ASSERT_TRUE(line.setDelay(5, 1));
    // Only the channel count changes, yet the right channel must be delayed just like the left.
    ASSERT_TRUE(line.setDelay(5, 2)); // same delay, one more channel: the second ring must exist now
    const std::vector<float> input = ramp(20, 1.0f);
    std::vector<float> outLeft(20), outRight(20);
    line.processStereo(input.data(), input.data(), outLeft.data(), outRight.data(), 20, false);
    EXPECT_EQ(outRight, delayed(input, 5));

    // A delay of 0 makes processMono a plain copy, even after a stereo setup.
    ASSERT_TRUE(line.setDelay(0, 2)); // no latency left: passes through
    std::vector<float> through(20);
    line.processMono(input.data(), through.data(), 20, false);
    EXPECT_EQ(through, input);
}
} // namespace d1framework
