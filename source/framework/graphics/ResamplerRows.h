#pragma once

#include "framework/graphics/Resampler.h"

#include <cstdint>

namespace d1framework
{
/** The two row passes of the resampler: a plain scalar form and vector forms giving the same
    pixels. Internal to the resampler, its tests and its benchmarks; any thread. */

/** Weight tables of the horizontal pass for a run of destination columns. */
struct ResamplerColumns
{
    int count = 0;
    /** Taps per column in groups of four (zero weights pad the last group). */
    int numGroups = 0;
    /** Per column, the source column that tap 0 reads. */
    const int32_t* starts = nullptr;
    /** Per column, numGroups × 4 weights in tap order. */
    const int16_t* weights = nullptr;
    /** The same weights laid out for the 16-bit multiply-add: for each pair of columns, each
        group and each half (taps 0 and 2, then taps 1 and 3), 8 values (the two taps alternating)
        of the even column, then 8 of the odd one. */
    const int16_t* packed = nullptr;
    /** Every pair of columns has the weights of the first pair (whole-number and many simple
        ratios): the vector forms then read one small table that stays in the first-level cache. */
    bool uniformPairs = false;
    /** Bit 2 × group + half set: that half of the group has zero weights in every column (the
        zero crossings of the sinc at whole-number ratios), so the vector forms skip it. */
    uint32_t zeroHalves = 0;
};

/** Index of the first of the 8 packed weights of one column, group and half. */
constexpr int packedWeightIndex(int column, int group, int half, int numGroups) noexcept
{
    return ((((column >> 1) * numGroups + group) * 2 + half) * 2 + (column & 1)) * 8;
}

/** The rounded, shifted sums of one output pixel, clamped to 0..255, with every colour channel
    limited to the alpha so the pixel stays premultiplied. */
inline uint32_t finishResampledPixel(int32_t blue, int32_t green, int32_t red, int32_t alpha) noexcept
{
    const auto channel = [](int32_t sum) {
        const int32_t v = (sum + resamplerWeightUnit / 2) >> resamplerWeightBits;
        return static_cast<uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    const uint32_t a = channel(alpha);
    const auto limited = [a](uint32_t c) { return c < a ? c : a; };
    return a << 24 | limited(channel(red)) << 16 | limited(channel(green)) << 8 | limited(channel(blue));
}

struct ResamplerRowKernels
{
    const char* name;
    /** One source row (pointer to its pixel 0) through the column tables into columns.count
        pixels. Reads the source from each start to start + numGroups × 4 − 1. */
    void (*horizontal)(const uint32_t* sourceRow, const ResamplerColumns& columns, uint32_t* out) noexcept;
    /** count pixels, each the sum over numPairs × 2 rows; weightPairs[j] holds the 16-bit weights
        of rows 2j (low half) and 2j + 1 (high half). */
    void (*vertical)(const uint32_t* const* rows, const int32_t* weightPairs, int numPairs, uint32_t* out,
                     int count) noexcept;
};

const ResamplerRowKernels& getScalarResamplerRows() noexcept;
/** Null when the processor lacks the instructions or the build has no such form. */
const ResamplerRowKernels* getSse2ResamplerRows() noexcept;
const ResamplerRowKernels* getAvx2ResamplerRows() noexcept;
} // namespace d1framework
