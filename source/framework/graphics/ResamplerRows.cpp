/*
 * The scalar forms of the resampler's two row passes, which the vector forms must match byte for
 * byte. horizontalScalar weighs one source row by each column's plain weight table, and
 * verticalScalar sums rows in the pairs the resampler builds. Both finish through
 * finishResampledPixel, and getScalarResamplerRows hands both out as one static table.
 */
#include "framework/graphics/ResamplerRows.h"

namespace d1framework
{
namespace
{
void horizontalScalar(const uint32_t* sourceRow, const ResamplerColumns& columns, uint32_t* out) noexcept
{
    // This is the padded tap count. Its extra weights are zero and add nothing, but their pixels
    // are still read.
    const int numTaps = columns.numGroups * 4;
    for (int i = 0; i < columns.count; ++i)
    {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(sourceRow + columns.starts[i]);
        const int16_t* w = columns.weights + static_cast<size_t>(i) * static_cast<size_t>(numTaps);
        int32_t blue = 0, green = 0, red = 0, alpha = 0;
        for (int k = 0; k < numTaps; ++k, p += 4)
        {
            blue += p[0] * w[k];
            green += p[1] * w[k];
            red += p[2] * w[k];
            alpha += p[3] * w[k];
        }
        out[i] = finishResampledPixel(blue, green, red, alpha);
    }
}

void verticalScalar(const uint32_t* const* rows, const int32_t* weightPairs, int numPairs, uint32_t* out,
                    int count) noexcept
{
    for (int x = 0; x < count; ++x)
    {
        int32_t blue = 0, green = 0, red = 0, alpha = 0;
        for (int j = 0; j < numPairs; ++j)
        {
            // The low half is row 2j's weight and the high half is row 2j + 1's. The int16_t cast
            // restores a negative weight's sign, so 0xFFF0 becomes −16.
            const int32_t weights[2] = { static_cast<int16_t>(weightPairs[j] & 0xFFFF),
                                         static_cast<int16_t>(static_cast<uint32_t>(weightPairs[j]) >> 16) };
            for (int half = 0; half < 2; ++half)
            {
                const uint8_t* p = reinterpret_cast<const uint8_t*>(rows[2 * j + half] + x);
                blue += p[0] * weights[half];
                green += p[1] * weights[half];
                red += p[2] * weights[half];
                alpha += p[3] * weights[half];
            }
        }
        out[x] = finishResampledPixel(blue, green, red, alpha);
    }
}
} // namespace

const ResamplerRowKernels& getScalarResamplerRows() noexcept
{
    static const ResamplerRowKernels kernels { "scalar", horizontalScalar, verticalScalar };
    return kernels;
}
} // namespace d1framework
