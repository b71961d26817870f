#include "framework/graphics/Resampler.h"

#include "framework/graphics/ResamplerRows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace d1framework
{
namespace
{
constexpr double pi = 3.14159265358979323846;

// Fixed point: weights are 16-bit with a unit of 2^14, products of 8-bit pixels and weights are
// summed in 32 bits and the sum is rounded and shifted back by 14. Each kernel is normalised so
// that its integer weights sum to exactly the unit; a flat area then sums to colour × unit and
// comes back exact at every scale. The unit leaves a factor of two of headroom below 32767 for
// the peak of a normalised kernel, and 32 taps of 255 × 32767 stay far inside 32 bits.

// The integer part of a sample position, kept inside the source so that no tap reaches further
// than half the taps beyond an edge, and the fraction within it.
int splitPosition(float position, int sourceSize, double& fraction) noexcept
{
    const double p = std::isfinite(position) ? static_cast<double>(position) : 0.0;
    double base = std::floor(p);
    fraction = p - base;
    if (base < 0.0)
    {
        base = 0.0;
        fraction = 0.0;
    }
    else if (base > sourceSize - 1)
    {
        base = sourceSize - 1;
        fraction = 0.0;
    }
    return static_cast<int>(base);
}

/** Windowed-sinc kernels of one axis. The sines and cosines of the tap offsets are taken once;
    a kernel then needs four more for its fraction (angle-sum identities). */
class KernelMaker
{
public:
    KernelMaker(float scale, int taps) noexcept : numTaps(taps)
    {
        const double stretch = std::max(1.0, static_cast<double>(scale));
        windowStep = 2.0 * pi / numTaps;
        sincStep = pi / stretch;
        for (int k = 0; k < numTaps; ++k)
        {
            cosWindow[k] = std::cos(k * windowStep);
            sinWindow[k] = std::sin(k * windowStep);
            cosSinc[k] = std::cos(k * sincStep);
            sinSinc[k] = std::sin(k * sincStep);
        }
    }

    // Tap k lies at k − numTaps / 2 − fraction from the sample position. The window is
    // (0.5 − 0.5 cos θ)² with θ = (k − fraction) × 2π / numTaps (0 for θ < 0); the sinc is
    // stretched by the scale when shrinking. The gain factors drop out in the normalisation.
    void make(double fraction, int16_t* weights) const noexcept
    {
        const int half = numTaps / 2;
        const double cosF = std::cos(fraction * windowStep);
        const double sinF = std::sin(fraction * windowStep);
        const double shift = (half + fraction) * sincStep;
        const double cosShift = std::cos(shift);
        const double sinShift = std::sin(shift);
        double raw[resamplerMaxTaps];
        double sum = 0.0;
        for (int k = 0; k < numTaps; ++k)
        {
            double window = 0.0;
            if (!(k == 0 && fraction > 0.0))
            {
                const double rise = 0.5 - 0.5 * (cosWindow[k] * cosF + sinWindow[k] * sinF);
                window = rise * rise;
            }
            double sinc = 1.0;
            if (!(k == half && fraction == 0.0))
            {
                const double z = (k - half - fraction) * sincStep;
                sinc = (sinSinc[k] * cosShift - cosSinc[k] * sinShift) / z;
            }
            raw[k] = window * sinc;
            sum += raw[k];
        }
        normalise(raw, sum, fraction, weights);
    }

private:
    // Scales the kernel to the unit, rounds every weight down and hands the units left over to
    // the weights that lost the largest fractions (the lowest tap first on a tie).
    void normalise(const double* raw, double sum, double fraction, int16_t* weights) const noexcept
    {
        int32_t floors[resamplerMaxTaps];
        double lost[resamplerMaxTaps];
        int32_t total = 0;
        bool usable = sum > 1e-6;
        for (int k = 0; usable && k < numTaps; ++k)
        {
            const double scaled = raw[k] / sum * resamplerWeightUnit;
            const double whole = std::floor(scaled);
            usable = std::fabs(whole) < 32000.0;
            floors[k] = static_cast<int32_t>(whole);
            lost[k] = scaled - whole;
            total += floors[k];
        }
        if (!usable)
        {
            // A kernel that cannot be scaled: the nearest source pixel alone.
            std::fill(weights, weights + numTaps, int16_t { 0 });
            weights[numTaps / 2 + (fraction >= 0.5 ? 1 : 0)] = static_cast<int16_t>(resamplerWeightUnit);
            return;
        }
        for (int left = resamplerWeightUnit - total; left > 0; --left)
        {
            int best = 0;
            for (int k = 1; k < numTaps; ++k)
                if (lost[k] > lost[best])
                    best = k;
            ++floors[best];
            lost[best] = -1.0;
        }
        for (int k = 0; k < numTaps; ++k)
            weights[k] = static_cast<int16_t>(floors[k]);
    }

    int numTaps;
    double windowStep = 0.0;
    double sincStep = 0.0;
    double cosWindow[resamplerMaxTaps] {};
    double sinWindow[resamplerMaxTaps] {};
    double cosSinc[resamplerMaxTaps] {};
    double sinSinc[resamplerMaxTaps] {};
};

/** Kernels of a run of destination columns or rows: the first source index each reads and
    paddedTaps weights each (the taps beyond numTaps are zero). Kernels of equal fraction are
    made once, so a whole-number ratio costs one kernel. */
struct AxisPlan
{
    std::vector<int32_t> starts;
    std::vector<int16_t> weights;

    void make(int first, int count, float scale, int numTaps, int paddedTaps, int sourceSize)
    {
        const KernelMaker maker(scale, numTaps);
        starts.assign(static_cast<size_t>(count), 0);
        weights.assign(static_cast<size_t>(count) * static_cast<size_t>(paddedTaps), 0);
        double lastFraction = -1.0;
        for (int i = 0; i < count; ++i)
        {
            double fraction = 0.0;
            const float position = static_cast<float>(first + i) * scale;
            starts[static_cast<size_t>(i)] = splitPosition(position, sourceSize, fraction) - numTaps / 2;
            int16_t* w = weights.data() + static_cast<size_t>(i) * static_cast<size_t>(paddedTaps);
            if (i > 0 && fraction == lastFraction)
                std::memcpy(w, w - paddedTaps, static_cast<size_t>(numTaps) * sizeof(int16_t));
            else
                maker.make(fraction, w);
            lastFraction = fraction;
        }
    }
};

const ResamplerRowKernels& chooseRows(ResamplerPath path) noexcept
{
    const ResamplerRowKernels* sse2 = getSse2ResamplerRows();
    const ResamplerRowKernels* avx2 = getAvx2ResamplerRows();
    switch (path)
    {
        case ResamplerPath::scalar:
            return getScalarResamplerRows();
        case ResamplerPath::sse2:
            return sse2 != nullptr ? *sse2 : getScalarResamplerRows();
        case ResamplerPath::avx2:
            return avx2 != nullptr ? *avx2 : getScalarResamplerRows();
        case ResamplerPath::automatic:
            break;
    }
    if (avx2 != nullptr)
        return *avx2;
    return sse2 != nullptr ? *sse2 : getScalarResamplerRows();
}

struct AxisScale
{
    float scale;
    int numTaps;
};

// One destination rectangle (already inside the destination). The horizontal pass fills a ring
// of numTaps rows, each source row once, as the vertical pass walks down the rectangle; rows
// beyond the source's top and bottom read a row of zeros.
void resampleRectangle(const Image& source, const Image& destination, Rectangle<int32_t> area, AxisScale horizontal,
                       AxisScale vertical, const ResamplerRowKernels& rows)
{
    const int sourceWidth = source.getWidth();
    const int sourceHeight = source.getHeight();

    const int paddedTaps = (horizontal.numTaps + 3) & ~3;
    AxisPlan columnPlan;
    columnPlan.make(area.x, area.width, horizontal.scale, horizontal.numTaps, paddedTaps, sourceWidth);
    const int numGroups = paddedTaps / 4;
    std::vector<int16_t> packed(static_cast<size_t>((area.width + 1) / 2) * static_cast<size_t>(numGroups) * 32, 0);
    for (int i = 0; i < area.width; ++i)
        for (int g = 0; g < numGroups; ++g)
            for (int half = 0; half < 2; ++half)
            {
                const int16_t* w = columnPlan.weights.data() + static_cast<size_t>(i) * static_cast<size_t>(paddedTaps) + 4 * g;
                int16_t* out = packed.data() + packedWeightIndex(i, g, half, numGroups);
                for (int lane = 0; lane < 8; lane += 2)
                {
                    out[lane] = w[half];
                    out[lane + 1] = w[half + 2];
                }
            }
    const size_t pairSize = static_cast<size_t>(numGroups) * 32;
    bool uniformPairs = true;
    for (int pair = 1; uniformPairs && pair < area.width / 2; ++pair)
        uniformPairs = std::memcmp(packed.data(), packed.data() + pair * pairSize, pairSize * sizeof(int16_t)) == 0;
    // The last pair of an odd count holds one column only: its even half must match too.
    for (int g = 0; uniformPairs && (area.width & 1) != 0 && g < numGroups; ++g)
        for (int half = 0; half < 2; ++half)
            uniformPairs = uniformPairs
                        && std::memcmp(packed.data() + packedWeightIndex(0, g, half, numGroups),
                                       packed.data() + packedWeightIndex(area.width - 1, g, half, numGroups),
                                       8 * sizeof(int16_t)) == 0;
    uint32_t zeroHalves = 0;
    for (int g = 0; g < numGroups; ++g)
        for (int half = 0; half < 2; ++half)
        {
            bool zero = true;
            for (int i = 0; zero && i < area.width; ++i)
            {
                const int16_t* w = columnPlan.weights.data() + static_cast<size_t>(i) * static_cast<size_t>(paddedTaps) + 4 * g;
                zero = w[half] == 0 && w[half + 2] == 0;
            }
            zeroHalves |= zero ? 1u << (2 * g + half) : 0u;
        }
    ResamplerColumns columns;
    columns.uniformPairs = uniformPairs;
    columns.zeroHalves = zeroHalves;
    columns.count = area.width;
    columns.numGroups = numGroups;
    columns.starts = columnPlan.starts.data();
    columns.weights = columnPlan.weights.data();
    columns.packed = packed.data();

    // Taps reach left of the first start and right of the last start + paddedTaps. A source
    // whose border does not cover that reach (a view of someone else's pixels) is read through
    // a zero-padded copy of each row instead.
    const int reachStart = columnPlan.starts.front();
    const int reachEnd = columnPlan.starts.back() + paddedTaps;
    const bool staged = -reachStart > source.getBorder() || reachEnd - sourceWidth > source.getBorder();
    std::vector<uint32_t> stage;
    const int copyStart = std::max(reachStart, 0);
    const int copyEnd = std::min(reachEnd, sourceWidth);
    if (staged)
        stage.assign(static_cast<size_t>(reachEnd - reachStart), 0);

    AxisPlan rowPlan;
    rowPlan.make(area.y, area.height, vertical.scale, vertical.numTaps, vertical.numTaps, sourceHeight);

    const size_t ringStride = static_cast<size_t>((area.width + 7) & ~7);
    std::vector<uint32_t> ring(ringStride * static_cast<size_t>(vertical.numTaps));
    const std::vector<uint32_t> zeroRow(ringStride, 0);
    const uint32_t* rowPointers[resamplerMaxTaps];
    int32_t pairs[resamplerMaxTaps / 2];
    const int firstRow = rowPlan.starts.front();
    int nextRow = INT_MIN;

    for (int y = 0; y < area.height; ++y)
    {
        const int start = rowPlan.starts[static_cast<size_t>(y)];
        for (int row = std::max(start, nextRow); row < start + vertical.numTaps; ++row)
        {
            if (row < 0 || row >= sourceHeight)
                continue;
            const uint32_t* sourceRow = reinterpret_cast<const uint32_t*>(source.getLinePointer(row));
            if (staged)
            {
                std::memcpy(stage.data() + (copyStart - reachStart), sourceRow + copyStart,
                            static_cast<size_t>(copyEnd - copyStart) * 4);
                sourceRow = stage.data() - reachStart;
            }
            uint32_t* slot = ring.data() + static_cast<size_t>((row - firstRow) % vertical.numTaps) * ringStride;
            rows.horizontal(sourceRow, columns, slot);
        }
        nextRow = start + vertical.numTaps;
        // Rows of zero weight (the sinc's zero crossings, rows beyond the source) are left out;
        // the others go in pairs, an odd one out with a zero partner.
        const int16_t* weights = rowPlan.weights.data() + static_cast<size_t>(y) * static_cast<size_t>(vertical.numTaps);
        int16_t used[resamplerMaxTaps];
        int numUsed = 0;
        for (int k = 0; k < vertical.numTaps; ++k)
        {
            const int row = start + k;
            if (weights[k] == 0 || row < 0 || row >= sourceHeight)
                continue;
            rowPointers[numUsed] = ring.data() + static_cast<size_t>((row - firstRow) % vertical.numTaps) * ringStride;
            used[numUsed++] = weights[k];
        }
        if (numUsed % 2 != 0 || numUsed == 0)
        {
            rowPointers[numUsed] = zeroRow.data();
            used[numUsed++] = 0;
            if (numUsed == 1)
            {
                rowPointers[numUsed] = zeroRow.data();
                used[numUsed++] = 0;
            }
        }
        for (int j = 0; j < numUsed / 2; ++j)
            pairs[j] = static_cast<int32_t>(static_cast<uint16_t>(used[2 * j])
                                            | static_cast<uint32_t>(static_cast<uint16_t>(used[2 * j + 1])) << 16);
        uint32_t* out = reinterpret_cast<uint32_t*>(destination.getPixelPointer(area.x, area.y + y));
        rows.vertical(rowPointers, pairs, numUsed / 2, out, area.width);
    }
}
} // namespace

bool isResamplerPathAvailable(ResamplerPath path) noexcept
{
    switch (path)
    {
        case ResamplerPath::sse2:
            return getSse2ResamplerRows() != nullptr;
        case ResamplerPath::avx2:
            return getAvx2ResamplerRows() != nullptr;
        case ResamplerPath::automatic:
        case ResamplerPath::scalar:
            break;
    }
    return true;
}

int getResamplerTapCount(float scale, int taps) noexcept
{
    int count = 0;
    if (taps < 0)
    {
        // Large or non-finite scales go straight to the limit before any conversion to int.
        const float scaled = scale * 4.0f;
        count = scaled >= 0.0f && scaled < 64.0f ? static_cast<int>(scaled) + 4 : (scaled >= 64.0f ? 64 : 4);
    }
    else
        count = taps;
    count = std::clamp(count, 8, resamplerMaxTaps);
    return count & ~1;
}

int makeResamplerKernel(float position, float scale, int numTaps, int sourceSize, int16_t* weights) noexcept
{
    numTaps = std::clamp(numTaps, 8, resamplerMaxTaps) & ~1;
    double fraction = 0.0;
    const int base = splitPosition(position, std::max(sourceSize, 1), fraction);
    KernelMaker(scale, numTaps).make(fraction, weights);
    return base - numTaps / 2;
}

Image resampleImage(const Image& source, const Image& destination, const Rectangle<int32_t>* rectangles,
                    int numRectangles, int taps, ResamplerPath path)
{
    if (source.isNull() || destination.isNull())
        return Image();
    // Resampling a picture onto itself would read rows already written.
    const Image input = source == destination ? source.createCopy() : source;
    if (input.isNull())
        return Image();

    const int destinationWidth = destination.getWidth();
    const int destinationHeight = destination.getHeight();
    const float scaleX = static_cast<float>(input.getWidth()) / static_cast<float>(destinationWidth);
    const float scaleY = static_cast<float>(input.getHeight()) / static_cast<float>(destinationHeight);
    const AxisScale horizontal { scaleX, getResamplerTapCount(scaleX, taps) };
    const AxisScale vertical { scaleY, getResamplerTapCount(scaleY, taps) };
    const ResamplerRowKernels& rows = chooseRows(path);

    for (int i = 0; rectangles != nullptr && i < numRectangles; ++i)
    {
        const Rectangle<int32_t> area = getIntersection(rectangles[i], { 0, 0, destinationWidth, destinationHeight });
        if (area.width > 0 && area.height > 0)
            resampleRectangle(input, destination, area, horizontal, vertical, rows);
    }
    return destination;
}

Image resizeImage(const Image& source, Size<int32_t> newSize, int taps)
{
    if (source.isNull() || newSize.width < 1 || newSize.height < 1)
        return Image();
    const Image result(newSize, false, Image::defaultBorder);
    const Rectangle<int32_t> whole { 0, 0, newSize.width, newSize.height };
    return resampleImage(source, result, &whole, 1, taps);
}
} // namespace d1framework
