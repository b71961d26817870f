#pragma once

#if defined(__SSE2__)
#include <immintrin.h>

/** Transposes four rows of eight floats as two 4 x 4 blocks, one in each 128-bit half:
    afterwards lane n of row k holds what lane k of row n held, within each half. For
    callers built for AVX2. */
__attribute__((target("avx2"))) inline void transposeHalves(__m256& r0, __m256& r1, __m256& r2, __m256& r3) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    r0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    r1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    r2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    r3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
}
#endif
