#include "effect/VoiceMix.h"

#include "effect/Biquad.h"
#include "effect/ChorusCore.h"

#if defined(__SSE2__)
#include "effect/TransposeHalves.h"

#include <immintrin.h>
#endif

namespace
{
/** Sample i's voice sums (both banks' when two run), scaled, and kept for the caller. */
inline void scaledSums(const VoiceMix::Setup& setup, int i, float& l, float& r) noexcept
{
    const float* voices = setup.voiceOutputs + i * ChorusCore::outputsPerSample;
    l = ChorusCore::sumVoices(voices);
    r = ChorusCore::sumVoices(voices + ChorusCore::numVoices);
    if (setup.firstBankOutputs != nullptr)
    {
        const float* firstBank = setup.firstBankOutputs + i * ChorusCore::outputsPerSample;
        l = l + ChorusCore::sumVoices(firstBank);
        r = r + ChorusCore::sumVoices(firstBank + ChorusCore::numVoices);
    }
    l *= setup.gain;
    r *= setup.gain;
    setup.scaledL[i] = l;
    setup.scaledR[i] = r;
}

inline void mix(const VoiceMix::Setup& setup, int i, float l, float r) noexcept
{
    const float dryL = setup.dryL[i]; // read before the write: the output may be the input's buffer
    const float dryR = setup.dryR[i];
    setup.outL[i] = l * setup.wetGain + dryL * setup.dryGain;
    setup.outR[i] = r * setup.wetGain + dryR * setup.dryGain;
}
} // namespace

#if defined(__SSE2__)

/** A biquad's coefficients and its two channels' states in the lanes of SSE vectors, lane
    0 the left channel, lane 1 the right: each lane computes what processBiquadStereo()
    computes for its channel. The other two lanes are carried along and never reach them. */
struct VoiceMix::Lanes
{
    __m128 b0, b1, b2, a1, a2;
    __m128 x1, x2, y1, y2;

    explicit Lanes(const Biquad& filter) noexcept
        : b0(_mm_set1_ps(filter.b0)), b1(_mm_set1_ps(filter.b1)), b2(_mm_set1_ps(filter.b2)),
          a1(_mm_set1_ps(filter.a1)), a2(_mm_set1_ps(filter.a2)),
          x1(_mm_setr_ps(filter.left.x1, filter.right.x1, 0.0f, 0.0f)),
          x2(_mm_setr_ps(filter.left.x2, filter.right.x2, 0.0f, 0.0f)),
          y1(_mm_setr_ps(filter.left.y1, filter.right.y1, 0.0f, 0.0f)),
          y2(_mm_setr_ps(filter.left.y2, filter.right.y2, 0.0f, 0.0f))
    {
    }

    void storeInto(Biquad& filter) const noexcept
    {
        alignas(16) float values[4][4];
        _mm_store_ps(values[0], x1);
        _mm_store_ps(values[1], x2);
        _mm_store_ps(values[2], y1);
        _mm_store_ps(values[3], y2);
        filter.left = { values[2][0], values[3][0], values[0][0], values[1][0] };
        filter.right = { values[2][1], values[3][1], values[0][1], values[1][1] };
    }

    __m128 process(__m128 x) noexcept
    {
        // The order of processBiquadStereo(): ((b1·x1 + b0·x) + b2·x2) + a1·y1 + a2·y2.
        const __m128 y = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(b1, x1), _mm_mul_ps(b0, x)), _mm_mul_ps(b2, x2)),
                       _mm_mul_ps(a1, y1)),
            _mm_mul_ps(a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }

    /** process() from its feed-forward half, (b1·x1 + b0·x) + b2·x2, worked out elsewhere;
        x1 and x2 are left to the caller. */
    __m128 processFeedback(__m128 feedForward) noexcept
    {
        const __m128 y = _mm_add_ps(_mm_add_ps(feedForward, _mm_mul_ps(a1, y1)), _mm_mul_ps(a2, y2));
        y2 = y1;
        y1 = y;
        return y;
    }
};

namespace
{
/** Four samples' sums of one side's voices, each in the order of ChorusCore::sumVoices(). */
inline __m128 fourSums(const float* first) noexcept
{
    // Transposed, lane n of each row is sample n.
    __m128 v0 = _mm_loadu_ps(first);
    __m128 v1 = _mm_loadu_ps(first + ChorusCore::outputsPerSample);
    __m128 v2 = _mm_loadu_ps(first + 2 * ChorusCore::outputsPerSample);
    __m128 v3 = _mm_loadu_ps(first + 3 * ChorusCore::outputsPerSample);
    _MM_TRANSPOSE4_PS(v0, v1, v2, v3);
    return _mm_add_ps(_mm_add_ps(_mm_add_ps(v0, v1), v2), v3);
}

/** Runs four samples through the filters, one pair of channels at a time (pairs01: sample
    0's left and right, then sample 1's; pairs23: samples 2 and 3), and gives the four
    filtered left samples and the four right ones. */
template <typename Filter>
inline void filterFour(__m128 pairs01, __m128 pairs23, Filter& filter, __m128& filteredL, __m128& filteredR) noexcept
{
    const __m128 y0 = filter(pairs01);
    const __m128 y1 = filter(_mm_movehl_ps(pairs01, pairs01));
    const __m128 y2 = filter(pairs23);
    const __m128 y3 = filter(_mm_movehl_ps(pairs23, pairs23));
    const __m128 filtered01 = _mm_movelh_ps(y0, y1);
    const __m128 filtered23 = _mm_movelh_ps(y2, y3);
    filteredL = _mm_shuffle_ps(filtered01, filtered23, _MM_SHUFFLE(2, 0, 2, 0));
    filteredR = _mm_shuffle_ps(filtered01, filtered23, _MM_SHUFFLE(3, 1, 3, 1));
}

// The high-pass is a template argument, not a test in the loop: the compiler could compute
// it always and select the result.
template <bool withHighPass, typename Lanes>
void runInFours(const VoiceMix::Setup& setup, int numSamples, Lanes& lowLanes, Lanes& highLanes, int first = 0) noexcept
{
    // Local copies, which the output stores cannot alias: the filter states stay in
    // registers instead of going through memory at every sample.
    Lanes low = lowLanes;
    Lanes high = highLanes;
    const __m128 gain = _mm_set1_ps(setup.gain);
    const __m128 wet = _mm_set1_ps(setup.wetGain);
    const __m128 dry = _mm_set1_ps(setup.dryGain);
    auto filter = [&](__m128 pair) {
        pair = low.process(pair);
        return withHighPass ? high.process(pair) : pair;
    };

    int i = first;
    for (; i + 4 <= numSamples; i += 4)
    {
        // Lane n is sample i + n; the first bank's sum, when it runs, is added to the second's.
        const int offset = i * ChorusCore::outputsPerSample;
        __m128 sums[2];
        for (int side = 0; side < 2; ++side)
        {
            sums[side] = fourSums(setup.voiceOutputs + offset + side * ChorusCore::numVoices);
            if (setup.firstBankOutputs != nullptr)
                sums[side] = _mm_add_ps(sums[side],
                                        fourSums(setup.firstBankOutputs + offset + side * ChorusCore::numVoices));
        }
        const __m128 l = _mm_mul_ps(sums[0], gain);
        const __m128 r = _mm_mul_ps(sums[1], gain);
        _mm_storeu_ps(setup.scaledL + i, l);
        _mm_storeu_ps(setup.scaledR + i, r);

        __m128 filteredL, filteredR;
        filterFour(_mm_unpacklo_ps(l, r), _mm_unpackhi_ps(l, r), filter, filteredL, filteredR);

        // Read before the write: the output may be the input's buffer.
        const __m128 dryL = _mm_loadu_ps(setup.dryL + i);
        const __m128 dryR = _mm_loadu_ps(setup.dryR + i);
        _mm_storeu_ps(setup.outL + i, _mm_add_ps(_mm_mul_ps(filteredL, wet), _mm_mul_ps(dryL, dry)));
        _mm_storeu_ps(setup.outR + i, _mm_add_ps(_mm_mul_ps(filteredR, wet), _mm_mul_ps(dryR, dry)));
    }

    for (; i < numSamples; ++i)
    {
        float l, r;
        scaledSums(setup, i, l, r);
        alignas(16) float filtered[4];
        _mm_store_ps(filtered, filter(_mm_setr_ps(l, r, 0.0f, 0.0f)));
        mix(setup, i, filtered[0], filtered[1]);
    }
    lowLanes = low;
    highLanes = high;
}
} // namespace

#define D1_VOICE_MIX_AVX2 __attribute__((target("avx2")))

namespace
{
/** Four samples' sums of both sides' voices: the left sums in the low half, the right in
    the high half, each in the order of ChorusCore::sumVoices(). */
D1_VOICE_MIX_AVX2 inline __m256 fourSumsWide(const float* first) noexcept
{
    __m256 v0 = _mm256_loadu_ps(first);
    __m256 v1 = _mm256_loadu_ps(first + ChorusCore::outputsPerSample);
    __m256 v2 = _mm256_loadu_ps(first + 2 * ChorusCore::outputsPerSample);
    __m256 v3 = _mm256_loadu_ps(first + 3 * ChorusCore::outputsPerSample);
    transposeHalves(v0, v1, v2, v3); // lane n of each row is now sample n
    return _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(v0, v1), v2), v3);
}

D1_VOICE_MIX_AVX2 inline __m256 combineHalves(__m128 low, __m128 high) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

/** Each half's lanes moved up by `by` places, the places freed taken from the top of the
    same half of `before`. */
template <int by>
D1_VOICE_MIX_AVX2 inline __m256 shiftedIn(__m256 x, __m256 before) noexcept
{
    return _mm256_castsi256_ps(
        _mm256_alignr_epi8(_mm256_castps_si256(x), _mm256_castps_si256(before), 16 - 4 * by));
}

// As runInFours(), with four samples of both channels in one 256-bit vector wherever the
// samples do not depend on each other: the sums, the low-pass's feed-forward half
// (b1·x1 + b0·x) + b2·x2, and the mix. Only the feedback half of the filters runs sample
// by sample, on pairs of channels, in the order of processBiquadStereo().
template <bool withHighPass, typename Lanes>
D1_VOICE_MIX_AVX2 void runInFoursWide(const VoiceMix::Setup& setup, int numSamples, Lanes& lowLanes,
                                      Lanes& highLanes) noexcept
{
    Lanes low = lowLanes; // as in runInFours()
    Lanes high = highLanes;
    const __m256 gain = _mm256_set1_ps(setup.gain);
    const __m256 wet = _mm256_set1_ps(setup.wetGain);
    const __m256 dry = _mm256_set1_ps(setup.dryGain);
    const __m256 b0 = _mm256_set1_ps(_mm_cvtss_f32(low.b0));
    const __m256 b1 = _mm256_set1_ps(_mm_cvtss_f32(low.b1));
    const __m256 b2 = _mm256_set1_ps(_mm_cvtss_f32(low.b2));
    // The low-pass's last two inputs, where the last four would be: lanes 2 and 3 of each half.
    alignas(16) float x1[4], x2[4];
    _mm_store_ps(x1, low.x1);
    _mm_store_ps(x2, low.x2);
    __m256 before = _mm256_setr_ps(0.0f, 0.0f, x2[0], x1[0], 0.0f, 0.0f, x2[1], x1[1]);

    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const int offset = i * ChorusCore::outputsPerSample;
        __m256 sums = fourSumsWide(setup.voiceOutputs + offset);
        if (setup.firstBankOutputs != nullptr)
            sums = _mm256_add_ps(sums, fourSumsWide(setup.firstBankOutputs + offset));
        const __m256 x = _mm256_mul_ps(sums, gain);
        _mm_storeu_ps(setup.scaledL + i, _mm256_castps256_ps128(x));
        _mm_storeu_ps(setup.scaledR + i, _mm256_extractf128_ps(x, 1));

        const __m256 feedForward = _mm256_add_ps(
            _mm256_add_ps(_mm256_mul_ps(b1, shiftedIn<1>(x, before)), _mm256_mul_ps(b0, x)),
            _mm256_mul_ps(b2, shiftedIn<2>(x, before)));
        before = x;

        // Pairs of channels: sample n's left and right in lanes 0 and 1.
        const __m256 swapped = _mm256_permute2f128_ps(feedForward, feedForward, 0x01);
        const __m128 pairs01 = _mm256_castps256_ps128(_mm256_unpacklo_ps(feedForward, swapped));
        const __m128 pairs23 = _mm256_castps256_ps128(_mm256_unpackhi_ps(feedForward, swapped));
        auto filter = [&](__m128 pair) {
            pair = low.processFeedback(pair);
            return withHighPass ? high.process(pair) : pair;
        };
        __m128 filteredL, filteredR;
        filterFour(pairs01, pairs23, filter, filteredL, filteredR);
        const __m256 filtered = combineHalves(filteredL, filteredR);

        // Read before the write: the output may be the input's buffer.
        const __m256 dryLR = combineHalves(_mm_loadu_ps(setup.dryL + i), _mm_loadu_ps(setup.dryR + i));
        const __m256 out = _mm256_add_ps(_mm256_mul_ps(filtered, wet), _mm256_mul_ps(dryLR, dry));
        _mm_storeu_ps(setup.outL + i, _mm256_castps256_ps128(out));
        _mm_storeu_ps(setup.outR + i, _mm256_extractf128_ps(out, 1));
    }

    // The low-pass's last two inputs back into its lanes, for the rest and for its state.
    alignas(32) float last[8];
    _mm256_store_ps(last, before);
    low.x1 = _mm_setr_ps(last[3], last[7], 0.0f, 0.0f);
    low.x2 = _mm_setr_ps(last[2], last[6], 0.0f, 0.0f);
    lowLanes = low;
    highLanes = high;
    _mm256_zeroupper(); // the rest runs in SSE code, which would wait on the upper halves
    runInFours<withHighPass>(setup, numSamples, lowLanes, highLanes, i);
}
} // namespace

void VoiceMix::run(const Setup& setup, int numSamples) noexcept
{
    Lanes low(*setup.lowPass);
    Lanes high(setup.highPass != nullptr ? *setup.highPass : *setup.lowPass);
    if (setup.highPass != nullptr)
    {
        if (setup.avx2)
            runInFoursWide<true>(setup, numSamples, low, high);
        else
            runInFours<true>(setup, numSamples, low, high);
        high.storeInto(*setup.highPass);
    }
    else
    {
        if (setup.avx2)
            runInFoursWide<false>(setup, numSamples, low, high);
        else
            runInFours<false>(setup, numSamples, low, high);
    }
    low.storeInto(*setup.lowPass);
}

#else // the plain road, sample by sample

void VoiceMix::run(const Setup& setup, int numSamples) noexcept
{
    // Local copies: the output stores cannot alias them.
    Biquad low = *setup.lowPass;
    Biquad high = setup.highPass != nullptr ? *setup.highPass : *setup.lowPass;
    for (int i = 0; i < numSamples; ++i)
    {
        float l, r;
        scaledSums(setup, i, l, r);
        processBiquadStereo(low, l, r);
        if (setup.highPass != nullptr)
            processBiquadStereo(high, l, r);
        mix(setup, i, l, r);
    }
    *setup.lowPass = low;
    if (setup.highPass != nullptr)
        *setup.highPass = high;
}

#endif
