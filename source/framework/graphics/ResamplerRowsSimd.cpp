// The vector forms of the resampler's row passes. Pixels are widened to 16-bit lanes and
// multiplied by the 16-bit weights with the multiply-add that sums adjacent products into 32-bit
// lanes (pmaddwd), so each lane computes exactly the scalar sum; the finishing step packs with
// saturation, which clamps like the scalar form. SSE2 is part of every x86-64 processor; the
// AVX2 forms are compiled for that target function by function and only called when the
// processor reports it.
#include "framework/graphics/ResamplerRows.h"

#if defined(__SSE2__)

#include <immintrin.h>

namespace d1framework
{
namespace
{
#define D1_AVX2 __attribute__((target("avx2")))

inline __m128i roundAndShift(__m128i sums) noexcept
{
    return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(resamplerWeightUnit / 2)), resamplerWeightBits);
}

// Two pixels of shifted sums to 16-bit lanes with every colour channel limited to its pixel's
// alpha. A later unsigned saturating pack clamps to 0..255; as clamping keeps order, limiting
// first gives the same bytes as the scalar clamp-then-limit.
inline __m128i limitToAlpha(__m128i first, __m128i second) noexcept
{
    const __m128i v = _mm_packs_epi32(first, second);
    return _mm_min_epi16(v, _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF));
}

// Sum of one column: four taps per step. Widened, pixels p0 p1 and p2 p3 give the lanes
// b0 b2 g0 g2 r0 r2 a0 a2 and b1 b3 g1 g3 r1 r3 a1 a3, which meet the packed weights
// (w0 w2 alternating, then w1 w3).
inline __m128i columnSum(const uint32_t* source, const int16_t* packed, int column, int numGroups,
                         uint32_t zeroHalves) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (int g = 0; g < numGroups; ++g)
    {
        const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + 4 * g));
        const __m128i low = _mm_unpacklo_epi8(px, zero);
        const __m128i high = _mm_unpackhi_epi8(px, zero);
        const __m128i even = _mm_unpacklo_epi16(low, high);
        const __m128i odd = _mm_unpackhi_epi16(low, high);
        const __m128i* w0 = reinterpret_cast<const __m128i*>(packed + packedWeightIndex(column, g, 0, numGroups));
        const __m128i* w1 = reinterpret_cast<const __m128i*>(packed + packedWeightIndex(column, g, 1, numGroups));
        if ((zeroHalves >> (2 * g) & 1) == 0)
            sum = _mm_add_epi32(sum, _mm_madd_epi16(even, _mm_loadu_si128(w0)));
        if ((zeroHalves >> (2 * g + 1) & 1) == 0)
            sum = _mm_add_epi32(sum, _mm_madd_epi16(odd, _mm_loadu_si128(w1)));
    }
    return sum;
}

template <int fixedGroups>
void horizontalSse2(const uint32_t* sourceRow, const ResamplerColumns& columns, uint32_t* out) noexcept
{
    const int count = columns.count;
    const int numGroups = fixedGroups > 0 ? fixedGroups : columns.numGroups;
    const int32_t* starts = columns.starts;
    const int16_t* packed = columns.packed;
    // With uniform pairs every column takes the weights of its place in the first pair.
    const int columnMask = columns.uniformPairs ? 1 : ~0;
    const uint32_t zeroHalves = columns.zeroHalves;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const __m128i s0 = columnSum(sourceRow + starts[i], packed, i & columnMask, numGroups, zeroHalves);
        const __m128i s1 = columnSum(sourceRow + starts[i + 1], packed, (i + 1) & columnMask, numGroups, zeroHalves);
        const __m128i s2 = columnSum(sourceRow + starts[i + 2], packed, (i + 2) & columnMask, numGroups, zeroHalves);
        const __m128i s3 = columnSum(sourceRow + starts[i + 3], packed, (i + 3) & columnMask, numGroups, zeroHalves);
        const __m128i v01 = limitToAlpha(roundAndShift(s0), roundAndShift(s1));
        const __m128i v23 = limitToAlpha(roundAndShift(s2), roundAndShift(s3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v01, v23));
    }
    for (; i < count; ++i)
    {
        const __m128i sum = roundAndShift(columnSum(sourceRow + starts[i], packed, i & columnMask, numGroups, zeroHalves));
        const __m128i v = limitToAlpha(sum, sum);
        out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    }
}

void horizontalSse2Dispatch(const uint32_t* sourceRow, const ResamplerColumns& columns, uint32_t* out) noexcept
{
    switch (columns.numGroups)
    {
        case 2: horizontalSse2<2>(sourceRow, columns, out); break;
        case 3: horizontalSse2<3>(sourceRow, columns, out); break;
        case 4: horizontalSse2<4>(sourceRow, columns, out); break;
        default: horizontalSse2<0>(sourceRow, columns, out); break;
    }
}

// One pixel of the vertical pass: rows 2j and 2j + 1 interleaved byte by byte, so each pair of
// 16-bit lanes holds one channel of both rows.
inline __m128i verticalPixelSum(const uint32_t* const* rows, const int32_t* weightPairs, int numPairs,
                                int x) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sum = zero;
    for (int j = 0; j < numPairs; ++j)
    {
        const __m128i a = _mm_cvtsi32_si128(static_cast<int>(rows[2 * j][x]));
        const __m128i b = _mm_cvtsi32_si128(static_cast<int>(rows[2 * j + 1][x]));
        const __m128i mixed = _mm_unpacklo_epi8(_mm_unpacklo_epi8(a, b), zero);
        sum = _mm_add_epi32(sum, _mm_madd_epi16(mixed, _mm_set1_epi32(weightPairs[j])));
    }
    return sum;
}

inline void verticalSingles(const uint32_t* const* rows, const int32_t* weightPairs, int numPairs, uint32_t* out,
                            int x, int count) noexcept
{
    for (; x < count; ++x)
    {
        const __m128i sum = roundAndShift(verticalPixelSum(rows, weightPairs, numPairs, x));
        const __m128i v = limitToAlpha(sum, sum);
        out[x] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    }
}

// Four pixels of the vertical pass; returns the next column.
inline int verticalFours(const uint32_t* const* rows, const int32_t* weightPairs, int numPairs, uint32_t* out,
                         int x, int count) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    for (; x + 4 <= count; x += 4)
    {
        __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int j = 0; j < numPairs; ++j)
        {
            const __m128i w = _mm_set1_epi32(weightPairs[j]);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * j] + x));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * j + 1] + x));
            const __m128i low = _mm_unpacklo_epi8(a, b);
            const __m128i high = _mm_unpackhi_epi8(a, b);
            s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(low, zero), w));
            s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(low, zero), w));
            s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(high, zero), w));
            s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(high, zero), w));
        }
        const __m128i v01 = limitToAlpha(roundAndShift(s0), roundAndShift(s1));
        const __m128i v23 = limitToAlpha(roundAndShift(s2), roundAndShift(s3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v01, v23));
    }
    return x;
}

void verticalSse2(const uint32_t* const* rows, const int32_t* weightPairs, int numPairs, uint32_t* out,
                  int count) noexcept
{
    const int x = verticalFours(rows, weightPairs, numPairs, out, 0, count);
    verticalSingles(rows, weightPairs, numPairs, out, x, count);
}

// AVX2: the same lanes, twice as wide. In the horizontal pass the low half of a register works
// on an even column and the high half on the odd column after it; in the vertical pass each
// half holds four pixels, and the in-half unpacks and packs put them back in order.

D1_AVX2 inline __m256i roundAndShift256(__m256i sums) noexcept
{
    return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(resamplerWeightUnit / 2)), resamplerWeightBits);
}

// As limitToAlpha; one byte shuffle copies each pixel's alpha word to its four words.
D1_AVX2 inline __m256i limitToAlpha256(__m256i first, __m256i second) noexcept
{
    const __m256i alphaWords = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15,
                                                6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15);
    const __m256i v = _mm256_packs_epi32(first, second);
    return _mm256_min_epi16(v, _mm256_shuffle_epi8(v, alphaWords));
}

// The sums of an even column (low half) and the odd column after it (high half). One byte
// shuffle per half widens pixels p0..p3 straight into the lanes b0 b2 g0 g2 r0 r2 a0 a2 (and
// b1 b3 ...), the same lanes the SSE2 unpacks make.
template <int fixedGroups>
D1_AVX2 inline __m256i columnPairSum(const uint32_t* first, const uint32_t* second, const int16_t* packed,
                                     int numGroups, uint32_t zeroHalves) noexcept
{
    const int groups = fixedGroups > 0 ? fixedGroups : numGroups;
    const __m256i evenTaps = _mm256_setr_epi8(0, -1, 8, -1, 1, -1, 9, -1, 2, -1, 10, -1, 3, -1, 11, -1,
                                              0, -1, 8, -1, 1, -1, 9, -1, 2, -1, 10, -1, 3, -1, 11, -1);
    const __m256i oddTaps = _mm256_setr_epi8(4, -1, 12, -1, 5, -1, 13, -1, 6, -1, 14, -1, 7, -1, 15, -1,
                                             4, -1, 12, -1, 5, -1, 13, -1, 6, -1, 14, -1, 7, -1, 15, -1);
    __m256i sum = _mm256_setzero_si256();
    for (int g = 0; g < groups; ++g)
    {
        const __m256i px = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first + 4 * g))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(second + 4 * g)), 1);
        const __m256i* w = reinterpret_cast<const __m256i*>(packed + 32 * g);
        if ((zeroHalves >> (2 * g) & 1) == 0)
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(px, evenTaps), _mm256_loadu_si256(w)));
        if ((zeroHalves >> (2 * g + 1) & 1) == 0)
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(_mm256_shuffle_epi8(px, oddTaps), _mm256_loadu_si256(w + 1)));
    }
    return roundAndShift256(sum);
}

// Four columns per step: two column pairs, finished together into one 16-byte store. The packs
// leave the pixels in the order 0 2 | 1 3; the 64-bit permute puts them back.
template <int fixedGroups>
D1_AVX2 void horizontalAvx2(const uint32_t* sourceRow, const ResamplerColumns& columns, uint32_t* out) noexcept
{
    const int count = columns.count;
    const int numGroups = fixedGroups > 0 ? fixedGroups : columns.numGroups;
    const int32_t* starts = columns.starts;
    const int16_t* packed = columns.packed;
    const int pairStride = columns.uniformPairs ? 0 : numGroups * 32;
    const uint32_t zeroHalves = columns.zeroHalves;
    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const int16_t* weights = packed + (i >> 1) * pairStride;
        const __m256i a = columnPairSum<fixedGroups>(sourceRow + starts[i], sourceRow + starts[i + 1], weights, numGroups,
                                                     zeroHalves);
        const __m256i b = columnPairSum<fixedGroups>(sourceRow + starts[i + 2], sourceRow + starts[i + 3],
                                                     weights + pairStride, numGroups, zeroHalves);
        __m256i v = limitToAlpha256(a, b);
        v = _mm256_permute4x64_epi64(v, 0xD8);
        const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bytes);
    }
    for (; i + 2 <= count; i += 2)
    {
        const __m256i sum = columnPairSum<fixedGroups>(sourceRow + starts[i], sourceRow + starts[i + 1],
                                                       packed + (i >> 1) * pairStride, numGroups, zeroHalves);
        const __m128i v = limitToAlpha(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
    }
    if (i < count)
    {
        const __m128i sum = roundAndShift(columnSum(sourceRow + starts[i], packed, i, numGroups, zeroHalves));
        const __m128i v = limitToAlpha(sum, sum);
        out[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    }
}

// Fixed group counts for the common tap counts (8, 12, 16), so the tap loop unrolls.
D1_AVX2 void horizontalAvx2Dispatch(const uint32_t* sourceRow, const ResamplerColumns& columns, uint32_t* out) noexcept
{
    switch (columns.numGroups)
    {
        case 2: horizontalAvx2<2>(sourceRow, columns, out); break;
        case 3: horizontalAvx2<3>(sourceRow, columns, out); break;
        case 4: horizontalAvx2<4>(sourceRow, columns, out); break;
        default: horizontalAvx2<0>(sourceRow, columns, out); break;
    }
}

template <int fixedPairs>
D1_AVX2 void verticalAvx2(const uint32_t* const* rows, const int32_t* weightPairs, int numPairs, uint32_t* out,
                          int count) noexcept
{
    const int pairs = fixedPairs > 0 ? fixedPairs : numPairs;
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= count; x += 8)
    {
        __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
        for (int j = 0; j < pairs; ++j)
        {
            const __m256i w = _mm256_set1_epi32(weightPairs[j]);
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * j] + x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * j + 1] + x));
            const __m256i low = _mm256_unpacklo_epi8(a, b);
            const __m256i high = _mm256_unpackhi_epi8(a, b);
            s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(_mm256_unpacklo_epi8(low, zero), w));
            s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(_mm256_unpackhi_epi8(low, zero), w));
            s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(_mm256_unpacklo_epi8(high, zero), w));
            s3 = _mm256_add_epi32(s3, _mm256_madd_epi16(_mm256_unpackhi_epi8(high, zero), w));
        }
        const __m256i v01 = limitToAlpha256(roundAndShift256(s0), roundAndShift256(s1));
        const __m256i v23 = limitToAlpha256(roundAndShift256(s2), roundAndShift256(s3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_packus_epi16(v01, v23));
    }
    x = verticalFours(rows, weightPairs, pairs, out, x, count);
    verticalSingles(rows, weightPairs, pairs, out, x, count);
}

D1_AVX2 void verticalAvx2Dispatch(const uint32_t* const* rows, const int32_t* weightPairs, int numPairs,
                                  uint32_t* out, int count) noexcept
{
    switch (numPairs)
    {
        case 2: verticalAvx2<2>(rows, weightPairs, numPairs, out, count); break;
        case 3: verticalAvx2<3>(rows, weightPairs, numPairs, out, count); break;
        case 4: verticalAvx2<4>(rows, weightPairs, numPairs, out, count); break;
        case 5: verticalAvx2<5>(rows, weightPairs, numPairs, out, count); break;
        case 6: verticalAvx2<6>(rows, weightPairs, numPairs, out, count); break;
        case 7: verticalAvx2<7>(rows, weightPairs, numPairs, out, count); break;
        case 8: verticalAvx2<8>(rows, weightPairs, numPairs, out, count); break;
        default: verticalAvx2<0>(rows, weightPairs, numPairs, out, count); break;
    }
}
} // namespace

const ResamplerRowKernels* getSse2ResamplerRows() noexcept
{
    static const ResamplerRowKernels kernels { "sse2", horizontalSse2Dispatch, verticalSse2 };
    return &kernels;
}

const ResamplerRowKernels* getAvx2ResamplerRows() noexcept
{
    static const ResamplerRowKernels kernels { "avx2", horizontalAvx2Dispatch, verticalAvx2Dispatch };
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") != 0;
    return hasAvx2 ? &kernels : nullptr;
}
} // namespace d1framework

#else // no vector forms on this processor

namespace d1framework
{
const ResamplerRowKernels* getSse2ResamplerRows() noexcept
{
    return nullptr;
}

const ResamplerRowKernels* getAvx2ResamplerRows() noexcept
{
    return nullptr;
}
} // namespace d1framework

#endif
