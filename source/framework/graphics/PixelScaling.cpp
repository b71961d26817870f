/*
 * Implements the scaling routines over 4-byte pixels. The half-size filter takes every other
 * source pixel as a centre and weighs five taps with integers summing to halfSizeUnit (32768),
 * along rows in halveImageHorizontal and along columns in halveImageVertical. averageArea takes
 * area-weighted means in doubles and serves both averageSourceArea and the shrinking branch of
 * scaleImageSmooth. The other branches step through the source with fixed-point or floating
 * increments. Nothing allocates; every read and write goes through the pointers, strides and steps
 * given.
 */
#include "framework/graphics/PixelScaling.h"

#include <algorithm>
#include <cmath>

namespace d1framework
{
namespace
{
// One line (or column) of the half-size filter, pixels step bytes apart. Products are summed in
// 32 bits and rounded once, so a flat run comes back exact.
void halveRun(const uint8_t* source, uint8_t* destination, intptr_t sourceStep, intptr_t destinationStep,
              int32_t count) noexcept
{
    // Taps at −3, −1, 0, +1 and +3 pixels around the centre 2i, so the outer taps read past both
    // ends of a line.
    static constexpr int offsets[5] = { -3, -1, 0, 1, 3 };
    for (int32_t i = 0; i < count; ++i)
    {
        const uint8_t* centre = source + 2 * static_cast<intptr_t>(i) * sourceStep;
        uint8_t* out = destination + static_cast<intptr_t>(i) * destinationStep;
        for (int channel = 0; channel < 4; ++channel)
        {
            // Starting from half the unit makes the shift by 15 round to nearest: a flat run of
            // value v sums to v × 32768 + 16384, which gives back v.
            int32_t sum = halfSizeUnit / 2;
            for (int tap = 0; tap < 5; ++tap)
                sum += centre[offsets[tap] * sourceStep + channel] * halfSizeWeights[tap];
            // The negative outer weights can push a sum below 0 or above 255 near sharp edges,
            // hence the clamp.
            out[channel] = static_cast<uint8_t>(std::clamp(sum >> 15, 0, 255));
        }
    }
}

uint8_t clampToByte(double v) noexcept
{
    // Truncates toward zero; a NaN fails both comparisons and gives 0.
    return v >= 255.0 ? 255 : (v > 0.0 ? static_cast<uint8_t>(v) : 0);
}

// The mean over [x1, x2) × [y1, y2), pixels step bytes apart along a line.
void averageArea(const uint8_t* source, int32_t sourceStride, int32_t step, uint8_t* out, float x1, float y1, float x2,
                 float y2) noexcept
{
    const double area = (static_cast<double>(x2) - x1) * (static_cast<double>(y2) - y1);
    // Also refuses NaN coordinates, since every comparison with NaN is false.
    if (!(x2 > x1) || !(y2 > y1) || !(area > 0.0))
        return;
    double sums[4] = {};
    const int32_t firstRow = static_cast<int32_t>(std::floor(y1));
    // ceil on the far edges takes in the partly covered last row and column, which then count only
    // their covered fraction.
    const int32_t lastRow = static_cast<int32_t>(std::ceil(y2));
    const int32_t firstColumn = static_cast<int32_t>(std::floor(x1));
    const int32_t lastColumn = static_cast<int32_t>(std::ceil(x2));
    for (int32_t py = firstRow; py < lastRow; ++py)
    {
        // The part of row py inside [y1, y2): y1 = 0.5 and y2 = 2.25 give rows 0, 1 and 2 weights
        // 0.5, 1 and 0.25.
        const double wy = std::min<double>(py + 1, y2) - std::max<double>(py, y1);
        const uint8_t* line = source + static_cast<intptr_t>(py) * sourceStride;
        for (int32_t px = firstColumn; px < lastColumn; ++px)
        {
            const double w = wy * (std::min<double>(px + 1, x2) - std::max<double>(px, x1));
            const uint8_t* p = line + static_cast<intptr_t>(px) * step;
            for (int channel = 0; channel < 4; ++channel)
                sums[channel] += p[channel] * w;
        }
    }
    // The mean is truncated; the small allowance keeps a flat area from losing one step to the
    // rounding of the fractional weights.
    for (int channel = 0; channel < 4; ++channel)
        out[channel] = clampToByte(sums[channel] / area + 1e-6);
}
} // namespace

void halveImageHorizontal(const uint8_t* source, uint8_t* destination, int32_t sourceStride,
                          int32_t destinationStride, int32_t sourceWidth, int32_t rows) noexcept
{
    // Each row gives sourceWidth / 2 pixels, so with an odd width the last pixel is never a
    // centre, only a tap.
    for (int32_t y = 0; y < rows; ++y)
        halveRun(source + static_cast<intptr_t>(y) * sourceStride, destination + static_cast<intptr_t>(y) * destinationStride,
                 4, 4, sourceWidth / 2);
}

void halveImageVertical(const uint8_t* source, uint8_t* destination, int32_t sourceStride, int32_t destinationStride,
                        int32_t width, int32_t sourceRows) noexcept
{
    // Row by row, so the five source rows are read along their length.
    static constexpr int offsets[5] = { -3, -1, 0, 1, 3 };
    // Output row j is centred on source row 2j and reads rows 2j − 3 to 2j + 3 through
    // sourceStride, so those rows must lie inside the buffer.
    for (int32_t j = 0; j < sourceRows / 2; ++j)
    {
        const uint8_t* centre = source + 2 * static_cast<intptr_t>(j) * sourceStride;
        uint8_t* out = destination + static_cast<intptr_t>(j) * destinationStride;
        // Each byte is filtered on its own against the same byte of the rows above and below, so
        // channels need no separate handling.
        for (int32_t i = 0; i < width * 4; ++i)
        {
            int32_t sum = halfSizeUnit / 2;
            for (int tap = 0; tap < 5; ++tap)
                sum += centre[offsets[tap] * static_cast<intptr_t>(sourceStride) + i] * halfSizeWeights[tap];
            out[i] = static_cast<uint8_t>(std::clamp(sum >> 15, 0, 255));
        }
    }
}

void halveImageBox(uint8_t* pixels, int32_t stride, int32_t width, int32_t height) noexcept
{
    // Output (i, j) lies at or before every pixel its later neighbours read, so in place is safe.
    for (int32_t j = 0; j < height / 2; ++j)
    {
        const uint8_t* top = pixels + static_cast<intptr_t>(2 * j) * stride;
        const uint8_t* bottom = top + stride;
        uint8_t* out = pixels + static_cast<intptr_t>(j) * stride;
        for (int32_t i = 0; i < width / 2; ++i)
        {
            // c is the byte offset of source pixel 2i; four bytes sum to at most 1020, and the
            // shift by 2 gives their truncated mean.
            const int32_t c = 8 * i;
            for (int channel = 0; channel < 3; ++channel)
                out[4 * i + channel] = static_cast<uint8_t>(
                    (top[c + channel] + top[c + 4 + channel] + bottom[c + channel] + bottom[c + 4 + channel]) >> 2);
            // Alpha is set to opaque, not averaged.
            out[4 * i + 3] = 255;
        }
    }
}

void scaleImageNearest(uint8_t* destination, int32_t destinationStride, int32_t destinationWidth,
                       int32_t destinationHeight, const uint8_t* source, int32_t sourceStride, int32_t sourceWidth,
                       int32_t sourceHeight) noexcept
{
    if (destinationWidth < 1 || destinationHeight < 1 || sourceWidth < 1 || sourceHeight < 1)
        return;
    // Source pixels per destination pixel. Columns step in 16.16 fixed point: 3 source over 2
    // destination gives xs 1.5, stepX 98304, and columns 0 and 1.
    const float xs = static_cast<float>(sourceWidth) / static_cast<float>(destinationWidth);
    const float ys = static_cast<float>(sourceHeight) / static_cast<float>(destinationHeight);
    const int64_t stepX = static_cast<int64_t>(xs * 65536.0f);
    float rowPosition = 0.0f;
    for (int32_t y = 0; y < destinationHeight; ++y, rowPosition += ys)
    {
        // The accumulated float may round up to the last row's end; it never reads past it.
        const int32_t row = std::min(static_cast<int32_t>(rowPosition), sourceHeight - 1);
        const uint32_t* in = reinterpret_cast<const uint32_t*>(source + static_cast<intptr_t>(row) * sourceStride);
        uint32_t* out = reinterpret_cast<uint32_t*>(destination + static_cast<intptr_t>(y) * destinationStride);
        int64_t accumulator = 0;
        for (int32_t x = 0; x < destinationWidth; ++x, accumulator += stepX)
            out[x] = in[std::min<int64_t>(accumulator >> 16, sourceWidth - 1)];
    }
}

void averageSourceArea(const uint8_t* source, int32_t sourceStride, uint8_t* out, float x1, float y1, float x2,
                       float y2) noexcept
{
    // The fixed step of 4 treats the source as tightly packed pixels.
    averageArea(source, sourceStride, 4, out, x1, y1, x2, y2);
}

void scaleImageSmooth(uint8_t* destination, int32_t destinationStride, int32_t destinationStep,
                      int32_t destinationWidth, int32_t destinationHeight, const uint8_t* source, int32_t sourceStride,
                      int32_t sourceStep, int32_t sourceWidth, int32_t sourceHeight) noexcept
{
    if (destinationWidth < 1 || destinationHeight < 1 || sourceWidth < 1 || sourceHeight < 1 || destinationStep < 4
        || sourceStep < 4)
        return;
    // Area means are used only when both sides shrink; shrinking one way only, or growing, goes to
    // bilinear.
    if (destinationWidth < sourceWidth && destinationHeight < sourceHeight)
    {
        const double sx = static_cast<double>(sourceWidth) / destinationWidth;
        const double sy = static_cast<double>(sourceHeight) / destinationHeight;
        for (int32_t y = 0; y < destinationHeight; ++y)
            for (int32_t x = 0; x < destinationWidth; ++x)
            {
                // Output pixel x covers source [x·sx, (x+1)·sx), and the min stops rounding from
                // passing the source edge: source 10 over destination 4 gives sx 2.5, so pixel 1
                // covers 2.5 to 5.
                const float x1 = static_cast<float>(x * sx);
                const float x2 = static_cast<float>(std::min<double>((x + 1) * sx, sourceWidth));
                const float y1 = static_cast<float>(y * sy);
                const float y2 = static_cast<float>(std::min<double>((y + 1) * sy, sourceHeight));
                averageArea(source, sourceStride, sourceStep, destination + static_cast<intptr_t>(y) * destinationStride
                                + static_cast<intptr_t>(x) * destinationStep, x1, y1, x2, y2);
            }
        return;
    }
    // Bilinear, with weights in 256ths that always sum to 256, rounded once: flat stays flat.
    const double stepX = static_cast<double>(sourceWidth - 1) / destinationWidth;
    const double stepY = static_cast<double>(sourceHeight - 1) / destinationHeight;
    for (int32_t y = 0; y < destinationHeight; ++y)
    {
        const double v = y * stepY;
        const int32_t iv = static_cast<int32_t>(v);
        const int32_t iv1 = std::min(iv + 1, sourceHeight - 1);
        const double fy = v - iv;
        const uint8_t* row0 = source + static_cast<intptr_t>(iv) * sourceStride;
        const uint8_t* row1 = source + static_cast<intptr_t>(iv1) * sourceStride;
        uint8_t* out = destination + static_cast<intptr_t>(y) * destinationStride;
        for (int32_t x = 0; x < destinationWidth; ++x, out += destinationStep)
        {
            const double u = x * stepX;
            const int32_t iu = static_cast<int32_t>(u);
            const int32_t iu1 = std::min(iu + 1, sourceWidth - 1);
            // fx is in 256ths while fy stays a fraction, so every weight comes out in 256ths: fx
            // 64 and fy 0.5 give w00 96, w10 32, w01 96.
            const double fx = (u - iu) * 256.0;
            const int32_t w00 = static_cast<int32_t>((1.0 - fy) * (256.0 - fx));
            const int32_t w10 = static_cast<int32_t>(fx * (1.0 - fy));
            const int32_t w01 = static_cast<int32_t>((256.0 - fx) * fy);
            // w11 takes what the truncations left (32 in the example), so the four weights always
            // sum to 256.
            const int32_t w11 = 256 - w00 - w10 - w01;
            const uint8_t* p00 = row0 + static_cast<intptr_t>(iu) * sourceStep;
            const uint8_t* p10 = row0 + static_cast<intptr_t>(iu1) * sourceStep;
            const uint8_t* p01 = row1 + static_cast<intptr_t>(iu) * sourceStep;
            const uint8_t* p11 = row1 + static_cast<intptr_t>(iu1) * sourceStep;
            // Adding 128 before the shift rounds the 256ths to nearest.
            for (int channel = 0; channel < 4; ++channel)
                out[channel] = static_cast<uint8_t>(std::clamp(
                    (p00[channel] * w00 + p10[channel] * w10 + p01[channel] * w01 + p11[channel] * w11 + 128) >> 8, 0,
                    255));
        }
    }
}
} // namespace d1framework
