#include "effect/ChorusCore.h"

#include "effect/ChorusCoreScalar.h"
#include "effect/FiniteSamples.h"
#include "effect/RandomGenerator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include "effect/TransposeHalves.h"

#include <immintrin.h>
#define D1_CHORUS_X86 1
#endif

namespace
{
/** The ranges a voice maps its parameters onto, one row per voice. */
struct VoiceRanges
{
    float sizeLowMs, sizeHighMs;
    float agilityLowHz, agilityHighHz;
    float strengthLowPercent, strengthHighPercent;
    float speedLowHz, speedHighHz;
};

// Rows 0-3 are the first bank's voices, rows 4-7 the Spindlewarp bank's.
constexpr VoiceRanges voiceTable[8] = {
    { 2.0f, 6.0f, 1.5f, 2.47f, 20.0f, 80.0f, 0.33f, 3.56f },
    { 3.5f, 8.25f, 1.57f, 3.41f, 20.0f, 80.0f, 0.29f, 2.66f },
    { 6.5f, 10.0f, 0.38f, 3.64f, 20.0f, 80.0f, 0.26f, 3.78f },
    { 5.0f, 12.8f, 1.29f, 3.68f, 20.0f, 80.0f, 0.14f, 2.98f },
    { 7.1f, 16.6f, 3.41f, 5.03f, 20.0f, 80.0f, 0.44f, 5.06f },
    { 9.1f, 15.1f, 2.47f, 5.37f, 20.0f, 80.0f, 0.66f, 8.08f },
    { 8.3f, 16.8f, 3.01f, 6.02f, 20.0f, 80.0f, 0.93f, 6.02f },
    { 9.6f, 17.7f, 3.3f, 6.5f, 20.0f, 80.0f, 0.41f, 10.22f },
};

inline float lerp(float low, float high, float v) noexcept
{
    return (high - low) * v + low;
}

/** The next start phase: the fractional part of the chorus generator's next float. */
float randomFraction() noexcept
{
    const float x = static_cast<float>(getChorusRandomGenerator().nextFloat());
    return x - std::trunc(x);
}
} // namespace

ChorusCore::Pointer ChorusCore::create(int newMode) noexcept
{
    // calloc keeps no promise of alignment beyond the standard's: room for the alignment
    // and, just before the core, the address to free.
    constexpr size_t alignment = alignof(ChorusCore);
    void* const block = std::calloc(1, sizeof(ChorusCore) + alignment + sizeof(void*));
    if (block == nullptr)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
    void* const place = reinterpret_cast<void*>((start + alignment - 1) & ~uintptr_t { alignment - 1 });
    std::memcpy(static_cast<char*>(place) - sizeof(void*), &block, sizeof(void*));
    Pointer core(new (place) ChorusCore); // default-initialised: the zeroes stay untouched
    core->initState(newMode);
    return core;
}

void ChorusCore::Deleter::operator()(ChorusCore* core) const noexcept
{
    if (core == nullptr)
        return;
    void* block;
    std::memcpy(&block, reinterpret_cast<char*>(core) - sizeof(void*), sizeof(void*));
    core->~ChorusCore();
    std::free(block);
}

void ChorusCore::init(int newMode) noexcept
{
    initState(newMode);
    std::memset(lineStorage, 0, sizeof(lineStorage));
}

void ChorusCore::initState(int newMode) noexcept
{
    mode = newMode >= numVoices ? numVoices : 0;
    writeIndex = 0;
    sampleRate = 44100.0;
    for (int k = 0; k < numVoices; ++k)
        delay[k] = feedback[k] = depth[k] = 0.0f;
    for (int k = 0; k < numVoices; ++k)
        phaseA[k] = randomFraction();
    for (int k = 0; k < numVoices; ++k)
        rateA[k] = widen[k] = 0.0f;
    for (int k = 0; k < numVoices; ++k)
        phaseB[k] = randomFraction();
    for (int k = 0; k < numVoices; ++k)
        rateB[k] = outL[k] = outR[k] = 0.0f;
}

bool ChorusCore::hasNonFiniteSignal(int numRecentSamples) const noexcept
{
    if (finitesamples::anyNonFinite(outL, numVoices) || finitesamples::anyNonFinite(outR, numVoices))
        return true;
    // The recent samples end just before the write position, in one piece or two.
    const int count = numRecentSamples < 0 ? 0 : (numRecentSamples < lineLength ? numRecentSamples : lineLength);
    const int start = (writeIndex - count) & static_cast<int>(lineMask);
    const int firstPart = count < lineLength - start ? count : lineLength - start;
    for (int line = 0; line < numLines; ++line)
    {
        const float* samples = getLine(line);
        if (finitesamples::anyNonFinite(samples + start, firstPart)
            || finitesamples::anyNonFinite(samples, count - firstPart))
            return true;
    }
    return false;
}

void ChorusCore::clearSignal() noexcept
{
    std::memset(lineStorage, 0, sizeof(lineStorage));
    for (int k = 0; k < numVoices; ++k)
        outL[k] = outR[k] = 0.0f;
}

void ChorusCore::setParameter(int index, float value) noexcept
{
    const float rate = static_cast<float>(sampleRate);
    for (int k = 0; k < numVoices; ++k)
    {
        const VoiceRanges& row = voiceTable[mode + k];
        switch (index)
        {
            case 0: delay[k] = lerp(row.sizeLowMs, row.sizeHighMs, value) * 0.001f * rate; break;
            case 1: feedback[k] = value * 0.7f; break;
            case 2: rateA[k] = lerp(row.agilityLowHz, row.agilityHighHz, value) / rate; break;
            case 3:
            {
                const float strength = lerp(row.strengthLowPercent, row.strengthHighPercent, value) * 0.01f;
                depth[k] = strength * strength * 0.5f;
                break;
            }
            case 4: motion[k] = value * 0.499f; break;
            case 5: rateB[k] = lerp(row.speedLowHz, row.speedHighHz, value) / rate; break;
            case 10: widen[k] = value * value * value * 0.25f; break;
            default: return;
        }
    }
}

bool ChorusCore::canWriteInFours() const noexcept
{
    // The phases are fractions, and their sums with rates and widths far below 2^31 wrap
    // to fractions again, so the oscillators stay within their swing.
    constexpr float stepLimit = 16777216.0f; // 2^24
    for (int k = 0; k < numVoices; ++k)
    {
        if (!(std::fabs(phaseA[k]) < 1.0f && std::fabs(phaseB[k]) < 1.0f && std::fabs(rateA[k]) < stepLimit
              && std::fabs(rateB[k]) < stepLimit && std::fabs(widen[k]) < stepLimit))
            return false;
        // The oscillators swing the delay by at most the modulation either way; the
        // margins cover their rounding. A NaN fails both tests.
        const float swing = std::fabs(depth[k] * delay[k]) * 1.001f;
        if (!(delay[k] - swing >= 4.5f && delay[k] + swing <= static_cast<float>(lineLength - 16)))
            return false;
    }
    return true;
}

void ChorusCore::process(float inL, float inR) noexcept
{
#if D1_CHORUS_X86
    alignas(16) float voiceOutputs[outputsPerSample];
    processBlockSse(*this, &inL, &inR, voiceOutputs, 1);
#else
    ChorusCoreScalar::process(*this, inL, inR);
#endif
}

void ChorusCore::processBlock(const float* inL, const float* inR, float* voiceOutputs, int numSamples,
                              ChorusKernel kernel) noexcept
{
#if D1_CHORUS_X86
    if (kernel == ChorusKernel::avx512vl && isChorusKernelSupported(ChorusKernel::avx512vl))
        return processBlockAvx512vl(*this, inL, inR, voiceOutputs, numSamples);
    if (kernel == ChorusKernel::avx512 && isChorusKernelSupported(ChorusKernel::avx512))
        return processBlockAvx512(*this, inL, inR, voiceOutputs, numSamples);
    if (kernel == ChorusKernel::avx2 && isChorusKernelSupported(ChorusKernel::avx2))
        return processBlockAvx2(*this, inL, inR, voiceOutputs, numSamples);
    if (kernel != ChorusKernel::scalar)
        return processBlockSse(*this, inL, inR, voiceOutputs, numSamples);
#else
    (void) kernel;
#endif
    ChorusCoreScalar::processBlock(*this, inL, inR, voiceOutputs, numSamples);
}

#if D1_CHORUS_X86

namespace
{
constexpr float inputGain = 1.4144272f; // the float 0x3FB50BF3, a little above sqrt(2)

/** The parabolic sine of each lane's phase. */
inline __m128 shape(__m128 p) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 p2 = _mm_mul_ps(p, _mm_set1_ps(2.0f));
    const __m128 a = _mm_min_ps(p2, one);
    const __m128 b = _mm_sub_ps(_mm_max_ps(p2, one), one);
    return _mm_mul_ps(_mm_sub_ps(_mm_sub_ps(a, _mm_mul_ps(a, a)), _mm_sub_ps(b, _mm_mul_ps(b, b))), _mm_set1_ps(4.0f));
}

/** x minus its integer part, converted in the current rounding mode. */
inline __m128 fraction(__m128 x) noexcept
{
    return _mm_sub_ps(x, _mm_cvtepi32_ps(_mm_cvtps_epi32(x)));
}

/** Third-order Hermite interpolation at f between s1 and s2; s0 is the newest tap. */
inline __m128 hermite(__m128 s0, __m128 s1, __m128 s2, __m128 s3, __m128 f) noexcept
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 c = _mm_mul_ps(_mm_sub_ps(s2, s0), half);
    const __m128 v = _mm_sub_ps(s1, s2);
    const __m128 w = _mm_add_ps(c, v);
    const __m128 a = _mm_add_ps(_mm_add_ps(w, v), _mm_mul_ps(_mm_sub_ps(s3, s1), half));
    const __m128 bn = _mm_add_ps(w, a);
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(a, f), bn), f), c), f), s1);
}

/** Transposes four rows of four. */
inline void transpose(__m128& r0, __m128& r1, __m128& r2, __m128& r3) noexcept
{
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
}

/** A core's values that stay fixed through a block, in the SSE kernel's lanes. */
struct SseConstants
{
    __m128 delay, modulation, feedback, rateA, widen, rateB, motion;
};

/** What one sample's oscillators give each side: the weighted inputs of its four lines,
    and where and at which fraction each line is read. */
struct SseTaps
{
    __m128 inputsL, inputsR;
    __m128 fractionsL, fractionsR;
    __m128i oldestL, oldestR; // position of the oldest of the four taps
};

inline __m128i oldestTap(__m128i whole, uint32_t writeIndex) noexcept
{
    return _mm_and_si128(_mm_sub_epi32(_mm_set1_epi32(static_cast<int32_t>(writeIndex) - 3), whole),
                         _mm_set1_epi32(static_cast<int32_t>(ChorusCore::lineMask)));
}

/** Runs one sample's oscillators, up to the read positions; then advances the phases. */
inline SseTaps runOscillators(const SseConstants& k, __m128& phaseA, __m128& phaseB, float inL, float inR,
                              uint32_t writeIndex) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 gain = _mm_set1_ps(inputGain);
    const __m128 m = _mm_add_ps(_mm_mul_ps(shape(phaseB), k.motion), _mm_set1_ps(0.5f));
    const __m128 oscillatorL = shape(phaseA);
    const __m128 oscillatorR = shape(fraction(_mm_add_ps(k.widen, phaseA)));
    const __m128 delayL = _mm_add_ps(_mm_mul_ps(oscillatorL, k.modulation), k.delay);
    const __m128 delayR = _mm_add_ps(_mm_mul_ps(oscillatorR, k.modulation), k.delay);
    const __m128i wholeL = _mm_cvtps_epi32(delayL);
    const __m128i wholeR = _mm_cvtps_epi32(delayR);

    SseTaps taps;
    taps.inputsL = _mm_mul_ps(_mm_mul_ps(_mm_sqrt_ps(_mm_sub_ps(one, m)), gain), _mm_set1_ps(inL));
    taps.inputsR = _mm_mul_ps(_mm_mul_ps(_mm_sqrt_ps(m), gain), _mm_set1_ps(inR));
    taps.fractionsL = _mm_sub_ps(delayL, _mm_cvtepi32_ps(wholeL));
    taps.fractionsR = _mm_sub_ps(delayR, _mm_cvtepi32_ps(wholeR));
    taps.oldestL = oldestTap(wholeL, writeIndex);
    taps.oldestR = oldestTap(wholeR, writeIndex);
    phaseA = fraction(_mm_add_ps(phaseA, k.rateA));
    phaseB = fraction(_mm_add_ps(phaseB, k.rateB));
    return taps;
}

/** Reads the four taps of four lines (line k at firstLine + k * stride) and interpolates. */
inline __m128 readTaps(const float* firstLine, int stride, __m128i oldest, __m128 fractions) noexcept
{
    alignas(16) uint32_t start[4]; // unsigned, so the indices need no sign extension
    _mm_store_si128(reinterpret_cast<__m128i*>(start), oldest);
    __m128 s3 = _mm_loadu_ps(firstLine + start[0]);
    __m128 s2 = _mm_loadu_ps(firstLine + stride + start[1]);
    __m128 s1 = _mm_loadu_ps(firstLine + 2 * stride + start[2]);
    __m128 s0 = _mm_loadu_ps(firstLine + 3 * stride + start[3]);
    transpose(s3, s2, s1, s0);
    return hermite(s0, s1, s2, s3, fractions);
}

/** Where four samples written at position also go: to the start, when they run past the
    end (the part before the start falls into the room in front); to the mirror, when they
    cover the first samples; else nowhere new. */
inline int copyPosition(int position) noexcept
{
    constexpr int length = ChorusCore::lineLength;
    return position > length - 4 ? position - length
                                 : position < ChorusCore::mirroredSamples ? position + length : position;
}
} // namespace

// Where every tap lies four samples back or more, the samples go in fours: the four reads
// need none of the four writes, so they run side by side, and each line takes its four
// new samples in one store.
void ChorusCore::processBlockSse(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                 int numSamples) noexcept
{
    SseConstants k;
    k.delay = _mm_load_ps(core.delay);
    k.modulation = _mm_mul_ps(_mm_load_ps(core.depth), k.delay);
    k.feedback = _mm_load_ps(core.feedback);
    k.rateA = _mm_load_ps(core.rateA);
    k.widen = _mm_load_ps(core.widen);
    k.rateB = _mm_load_ps(core.rateB);
    k.motion = _mm_load_ps(core.motion);
    __m128 outL = _mm_load_ps(core.outL);
    __m128 outR = _mm_load_ps(core.outR);
    __m128 phaseA = _mm_load_ps(core.phaseA);
    __m128 phaseB = _mm_load_ps(core.phaseB);
    uint32_t writeIndex = core.writeIndex;
    float* const leftLines = core.getLine(0);
    float* const rightLines = core.getLine(numVoices);

    int i = 0;
    if (numSamples >= 4 && core.canWriteInFours())
    {
        for (; i + 4 <= numSamples; i += 4)
        {
            SseTaps taps[4];
            for (int n = 0; n < 4; ++n)
                taps[n] = runOscillators(k, phaseA, phaseB, inL[i + n], inR[i + n], writeIndex + static_cast<uint32_t>(n));
            __m128 outsL[4], outsR[4];
            for (int n = 0; n < 4; ++n)
            {
                outsL[n] = readTaps(leftLines, lineStride, taps[n].oldestL, taps[n].fractionsL);
                outsR[n] = readTaps(rightLines, lineStride, taps[n].oldestR, taps[n].fractionsR);
                _mm_storeu_ps(voiceOutputs + (i + n) * outputsPerSample, outsL[n]);
                _mm_storeu_ps(voiceOutputs + (i + n) * outputsPerSample + numVoices, outsR[n]);
            }

            // Each sample's write is fed by the output of the sample before it.
            __m128 writtenL[4], writtenR[4];
            for (int n = 0; n < 4; ++n)
            {
                writtenL[n] = _mm_add_ps(_mm_mul_ps(n == 0 ? outL : outsL[n - 1], k.feedback), taps[n].inputsL);
                writtenR[n] = _mm_add_ps(_mm_mul_ps(n == 0 ? outR : outsR[n - 1], k.feedback), taps[n].inputsR);
            }
            transpose(writtenL[0], writtenL[1], writtenL[2], writtenL[3]); // now per line: four samples
            transpose(writtenR[0], writtenR[1], writtenR[2], writtenR[3]);
            const int position = static_cast<int>(writeIndex);
            const int copy = copyPosition(position);
            for (int voice = 0; voice < numVoices; ++voice)
            {
                _mm_storeu_ps(leftLines + voice * lineStride + position, writtenL[voice]);
                _mm_storeu_ps(rightLines + voice * lineStride + position, writtenR[voice]);
            }
            if (copy != position) // only near the ends of the lines
                for (int voice = 0; voice < numVoices; ++voice)
                {
                    _mm_storeu_ps(leftLines + voice * lineStride + copy, writtenL[voice]);
                    _mm_storeu_ps(rightLines + voice * lineStride + copy, writtenR[voice]);
                }
            outL = outsL[3];
            outR = outsR[3];
            writeIndex = (writeIndex + 4) & lineMask;
        }
    }

    for (; i < numSamples; ++i)
    {
        const SseTaps taps = runOscillators(k, phaseA, phaseB, inL[i], inR[i], writeIndex);
        alignas(16) float written[outputsPerSample];
        _mm_store_ps(written, _mm_add_ps(_mm_mul_ps(outL, k.feedback), taps.inputsL));
        _mm_store_ps(written + numVoices, _mm_add_ps(_mm_mul_ps(outR, k.feedback), taps.inputsR));
        core.writeIndex = static_cast<uint16_t>(writeIndex);
        for (int line = 0; line < numLines; ++line)
            core.writeLine(line, written[line]);
        outL = readTaps(leftLines, lineStride, taps.oldestL, taps.fractionsL);
        outR = readTaps(rightLines, lineStride, taps.oldestR, taps.fractionsR);
        _mm_storeu_ps(voiceOutputs + i * outputsPerSample, outL);
        _mm_storeu_ps(voiceOutputs + i * outputsPerSample + numVoices, outR);
        writeIndex = (writeIndex + 1) & lineMask;
    }

    _mm_store_ps(core.outL, outL);
    _mm_store_ps(core.outR, outR);
    _mm_store_ps(core.phaseA, phaseA);
    _mm_store_ps(core.phaseB, phaseB);
    core.writeIndex = static_cast<uint16_t>(writeIndex);
}

namespace
{
#define D1_AVX2 __attribute__((target("avx2")))

D1_AVX2 inline __m256 shape(__m256 p) noexcept
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 p2 = _mm256_mul_ps(p, _mm256_set1_ps(2.0f));
    const __m256 a = _mm256_min_ps(p2, one);
    const __m256 b = _mm256_sub_ps(_mm256_max_ps(p2, one), one);
    return _mm256_mul_ps(_mm256_sub_ps(_mm256_sub_ps(a, _mm256_mul_ps(a, a)), _mm256_sub_ps(b, _mm256_mul_ps(b, b))),
                         _mm256_set1_ps(4.0f));
}

D1_AVX2 inline __m256 fraction(__m256 x) noexcept
{
    return _mm256_sub_ps(x, _mm256_cvtepi32_ps(_mm256_cvtps_epi32(x)));
}

D1_AVX2 inline __m256 hermite(__m256 s0, __m256 s1, __m256 s2, __m256 s3, __m256 f) noexcept
{
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 c = _mm256_mul_ps(_mm256_sub_ps(s2, s0), half);
    const __m256 v = _mm256_sub_ps(s1, s2);
    const __m256 w = _mm256_add_ps(c, v);
    const __m256 a = _mm256_add_ps(_mm256_add_ps(w, v), _mm256_mul_ps(_mm256_sub_ps(s3, s1), half));
    const __m256 bn = _mm256_add_ps(w, a);
    return _mm256_add_ps(
        _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(_mm256_mul_ps(a, f), bn), f), c), f), s1);
}

/** The AVX2 kernel's forms of the operations that AVX-512 has shorter forms of. The kernel
    in fours takes one of these sets as a template argument. */
struct Avx2Instructions
{
    D1_AVX2 static __m256 shape(__m256 p) noexcept { return ::shape(p); }

    D1_AVX2 static __m256 fraction(__m256 x) noexcept { return ::fraction(x); }

    /** delays minus whole, whole being delays converted to integers. */
    D1_AVX2 static __m256 fractionOf(__m256 delays, __m256i whole) noexcept
    {
        return _mm256_sub_ps(delays, _mm256_cvtepi32_ps(whole));
    }
};

#define D1_EVEX __attribute__((target("avx512vl,avx512dq,avx512f,avx2")))

/** The same values with AVX-512VL and DQ: mask registers in shape(), and VREDUCEPS, which
    takes a value's integer part off in the current rounding mode in one instruction. Its
    result is exact, as is the subtraction after the two conversions it stands for, so the
    two agree for every finite value below 2^31 in size but -0, which no phase or delay is
    (the kernel goes in fours only with phases in that range). */
struct Avx512vlInstructions
{
    /** shape() without the minimum and maximum: below one, twice the phase goes through
        as it is; from one on, twice the phase less one, and its parabola taken from zero,
        which are the very operations shape() leaves standing there. */
    D1_EVEX static __m256 shape(__m256 p) noexcept
    {
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 p2 = _mm256_mul_ps(p, _mm256_set1_ps(2.0f));
        const __mmask8 upper = _mm256_cmp_ps_mask(p2, one, _CMP_GE_OQ);
        const __m256 q = _mm256_mask_sub_ps(p2, upper, p2, one);
        const __m256 parabola = _mm256_sub_ps(q, _mm256_mul_ps(q, q));
        return _mm256_mul_ps(_mm256_mask_sub_ps(parabola, upper, _mm256_setzero_ps(), parabola),
                             _mm256_set1_ps(4.0f));
    }

    D1_EVEX static __m256 fraction(__m256 x) noexcept { return _mm256_reduce_ps(x, _MM_FROUND_CUR_DIRECTION); }

    D1_EVEX static __m256 fractionOf(__m256 delays, __m256i) noexcept
    {
        return _mm256_reduce_ps(delays, _MM_FROUND_CUR_DIRECTION);
    }
};

D1_AVX2 inline __m256 combine(__m128 low, __m128 high) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

/** A core's values that stay fixed through a block, in the AVX2 kernel's lanes: the left
    lines in the low four lanes, the right lines in the high four. */
struct Avx2Constants
{
    __m128 widen, motion;
    __m256 widenTwice, motionTwice; // for two samples side by side
    __m256 delay, modulation, feedback, rates;
};

/** What one sample's oscillators give: the weighted inputs of the eight lines, and where
    and at which fraction each line is read. */
struct Avx2Taps
{
    __m256 inputs;
    __m256 fractions;
    __m256i oldest; // position of the oldest of the four taps, line offset included
};

/** One sample's taps from its delay oscillators (left lines, then right lines), its input
    balance (the square roots of 1 - m, then of m) and its input (left, then right, each
    repeated). oldestBase is the write position of the first sample of its four, less
    three, in every lane: the sample's place among the four is added where it is read. */
template <typename Instructions = Avx2Instructions>
D1_AVX2 inline Avx2Taps tapsOf(const Avx2Constants& k, __m256 oscillators, __m256 balance, __m256 input,
                               __m256i oldestBase) noexcept
{
    const __m256 delays = _mm256_add_ps(_mm256_mul_ps(oscillators, k.modulation), k.delay);
    const __m256i whole = _mm256_cvtps_epi32(delays);

    Avx2Taps taps;
    taps.inputs = _mm256_mul_ps(_mm256_mul_ps(balance, _mm256_set1_ps(inputGain)), input);
    taps.fractions = Instructions::fractionOf(delays, whole);
    taps.oldest = _mm256_and_si256(_mm256_sub_epi32(oldestBase, whole),
                                   _mm256_set1_epi32(static_cast<int32_t>(ChorusCore::lineMask)));
    return taps;
}

/** A sample's input, left in the low four lanes and right in the high four. */
D1_AVX2 inline __m256 inputOf(const float* inL, const float* inR) noexcept
{
    return combine(_mm_set1_ps(*inL), _mm_set1_ps(*inR));
}

/** The oldestBase of tapsOf() for samples from the write position writeIndex on. */
D1_AVX2 inline __m256i oldestBaseOf(uint32_t writeIndex) noexcept
{
    return _mm256_set1_epi32(static_cast<int32_t>(writeIndex) - 3);
}

/** Runs one sample's oscillators, up to the read positions; then advances the phases. */
D1_AVX2 inline Avx2Taps runOscillators(const Avx2Constants& k, __m256& phases, float inL, float inR,
                                       uint32_t writeIndex) noexcept
{
    const __m128 one = _mm_set1_ps(1.0f);
    const __m256 shapes = shape(phases); // S(phaseA), S(phaseB)
    const __m128 oscillatorR = shape(fraction(_mm_add_ps(k.widen, _mm256_castps256_ps128(phases))));
    const __m128 m = _mm_add_ps(_mm_mul_ps(_mm256_extractf128_ps(shapes, 1), k.motion), _mm_set1_ps(0.5f));
    const __m256 balance = _mm256_sqrt_ps(combine(_mm_sub_ps(one, m), m));
    const __m256 oscillators = _mm256_insertf128_ps(shapes, oscillatorR, 1);
    const Avx2Taps taps = tapsOf(k, oscillators, balance, inputOf(&inL, &inR), oldestBaseOf(writeIndex));
    phases = fraction(_mm256_add_ps(phases, k.rates));
    return taps;
}

/** The phases after one more sample, oscillator A and B. */
template <typename Instructions>
D1_AVX2 inline __m256 advance(const Avx2Constants& k, __m256 phases) noexcept
{
    return Instructions::fraction(_mm256_add_ps(phases, k.rates));
}

/** The oscillators of a sample and the one after it, from their phases and inputs, up to
    the read positions. The right lines' oscillators and the input balances, four lanes a
    sample, run for both samples in one vector. */
template <typename Instructions>
D1_AVX2 inline void runOscillatorPair(const Avx2Constants& k, __m256 phases0, __m256 phases1, __m256 input0,
                                      __m256 input1, __m256i oldestBase, Avx2Taps& first, Avx2Taps& second) noexcept
{
    const __m256 shapes0 = Instructions::shape(phases0); // S(phaseA), S(phaseB) of the first sample
    const __m256 shapes1 = Instructions::shape(phases1); // and of the second
    const __m256 phasesA = _mm256_permute2f128_ps(phases0, phases1, 0x20); // oscillator A: first, second
    const __m256 oscillatorsR =
        Instructions::shape(Instructions::fraction(_mm256_add_ps(k.widenTwice, phasesA)));
    const __m256 shapesB = _mm256_permute2f128_ps(shapes0, shapes1, 0x31);
    const __m256 m = _mm256_add_ps(_mm256_mul_ps(shapesB, k.motionTwice), _mm256_set1_ps(0.5f));
    const __m256 rest = _mm256_sub_ps(_mm256_set1_ps(1.0f), m);
    const __m256 balance0 = _mm256_sqrt_ps(_mm256_permute2f128_ps(rest, m, 0x20)); // 1 - m, m of the first
    const __m256 balance1 = _mm256_sqrt_ps(_mm256_permute2f128_ps(rest, m, 0x31)); // and of the second
    const __m256 oscillators0 = _mm256_insertf128_ps(shapes0, _mm256_castps256_ps128(oscillatorsR), 1);
    const __m256 oscillators1 = _mm256_blend_ps(shapes1, oscillatorsR, 0xF0);
    first = tapsOf<Instructions>(k, oscillators0, balance0, input0, oldestBase);
    second = tapsOf<Instructions>(k, oscillators1, balance1, input1, oldestBase);
}

/** Reads the four taps of each of the eight lines and interpolates, for the sample that is
    sampleInFour-th of its four (tapsOf() left that out of the positions). Past the end of a
    line, the mirror of its first samples is read. */
template <int stride, int sampleInFour>
D1_AVX2 inline __m256 readTaps(const float* firstLine, const uint32_t* start, __m256 fractions) noexcept
{
    // Row k: voice k's four taps on the left, then on the right, oldest first.
    const float* const line0 = firstLine + sampleInFour;
    __m256 s3 = combine(_mm_loadu_ps(line0 + start[0]), _mm_loadu_ps(line0 + 4 * stride + start[4]));
    __m256 s2 = combine(_mm_loadu_ps(line0 + stride + start[1]), _mm_loadu_ps(line0 + 5 * stride + start[5]));
    __m256 s1 = combine(_mm_loadu_ps(line0 + 2 * stride + start[2]), _mm_loadu_ps(line0 + 6 * stride + start[6]));
    __m256 s0 = combine(_mm_loadu_ps(line0 + 3 * stride + start[3]), _mm_loadu_ps(line0 + 7 * stride + start[7]));
    transposeHalves(s3, s2, s1, s0);
    return hermite(s0, s1, s2, s3, fractions);
}

/** Puts the tap positions of samples into memory, where readTaps() takes them from. */
template <size_t numSamples>
D1_AVX2 inline void storeTapPositions(const Avx2Taps (&taps)[numSamples], uint32_t (&start)[numSamples][8]) noexcept
{
    for (size_t n = 0; n < numSamples; ++n)
        _mm256_store_si256(reinterpret_cast<__m256i*>(start[n]), taps[n].oldest);
    // Read back through memory, as the load ports have room: the compiler would rather
    // take each index out of the vector, on the ports the arithmetic needs.
    __asm__("" : "+m"(start));
}
} // namespace

namespace
{
/** A core's values that stay fixed through a block, in the AVX2 kernel's lanes. */
D1_AVX2 inline Avx2Constants avx2ConstantsOf(const float* widen, const float* motion, const float* delay,
                                             const float* depth, const float* feedback, const float* rateA,
                                             const float* rateB) noexcept
{
    Avx2Constants k;
    k.widen = _mm_load_ps(widen);
    k.motion = _mm_load_ps(motion);
    k.widenTwice = combine(k.widen, k.widen);
    k.motionTwice = combine(k.motion, k.motion);
    const __m128 delay4 = _mm_load_ps(delay);
    const __m128 modulation4 = _mm_mul_ps(_mm_load_ps(depth), delay4);
    k.delay = combine(delay4, delay4);
    k.modulation = combine(modulation4, modulation4);
    k.feedback = combine(_mm_load_ps(feedback), _mm_load_ps(feedback));
    k.rates = combine(_mm_load_ps(rateA), _mm_load_ps(rateB));
    return k;
}
} // namespace

// The left lines run in the low four lanes, the right lines in the high four: every step
// of a voice is the same for both sides, so one 256-bit operation does both. The samples
// go in fours: the four reads need none of the four writes, so they run side by side, and
// each line takes its four new samples in one store.
//
// Software pipelined: each step reads the taps of four samples whose positions the step
// before worked out, and works out the next four's. The phases, whose chain of additions
// and conversions is serial from sample to sample, run four samples further ahead still.
// Then no step waits for the long way from a phase to the samples written with it, and
// more steps overlap. Two banks on the same input run step beside step, so that their
// independent chains overlap too.
template <typename Instructions, int numBanks>
D1_AVX2 int ChorusCore::processFoursAvx2(ChorusCore* const (&cores)[numBanks], const float* inL, const float* inR,
                                         float* const (&outputs)[numBanks], int numSamples) noexcept
{
    if (numSamples < 4)
        return 0;
    for (const ChorusCore* core : cores)
        if (!core->canWriteInFours())
            return 0;

    Avx2Constants k[numBanks];
    __m256 out[numBanks];
    __m256 ahead[numBanks][4];
    Avx2Taps taps[numBanks][4];
    alignas(32) uint32_t start[numBanks][4][8]; // unsigned, so the indices need no sign extension
    uint32_t writeIndex[numBanks];
    float* firstLine[numBanks];
    __m256 input[4];
    for (int n = 0; n < 4; ++n)
        input[n] = inputOf(inL + n, inR + n);
    for (int b = 0; b < numBanks; ++b)
    {
        const ChorusCore& core = *cores[b];
        k[b] = avx2ConstantsOf(core.widen, core.motion, core.delay, core.depth, core.feedback, core.rateA, core.rateB);
        out[b] = combine(_mm_load_ps(core.outL), _mm_load_ps(core.outR));
        writeIndex[b] = core.writeIndex;
        firstLine[b] = cores[b]->getLine(0);
        ahead[b][0] = combine(_mm_load_ps(core.phaseA), _mm_load_ps(core.phaseB)); // oscillator A, then B
        for (int n = 1; n < 4; ++n)
            ahead[b][n] = advance<Instructions>(k[b], ahead[b][n - 1]);
        const __m256i oldestBase = oldestBaseOf(writeIndex[b]);
        runOscillatorPair<Instructions>(k[b], ahead[b][0], ahead[b][1], input[0], input[1], oldestBase, taps[b][0], taps[b][1]);
        runOscillatorPair<Instructions>(k[b], ahead[b][2], ahead[b][3], input[2], input[3], oldestBase, taps[b][2], taps[b][3]);
        storeTapPositions(taps[b], start[b]);
        for (int n = 0; n < 4; ++n)
            ahead[b][n] = advance<Instructions>(k[b], n == 0 ? ahead[b][3] : ahead[b][n - 1]);
    }

    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const bool more = i + 8 <= numSamples;
        if (more) // the next four samples' inputs, the same for every bank
            for (int n = 0; n < 4; ++n)
                input[n] = inputOf(inL + i + 4 + n, inR + i + 4 + n);
#pragma GCC unroll 2
        for (int b = 0; b < numBanks; ++b)
        {
            const __m256 out0 = readTaps<lineStride, 0>(firstLine[b], start[b][0], taps[b][0].fractions);
            const __m256 out1 = readTaps<lineStride, 1>(firstLine[b], start[b][1], taps[b][1].fractions);
            const __m256 out2 = readTaps<lineStride, 2>(firstLine[b], start[b][2], taps[b][2].fractions);
            const __m256 out3 = readTaps<lineStride, 3>(firstLine[b], start[b][3], taps[b][3].fractions);
            const __m256 inputs[4] = { taps[b][0].inputs, taps[b][1].inputs, taps[b][2].inputs, taps[b][3].inputs };
            if (more)
            {
                const __m256i oldestBase = oldestBaseOf(writeIndex[b] + 4);
                runOscillatorPair<Instructions>(k[b], ahead[b][0], ahead[b][1], input[0], input[1], oldestBase, taps[b][0],
                                  taps[b][1]);
                runOscillatorPair<Instructions>(k[b], ahead[b][2], ahead[b][3], input[2], input[3], oldestBase, taps[b][2],
                                  taps[b][3]);
                storeTapPositions(taps[b], start[b]);
                for (int n = 0; n < 4; ++n)
                    ahead[b][n] = advance<Instructions>(k[b], n == 0 ? ahead[b][3] : ahead[b][n - 1]);
            }
            float* const voiceOutputs = outputs[b];
            _mm256_storeu_ps(voiceOutputs + i * outputsPerSample, out0);
            _mm256_storeu_ps(voiceOutputs + (i + 1) * outputsPerSample, out1);
            _mm256_storeu_ps(voiceOutputs + (i + 2) * outputsPerSample, out2);
            _mm256_storeu_ps(voiceOutputs + (i + 3) * outputsPerSample, out3);

            // Each sample's write is fed by the output of the sample before it.
            __m256 written0 = _mm256_add_ps(_mm256_mul_ps(out[b], k[b].feedback), inputs[0]);
            __m256 written1 = _mm256_add_ps(_mm256_mul_ps(out0, k[b].feedback), inputs[1]);
            __m256 written2 = _mm256_add_ps(_mm256_mul_ps(out1, k[b].feedback), inputs[2]);
            __m256 written3 = _mm256_add_ps(_mm256_mul_ps(out2, k[b].feedback), inputs[3]);
            transposeHalves(written0, written1, written2, written3); // now per line: four samples
            const __m256 lineSamples[4] = { written0, written1, written2, written3 };
            const int position = static_cast<int>(writeIndex[b]);
            const int copy = copyPosition(position);
            for (int voice = 0; voice < numVoices; ++voice)
            {
                float* left = firstLine[b] + voice * lineStride;
                float* right = firstLine[b] + (voice + numVoices) * lineStride;
                _mm_storeu_ps(left + position, _mm256_castps256_ps128(lineSamples[voice]));
                _mm_storeu_ps(right + position, _mm256_extractf128_ps(lineSamples[voice], 1));
            }
            if (copy != position) // only near the ends of the lines
                for (int voice = 0; voice < numVoices; ++voice)
                {
                    float* left = firstLine[b] + voice * lineStride;
                    float* right = firstLine[b] + (voice + numVoices) * lineStride;
                    _mm_storeu_ps(left + copy, _mm256_castps256_ps128(lineSamples[voice]));
                    _mm_storeu_ps(right + copy, _mm256_extractf128_ps(lineSamples[voice], 1));
                }
            out[b] = out3;
            writeIndex[b] = (writeIndex[b] + 4) & lineMask;
        }
    }

    for (int b = 0; b < numBanks; ++b)
    {
        ChorusCore& core = *cores[b];
        _mm_store_ps(core.outL, _mm256_castps256_ps128(out[b]));
        _mm_store_ps(core.outR, _mm256_extractf128_ps(out[b], 1));
        _mm_store_ps(core.phaseA, _mm256_castps256_ps128(ahead[b][0]));
        _mm_store_ps(core.phaseB, _mm256_extractf128_ps(ahead[b][0], 1));
        core.writeIndex = static_cast<uint16_t>(writeIndex[b]);
    }
    return i;
}

D1_AVX2 void ChorusCore::processBlockAvx2(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                          int numSamples) noexcept
{
    ChorusCore* const cores[1] = { &core };
    float* const outputs[1] = { voiceOutputs };
    const int done = processFoursAvx2<Avx2Instructions>(cores, inL, inR, outputs, numSamples);
    processOneByOneAvx2(core, inL + done, inR + done, voiceOutputs + done * outputsPerSample, numSamples - done);
}

// Samples that cannot go in fours (a block's last few, delays too short) go one by one.
D1_AVX2 void ChorusCore::processOneByOneAvx2(ChorusCore& core, const float* inL, const float* inR,
                                             float* voiceOutputs, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    const Avx2Constants k = avx2ConstantsOf(core.widen, core.motion, core.delay, core.depth, core.feedback,
                                            core.rateA, core.rateB);
    __m256 out = combine(_mm_load_ps(core.outL), _mm_load_ps(core.outR));
    __m256 phases = combine(_mm_load_ps(core.phaseA), _mm_load_ps(core.phaseB)); // oscillator A, then B
    uint32_t writeIndex = core.writeIndex;
    float* const firstLine = core.getLine(0);
    for (int i = 0; i < numSamples; ++i)
    {
        const Avx2Taps taps = runOscillators(k, phases, inL[i], inR[i], writeIndex);
        alignas(32) float written[outputsPerSample];
        _mm256_store_ps(written, _mm256_add_ps(_mm256_mul_ps(out, k.feedback), taps.inputs));
        core.writeIndex = static_cast<uint16_t>(writeIndex);
        for (int line = 0; line < numLines; ++line)
            core.writeLine(line, written[line]);
        alignas(32) uint32_t start[1][8]; // unsigned, so the indices need no sign extension
        const Avx2Taps single[1] = { taps };
        storeTapPositions(single, start);
        out = readTaps<lineStride, 0>(firstLine, start[0], taps.fractions);
        _mm256_storeu_ps(voiceOutputs + i * outputsPerSample, out);
        writeIndex = (writeIndex + 1) & lineMask;
    }

    _mm_store_ps(core.outL, _mm256_castps256_ps128(out));
    _mm_store_ps(core.outR, _mm256_extractf128_ps(out, 1));
    _mm_store_ps(core.phaseA, _mm256_castps256_ps128(phases));
    _mm_store_ps(core.phaseB, _mm256_extractf128_ps(phases, 1));
    core.writeIndex = static_cast<uint16_t>(writeIndex);
}

// Both banks go in fours side by side where both can; then each finishes on its own.
D1_AVX2 void ChorusCore::processBanksAvx2(ChorusCore& first, ChorusCore& second, const float* inL, const float* inR,
                                          float* firstOutputs, float* secondOutputs, int numSamples) noexcept
{
    ChorusCore* const cores[2] = { &first, &second };
    float* const outputs[2] = { firstOutputs, secondOutputs };
    const int done = processFoursAvx2<Avx2Instructions>(cores, inL, inR, outputs, numSamples);
    processBlockAvx2(first, inL + done, inR + done, firstOutputs + done * outputsPerSample, numSamples - done);
    processBlockAvx2(second, inL + done, inR + done, secondOutputs + done * outputsPerSample, numSamples - done);
}

// The AVX2 kernel once more, for processors with AVX-512VL and DQ: the same 256-bit
// operations, inlined whole here, where the compiler may encode them with EVEX and use 32
// vector registers, so the two banks' state spills less; and the oscillators' shapes and
// fractions in their shorter AVX-512 forms. The values, and so the samples, are the same;
// floating-point contraction stays off for the whole build.
#define D1_AVX512VL __attribute__((target("avx512vl,avx512dq,avx512f,avx2"), flatten))

D1_AVX512VL void ChorusCore::processBlockAvx512vl(ChorusCore& core, const float* inL, const float* inR,
                                                  float* voiceOutputs, int numSamples) noexcept
{
    ChorusCore* const cores[1] = { &core };
    float* const outputs[1] = { voiceOutputs };
    const int done = processFoursAvx2<Avx512vlInstructions>(cores, inL, inR, outputs, numSamples);
    processOneByOneAvx2(core, inL + done, inR + done, voiceOutputs + done * outputsPerSample, numSamples - done);
}

D1_AVX512VL void ChorusCore::processBanksAvx512vl(ChorusCore& first, ChorusCore& second, const float* inL,
                                                  const float* inR, float* firstOutputs, float* secondOutputs,
                                                  int numSamples) noexcept
{
    ChorusCore* const cores[2] = { &first, &second };
    float* const outputs[2] = { firstOutputs, secondOutputs };
    const int done = processFoursAvx2<Avx512vlInstructions>(cores, inL, inR, outputs, numSamples);
    processBlockAvx512vl(first, inL + done, inR + done, firstOutputs + done * outputsPerSample, numSamples - done);
    processBlockAvx512vl(second, inL + done, inR + done, secondOutputs + done * outputsPerSample,
                         numSamples - done);
}

// GCC 12's AVX-512 intrinsics start from an "undefined" vector that it then reports as
// (maybe) uninitialised (GCC bug 105593); the warning says nothing about this code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace
{
#define D1_AVX512 __attribute__((target("avx512f,avx2")))

D1_AVX512 inline __m512 shape(__m512 p) noexcept
{
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 p2 = _mm512_mul_ps(p, _mm512_set1_ps(2.0f));
    const __m512 a = _mm512_min_ps(p2, one);
    const __m512 b = _mm512_sub_ps(_mm512_max_ps(p2, one), one);
    return _mm512_mul_ps(_mm512_sub_ps(_mm512_sub_ps(a, _mm512_mul_ps(a, a)), _mm512_sub_ps(b, _mm512_mul_ps(b, b))),
                         _mm512_set1_ps(4.0f));
}

D1_AVX512 inline __m512 fraction(__m512 x) noexcept
{
    return _mm512_sub_ps(x, _mm512_cvtepi32_ps(_mm512_cvtps_epi32(x)));
}

D1_AVX512 inline __m512 hermite(__m512 s0, __m512 s1, __m512 s2, __m512 s3, __m512 f) noexcept
{
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 c = _mm512_mul_ps(_mm512_sub_ps(s2, s0), half);
    const __m512 v = _mm512_sub_ps(s1, s2);
    const __m512 w = _mm512_add_ps(c, v);
    const __m512 a = _mm512_add_ps(_mm512_add_ps(w, v), _mm512_mul_ps(_mm512_sub_ps(s3, s1), half));
    const __m512 bn = _mm512_add_ps(w, a);
    return _mm512_add_ps(
        _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(_mm512_mul_ps(a, f), bn), f), c), f), s1);
}

/** Four lanes repeated in each 128-bit part. */
D1_AVX512 inline __m512 repeat(const float* lanes) noexcept
{
    return _mm512_broadcast_f32x4(_mm_load_ps(lanes));
}

/** Two 256-bit halves in one 512-bit vector. */
D1_AVX512 inline __m512 combine(__m256 low, __m256 high) noexcept
{
    return _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(low)), _mm256_castps_pd(high), 1));
}

/** Four 128-bit parts in one 512-bit vector. */
D1_AVX512 inline __m512 combine(__m128 p0, __m128 p1, __m128 p2, __m128 p3) noexcept
{
    const __m512 low = _mm512_insertf32x4(_mm512_castps128_ps512(p0), p1, 1);
    return _mm512_insertf32x4(_mm512_insertf32x4(low, p2, 2), p3, 3);
}

/** Transposes the four rows as 4 x 4 blocks within each 128-bit part. */
D1_AVX512 inline void transposeParts(__m512& r0, __m512& r1, __m512& r2, __m512& r3) noexcept
{
    const __m512 t0 = _mm512_unpacklo_ps(r0, r1);
    const __m512 t1 = _mm512_unpackhi_ps(r0, r1);
    const __m512 t2 = _mm512_unpacklo_ps(r2, r3);
    const __m512 t3 = _mm512_unpackhi_ps(r2, r3);
    r0 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}

/** A core's values that stay fixed through a block, in the AVX-512 kernel's lanes: two
    samples side by side, each as the AVX2 kernel lays one out (four left lines, then four
    right lines). */
struct Avx512Constants
{
    __m256 rates;                                    // oscillator A, then B, of one sample
    __m512 widen, motion, delay, modulation, feedback; // repeated for both samples
    __m512i lineOffsets;
};

/** What two samples' oscillators give: the weighted inputs of the eight lines for each,
    and where and at which fraction each line is read. */
struct Avx512Taps
{
    __m512 inputs;
    __m512 fractions;
    __m512i oldest; // position of the oldest of the four taps, line offset included
};

/** Two samples' oscillators, up to the read positions. phases holds oscillator A and B of
    the first sample, then of the second; the first is written at writeIndex. */
D1_AVX512 inline Avx512Taps runOscillators(const Avx512Constants& k, __m512 phases, const float* inL,
                                           const float* inR, uint32_t writeIndex) noexcept
{
    const __m512 one = _mm512_set1_ps(1.0f);
    const __m512 shapes = shape(phases); // S(phaseA), S(phaseB), per sample
    // Oscillator A's phases where the B phases were, for the right lines' oscillators.
    const __m512 phasesA =
        _mm512_permutexvar_ps(_mm512_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3, 8, 9, 10, 11, 8, 9, 10, 11), phases);
    const __m512 shapesR = shape(fraction(_mm512_add_ps(k.widen, phasesA)));
    const __m512 oscillators = _mm512_mask_blend_ps(0xF0F0, shapes, shapesR);
    const __m512 m = _mm512_add_ps(_mm512_mul_ps(shapes, k.motion), _mm512_set1_ps(0.5f)); // B lanes only
    const __m512 mBoth =
        _mm512_permutexvar_ps(_mm512_setr_epi32(4, 5, 6, 7, 4, 5, 6, 7, 12, 13, 14, 15, 12, 13, 14, 15), m);
    const __m512 balance = _mm512_sqrt_ps(_mm512_mask_sub_ps(mBoth, 0x0F0F, one, mBoth)); // 1 - m left, m right
    const __m512 input = _mm512_permutexvar_ps(_mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3),
                                               _mm512_castps128_ps512(_mm_setr_ps(inL[0], inR[0], inL[1], inR[1])));
    const __m512 delays = _mm512_add_ps(_mm512_mul_ps(oscillators, k.modulation), k.delay);
    const __m512i whole = _mm512_cvtps_epi32(delays);
    const __m512i written = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int32_t>(writeIndex) - 3),
                                             _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1));

    Avx512Taps taps;
    taps.inputs = _mm512_mul_ps(_mm512_mul_ps(balance, _mm512_set1_ps(inputGain)), input);
    taps.fractions = _mm512_sub_ps(delays, _mm512_cvtepi32_ps(whole));
    taps.oldest = _mm512_add_epi32(
        _mm512_and_si512(_mm512_sub_epi32(written, whole), _mm512_set1_epi32(static_cast<int32_t>(ChorusCore::lineMask))),
        k.lineOffsets);
    return taps;
}

/** Row k: lane k's four taps in each 128-bit part (lanes k, 4 + k, 8 + k, 12 + k), oldest first. */
D1_AVX512 inline __m512 tapRow(const float* firstLine, const uint32_t* start, int k) noexcept
{
    // Broadcast loads under a mask: a blend on either vector port rather than a shuffle.
    __m512 row = _mm512_broadcast_f32x4(_mm_loadu_ps(firstLine + start[k]));
    row = _mm512_mask_broadcast_f32x4(row, 0x00F0, _mm_loadu_ps(firstLine + start[4 + k]));
    row = _mm512_mask_broadcast_f32x4(row, 0x0F00, _mm_loadu_ps(firstLine + start[8 + k]));
    return _mm512_mask_broadcast_f32x4(row, 0xF000, _mm_loadu_ps(firstLine + start[12 + k]));
}

/** Reads the four taps of each of the eight lines for two samples and interpolates. */
D1_AVX512 inline __m512 readTaps(const float* firstLine, const Avx512Taps& taps) noexcept
{
    alignas(64) uint32_t start[16]; // unsigned, so the indices need no sign extension
    _mm512_store_si512(start, taps.oldest);
    __m512 s3 = tapRow(firstLine, start, 0);
    __m512 s2 = tapRow(firstLine, start, 1);
    __m512 s1 = tapRow(firstLine, start, 2);
    __m512 s0 = tapRow(firstLine, start, 3);
    transposeParts(s3, s2, s1, s0);
    return hermite(s0, s1, s2, s3, taps.fractions);
}

/** The phases after one more sample, oscillator A and B, as the AVX2 kernel advances them. */
D1_AVX512 inline __m256 advance(__m256 phases, __m256 rates) noexcept
{
    const __m256 x = _mm256_add_ps(phases, rates);
    return _mm256_sub_ps(x, _mm256_cvtepi32_ps(_mm256_cvtps_epi32(x)));
}
} // namespace

// Two samples share each 512-bit vector, each laid out as in the AVX2 kernel, so the
// oscillators, the interpolation and the feedback of two samples take one instruction.
// Only where every tap lies four samples back or more: the samples go in fours, as in the
// other kernels, and each line takes its four new samples in one store. Everything else
// (a short block's last samples, delays too short for fours) runs through the AVX2 kernel,
// which this processor also has.
D1_AVX512 void ChorusCore::processBlockAvx512(ChorusCore& core, const float* inL, const float* inR,
                                              float* voiceOutputs, int numSamples) noexcept
{
    int i = 0;
    if (numSamples >= 4 && core.canWriteInFours())
    {
        Avx512Constants k;
        k.rates = _mm256_setr_m128(_mm_load_ps(core.rateA), _mm_load_ps(core.rateB));
        k.widen = repeat(core.widen);
        k.motion = repeat(core.motion);
        k.delay = repeat(core.delay);
        k.modulation = _mm512_mul_ps(repeat(core.depth), k.delay);
        k.feedback = repeat(core.feedback);
        const __m256i offsets = _mm256_setr_epi32(0, lineStride, 2 * lineStride, 3 * lineStride, 4 * lineStride,
                                                  5 * lineStride, 6 * lineStride, 7 * lineStride);
        k.lineOffsets = _mm512_inserti64x4(_mm512_castsi256_si512(offsets), offsets, 1);

        // The last sample's outputs in the high half, where a pair's second sample is.
        const __m256 lastOut = _mm256_setr_m128(_mm_load_ps(core.outL), _mm_load_ps(core.outR));
        __m512 previous = combine(lastOut, lastOut);
        __m256 phases = _mm256_setr_m128(_mm_load_ps(core.phaseA), _mm_load_ps(core.phaseB));
        uint32_t writeIndex = core.writeIndex;
        float* const firstLine = core.getLine(0);
        // Lines 0-3, then 4-7, four samples each, from the two pairs' written samples.
        const __m512i linesLow = _mm512_setr_epi32(0, 8, 16, 24, 1, 9, 17, 25, 2, 10, 18, 26, 3, 11, 19, 27);
        const __m512i linesHigh = _mm512_setr_epi32(4, 12, 20, 28, 5, 13, 21, 29, 6, 14, 22, 30, 7, 15, 23, 31);

        // Software pipelined: each step reads the taps of four samples whose positions the
        // step before worked out, and works out the next four's. The phases, whose chain of
        // additions and conversions is serial from sample to sample, run four samples
        // further ahead still. Then no step waits for the long way from a phase to the
        // samples written with it, and more steps overlap.
        __m256 ahead[4];
        ahead[0] = phases;
        for (int n = 1; n < 4; ++n)
            ahead[n] = advance(ahead[n - 1], k.rates);
        Avx512Taps taps01 = runOscillators(k, combine(ahead[0], ahead[1]), inL, inR, writeIndex);
        Avx512Taps taps23 = runOscillators(k, combine(ahead[2], ahead[3]), inL + 2, inR + 2, writeIndex + 2);
        for (int n = 0; n < 4; ++n)
            ahead[n] = advance(n == 0 ? ahead[3] : ahead[n - 1], k.rates);
        for (; i + 4 <= numSamples; i += 4)
        {
            const __m512 out01 = readTaps(firstLine, taps01);
            const __m512 out23 = readTaps(firstLine, taps23);
            const __m512 inputs01 = taps01.inputs;
            const __m512 inputs23 = taps23.inputs;
            if (i + 8 <= numSamples)
            {
                taps01 = runOscillators(k, combine(ahead[0], ahead[1]), inL + i + 4, inR + i + 4, writeIndex + 4);
                taps23 = runOscillators(k, combine(ahead[2], ahead[3]), inL + i + 6, inR + i + 6, writeIndex + 6);
                for (int n = 0; n < 4; ++n)
                    ahead[n] = advance(n == 0 ? ahead[3] : ahead[n - 1], k.rates);
            }
            _mm512_storeu_ps(voiceOutputs + i * outputsPerSample, out01);
            _mm512_storeu_ps(voiceOutputs + (i + 2) * outputsPerSample, out23);

            // Each sample's write is fed by the output of the sample before it.
            const __m512 before01 = _mm512_shuffle_f32x4(previous, out01, _MM_SHUFFLE(1, 0, 3, 2));
            const __m512 before23 = _mm512_shuffle_f32x4(out01, out23, _MM_SHUFFLE(1, 0, 3, 2));
            const __m512 written01 = _mm512_add_ps(_mm512_mul_ps(before01, k.feedback), inputs01);
            const __m512 written23 = _mm512_add_ps(_mm512_mul_ps(before23, k.feedback), inputs23);
            const __m512 low = _mm512_permutex2var_ps(written01, linesLow, written23);
            const __m512 high = _mm512_permutex2var_ps(written01, linesHigh, written23);
            const int position = static_cast<int>(writeIndex);
            const int copy = copyPosition(position);
            const __m128 lineSamples[numLines] = {
                _mm512_castps512_ps128(low),       _mm512_extractf32x4_ps(low, 1),  _mm512_extractf32x4_ps(low, 2),
                _mm512_extractf32x4_ps(low, 3),    _mm512_castps512_ps128(high),    _mm512_extractf32x4_ps(high, 1),
                _mm512_extractf32x4_ps(high, 2),   _mm512_extractf32x4_ps(high, 3),
            };
            for (int line = 0; line < numLines; ++line)
                _mm_storeu_ps(firstLine + line * lineStride + position, lineSamples[line]);
            if (copy != position)
                for (int line = 0; line < numLines; ++line)
                    _mm_storeu_ps(firstLine + line * lineStride + copy, lineSamples[line]);
            previous = out23;
            writeIndex = (writeIndex + 4) & lineMask;
        }

        _mm_store_ps(core.outL, _mm512_extractf32x4_ps(previous, 2));
        _mm_store_ps(core.outR, _mm512_extractf32x4_ps(previous, 3));
        phases = ahead[0];
        _mm_store_ps(core.phaseA, _mm256_castps256_ps128(phases));
        _mm_store_ps(core.phaseB, _mm256_extractf128_ps(phases, 1));
        core.writeIndex = static_cast<uint16_t>(writeIndex);
    }
    if (i < numSamples)
        processBlockAvx2(core, inL + i, inR + i, voiceOutputs + i * outputsPerSample, numSamples - i);
}

#pragma GCC diagnostic pop

bool isChorusKernelSupported(ChorusKernel kernel) noexcept
{
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") != 0;
    static const bool hasAvx512 = hasAvx2 && __builtin_cpu_supports("avx512f") != 0;
    static const bool hasAvx512vl =
        hasAvx512 && __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512dq") != 0;
    switch (kernel)
    {
        case ChorusKernel::avx512vl: return hasAvx512vl;
        case ChorusKernel::avx512: return hasAvx512;
        case ChorusKernel::avx2: return hasAvx2;
        default: return true;
    }
}

#else // no vector kernel of ours on this processor: the plain twin does the work

void ChorusCore::processBlockSse(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                 int numSamples) noexcept
{
    ChorusCoreScalar::processBlock(core, inL, inR, voiceOutputs, numSamples);
}

void ChorusCore::processBlockAvx2(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                  int numSamples) noexcept
{
    ChorusCoreScalar::processBlock(core, inL, inR, voiceOutputs, numSamples);
}

void ChorusCore::processBlockAvx512(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                    int numSamples) noexcept
{
    ChorusCoreScalar::processBlock(core, inL, inR, voiceOutputs, numSamples);
}

void ChorusCore::processBlockAvx512vl(ChorusCore& core, const float* inL, const float* inR, float* voiceOutputs,
                                      int numSamples) noexcept
{
    ChorusCoreScalar::processBlock(core, inL, inR, voiceOutputs, numSamples);
}

void ChorusCore::processBanksAvx512vl(ChorusCore& first, ChorusCore& second, const float* inL, const float* inR,
                                      float* firstOutputs, float* secondOutputs, int numSamples) noexcept
{
    ChorusCoreScalar::processBlock(first, inL, inR, firstOutputs, numSamples);
    ChorusCoreScalar::processBlock(second, inL, inR, secondOutputs, numSamples);
}

bool isChorusKernelSupported(ChorusKernel kernel) noexcept
{
    return kernel == ChorusKernel::scalar;
}

#endif

void ChorusCore::processBanks(ChorusCore& first, ChorusCore& second, const float* inL, const float* inR,
                              float* firstOutputs, float* secondOutputs, int numSamples, ChorusKernel kernel) noexcept
{
#if D1_CHORUS_X86
    if (kernel == ChorusKernel::avx512vl && isChorusKernelSupported(ChorusKernel::avx512vl))
        return processBanksAvx512vl(first, second, inL, inR, firstOutputs, secondOutputs, numSamples);
    if (kernel == ChorusKernel::avx2 && isChorusKernelSupported(ChorusKernel::avx2))
        return processBanksAvx2(first, second, inL, inR, firstOutputs, secondOutputs, numSamples);
#endif
    first.processBlock(inL, inR, firstOutputs, numSamples, kernel);
    second.processBlock(inL, inR, secondOutputs, numSamples, kernel);
}

void ChorusCore::sumVoiceOutputs(const float* voiceOutputs, int numSamples, float* sumL, float* sumR) noexcept
{
    int i = 0;
#if D1_CHORUS_X86
    for (; i + 4 <= numSamples; i += 4)
    {
        const float* block = voiceOutputs + i * outputsPerSample;
        for (int side = 0; side < 2; ++side)
        {
            // Four samples' voices in, four samples' sums out: transposed, each lane of
            // v0..v3 is one sample, and the sum keeps the order of sumVoices().
            __m128 v0 = _mm_load_ps(block + side * numVoices);
            __m128 v1 = _mm_load_ps(block + outputsPerSample + side * numVoices);
            __m128 v2 = _mm_load_ps(block + 2 * outputsPerSample + side * numVoices);
            __m128 v3 = _mm_load_ps(block + 3 * outputsPerSample + side * numVoices);
            _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
            _mm_storeu_ps((side == 0 ? sumL : sumR) + i, _mm_add_ps(_mm_add_ps(_mm_add_ps(v0, v1), v2), v3));
        }
    }
#endif
    for (; i < numSamples; ++i)
    {
        sumL[i] = sumVoices(voiceOutputs + i * outputsPerSample);
        sumR[i] = sumVoices(voiceOutputs + i * outputsPerSample + numVoices);
    }
}

ChorusKernel getFastestChorusKernel() noexcept
{
    // Not the AVX-512 kernel: its tap loads and lane shuffles are as many as the AVX2
    // kernel's, and measured it runs no faster, so it stays a kernel to ask for. The AVX2
    // kernel in AVX-512VL encodings spills less and runs a little faster.
    if (isChorusKernelSupported(ChorusKernel::avx512vl))
        return ChorusKernel::avx512vl;
    if (isChorusKernelSupported(ChorusKernel::avx2))
        return ChorusKernel::avx2;
    if (isChorusKernelSupported(ChorusKernel::sse))
        return ChorusKernel::sse;
    return ChorusKernel::scalar;
}
