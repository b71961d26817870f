/*
 * Runs every chorus voice for one sample on the state held in ChorusCore, and processBlock repeats
 * that per sample and copies each voice's outputs out. For each voice, phaseB sets an equal-power
 * balance between the two inputs, and phaseA with its widen-shifted copy modulates the left and
 * right delays. Each line takes its input plus feedback before a Hermite read. All lines share
 * writeIndex, which advances once after every voice.
 */
#include "effect/ChorusCoreScalar.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace
{
constexpr float inputGain = 1.4144272f; // the float 0x3FB50BF3, a little above sqrt(2)

/** Float to integer in the processor's current rounding mode, as the vector kernels convert. */
inline int32_t toIntInCurrentMode(float x) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    return _mm_cvtss_si32(_mm_set_ss(x));
#else
    return static_cast<int32_t>(std::lrint(x));
#endif
}

/** The parabolic sine of a phase in [0, 1). */
inline float shape(float p) noexcept
{
    const float p2 = p * 2.0f;
    const float a = p2 < 1.0f ? p2 : 1.0f;
    const float b = (p2 > 1.0f ? p2 : 1.0f) - 1.0f;
    // p = 0.25 gives a = 0.5 and b = 0, so 1; p = 0.75 gives a = 1 and b = 0.5, so -1.
    return ((a - a * a) - (b - b * b)) * 4.0f;
}

inline float fraction(float x) noexcept
{
    // Under round-down this is the usual fractional part, with 1.25 giving 0.25; the result
    // follows whatever rounding mode is set.
    return x - static_cast<float>(toIntInCurrentMode(x));
}

/** Third-order Hermite read of one line at delay d; the newest sample is delay 0. */
inline float readHermite(const float* line, uint32_t writeIndex, float d) noexcept
{
    const int32_t whole = toIntInCurrentMode(d);
    const float f = d - static_cast<float>(whole);
    const uint32_t newest = writeIndex - static_cast<uint32_t>(whole);
    const float s0 = line[newest & ChorusCore::lineMask];
    const float s1 = line[(newest - 1) & ChorusCore::lineMask];
    const float s2 = line[(newest - 2) & ChorusCore::lineMask];
    const float s3 = line[(newest - 3) & ChorusCore::lineMask];
    const float c = (s2 - s0) * 0.5f;
    const float v = s1 - s2;
    const float w = c + v;
    const float a = (w + v) + (s3 - s1) * 0.5f;
    const float bn = w + a;
    // f = 0 returns s1 and f = 1 returns s2, so a whole delay d reads the sample written d + 1
    // samples before the one just written.
    return ((a * f - bn) * f + c) * f + s1;
}
} // namespace

void ChorusCoreScalar::process(ChorusCore& core, float inL, float inR) noexcept
{
    for (int k = 0; k < ChorusCore::numVoices; ++k)
    {
        const float m = shape(core.phaseB[k]) * core.motion[k] + 0.5f;
        const float sa = shape(core.phaseA[k]);
        const float sr = shape(fraction(core.widen[k] + core.phaseA[k]));
        const float gL = std::sqrt(1.0f - m) * inputGain * inL;
        const float gR = std::sqrt(m) * inputGain * inR;
        const float dd = core.depth[k] * core.delay[k];
        // The delay swings around delay by depth times delay: delay 400 with depth 0.5 ranges from
        // 200 to 600.
        const float dL = sa * dd + core.delay[k];
        const float dR = sr * dd + core.delay[k];

        // The write comes before the read, so the feedback uses this voice's output from the
        // previous sample.
        core.writeLine(k, core.outL[k] * core.feedback[k] + gL);
        core.outL[k] = readHermite(core.getLine(k), core.writeIndex, dL);

        core.writeLine(ChorusCore::numVoices + k, core.outR[k] * core.feedback[k] + gR);
        core.outR[k] = readHermite(core.getLine(ChorusCore::numVoices + k), core.writeIndex, dR);

        core.phaseA[k] = fraction(core.phaseA[k] + core.rateA[k]);
        core.phaseB[k] = fraction(core.phaseB[k] + core.rateB[k]);
    }
    core.writeIndex = static_cast<uint16_t>(core.writeIndex + 1);
}

void ChorusCoreScalar::processBlock(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                    int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        process(core, inL[i], inR[i]);
        float* outputs = voiceOutputs + i * ChorusCore::outputsPerSample;
        for (int k = 0; k < ChorusCore::numVoices; ++k)
        {
            outputs[k] = core.outL[k];
            outputs[ChorusCore::numVoices + k] = core.outR[k];
        }
    }
}
