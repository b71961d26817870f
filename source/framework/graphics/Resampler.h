#pragma once

#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"
#include "framework/graphics/Image.h"

#include <cstdint>

namespace d1framework
{
/** The separable windowed-sinc resampler that scales a whole picture (the window painter's
    full-frame scaling, resized pictures). Plain functions of their arguments, any thread; the
    pixels of one destination must not be written by two calls at once. */

/** Which code computes the resampler's sums. Every path gives the same pixels; automatic takes
    the fastest the processor runs. The others exist for tests and benchmarks. */
enum class ResamplerPath
{
    automatic,
    scalar,
    sse2,
    avx2
};

/** True when this processor (and this build) can run the path. */
bool isResamplerPathAvailable(ResamplerPath path) noexcept;

/** Weights are 16-bit fixed point with this unit: every kernel sums to exactly the unit. */
constexpr int resamplerWeightBits = 14;
constexpr int resamplerWeightUnit = 1 << resamplerWeightBits;
/** Most taps a kernel has. */
constexpr int resamplerMaxTaps = 32;

/** Taps per axis for a scale (source size / destination size): a negative request gives
    trunc(scale × 4) + 4 rounded down to even, within 8..32; an explicit request is limited to
    8..32 and rounded down to even. */
int getResamplerTapCount(float scale, int taps) noexcept;

/** The numTaps (even, 8..32) weights that sample source position `position` at the given scale;
    returns the source index that weight 0 reads (floor(position) − numTaps / 2); weight k reads
    the index plus k. sourceSize bounds the position so that no tap reaches further than
    numTaps / 2 beyond either end. The weights sum to exactly resamplerWeightUnit. */
int makeResamplerKernel(float position, float scale, int numTaps, int sourceSize, int16_t* weights) noexcept;

/** Resamples source to the destination's size inside the listed destination rectangles (each
    cut to the destination; nothing outside them is written) and returns the destination. taps:
    negative for automatic, else an explicit count (see getResamplerTapCount). Destination pixel
    x samples source position x × (source width / destination width), likewise for rows; pixels
    beyond the source's edges count as transparent black, so the first column and row, whose
    kernels reach past the edge, fade when shrinking. A null source or a null destination gives
    the null image and writes nothing. */
Image resampleImage(const Image& source, const Image& destination, const Rectangle<int32_t>* rectangles,
                    int numRectangles, int taps, ResamplerPath path = ResamplerPath::automatic);

/** A new picture of newSize (border 16) holding the source resampled over its whole area; the
    null image for a null source, an empty size or a failed allocation. */
Image resizeImage(const Image& source, Size<int32_t> newSize, int taps);
} // namespace d1framework
