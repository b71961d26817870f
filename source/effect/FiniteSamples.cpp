/*
 * Tests and cleans sample buffers by each float's magnitude bits. Clearing the sign bit leaves a
 * non-negative integer that grows with the magnitude, so one signed comparison against a limit
 * sorts samples. Infinity's bits and every NaN's lie at or above nonFiniteMagnitudeBits, and
 * too-large samples at or above outOfRangeMagnitudeBits. anyMagnitudeFrom runs a vector pass over
 * whole groups, with AVX2 when the processor reports it and SSE2 otherwise, then a scalar loop
 * over the rest. copyInRange and zeroNonFinite put zero in place of each offending sample.
 */
#include "effect/FiniteSamples.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace finitesamples
{
namespace
{
constexpr int32_t magnitudeMask = 0x7FFFFFFF;
constexpr int32_t nonFiniteMagnitudeBits = 0x7F800000; // infinity; NaNs lie above it

inline int32_t magnitudeBits(float sample) noexcept
{
    int32_t bits;
    std::memcpy(&bits, &sample, sizeof bits);
    return bits & magnitudeMask;
}

#if defined(__SSE2__)
#define D1_AVX2 __attribute__((target("avx2")))

// Checked once, at load: the samples are tested 8 at a time where the processor can.
const bool hasAvx2 = __builtin_cpu_supports("avx2");

/** anyMagnitudeFrom's vector part: how many samples it tested, whether any reached the limit. */
D1_AVX2 int testInEightsAvx2(const float* samples, int numSamples, int32_t limit, bool& found) noexcept
{
    const __m256i mask = _mm256_set1_epi32(magnitudeMask);
    // Integer vectors only compare greater-than, so testing against limit - 1 gives >= limit. For
    // example, infinity (0x7F800000) is flagged, and the largest finite float (0x7F7FFFFF) is not.
    const __m256i below = _mm256_set1_epi32(limit - 1);
    __m256i any = _mm256_setzero_si256();
    int i = 0;
    // Each step takes two vectors, 16 samples. The returned i counts the samples tested, and the
    // up to 15 left over fall to the caller's scalar loop.
    for (; i + 16 <= numSamples; i += 16)
    {
        const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i)), mask);
        const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples + i + 8)), mask);
        any = _mm256_or_si256(any, _mm256_or_si256(_mm256_cmpgt_epi32(a, below), _mm256_cmpgt_epi32(b, below)));
    }
    // Matching lanes are all ones, so the byte mask is non-zero exactly when some sample reached
    // the limit.
    found = _mm256_movemask_epi8(any) != 0;
    return i;
}

int testInFoursSse2(const float* samples, int numSamples, int32_t limit, bool& found) noexcept
{
    const __m128i mask = _mm_set1_epi32(magnitudeMask);
    const __m128i below = _mm_set1_epi32(limit - 1);
    __m128i any = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= numSamples; i += 8)
    {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), mask);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 4)), mask);
        any = _mm_or_si128(any, _mm_or_si128(_mm_cmpgt_epi32(a, below), _mm_cmpgt_epi32(b, below)));
    }
    found = _mm_movemask_epi8(any) != 0;
    return i;
}
#endif

/** Whether any sample's magnitude bits reach the limit. */
bool anyMagnitudeFrom(const float* samples, int numSamples, int32_t limit) noexcept
{
    int i = 0;
    bool found = false;
#if defined(__SSE2__)
    // Without SSE2, i stays 0 and the scalar loop tests every sample.
    i = hasAvx2 ? testInEightsAvx2(samples, numSamples, limit, found) : testInFoursSse2(samples, numSamples, limit, found);
#endif
    for (; i < numSamples; ++i)
        found |= magnitudeBits(samples[i]) >= limit;
    return found;
}
} // namespace

bool anyOutOfRange(const float* samples, int numSamples) noexcept
{
    return anyMagnitudeFrom(samples, numSamples, outOfRangeMagnitudeBits);
}

bool anyNonFinite(const float* samples, int numSamples) noexcept
{
    return anyMagnitudeFrom(samples, numSamples, nonFiniteMagnitudeBits);
}

void copyInRange(const float* source, float* destination, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        destination[i] = magnitudeBits(source[i]) < outOfRangeMagnitudeBits ? source[i] : 0.0f;
}

void zeroNonFinite(float* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = magnitudeBits(samples[i]) < nonFiniteMagnitudeBits ? samples[i] : 0.0f;
}
} // namespace finitesamples
