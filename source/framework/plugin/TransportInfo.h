#pragma once

#include "framework/plugin/TimePosition.h"

#include <cstdint>

namespace d1framework
{
/** The host's time and tempo for one processing block, handed to AudioPlugin::process.
    Made fresh for every block; a new record holds the defaults below.
    In this system only ppqPosition and tempo carry host values (the VST 2 binding copies
    them from the host's time record); every other field, the sample rate included, keeps
    its default. */
struct TransportInfo
{
    double samplePosition = 0.0;
    double sampleRate = 44100.0;
    /** Position in quarter notes. */
    double ppqPosition = 0.0;
    /** Beats per minute. */
    double tempo = 125.0;
    double barStartPpq = 0.0;
    double cycleLengthPpq = 0.0;
    double quarterNotesPerBar = 4.0;
    int32_t timeSignatureNumerator = 4;
    int32_t timeSignatureDenominator = 4;
    int64_t reserved1 = 0;
    TimePosition blockStart;
    TimePosition blockEnd;
    TimePosition barStart;
    int64_t reserved2 = 0;
    TimePosition cycleStart;
    TimePosition cycleEnd;

    /** Zeroes the five musical positions; when full, sets every field to its default. */
    void reset(bool full) noexcept
    {
        if (full)
        {
            *this = TransportInfo();
            return;
        }
        blockStart = blockEnd = barStart = cycleStart = cycleEnd = TimePosition();
    }
};
} // namespace d1framework
