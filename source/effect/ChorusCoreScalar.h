#pragma once

#include "effect/ChorusCore.h"

/** The plain twin of the chorus core's vector kernels: the same arithmetic in the same
    order, one voice after the other in scalar floats, on the same ChorusCore data. It is
    the reference the vector kernels are tested against and the baseline of their
    benchmarks, and the kernel on processors without one of ours. */
class ChorusCoreScalar
{
public:
    ChorusCoreScalar() = delete;

    /** One stereo input sample; the voices' outputs are then in the core's output lanes. */
    static void process(ChorusCore& core, float inL, float inR) noexcept;

    /** numSamples samples, writing ChorusCore::outputsPerSample floats per sample. */
    static void processBlock(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                             int numSamples) noexcept;
};
