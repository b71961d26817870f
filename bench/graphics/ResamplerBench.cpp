/*
 * Times the resampler scaling a made-up 1800 x 1000 design picture on each processor path, first
 * as a whole and then for one 140 x 140 dirty rectangle. It also times the global-alpha row blend
 * over a million pixels. designPicture builds the source once, on first use, and every resampling
 * run shares it. Runs whose path or row set is not available on the processor are skipped.
 */
#include "framework/graphics/PixelRows.h"
#include "framework/graphics/Resampler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

namespace d1framework
{
namespace
{
constexpr int designWidth = 1800;
constexpr int designHeight = 1000;

// A picture like an editor's: smooth gradients with translucent patches and some noise, made
// here so every run measures the same pixels.
Image makeDesignPicture()
{
    const Image picture(designWidth, designHeight, false);
    std::mt19937 random(7);
    for (int y = 0; y < designHeight; ++y)
    {
        uint32_t* row = reinterpret_cast<uint32_t*>(picture.getLinePointer(y));
        for (int x = 0; x < designWidth; ++x)
        {
            // Alpha is 160 on diagonal bands of 64-pixel tiles and 255 elsewhere. Tile (0,0) gives
            // 0 % 3 == 0 and is translucent, while tile (1,0) is opaque.
            const uint32_t alpha = ((x / 64 + y / 64) % 3 == 0) ? 160 : 255;
            // Each channel is scaled by alpha/255 so no channel exceeds alpha. At x = 900, red is
            // 900*255/1800 = 127 before that scaling.
            const uint32_t red = (x * 255 / designWidth) * alpha / 255;
            const uint32_t green = (y * 255 / designHeight) * alpha / 255;
            // Blue is noise between 96 and 159 before the alpha scaling.
            const uint32_t blue = (random() % 64 + 96) * alpha / 255;
            row[x] = alpha << 24 | red << 16 | green << 8 | blue;
        }
    }
    return picture;
}

const Image& designPicture()
{
    // A function-local static: it is built on the first call and then reused by every later run in
    // the process.
    static const Image picture = makeDesignPicture();
    return picture;
}

// Arguments: path (0 scalar, 1 SSE2, 2 AVX2), destination width and height, taps.
void resampleFullPicture(benchmark::State& state)
{
    // The enum value is the argument plus one, so argument 0 (scalar) becomes ResamplerPath value
    // 1.
    const auto path = static_cast<ResamplerPath>(state.range(0) + 1);
    if (!isResamplerPathAvailable(path))
    {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const int width = static_cast<int>(state.range(1));
    const int height = static_cast<int>(state.range(2));
    const int taps = static_cast<int>(state.range(3));
    const Image& source = designPicture();
    // Destinations of 900x500, 1350x750 and 2700x1500 scale the source by one half, three quarters
    // and one and a half.
    const Image destination(width, height, true);
    // A single rectangle that covers the whole destination, so every output pixel is computed.
    const Rectangle<int32_t> whole { 0, 0, width, height };
    for (auto _ : state)
    {
        // The 1 is the number of rectangles starting at &whole.
        resampleImage(source, destination, &whole, 1, taps, path);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}
// The ArgsProduct calls add up: 6 half-size runs covering both tap values, plus 3 runs each at
// 1350 and 2700 with -1, for 12 in all.
BENCHMARK(resampleFullPicture)
    ->ArgNames({ "path", "width", "height", "taps" })
    ->ArgsProduct({ { 0, 1, 2 }, { 900 }, { 500 }, { 8, -1 } })
    ->ArgsProduct({ { 0, 1, 2 }, { 1350 }, { 750 }, { -1 } })
    ->ArgsProduct({ { 0, 1, 2 }, { 2700 }, { 1500 }, { -1 } })
    ->Unit(benchmark::kMillisecond);

// One repainted control of the default editor: a 140 × 140 rectangle of the 900 × 500 picture.
void resampleDirtyRectangle(benchmark::State& state)
{
    const auto path = static_cast<ResamplerPath>(state.range(0) + 1);
    if (!isResamplerPathAvailable(path))
    {
        state.SkipWithError("path not available on this processor");
        return;
    }
    const int taps = static_cast<int>(state.range(1));
    const Image& source = designPicture();
    // 900 x 500. The rectangle spans x 333 to 473 and y 177 to 317, so it lies inside this
    // destination.
    const Image destination(designWidth / 2, designHeight / 2, true);
    const Rectangle<int32_t> dirty { 333, 177, 140, 140 };
    for (auto _ : state)
    {
        resampleImage(source, destination, &dirty, 1, taps, path);
        benchmark::ClobberMemory();
    }
    // Items count only the rectangle's 19,600 pixels, not the whole destination.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * dirty.width * dirty.height);
}
BENCHMARK(resampleDirtyRectangle)
    ->ArgNames({ "path", "taps" })
    ->ArgsProduct({ { 0, 1, 2 }, { 8, -1 } })
    ->Unit(benchmark::kMicrosecond);

// The global-alpha row blend of the alpha blit over a million pixels. Arguments: rows (0 scalar,
// 1 SSE2, 2 AVX2), alpha.
void blendRowWithAlphaMillion(benchmark::State& state)
{
    // Any argument above 1 selects AVX2; the SSE2 and AVX2 getters can return null, which is
    // checked below.
    const PixelRowKernels* kernels = state.range(0) == 0   ? &getScalarPixelRows()
                                     : state.range(0) == 1 ? getSse2PixelRows()
                                                           : getAvx2PixelRows();
    if (kernels == nullptr)
    {
        state.SkipWithError("rows not available on this processor");
        return;
    }
    const auto alpha = static_cast<uint8_t>(state.range(1));
    // 1 << 20 = 1,048,576 pixels.
    constexpr int count = 1 << 20;
    std::vector<uint32_t> source(count), destination(count), original(count);
    std::mt19937 random(3);
    for (int i = 0; i < count; ++i)
    {
        const uint32_t a = random() % 256;
        // The source has random alpha with colour channels as fixed fractions of it, so alpha 0
        // gives a transparent pixel. The destination template is opaque with random colour.
        source[static_cast<size_t>(i)] = a << 24 | (a * 3 / 4) << 16 | (a / 2) << 8 | (a / 4);
        original[static_cast<size_t>(i)] = 0xFF000000u | (random() & 0xFFFFFFu);
    }
    for (auto _ : state)
    {
        // The destination is restored from original with timing paused, so every blend starts from
        // the same opaque pixels and the copy is not counted.
        state.PauseTiming();
        std::memcpy(destination.data(), original.data(), count * sizeof(uint32_t));
        state.ResumeTiming();
        kernels->blendWithAlpha(destination.data(), source.data(), count, alpha);
        benchmark::ClobberMemory();
    }
    // Set after the loop; the name comes from the chosen rows.
    state.SetLabel(kernels->name);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(blendRowWithAlphaMillion)
    ->ArgNames({ "rows", "alpha" })
    ->ArgsProduct({ { 0, 1, 2 }, { 255, 128 } })
    ->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace d1framework
