#include "framework/graphics/PixelRows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace d1framework
{
namespace
{
std::vector<const PixelRowKernels*> vectorKernels()
{
    std::vector<const PixelRowKernels*> kernels;
    if (const PixelRowKernels* sse2 = getSse2PixelRows())
        kernels.push_back(sse2);
    if (const PixelRowKernels* avx2 = getAvx2PixelRows())
        kernels.push_back(avx2);
    return kernels;
}

std::vector<uint32_t> randomPixels(std::mt19937& random, int count)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    for (uint32_t& p : pixels)
        p = random();
    return pixels;
}

constexpr int widths[] = { 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 33, 100 };
constexpr unsigned seed = 20261212;
} // namespace

TEST(PixelRows, BlendFormulasOverOpaqueWhite)
{
    // Black at alpha 128: 255 × 128 >> 8 = 127 per colour channel, alpha 127 + 128.
    EXPECT_EQ(blendPixelSolid(0xFFFFFFFFu, scaleColourWord(0, 0, 0, 128), 128), 0xFF7F7F7Fu);
    // Red at alpha 128: the red channel gains 255 × 128 >> 8 = 127.
    EXPECT_EQ(blendPixelSolid(0xFFFFFFFFu, scaleColourWord(255, 0, 0, 128), 128), 0xFFFE7F7Fu);
    // The same red premultiplied (255 × 128 / 255 = 128) gains 128.
    EXPECT_EQ(blendPixelSolid(0xFFFFFFFFu, 0x80800000u, 128), 0xFFFF7F7Fu);
    // Alpha 0 leaves the pixel; full alpha with the formula is one below the colour.
    EXPECT_EQ(blendPixelSolid(0x12345678u, 0, 0), 0x12345678u);
    EXPECT_EQ(blendPixelSolid(0xFFFFFFFFu, scaleColourWord(255, 0, 0, 255), 255), 0xFFFE0000u);
}

TEST(PixelRows, GlobalAlphaBlend)
{
    // Alpha 255 keeps the source (s × 256 >> 8 = s): plain source-over.
    EXPECT_EQ(blendPixelWithAlpha(0xFFFFFFFFu, 0x80800000u, 255), 0xFFFF7F7Fu);
    // Alpha 0 scales every source byte to 0: the destination stays.
    EXPECT_EQ(blendPixelWithAlpha(0x12345678u, 0xFFFFFFFFu, 0), 0x12345678u);
    // Alpha 127 halves the source (× 128 >> 8).
    EXPECT_EQ(blendPixelWithAlpha(0, 0xFF804020u, 127), 0x7F402010u);
    // A colour byte above its alpha saturates instead of wrapping (239 + 255).
    EXPECT_EQ(blendPixelWithAlpha(0xFFFFFFFFu, 0x10FF0000u, 255), 0xFFFFEFEFu);
}

TEST(PixelRows, MultiplyBlendRow)
{
    // An opaque white pixel multiplied by opaque red keeps red only.
    uint32_t pixels[3] = { 0xFFFFFFFFu, 0, 0x80808080u };
    multiplyBlendRow(pixels, 255, 0, 0, 255, 3);
    EXPECT_EQ(pixels[0], 0xFFFF0000u);
    // A transparent pixel takes nothing (m = 255 >> 8 = 0).
    EXPECT_EQ(pixels[1], 0u);
    // Half alpha: m = (128 × 255 + 255) >> 8 = 128; every channel keeps 128 × 128 >> 8 = 64 and
    // red gains (255 × 128 + 255) >> 8 = 128, alpha gains m.
    EXPECT_EQ(pixels[2], 0xC0C04040u);
}

TEST(PixelRows, VectorFormsEqualScalar)
{
    const PixelRowKernels& scalar = getScalarPixelRows();
    const std::vector<const PixelRowKernels*> kernels = vectorKernels();
    ASSERT_FALSE(kernels.empty());
    std::mt19937 random(seed);
    for (const PixelRowKernels* kernel : kernels)
        for (int width : widths)
            for (uint32_t alpha : { 0u, 1u, 77u, 128u, 254u, 255u })
            {
                SCOPED_TRACE(testing::Message() << kernel->name << " width " << width << " alpha " << alpha
                                                << " seed " << seed);
                const std::vector<uint32_t> destination = randomPixels(random, width);
                const std::vector<uint32_t> source = randomPixels(random, width);
                const uint32_t colour = random();
                // Room after the row shows that nothing past it is written.
                const uint32_t guard = 0xA5A5A5A5u;

                std::vector<uint32_t> expected(destination), actual(destination);
                expected.push_back(guard);
                actual.push_back(guard);
                const uint32_t word = scaleColourWord(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF, alpha);
                scalar.blendSolid(expected.data(), word, alpha, width);
                kernel->blendSolid(actual.data(), word, alpha, width);
                EXPECT_EQ(actual, expected) << "blendSolid";

                expected.assign(destination.begin(), destination.end());
                actual.assign(destination.begin(), destination.end());
                expected.push_back(guard);
                actual.push_back(guard);
                scalar.blendWithAlpha(expected.data(), source.data(), width, static_cast<uint8_t>(alpha));
                kernel->blendWithAlpha(actual.data(), source.data(), width, static_cast<uint8_t>(alpha));
                EXPECT_EQ(actual, expected) << "blendWithAlpha";

                scalar.fillPattern(expected.data(), colour, width);
                kernel->fillPattern(actual.data(), colour, width);
                EXPECT_EQ(actual, expected) << "fillPattern";
            }
}

TEST(PixelRows, DispatchedRowsMatchTheirFormulas)
{
    std::mt19937 random(seed + 1);
    const std::vector<uint32_t> start = randomPixels(random, 17);
    const std::vector<uint32_t> source = randomPixels(random, 17);
    std::vector<uint32_t> pixels(start);
    blendRowSolid(pixels.data(), 0x40102030u, 0x40, 17);
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], blendPixelSolid(start[i], 0x40102030u, 0x40)) << i;

    pixels = start;
    blendRowWithAlpha(pixels.data(), source.data(), 17, 200);
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(pixels[i], blendPixelWithAlpha(start[i], source[i], 200)) << i;

    fillRowPattern(pixels.data(), 0xFF102030u, 16);
    copyRow(pixels.data() + 16, pixels.data(), 1);
    EXPECT_EQ(pixels, std::vector<uint32_t>(17, 0xFF102030u));
}
} // namespace d1framework
