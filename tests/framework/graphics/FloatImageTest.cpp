/*
 * Checks FloatImage, which holds four floats per pixel with a border of extra pixels around the
 * visible area. The tests cover sizes that give no storage, the row layout and the border,
 * conversion from and back to a byte Image, and clamping when values leave 0..1.
 */
#include "framework/graphics/FloatImage.h"
#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <cstring>

namespace d1framework
{

TEST(FloatImage, EmptySizesHaveNoStorage)
{
    struct Case { int32_t width, height, border; };
    // A zero size, a negative width, a negative border and a width above Image::maxSide must each
    // give an empty image with no storage.
    const Case cases[] = { { 0, 0, 0 }, { -4, 3, 2 }, { 3, 3, -1 }, { Image::maxSide + 1, 1, 0 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " border " << c.border);
        FloatImage image(c.width, c.height, true, c.border);
        EXPECT_TRUE(image.isEmpty());
        EXPECT_TRUE(image.toImage().isNull());
        // clear and clearBorder must be harmless on an empty image.
        image.clear();
        image.clearBorder();
    }
    EXPECT_TRUE(FloatImage(Image()).isEmpty());
}

TEST(FloatImage, LayoutAndBorder)
{
    FloatImage image(2, 2, true, 1);
    // Width 2 plus a border of 1 on each side is 4 pixels of 4 floats, so a row is 16 floats.
    EXPECT_EQ(image.getStride(), 16);
    // One row down and one pixel across is 16 + 4 floats.
    EXPECT_EQ(image.getPixel(1, 1) - image.getPixel(0, 0), 16 + 4);
    // Every float of the four rows, border included, is zero.
    const float* first = image.getRow(-1) - 4;
    for (int i = 0; i < 4 * 16; ++i)
        EXPECT_EQ(first[i], 0.0f) << i;

    for (int i = 0; i < 4 * 16; ++i)
        image.getRow(-1)[i - 4] = 0.5f;
    image.clearBorder();
    for (int y = -1; y < 3; ++y)
        for (int x = -1; x < 3; ++x)
        {
            const bool visible = x >= 0 && y >= 0 && x < 2 && y < 2;
            EXPECT_EQ(image.getPixel(x, y)[2], visible ? 0.5f : 0.0f) << x << ", " << y;
        }
    image.clear();
    // clear zeroes the visible pixels as well.
    EXPECT_EQ(image.getPixel(1, 1)[3], 0.0f);
}

TEST(FloatImage, BytesRoundTrip)
{
    Image picture(2, 1, false, 3);
    const uint32_t a = 0xFF80FF00u, b = 0x01020304u;
    std::memcpy(picture.getPixelPointer(0, 0), &a, 4);
    std::memcpy(picture.getPixelPointer(1, 0), &b, 4);
    const FloatImage image(picture);
    // The FloatImage keeps the byte image's border of 3, while toImage below gives a border of 16.
    EXPECT_EQ(image.getBorder(), 3);
    // Each byte is scaled by 0.003921569; on a little-endian machine channel 3 of pixel a holds
    // 0xFF and channel 2 holds 0x80, so 128 times the factor is about 0.50196.
    EXPECT_EQ(image.getPixel(0, 0)[3], 255 * 0.003921569f);
    EXPECT_NEAR(image.getPixel(0, 0)[2], 0.50196f, 1e-5f);
    // Border pixels start at zero rather than copying the edge.
    EXPECT_EQ(image.getPixel(-1, 0)[0], 0.0f);
    const Image back = image.toImage();
    EXPECT_EQ(back.getBorder(), 16);
    EXPECT_EQ(pixelAt(back, 0, 0), a);
    EXPECT_EQ(pixelAt(back, 1, 0), b);
}

// Values outside 0..1 are clamped; keeping the low 8 bits turned 1.5 into 126 and −0.2 into 205.
TEST(FloatImage, ToImageClamps)
{
    FloatImage image(1, 1, true, 0);
    float* p = image.getPixel(0, 0);
    p[0] = 1.5f;
    p[1] = -0.2f;
    p[2] = 0.5f;
    p[3] = 1.0001f;
    // 1.5 clamps to 0xFF, -0.2 to 0x00, 0.5 gives 0x7F and 1.0001 clamps to 0xFF; read
    // little-endian the four bytes give 0xFF7F00FF.
    EXPECT_EQ(pixelAt(image.toImage(), 0, 0), 0xFF7F00FFu);
}
} // namespace d1framework
