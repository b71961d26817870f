#pragma once

/** Checks of a block's samples for values the chorus must not carry, run on the audio
    thread once per chunk: vector loads and one test per vector, no branch per sample.
    A NaN or an infinity arriving from the host would stay in the voices' feedback for
    good; samples of 2^100 or more in magnitude (no signal comes near: full scale is 1)
    would ring on through it far above any signal, and could make it overflow. The chorus
    takes all of them as silence. */
namespace finitesamples
{
/** Magnitudes from this one on (as the bits of a float) are out of range: 2^100. */
constexpr int outOfRangeMagnitudeBits = (127 + 100) << 23;

/** Whether any sample is NaN, infinite, or out of range in magnitude. */
bool anyOutOfRange(const float* samples, int numSamples) noexcept;

/** Whether any sample is NaN or infinite. */
bool anyNonFinite(const float* samples, int numSamples) noexcept;

/** Copies the samples, each NaN, infinite or out-of-range one as zero (the others bit
    for bit). */
void copyInRange(const float* source, float* destination, int numSamples) noexcept;

/** Replaces each NaN or infinite sample with zero. */
void zeroNonFinite(float* samples, int numSamples) noexcept;
} // namespace finitesamples
