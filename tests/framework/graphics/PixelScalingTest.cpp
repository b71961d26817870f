/*
 * Checks the fixed-size scaling routines: the weighted half-size filters, in-place box halving,
 * nearest-neighbour selection, bilinear and area smoothing, and averaging over a fractional source
 * rectangle. Each test fills small Images with setPixel or fillImage and calls one routine on raw
 * line pointers and strides. It then compares pixelAt results with values worked out from the
 * filter weights or from plain averages.
 */
#include "framework/graphics/PixelScaling.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace d1framework
{
namespace
{
// Each pixel's red byte holds its x and its green byte holds its y, so a scaled result shows which
// source column and row it came from. Coordinates must stay below 256.
Image coordinatePicture(int width, int height)
{
    const Image picture(width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            setPixel(picture, x, y, 0xFF000000u | static_cast<uint32_t>(x) << 16 | static_cast<uint32_t>(y) << 8);
    return picture;
}
} // namespace

// The weights sum to the unit: a flat area keeps its value (it came out 1.057 times brighter,
// 105 for 100, with saturation at 255).
TEST(PixelScaling, HalfSizeFilterKeepsFlatAreas)
{
    // The integer weights must add up to halfSizeUnit exactly, or every flat area drifts after the
    // shift.
    int32_t sum = 0;
    for (int32_t w : halfSizeWeights)
        sum += w;
    EXPECT_EQ(sum, halfSizeUnit);
    // A middle value, the saturating top and the smallest nonzero value. Multiplying by 0x01010101
    // repeats the byte into all four channels.
    for (uint32_t value : { 100u, 255u, 1u })
    {
        SCOPED_TRACE(value);
        const Image source(20, 12, true);
        fillImage(source, value * 0x01010101u);
        // Away from the edges, where the filter reads the transparent border.
        const Image across(10, 12, true);
        // Halves 20 columns to 10 over all 12 rows.
        halveImageHorizontal(source.getLinePointer(0), across.getLinePointer(0), source.getStride(), across.getStride(), 20, 12);
        EXPECT_EQ(pixelAt(across, 5, 6), value * 0x01010101u);
        // Rows 0 and 11 of the last column must match, because the horizontal pass treats every
        // row alike.
        EXPECT_EQ(pixelAt(across, 9, 11), pixelAt(across, 9, 0));
        const Image down(10, 6, true);
        // The vertical pass halves the 12 rows of the intermediate picture to 6.
        halveImageVertical(across.getLinePointer(0), down.getLinePointer(0), across.getStride(), down.getStride(), 10, 12);
        EXPECT_EQ(pixelAt(down, 5, 3), value * 0x01010101u);
    }
}

TEST(PixelScaling, HalfSizeFilterFollowsItsWeights)
{
    // One bright pixel at column 11 on black: output 5 reads it at offset +1, output 4 at +3,
    // output 6 at −1 and output 7 at −3.
    const Image source(24, 1, true);
    setPixel(source, 11, 0, 0xC8C8C8C8u);
    const Image out(12, 1, true);
    halveImageHorizontal(source.getLinePointer(0), out.getLinePointer(0), source.getStride(), out.getStride(), 24, 1);
    // Rounds by adding half the unit before the 15-bit shift, then clamps to a byte, so a weight
    // whose product is negative gives 0.
    const auto expected = [](int32_t w) { return std::clamp((200 * w + halfSizeUnit / 2) >> 15, 0, 255); };
    // Only the lowest byte is compared. The bright pixel is 200 in every channel, so any channel
    // gives the same value.
    EXPECT_EQ(static_cast<int>(pixelAt(out, 5, 0) & 0xFF), expected(halfSizeWeights[3]));
    EXPECT_EQ(static_cast<int>(pixelAt(out, 6, 0) & 0xFF), expected(halfSizeWeights[1]));
    EXPECT_EQ(static_cast<int>(pixelAt(out, 4, 0) & 0xFF), 0); // negative lobe clamped
    // Outputs 3 and 8 lie beyond the filter's reach from column 11, so the whole word stays 0.
    EXPECT_EQ(pixelAt(out, 3, 0), 0u);
    EXPECT_EQ(pixelAt(out, 8, 0), 0u);
}

TEST(PixelScaling, BoxHalvingAveragesBlocksAndMakesThemOpaque)
{
    // Odd width and height leave a last column and row that belong to no 2 × 2 block.
    const Image picture(5, 3, true);
    setPixel(picture, 0, 0, 0x00040810u);
    setPixel(picture, 1, 0, 0x00000000u);
    setPixel(picture, 0, 1, 0x00040810u);
    setPixel(picture, 1, 1, 0x00040813u);
    setPixel(picture, 2, 0, 0x80FFFFFFu);
    // Works in place on one buffer: block (i, j) is written to pixel (i, j).
    halveImageBox(picture.getLinePointer(0), picture.getStride(), 5, 3);
    // The alpha written is 0xFF whatever the source alphas were. The green trace is (8 + 0 + 8 +
    // 8) >> 2 = 6.
    EXPECT_EQ(pixelAt(picture, 0, 0), 0xFF03060Cu); // (4 + 4 + 4) >> 2 = 3, (16 + 16 + 19) >> 2 = 12
    // Block of columns 2–3 and rows 0–1: only pixel (2, 0) is nonzero, so each colour gets 255 >>
    // 2 = 63, and the alpha is still forced to 0xFF.
    EXPECT_EQ(pixelAt(picture, 1, 0), 0xFF3F3F3Fu);
    EXPECT_EQ(pixelAt(picture, 4, 0), 0u); // the odd last column is left alone
    // The odd last row is left alone as well.
    EXPECT_EQ(pixelAt(picture, 0, 2), 0u);
}

TEST(PixelScaling, NearestPicksSourceColumnsAndRows)
{
    const Image source = coordinatePicture(8, 4);
    struct Case { int width, height; const char* columns; const char* rows; };
    // Source index is output × source size / output size, rounded down. For example, 3 columns
    // from 8 give 0, 8/3 → 2 and 16/3 → 5, and doubling repeats every index twice.
    const Case cases[] = { { 4, 2, "0246", "02" }, { 3, 3, "025", "012" }, { 16, 8, "0011223344556677", "00112233" } };
    for (const Case& c : cases)
    {
        const Image out(c.width, c.height, true);
        // The destination comes first in the argument list, then the source.
        scaleImageNearest(out.getLinePointer(0), out.getStride(), c.width, c.height, source.getLinePointer(0),
                          source.getStride(), 8, 4);
        std::string columns, rows;
        for (int x = 0; x < c.width; ++x)
            columns += static_cast<char>('0' + (pixelAt(out, x, 0) >> 16 & 0xFF));
        for (int y = 0; y < c.height; ++y)
            rows += static_cast<char>('0' + (pixelAt(out, 0, y) >> 8 & 0xFF));
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(rows, c.rows);
    }
}

// Bilinear weights sum to 256: flat 255 stays 255 (the weights summing to 255 gave 254).
TEST(PixelScaling, SmoothScalingKeepsFlatAreas)
{
    struct Case { int sourceWidth, sourceHeight, width, height; };
    // Covers enlarging, reducing, reducing one axis while enlarging the other, and a single source
    // pixel.
    const Case cases[] = { { 4, 4, 9, 7 }, { 10, 10, 3, 3 }, { 9, 5, 4, 7 }, { 1, 1, 5, 5 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.width << "x" << c.height);
        const Image source(c.sourceWidth, c.sourceHeight, true);
        fillImage(source, 0xFFFFFFFFu);
        const Image out(c.width, c.height, true);
        scaleImageSmooth(out.getLinePointer(0), out.getStride(), 4, c.width, c.height, source.getLinePointer(0),
                         source.getStride(), 4, c.sourceWidth, c.sourceHeight);
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                ASSERT_EQ(pixelAt(out, x, y), 0xFFFFFFFFu) << x << ", " << y;
    }
}

TEST(PixelScaling, SmoothScalingInterpolatesAndAverages)
{
    // Bilinear: 0 and 200 along a row, enlarged; position 0.25 gives 50.
    const Image source(2, 2, true);
    // Column 1 is 200 in the lowest byte only; column 0 is all zero.
    setPixel(source, 1, 0, 0x000000C8u);
    setPixel(source, 1, 1, 0x000000C8u);
    const Image out(4, 2, true);
    // Doubles the width and keeps the height, so rows interpolate between 0 and 200.
    scaleImageSmooth(out.getLinePointer(0), out.getStride(), 4, 4, 2, source.getLinePointer(0), source.getStride(), 4, 2, 2);
    EXPECT_EQ(pixelAt(out, 0, 0), 0u);
    EXPECT_EQ(pixelAt(out, 1, 0), 50u);
    // Output 2 falls half way between the two source pixels, giving 100.
    EXPECT_EQ(pixelAt(out, 2, 0), 100u);

    // Area: a 4 × 4 picture of 0 and 100 columns to 2 × 2 averages to 50.
    const Image stripes(4, 4, true);
    // Columns 1 and 3 are 100 in every byte; columns 0 and 2 stay 0.
    for (int y = 0; y < 4; ++y)
        for (int x = 1; x < 4; x += 2)
            setPixel(stripes, x, y, 0x64646464u);
    const Image small(2, 2, true);
    scaleImageSmooth(small.getLinePointer(0), small.getStride(), 4, 2, 2, stripes.getLinePointer(0), stripes.getStride(),
                     4, 4, 4);
    // Each output covers one 0 column and one 100 column, so every byte is (0 + 100) / 2 = 50 =
    // 0x32.
    EXPECT_EQ(pixelAt(small, 1, 1), 0x32323232u);
}

TEST(PixelScaling, AverageOfAFractionalArea)
{
    const Image source(3, 1, true);
    // Only pixel 0 is nonzero: 200 in its lowest byte.
    setPixel(source, 0, 0, 0x000000C8u);
    uint8_t out[4] = { 9, 9, 9, 9 };
    // Half of pixel 0 (200) and half of pixel 1 (0).
    averageSourceArea(source.getLinePointer(0), source.getStride(), out, 0.5f, 0.0f, 1.5f, 1.0f);
    // (200 × 0.5 + 0 × 0.5) / 1 = 100. The fourth byte changing from 9 to 0 shows that all four
    // bytes are written.
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[3], 0);
    // An empty area writes nothing.
    out[0] = 9;
    // A rectangle whose left and right edges are both 1 has zero width.
    averageSourceArea(source.getLinePointer(0), source.getStride(), out, 1.0f, 0.0f, 1.0f, 1.0f);
    // The 9 survives, so a zero area returns without writing.
    EXPECT_EQ(out[0], 9);
}
} // namespace d1framework
