// The software renderer's hot rows over a million pixels, each vector form against its scalar
// twin in the same run, then the same fills through PaintContext and a line of text.
#include "framework/graphics/PaintContext.h"

#include "framework/graphics/Font.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/PixelRows.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace d1framework
{
namespace
{
// Each buffer holds side x side 32-bit words, 4 MiB, which is the byte count that setPixelCounts
// reports.
constexpr int side = 1024; // 1 M pixels

// Argument 0 picks the row forms: 0 scalar, 1 SSE2, 2 AVX2 (skipped where the processor lacks it).
const PixelRowKernels* kernelFor(benchmark::State& state)
{
    const PixelRowKernels* kernel = nullptr;
    // Any argument above 1 selects AVX2. The SSE2 and AVX2 getters are checked for null below; the
    // scalar rows come back as a reference and need no check.
    switch (state.range(0))
    {
        case 0: kernel = &getScalarPixelRows(); break;
        case 1: kernel = getSse2PixelRows(); break;
        default: kernel = getAvx2PixelRows(); break;
    }
    // A null kernel only marks the run as skipped, so every caller must return at once when it
    // gets null.
    if (kernel == nullptr)
        state.SkipWithError("not supported by this processor");
    else
        state.SetLabel(kernel->name);
    return kernel;
}

// Builds count random pixels from a fixed seed, with each colour channel scaled by alpha/255.
// Alpha 0 gives an all-zero pixel, and alpha 128 turns a channel of 255 into 128.
std::vector<uint32_t> randomPremultiplied(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    for (uint32_t& p : pixels)
    {
        const uint32_t alpha = random() & 0xFF;
        const uint32_t r = (random() & 0xFF) * alpha / 255, g = (random() & 0xFF) * alpha / 255,
                       b = (random() & 0xFF) * alpha / 255;
        p = alpha << 24 | r << 16 | g << 8 | b;
    }
    return pixels;
}

// Called after the timing loop, so iterations() holds the final count; bytes are counted at 4 per
// pixel.
void setPixelCounts(benchmark::State& state)
{
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * side * side);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * side * side * 4);
}

void blendedFillRows(benchmark::State& state)
{
    const PixelRowKernels* kernel = kernelFor(state);
    if (kernel == nullptr)
        return;
    // The value 255 takes the pattern-store path below; any other alpha takes the blending path.
    const uint32_t alpha = static_cast<uint32_t>(state.range(1));
    std::vector<uint32_t> pixels = randomPremultiplied(side * side, 1);
    // The colour word is computed once outside the loop, so only the row work is timed.
    const uint32_t word = scaleColourWord(200, 100, 50, alpha);
    for (auto _ : state)
    {
        // Rows are processed one call at a time, as a rectangle fill does, rather than as one span
        // of a million pixels.
        for (int row = 0; row < side; ++row)
        {
            if (alpha == 255) // the opaque shortcut: a pattern store
                kernel->fillPattern(pixels.data() + row * side, word, side);
            else
                kernel->blendSolid(pixels.data() + row * side, word, alpha, side);
        }
        // Nothing reads pixels, so this stops the compiler from dropping the stores.
        benchmark::ClobberMemory();
    }
    setPixelCounts(state);
}
BENCHMARK(blendedFillRows)->ArgsProduct({ { 0, 1, 2 }, { 255, 128 } })->Unit(benchmark::kMicrosecond);

void rowBlendWithAlpha(benchmark::State& state)
{
    const PixelRowKernels* kernel = kernelFor(state);
    if (kernel == nullptr)
        return;
    const uint8_t alpha = static_cast<uint8_t>(state.range(1));
    // Destination and source use different seeds. The destination is never reset, so each pass
    // blends into the result of the previous one.
    std::vector<uint32_t> destination = randomPremultiplied(side * side, 2);
    const std::vector<uint32_t> source = randomPremultiplied(side * side, 3);
    for (auto _ : state)
    {
        for (int row = 0; row < side; ++row)
            kernel->blendWithAlpha(destination.data() + row * side, source.data() + row * side, side, alpha);
        benchmark::ClobberMemory();
    }
    setPixelCounts(state);
}
BENCHMARK(rowBlendWithAlpha)->ArgsProduct({ { 0, 1, 2 }, { 255, 128 } })->Unit(benchmark::kMicrosecond);

void opaqueFillRows(benchmark::State& state)
{
    const PixelRowKernels* kernel = kernelFor(state);
    if (kernel == nullptr)
        return;
    // The contents do not matter, because the fill overwrites every pixel.
    std::vector<uint32_t> pixels(static_cast<size_t>(side) * side);
    for (auto _ : state)
    {
        for (int row = 0; row < side; ++row)
            kernel->fillPattern(pixels.data() + row * side, 0xFF336699u, side);
        benchmark::ClobberMemory();
    }
    setPixelCounts(state);
}
BENCHMARK(opaqueFillRows)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void copyRows(benchmark::State& state)
{
    std::vector<uint32_t> destination(static_cast<size_t>(side) * side);
    const std::vector<uint32_t> source = randomPremultiplied(side * side, 4);
    for (auto _ : state)
    {
        for (int row = 0; row < side; ++row)
            copyRow(destination.data() + row * side, source.data() + row * side, side);
        benchmark::ClobberMemory();
    }
    setPixelCounts(state);
}
BENCHMARK(copyRows)->Unit(benchmark::kMicrosecond);

// Through PaintContext with the rows this processor runs best. Argument: alpha; the second
// argument 0 fills without blending.
void paintContextFillRect(benchmark::State& state)
{
    // The colour's alpha comes from argument 0. When argument 1 is zero the fill is asked not to
    // blend, so the pair 128, 0 times an unblended fill of a translucent colour.
    const uint8_t alpha = static_cast<uint8_t>(state.range(0));
    const bool blend = state.range(1) != 0;
    std::vector<uint32_t> pixels = randomPremultiplied(side * side, 5);
    // The stride is given in bytes: side * 4 = 4096.
    PaintContext context(pixels.data(), { side, side }, side * 4);
    // The label names the rows that getPixelRows() returns.
    state.SetLabel(getPixelRows().name);
    for (auto _ : state)
    {
        context.fillRect({ 0, 0, side, side }, Colour(200, 100, 50, alpha), blend);
        benchmark::ClobberMemory();
    }
    setPixelCounts(state);
}
BENCHMARK(paintContextFillRect)->Args({ 255, 1 })->Args({ 128, 1 })->Args({ 128, 0 })->Unit(benchmark::kMicrosecond);

// Forty characters of DejaVu Sans at 13 pixels, glyphs cached after the first pass.
void paintContextText40(benchmark::State& state)
{
    // The library is created for each run. The face must be released before deleteFontLibrary,
    // which is why it is reset first.
    createFontLibrary();
    std::unique_ptr<FontFace> face(
        FontLibrary::getInstance()->loadFaceFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    if (face == nullptr)
    {
        state.SkipWithError("DejaVu Sans is not installed");
        return;
    }
    {
        // This scope destroys the context and its pixels before the face is reset and the library
        // deleted.
        std::vector<uint32_t> pixels(static_cast<size_t>(400) * 40, 0xFF202020u);
        PaintContext context(pixels.data(), { 400, 40 }, 400 * 4);
        // The Font is handed face.get(), while face keeps ownership until it is reset.
        context.setFont(Font(face.get(), 1, 0, 0, 1, 13.0, 0.0));
        const char* text = "Wavendrift chorus: Size Wrath Agility 42"; // 40 characters
        for (auto _ : state)
        {
            context.drawText({ 0, 0, 400, 40 }, text, Colour(230, 230, 240, 255), 2);
            benchmark::ClobberMemory();
        }
        // Items are characters: 40 per drawn line.
        state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 40);
    }
    face.reset();
    deleteFontLibrary();
}
BENCHMARK(paintContextText40)->Unit(benchmark::kMicrosecond);
} // namespace
} // namespace d1framework
