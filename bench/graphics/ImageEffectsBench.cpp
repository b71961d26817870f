/*
 * Times three picture effects (a repeated box blur, a drop shadow and an outline) on a made-up
 * disc with a soft edge. It also times the two-pass half-size filter on a noisy 1800 x 1000
 * picture. Each input is built before the timing loop, so only the effect calls are measured. The
 * blur and shadow runs report source pixels as items, while the halving run reports output pixels.
 */
#include "framework/graphics/ImageEffects.h"
#include "framework/graphics/PixelScaling.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace d1framework
{
namespace
{
// A disc of opaque colour with a soft edge on transparent black, like a control's picture.
Image makeDiscPicture(int size)
{
    const Image picture(size, size, true);
    const float centre = size * 0.5f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Distance from this pixel's centre to the picture's centre; for size 140 the centre
            // is at 70.
            const float d = std::hypot(x + 0.5f - centre, y + 0.5f - centre);
            // Coverage is 1 up to radius d = 0.8·centre - 1 and falls linearly to 0 at 0.8·centre.
            // For size 140 that radius is 56, so d = 55.5 gives coverage 0.5 and any d of 56 or
            // more gives 0.
            const float coverage = std::clamp(centre * 0.8f - d, 0.0f, 1.0f);
            const uint32_t a = static_cast<uint32_t>(coverage * 255.0f);
            // Each colour channel is a fixed fraction of alpha, so no channel exceeds alpha and a
            // transparent pixel is all zero. For a = 255 the word is 0xFFBF7F3F.
            const uint32_t p = a << 24 | (a * 3 / 4) << 16 | (a / 2) << 8 | (a / 4);
            // memcpy stores the 32-bit word in native byte order without casting the pixel
            // pointer.
            std::memcpy(picture.getPixelPointer(x, y), &p, 4);
        }
    return picture;
}

void boxBlurRepeatedPicture(benchmark::State& state)
{
    const Image picture = makeDiscPicture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(boxBlurRepeated(picture, static_cast<int32_t>(state.range(1)), 2));
    // Items are source pixels: 140 x 140 = 19,600 per call in the smaller case.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(0));
}
BENCHMARK(boxBlurRepeatedPicture)->ArgNames({ "size", "window" })->Args({ 140, 9 })->Args({ 400, 31 })->Unit(benchmark::kMicrosecond);

void dropShadowPicture(benchmark::State& state)
{
    const Image picture = makeDiscPicture(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(applyDropShadowEffect(picture, static_cast<int32_t>(state.range(1)), Colour(0xFF000000u), 3, 3, 2.0f));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * state.range(0));
}
BENCHMARK(dropShadowPicture)->ArgNames({ "size", "brush" })->Args({ 140, 9 })->Unit(benchmark::kMillisecond);

void outlinePicture(benchmark::State& state)
{
    const Image picture = makeDiscPicture(140);
    for (auto _ : state)
        benchmark::DoNotOptimize(applyOutlineEffect(picture, 3, Colour(0xFFFFFFFFu)));
}
BENCHMARK(outlinePicture)->Unit(benchmark::kMillisecond);

// The half-size filter over the editor's design-size picture, across then down.
void halveDesignPicture(benchmark::State& state)
{
    // Opaque pixels with random colour from a fixed seed, so every run halves the same picture.
    const Image source(1800, 1000, false);
    std::mt19937 random(11);
    for (int y = 0; y < 1000; ++y)
        for (int x = 0; x < 1800; ++x)
        {
            const uint32_t p = 0xFF000000u | (random() & 0xFFFFFFu);
            std::memcpy(source.getPixelPointer(x, y), &p, 4);
        }
    // The intermediate picture halves the width to 900 and keeps the height; the vertical pass
    // then halves the height to 500.
    const Image across(900, 1000, false);
    const Image result(900, 500, false);
    for (auto _ : state)
    {
        halveImageHorizontal(source.getLinePointer(0), across.getLinePointer(0), source.getStride(), across.getStride(),
                             1800, 1000);
        halveImageVertical(across.getLinePointer(0), result.getLinePointer(0), across.getStride(), result.getStride(), 900,
                           1000);
        // Nothing reads across or result, so ClobberMemory keeps the compiler from dropping the
        // stores into them.
        benchmark::ClobberMemory();
    }
    // Items are output pixels: 900 x 500 = 450,000 per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 900 * 500);
}
BENCHMARK(halveDesignPicture)->Unit(benchmark::kMillisecond);
} // namespace
} // namespace d1framework
