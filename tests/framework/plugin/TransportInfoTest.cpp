/*
 * Checks that a default TransportInfo holds its default fields, that reset(false) zeroes only the
 * block, bar and cycle positions while keeping tempo and sample rate, and that reset(true) also
 * restores tempo and sample rate.
 */
#include "framework/plugin/TransportInfo.h"

#include <gtest/gtest.h>

namespace d1framework
{
TEST(TransportInfo, DefaultsAndReset)
{
    TransportInfo info;
    EXPECT_EQ(info.sampleRate, 44100.0);
    EXPECT_EQ(info.ppqPosition, 0.0);
    EXPECT_EQ(info.tempo, 125.0);
    EXPECT_EQ(info.timeSignatureNumerator, 4);
    EXPECT_EQ(info.timeSignatureDenominator, 4);
    EXPECT_EQ(info.quarterNotesPerBar, 4.0);
    EXPECT_EQ(info.blockStart, TimePosition());

    info.tempo = 90.0;
    info.sampleRate = 48000.0;
    // Every position is set to 3.0, so each one that reset(false) zeroes is seen to change.
    info.blockStart = info.blockEnd = info.barStart = info.cycleStart = info.cycleEnd = TimePosition(3.0);
    info.reset(false); // positions only
    EXPECT_EQ(info.tempo, 90.0);
    EXPECT_EQ(info.sampleRate, 48000.0);
    for (TimePosition position : { info.blockStart, info.blockEnd, info.barStart, info.cycleStart, info.cycleEnd })
        EXPECT_EQ(position, TimePosition());

    info.reset(true);
    EXPECT_EQ(info.tempo, 125.0);
    EXPECT_EQ(info.sampleRate, 44100.0);
}
} // namespace d1framework
