/*
 * Holds the scalar row routines, picks once per process which kernel set the row functions call,
 * and implements the copy and multiply blends that have no vector form. chooseRows prefers the
 * AVX2 set, then SSE2, then scalar. getPixelRows caches that choice in a function-local static, so
 * the feature test runs on first use and every later call gets the same set. The row functions
 * skip the kernel call for a count of zero or less. blendRowSolid also skips it for alpha 0, where
 * a word that keeps the alpha rule is zero and the blend would change nothing.
 */
#include "framework/graphics/PixelRows.h"

#include <cstring>

namespace d1framework
{
namespace
{
void fillPatternScalar(uint32_t* pixels, uint32_t word, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        pixels[i] = word;
}

void blendSolidScalar(uint32_t* pixels, uint32_t word, uint32_t alpha, int count) noexcept
{
    for (int i = 0; i < count; ++i)
        pixels[i] = blendPixelSolid(pixels[i], word, alpha);
}

void blendWithAlphaScalar(uint32_t* destination, const uint32_t* source, int count, uint8_t alpha) noexcept
{
    for (int i = 0; i < count; ++i)
        destination[i] = blendPixelWithAlpha(destination[i], source[i], alpha);
}

// The set used when neither vector form is available; getScalarPixelRows returns it whatever the
// processor supports.
const PixelRowKernels scalarRows { "scalar", fillPatternScalar, blendSolidScalar, blendWithAlphaScalar };

const PixelRowKernels& chooseRows() noexcept
{
    if (const PixelRowKernels* avx2 = getAvx2PixelRows())
        return *avx2;
    if (const PixelRowKernels* sse2 = getSse2PixelRows())
        return *sse2;
    return scalarRows;
}
} // namespace

const PixelRowKernels& getScalarPixelRows() noexcept
{
    return scalarRows;
}

const PixelRowKernels& getPixelRows() noexcept
{
    // A function-local static is initialised once even when threads race on the first call, so
    // every caller sees one set.
    static const PixelRowKernels& chosen = chooseRows();
    return chosen;
}

void fillRowPattern(uint32_t* pixels, uint32_t word, int count) noexcept
{
    if (count > 0)
        getPixelRows().fillPattern(pixels, word, count);
}

void copyRow(uint32_t* destination, const uint32_t* source, int count) noexcept
{
    // A memory copy of count × 4 bytes, so destination and source must not overlap.
    if (count > 0)
        std::memcpy(destination, source, static_cast<size_t>(count) * 4);
}

void blendRowSolid(uint32_t* pixels, uint32_t word, uint32_t alpha, int count) noexcept
{
    if (count > 0 && alpha != 0)
        getPixelRows().blendSolid(pixels, word, alpha, count);
}

void blendRowWithAlpha(uint32_t* destination, const uint32_t* source, int count, uint8_t alpha) noexcept
{
    if (count > 0)
        getPixelRows().blendWithAlpha(destination, source, count, alpha);
}

void multiplyBlendRow(uint32_t* pixels, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha,
                      int count) noexcept
{
    // The colour channels scaled by the colour's alpha, rounding up.
    const uint32_t scaled[3] = { (blue * alpha + 255) >> 8, (green * alpha + 255) >> 8, (red * alpha + 255) >> 8 };
    for (int i = 0; i < count; ++i)
    {
        const uint32_t d = pixels[i];
        const uint32_t pixelAlpha = d >> 24;
        // m is the colour's alpha weighted by the pixel's own alpha, rounded up: pixel alpha 255
        // and colour alpha 255 give (65025 + 255) >> 8 = 255, while a transparent pixel (all bytes
        // 0) gives m = 0 and stays 0.
        const uint32_t m = (pixelAlpha * alpha + 255) >> 8;
        // The new alpha keeps pixelAlpha × (256 − m) >> 8 of the old and adds m, so the pixel's
        // alpha only grows.
        uint32_t result = ((pixelAlpha * (256 - m) >> 8) + m) << 24;
        for (int channel = 0; channel < 3; ++channel)
        {
            const uint32_t c = (d >> (8 * channel)) & 0xFF;
            // Each channel keeps c × (256 − m) >> 8 and gains the scaled colour times c. For
            // example, red 128 at alpha 255 over an opaque pixel with red 200: m = 255, so 200 × 1
            // >> 8 = 0 plus (128 × 200 + 255) >> 8 = 100.
            const uint32_t value = (c * (256 - m) >> 8) + ((scaled[channel] * c + 255) >> 8);
            // Only a pixel whose colour exceeds its alpha can pass 255.
            result |= (value > 255 ? 255 : value) << (8 * channel);
        }
        pixels[i] = result;
    }
}
} // namespace d1framework
