/*
 * Declares the host's transport record that the VST 2 getTimeInfo call returns and the flag bits
 * that both describe its contents and, as validity bits, form the request filter. The static
 * asserts pin the record to the 88-byte layout the host writes, so an added, removed or reordered
 * field fails to compile.
 */
#pragma once

#include <cstddef>
#include <cstdint>

/** The host's transport and tempo record, answered to audioMasterGetTime.
    The flags say which fields the host filled in. */
struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    std::int32_t timeSigNumerator;
    std::int32_t timeSigDenominator;
    std::int32_t smpteOffset;
    std::int32_t smpteFrameRate;
    std::int32_t samplesToNextClock;
    std::int32_t flags;
};

/* Eight doubles fill bytes 0 to 63 and six 32-bit integers fill 64 to 87, so there is no padding
   and the size is 8 × 8 + 6 × 4 = 88. */
static_assert(offsetof(VstTimeInfo, samplePos) == 0);
static_assert(offsetof(VstTimeInfo, sampleRate) == 8);
static_assert(offsetof(VstTimeInfo, nanoSeconds) == 16);
static_assert(offsetof(VstTimeInfo, ppqPos) == 24);
static_assert(offsetof(VstTimeInfo, tempo) == 32);
static_assert(offsetof(VstTimeInfo, barStartPos) == 40);
static_assert(offsetof(VstTimeInfo, cycleStartPos) == 48);
static_assert(offsetof(VstTimeInfo, cycleEndPos) == 56);
static_assert(offsetof(VstTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(VstTimeInfo, timeSigDenominator) == 68);
static_assert(offsetof(VstTimeInfo, smpteOffset) == 72);
static_assert(offsetof(VstTimeInfo, smpteFrameRate) == 76);
static_assert(offsetof(VstTimeInfo, samplesToNextClock) == 80);
static_assert(offsetof(VstTimeInfo, flags) == 84);
static_assert(sizeof(VstTimeInfo) == 88);

/** Bits of VstTimeInfo::flags; the validity bits also serve as the request filter. */
enum VstTimeInfoFlags : std::int32_t
{
    /* Validity bits start at bit 8; asking for musical position and tempo passes kVstPpqPosValid |
       kVstTempoValid, 512 + 1024 = 1536, and ppqPos or tempo is meaningful only when the same bit
       is set in the answer's flags. */
    kVstTransportChanged = 1 << 0,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstAutomationWriting = 1 << 6,
    kVstAutomationReading = 1 << 7,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13,
    kVstSmpteValid = 1 << 14,
    kVstClockValid = 1 << 15,
};
