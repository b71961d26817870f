// The vector forms of the pixel rows. Every lane computes exactly the scalar formula: bytes are
// widened to 16-bit lanes, where d × (256 − a) stays below 65536, shifted back by 8 and packed
// with unsigned saturation; the pixels left over after the last whole vector take the scalar
// formula. SSE2 is part of every x86-64 processor; the AVX2 forms are compiled for that target
// function by function and only called when the processor reports it.
#include "framework/graphics/PixelRows.h"

#if defined(__SSE2__)

#include <immintrin.h>

namespace d1framework
{
namespace
{
// Builds a single function for AVX2 without requiring AVX2 for the whole file; these functions are
// reached only through avx2Rows, which getAvx2PixelRows hands out only after the processor check.
#define D1_AVX2 __attribute__((target("avx2")))

// SSE2: four pixels per step.

void fillPatternSse2(uint32_t* pixels, uint32_t word, int count) noexcept
{
    const __m128i pattern = _mm_set1_epi32(static_cast<int>(word));
    int i = 0;
    // Two stores per step, then one, then single pixels, so every count is covered with no write
    // past the last pixel.
    for (; i + 8 <= count; i += 8)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), pattern);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i + 4), pattern);
    }
    for (; i + 4 <= count; i += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), pattern);
    for (; i < count; ++i)
        pixels[i] = word;
}

inline __m128i blendSolidLanes(__m128i pixels, __m128i inverse, __m128i word16) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    // Each 16-bit lane holds one byte; with inverse at most 256 the product is at most 65280, so
    // mullo loses nothing and the logical shift by 8 matches the scalar >> 8.
    __m128i low = _mm_unpacklo_epi8(pixels, zero);
    __m128i high = _mm_unpackhi_epi8(pixels, zero);
    low = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(low, inverse), 8), word16);
    high = _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(high, inverse), 8), word16);
    // While the word's bytes do not exceed alpha the sums stay within 255, so the saturating pack
    // gives the same bytes as blendPixelSolid.
    return _mm_packus_epi16(low, high);
}

void blendSolidSse2(uint32_t* pixels, uint32_t word, uint32_t alpha, int count) noexcept
{
    const __m128i inverse = _mm_set1_epi16(static_cast<short>(256 - alpha));
    // unpacklo takes the low 8 bytes of the broadcast, which are two copies of the word, matching
    // the two pixels held in each widened half.
    const __m128i word16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(word)), _mm_setzero_si128());
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128i* p = reinterpret_cast<__m128i*>(pixels + i);
        _mm_storeu_si128(p, blendSolidLanes(_mm_loadu_si128(p), inverse, word16));
    }
    // The last 0 to 3 pixels take the scalar formula.
    for (; i < count; ++i)
        pixels[i] = blendPixelSolid(pixels[i], word, alpha);
}

// Source bytes scaled by the global alpha, and 256 minus each pixel's scaled alpha in all
// four lanes of that pixel.
inline __m128i blendWithAlphaLanes(__m128i destination, __m128i source, __m128i scale) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i full = _mm_set1_epi16(256);
    // scale is alpha + 1, 1 to 256, so a source byte times it is at most 65280 and the shift gives
    // s × (alpha + 1) >> 8 exactly as blendPixelWithAlpha does.
    const __m128i sourceLow = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(source, zero), scale), 8);
    const __m128i sourceHigh = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(source, zero), scale), 8);
    // Shuffle control 0xFF copies word 3 of each four-word group, the scaled alpha, into all four
    // lanes of its pixel; this is done once for the low pixels and once for the high ones.
    const __m128i alphaLow = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sourceLow, 0xFF), 0xFF);
    const __m128i alphaHigh = _mm_shufflehi_epi16(_mm_shufflelo_epi16(sourceHigh, 0xFF), 0xFF);
    // 256 minus a scaled alpha lies in 1 to 256, so times a destination byte it still fits 16
    // bits.
    __m128i low = _mm_mullo_epi16(_mm_unpacklo_epi8(destination, zero), _mm_sub_epi16(full, alphaLow));
    __m128i high = _mm_mullo_epi16(_mm_unpackhi_epi8(destination, zero), _mm_sub_epi16(full, alphaHigh));
    low = _mm_add_epi16(_mm_srli_epi16(low, 8), sourceLow);
    high = _mm_add_epi16(_mm_srli_epi16(high, 8), sourceHigh);
    // The unsigned saturation here gives the scalar form's clamp at 255.
    return _mm_packus_epi16(low, high);
}

void blendWithAlphaSse2(uint32_t* destination, const uint32_t* source, int count, uint8_t alpha) noexcept
{
    // alpha is a byte, so alpha + 1 is at most 256 and fits a 16-bit lane.
    const __m128i scale = _mm_set1_epi16(static_cast<short>(alpha + 1));
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        __m128i* d = reinterpret_cast<__m128i*>(destination + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
        // The destination is loaded before the store, so the result is the same when source and
        // destination are the same pixels.
        _mm_storeu_si128(d, blendWithAlphaLanes(_mm_loadu_si128(d), s, scale));
    }
    for (; i < count; ++i)
        destination[i] = blendPixelWithAlpha(destination[i], source[i], alpha);
}

// AVX2: eight pixels per step. Unpacking and packing both work within each 128-bit half, so
// the pixels come back in their order.

D1_AVX2 void fillPatternAvx2(uint32_t* pixels, uint32_t word, int count) noexcept
{
    const __m256i pattern = _mm256_set1_epi32(static_cast<int>(word));
    int i = 0;
    // Sixteen pixels per step as two stores, then eight, then single pixels.
    for (; i + 16 <= count; i += 16)
    {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), pattern);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i + 8), pattern);
    }
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), pattern);
    for (; i < count; ++i)
        pixels[i] = word;
}

D1_AVX2 void blendSolidAvx2(uint32_t* pixels, uint32_t word, uint32_t alpha, int count) noexcept
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i inverse = _mm256_set1_epi16(static_cast<short>(256 - alpha));
    // The 256-bit unpacklo works on each 128-bit half, and each half of the broadcast holds the
    // word four times, so both halves get the widened word.
    const __m256i word16 = _mm256_unpacklo_epi8(_mm256_set1_epi32(static_cast<int>(word)), zero);
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        __m256i* p = reinterpret_cast<__m256i*>(pixels + i);
        const __m256i v = _mm256_loadu_si256(p);
        __m256i low = _mm256_unpacklo_epi8(v, zero);
        __m256i high = _mm256_unpackhi_epi8(v, zero);
        low = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(low, inverse), 8), word16);
        high = _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(high, inverse), 8), word16);
        _mm256_storeu_si256(p, _mm256_packus_epi16(low, high));
    }
    for (; i < count; ++i)
        pixels[i] = blendPixelSolid(pixels[i], word, alpha);
}

D1_AVX2 void blendWithAlphaAvx2(uint32_t* destination, const uint32_t* source, int count, uint8_t alpha) noexcept
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_set1_epi16(256);
    const __m256i scale = _mm256_set1_epi16(static_cast<short>(alpha + 1));
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        __m256i* d = reinterpret_cast<__m256i*>(destination + i);
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
        const __m256i v = _mm256_loadu_si256(d);
        const __m256i sourceLow = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), scale), 8);
        const __m256i sourceHigh = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), scale), 8);
        // The shuffles also work per 128-bit half and so spread each pixel's scaled alpha over its
        // own four lanes, as in the SSE2 form.
        const __m256i alphaLow = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sourceLow, 0xFF), 0xFF);
        const __m256i alphaHigh = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(sourceHigh, 0xFF), 0xFF);
        __m256i low = _mm256_mullo_epi16(_mm256_unpacklo_epi8(v, zero), _mm256_sub_epi16(full, alphaLow));
        __m256i high = _mm256_mullo_epi16(_mm256_unpackhi_epi8(v, zero), _mm256_sub_epi16(full, alphaHigh));
        low = _mm256_add_epi16(_mm256_srli_epi16(low, 8), sourceLow);
        high = _mm256_add_epi16(_mm256_srli_epi16(high, 8), sourceHigh);
        _mm256_storeu_si256(d, _mm256_packus_epi16(low, high));
    }
    for (; i < count; ++i)
        destination[i] = blendPixelWithAlpha(destination[i], source[i], alpha);
}

// Field order follows PixelRowKernels: name, fill, solid blend, alpha blend.
const PixelRowKernels sse2Rows { "sse2", fillPatternSse2, blendSolidSse2, blendWithAlphaSse2 };
const PixelRowKernels avx2Rows { "avx2", fillPatternAvx2, blendSolidAvx2, blendWithAlphaAvx2 };
} // namespace

const PixelRowKernels* getSse2PixelRows() noexcept
{
    // Compiled only when __SSE2__ is defined, so no runtime check is made.
    return &sse2Rows;
}

const PixelRowKernels* getAvx2PixelRows() noexcept
{
    // The processor is queried once; the static keeps the answer for later calls.
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") != 0;
    return hasAvx2 ? &avx2Rows : nullptr;
}
} // namespace d1framework

#else // no vector forms for this processor: the scalar rows do all the work

namespace d1framework
{
const PixelRowKernels* getSse2PixelRows() noexcept
{
    // Without __SSE2__ both getters return null, so chooseRows falls back to the scalar set.
    return nullptr;
}

const PixelRowKernels* getAvx2PixelRows() noexcept
{
    return nullptr;
}
} // namespace d1framework

#endif
