#include "framework/graphics/ImageEffects.h"
#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace d1framework
{
namespace
{
void setFloats(FloatImage& image, int x, int y, float b, float g, float r, float a)
{
    float* p = image.getPixel(x, y);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
}

int alphaAt(const Image& image, int x, int y)
{
    return static_cast<int>(pixelAt(image, x, y) >> 24);
}
} // namespace

TEST(ImageEffects, BlendFloatRowScaled)
{
    float destination[8] = { 1, 1, 1, 1, 0.5f, 0, 0, 0.5f };
    const float source[8] = { 0.5f, 0, 0.25f, 0.5f, 1, 1, 1, 1 };
    blendFloatRowScaled(destination, source, 2, 0.5f);
    // s = source × 0.5; d = d × (1 − s.alpha) + s.
    EXPECT_FLOAT_EQ(destination[0], 1 * 0.75f + 0.25f);
    EXPECT_FLOAT_EQ(destination[1], 0.75f);
    EXPECT_FLOAT_EQ(destination[2], 0.75f + 0.125f);
    EXPECT_FLOAT_EQ(destination[4], 0.5f * 0.5f + 0.5f);
    EXPECT_FLOAT_EQ(destination[7], 0.5f * 0.5f + 0.5f);
}

// The colour that fills in around a moved source is premultiplied: translucent white over
// white stays white (taken as it is, it summed to 1.5 and came out 126).
TEST(ImageEffects, CompositeOverUsesThePremultipliedColour)
{
    FloatImage destination(3, 1, false, 0);
    for (int x = 0; x < 3; ++x)
        setFloats(destination, x, 0, 1, 1, 1, 1);
    FloatImage source(3, 1, true, 0);
    setFloats(source, 0, 0, 0, 0, 0.5f, 0.5f);
    compositeOverAt(destination, source, 1, 0, Colour(255, 255, 255, 128));
    const Image result = destination.toImage();
    EXPECT_EQ(pixelAt(result, 0, 0), 0xFFFFFFFFu); // the colour
    EXPECT_EQ(pixelAt(result, 1, 0), 0xFFFF7F7Fu); // source pixel 0 over white
    EXPECT_EQ(pixelAt(result, 2, 0), 0xFFFFFFFFu); // source pixel 1 is transparent

    FloatImage other(2, 1, true, 0);
    compositeOverAt(destination, other, 0, 0, Colour(0xFF000000u)); // sizes differ: nothing
    EXPECT_EQ(pixelAt(destination.toImage(), 0, 0), 0xFFFFFFFFu);
}

// Zero from the radius on for every exponent; an even exponent lit the corners of the square.
TEST(ImageEffects, SoftBrushEndsAtItsRadius)
{
    const int size = 9;
    for (float exponent : { 0.5f, 1.0f, 2.0f, 3.0f, 4.0f })
    {
        SCOPED_TRACE(exponent);
        FloatImage kernel(size, size, true, 0);
        makeSoftBrush(size, kernel, Colour(0xFFFFFFFFu), exponent);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const float d = std::sqrt(static_cast<float>((x - 4) * (x - 4) + (y - 4) * (y - 4)));
                if (d >= size / 2.0f)
                {
                    EXPECT_EQ(kernel.getPixel(x, y)[3], 0.0f) << x << ", " << y;
                }
            }
        // The centre: min(1, 1 × 15 / 81).
        EXPECT_FLOAT_EQ(kernel.getPixel(4, 4)[3], 15.0f / 81.0f);
        EXPECT_FLOAT_EQ(kernel.getPixel(4, 4)[0], 15.0f / 81.0f);
    }
    FloatImage kernel(3, 3, true, 0);
    makeSoftBrush(3, kernel, Colour(255, 0, 0, 51), 1.0f);
    EXPECT_FLOAT_EQ(kernel.getPixel(1, 1)[3], 0.2f); // min(1, 15 / 9) × 51 / 255
    EXPECT_FLOAT_EQ(kernel.getPixel(1, 1)[2], 0.2f);
    EXPECT_FLOAT_EQ(kernel.getPixel(1, 1)[0], 0.0f);
}

TEST(ImageEffects, StampKernelStaysInsideTheDestination)
{
    FloatImage source(4, 4, true, 0);
    setFloats(source, 0, 0, 0, 0, 0, 1);
    setFloats(source, 3, 2, 0, 0, 0, 0.5f);
    FloatImage kernel(5, 5, true, 0);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            setFloats(kernel, x, y, 1, 1, 1, 1);
    // A border of 1 is less than the kernel's reach of 2: the rest is left out.
    FloatImage destination(4, 4, true, 1);
    stampKernel(source, kernel, destination);
    EXPECT_FLOAT_EQ(destination.getPixel(-1, -1)[3], 1.0f);
    EXPECT_FLOAT_EQ(destination.getPixel(2, 2)[3], 1.0f);
    EXPECT_FLOAT_EQ(destination.getPixel(4, 4)[3], 0.5f);
    EXPECT_FLOAT_EQ(destination.getPixel(0, 4)[3], 0.0f);
}

TEST(ImageEffects, OutlineSurroundsThePictureWithinItsRectangle)
{
    const Image picture(7, 7, true);
    setPixel(picture, 3, 3, 0xFF0000FFu); // opaque blue
    const Image result = applyOutlineEffect(picture, 1, Colour(0xFFFF0000u));
    ASSERT_EQ(result.getWidth(), 7);
    EXPECT_EQ(pixelAt(result, 3, 3), 0xFF0000FFu); // the picture on top
    EXPECT_EQ(pixelAt(result, 2, 3), 0xFFFF0000u); // the outline's disc
    EXPECT_EQ(pixelAt(result, 3, 1), 0u);          // beyond the radius
    EXPECT_GT(alphaAt(result, 2, 2), 0);           // the anti-aliased rim
    EXPECT_LT(alphaAt(result, 2, 2), 255);

    // Radius 0: a 1 × 1 kernel holding the full colour, under the picture itself.
    const Image none = applyOutlineEffect(picture, 0, Colour(0xFFFF0000u));
    EXPECT_EQ(pixelAt(none, 3, 3), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(none, 2, 3), 0u);
    EXPECT_TRUE(applyOutlineEffect(Image(), 2, Colour(0xFFFF0000u)).isNull());

    // A radius beyond the picture's width plus height outlines no more than that radius does:
    // 2^30 is as large, without overflowing the kernel's size.
    const Image whole = applyOutlineEffect(picture, 14, Colour(0xFFFF0000u));
    const Image huge = applyOutlineEffect(picture, 1 << 30, Colour(0xFFFF0000u));
    ASSERT_EQ(huge.getSize(), picture.getSize());
    EXPECT_EQ(huge.findDifferences(whole, 0)->size(), 0);
    EXPECT_EQ(pixelAt(huge, 0, 0), 0xFFFF0000u);
}

TEST(ImageEffects, DropShadowFallsAtItsOffset)
{
    const Image picture(15, 15, true);
    setPixel(picture, 5, 5, 0xFFFFFFFFu);
    const Image result = applyDropShadowEffect(picture, 5, Colour(0xFF000000u), 3, 2, 1.0f);
    EXPECT_EQ(pixelAt(result, 5, 5), 0xFFFFFFFFu);
    EXPECT_GT(alphaAt(result, 8, 7), 0);   // the shadow's centre
    EXPECT_EQ(alphaAt(result, 2, 3), 0);   // nothing the other way
    EXPECT_EQ(alphaAt(result, 12, 7), 0);  // beyond the brush's radius
    EXPECT_EQ(pixelAt(result, 8, 7) & 0xFFFFFFu, 0u);
}

TEST(ImageEffects, InnerShadowDarkensInsideTheEdges)
{
    Image picture(12, 12, true);
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 10; ++x)
            setPixel(picture, x, y, 0xFFFFFFFFu);
    const Image result = applyInnerShadowEffect(picture, 5, Colour(0xFF000000u), 0, 0, 1.0f);
    EXPECT_EQ(pixelAt(result, 0, 0), 0u);                 // outside the picture: nothing
    EXPECT_EQ(alphaAt(result, 2, 2), 255);
    EXPECT_LT(pixelAt(result, 2, 5) & 0xFF, 255u);       // darkened along the edge
    EXPECT_EQ(pixelAt(result, 5, 5), 0xFFFFFFFFu);       // untouched deep inside
}

TEST(ImageEffects, BoxBlurAveragesACentredWindow)
{
    const Image picture(9, 5, true);
    setPixel(picture, 4, 2, 0x9696966Fu);
    const Image across = boxBlur(picture, 3, true);
    EXPECT_EQ(pixelAt(across, 3, 2), 0x32323225u); // each byte / 3
    EXPECT_EQ(pixelAt(across, 5, 2), 0x32323225u);
    EXPECT_EQ(pixelAt(across, 6, 2), 0u);
    EXPECT_EQ(pixelAt(across, 4, 1), 0u);
    const Image down = boxBlur(picture, 3, false);
    EXPECT_EQ(pixelAt(down, 4, 1), 0x32323225u);
    EXPECT_EQ(pixelAt(down, 4, 3), 0x32323225u);
    EXPECT_EQ(pixelAt(down, 3, 2), 0u);
    // Window 1 copies every byte; an even window reaches one further right than left.
    EXPECT_EQ(boxBlur(picture, 1, true).findDifferences(picture, 0)->size(), 0);
    const Image even = boxBlur(picture, 2, true);
    EXPECT_EQ(pixelAt(even, 4, 2), 0x4B4B4B37u);
    EXPECT_EQ(pixelAt(even, 5, 2), 0x4B4B4B37u);
    EXPECT_EQ(pixelAt(even, 3, 2), 0u);

    // Every quotient exact: a flat area keeps its value away from the edges.
    const Image flat(80, 3, true);
    for (int x = 0; x < 80; ++x)
        setPixel(flat, x, 1, 0xFFC8C8C8u);
    for (int window : { 3, 5, 7, 31, 63 })
        EXPECT_EQ(pixelAt(boxBlur(flat, window, true), 40, 1), 0xFFC8C8C8u) << window;
}

// A window below 1 is a copy (it divided by zero); a picture without enough border is read
// through a bordered copy.
TEST(ImageEffects, BoxBlurOfTinyWindowsAndThinBorders)
{
    const Image picture(4, 4, true);
    setPixel(picture, 0, 0, 0xFF102030u);
    for (int window : { 0, -3 })
    {
        const Image copy = boxBlur(picture, window, true);
        ASSERT_FALSE(copy.isNull());
        EXPECT_NE(copy, picture);
        EXPECT_EQ(copy.findDifferences(picture, 0)->size(), 0);
        EXPECT_EQ(boxBlurAlpha(picture, window, false).findDifferences(picture, 0)->size(), 0);
    }
    uint32_t pixels[4] = { 0xFFFFFFFFu, 0, 0, 0xFFFFFFFFu };
    const Image borderless(pixels, 4, 1, 16, false, 0);
    ASSERT_EQ(borderless.getBorder(), 0);
    const Image blurred = boxBlur(borderless, 5, true);
    EXPECT_EQ(pixelAt(blurred, 0, 0), 0x33333333u); // 255 / 5, the rest transparent border
    EXPECT_EQ(pixelAt(blurred, 1, 0), 0x66666666u);
    EXPECT_EQ(borderless.getBorder(), 0);
    EXPECT_TRUE(boxBlur(Image(), 3, true).isNull());
}

TEST(ImageEffects, RepeatedBoxBlur)
{
    const Image picture(9, 9, true);
    setPixel(picture, 4, 4, 0xFFFFFFFFu);
    EXPECT_EQ(boxBlurRepeated(picture, 3, 0), picture);
    const Image once = boxBlurRepeated(picture, 3, 1);
    EXPECT_EQ(pixelAt(once, 3, 3), 0x1C1C1C1Cu); // 255 / 3 / 3
    EXPECT_EQ(pixelAt(once, 2, 4), 0u);
    const Image twice = boxBlurRepeated(picture, 3, 2);
    EXPECT_GT(pixelAt(twice, 2, 4), 0u);
}

// Only alpha, over the same centred window as the colour blur, in a cleared result (the colour
// bytes were left unwritten and the window sat one pixel off).
TEST(ImageEffects, AlphaBoxBlurMatchesTheColourBlursAlpha)
{
    const Image picture(11, 7, true);
    setPixel(picture, 5, 3, 0xF0102030u);
    setPixel(picture, 0, 0, 0x60101010u);
    for (int window : { 2, 3, 4, 5 })
        for (bool horizontal : { true, false })
        {
            SCOPED_TRACE(testing::Message() << "window " << window << (horizontal ? " across" : " down"));
            const Image alphaOnly = boxBlurAlpha(picture, window, horizontal);
            const Image full = boxBlur(picture, window, horizontal);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 11; ++x)
                {
                    EXPECT_EQ(pixelAt(alphaOnly, x, y), pixelAt(full, x, y) & 0xFF000000u) << x << ", " << y;
                }
        }
    const Image both = boxBlurAlpha2D(picture, 3);
    EXPECT_EQ(pixelAt(both, 4, 2), 0x1A000000u); // 240 / 3 / 3
    EXPECT_EQ(pixelAt(both, 6, 4), 0x1A000000u);
}

TEST(ImageEffects, MixMaskedOverlay)
{
    const Image base(2, 1, true);
    const Image overlay(2, 1, true);
    setPixel(base, 0, 0, 0x80402010u);
    setPixel(base, 1, 0, 0xFF102030u);
    setPixel(overlay, 0, 0, 0xFFFFFFFFu);
    setPixel(overlay, 1, 0, 0xFF808080u);
    // Amount 0 gives the base back.
    EXPECT_EQ(mixMaskedOverlay(base, overlay, 0).findDifferences(base, 0)->size(), 0);
    // Amount 255: the overlay masked by the base's alpha, (o × a + 255) >> 8.
    const Image full = mixMaskedOverlay(base, overlay, 255);
    EXPECT_EQ(pixelAt(full, 0, 0), 0x80808080u);
    EXPECT_EQ(pixelAt(full, 1, 0), 0xFF808080u);
    const Image half = mixMaskedOverlay(base, overlay, 128);
    // Byte 0 of pixel 1: m = 128, (128 × 128 + 255) >> 8 = 64, (48 × 127 + 255) >> 8 = 24.
    EXPECT_EQ(pixelAt(half, 1, 0) & 0xFF, 88u);
    EXPECT_TRUE(mixMaskedOverlay(base, Image(3, 1, true), 100).isNull());
}
} // namespace d1framework
