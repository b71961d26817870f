#include "framework/graphics/Image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
uint32_t pixelAt(const Image& image, int x, int y)
{
    uint32_t word;
    std::memcpy(&word, image.getPixelPointer(x, y), 4);
    return word;
}

void setPixel(const Image& image, int x, int y, uint32_t word)
{
    std::memcpy(image.getPixelPointer(x, y), &word, 4);
}

// Every byte of the buffer outside the visible pixels.
bool borderIsClear(const Image& image)
{
    const int b = image.getBorder();
    const uint8_t* data = image.getRawData();
    for (int line = 0; line < image.getHeight() + 2 * b; ++line)
    {
        for (int column = 0; column < image.getWidth() + 2 * b; ++column)
        {
            const bool visible = line >= b && line < b + image.getHeight() && column >= b && column < b + image.getWidth();
            if (visible)
                continue;
            for (int k = 0; k < 4; ++k)
                if (data[line * image.getStride() + column * 4 + k] != 0)
                    return false;
        }
    }
    return true;
}

} // namespace

TEST(Image, ASideBelowOneOrBeyondTheLimitsGivesTheNullImage)
{
    struct Case
    {
        int width, height, border;
        bool logged;
    };
    const Case cases[] = {
        { 0, 0, 16, false },
        { 0, 5, 0, false },
        { 0, 5, 16, false }, // would otherwise allocate a border around nothing
        { -5, 10, 16, false },
        { 10, -5, 16, false },
        { Image::maxSide + 1, 1, 0, true },
        { 1, Image::maxSide + 1, 0, true },
        { 0x7FFFFFFF, 0x7FFFFFFF, 16, true }, // the 32-bit product would wrap
        { 4, 4, -1, true },
        { 4, 4, Image::maxBorder + 1, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " border " + std::to_string(c.border));
        testing::internal::CaptureStderr();
        const Image image(c.width, c.height, true, c.border);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(image, Image());
        EXPECT_EQ(image.getRawData(), nullptr);
        EXPECT_EQ(image.getWidth(), 0);
        EXPECT_EQ(image.getStride(), 0);
        EXPECT_EQ(!log.empty(), c.logged) << log;
    }
}

TEST(Image, BorderSurroundsTheVisiblePixels)
{
    const Image image(2, 1, true, 1);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.getStride(), 16);
    EXPECT_EQ(image.getBorder(), 1);
    EXPECT_EQ(image.getBytesPerPixel(), 4);
    EXPECT_EQ(image.getSize(), Size<int32_t>(2, 1));
    EXPECT_EQ(image.getLinePointer(0) - image.getRawData(), 20);
    EXPECT_EQ(image.getPixelPointer(1, 0) - image.getRawData(), 24);
    EXPECT_EQ(image.getPixelPointer(Point<int32_t>(-1, 1)) - image.getRawData(), 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.getRawData()) % 16, 0u);
    EXPECT_TRUE(borderIsClear(image));
    EXPECT_EQ(pixelAt(image, 0, 0), 0u);
    EXPECT_EQ(pixelAt(image, 1, 0), 0u);
}

TEST(Image, BorderIsClearEvenWhenThePixelsAreNot)
{
    for (int border : { 0, 1, 3, 16 })
    {
        SCOPED_TRACE(border);
        const Image image(5, 3, false, border);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.getStride(), (5 + 2 * border) * 4);
        EXPECT_TRUE(borderIsClear(image));
        const Image fromSize(Size<int32_t>(5, 3), false, border);
        EXPECT_EQ(fromSize.getSize(), Size<int32_t>(5, 3));
        EXPECT_TRUE(borderIsClear(fromSize));
    }
}

TEST(Image, CopiesShareTheRecordAndTheLastReleaseFreesIt)
{
    Image first(3, 3);
    setPixel(first, 1, 1, 0x11223344u);
    Image second = first;
    EXPECT_EQ(second, first);
    EXPECT_EQ(pixelAt(second, 1, 1), 0x11223344u);
    setPixel(second, 2, 2, 0xAABBCCDDu);
    EXPECT_EQ(pixelAt(first, 2, 2), 0xAABBCCDDu);

    Image other(3, 3);
    EXPECT_NE(other, first);
    other = first;
    EXPECT_EQ(other, first);
    other = other;
    EXPECT_EQ(other, first);

    Image moved = std::move(second);
    EXPECT_EQ(moved, first);
    EXPECT_TRUE(second.isNull()); // NOLINT: the moved-from handle is null by contract

    first = Image();
    other = Image();
    EXPECT_EQ(pixelAt(moved, 1, 1), 0x11223344u); // the last handle still holds the pixels
}

TEST(Image, WrapsCallerPixelsOrCopiesThemIntoABorderedPicture)
{
    std::vector<uint32_t> pixels(4 * 3, 0);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = 0xFF000000u | static_cast<uint32_t>(i);
    const int stride = 4 * 4; // four pixels per line, three of them visible

    const Image view(pixels.data(), 3, 3, stride, true, 16);
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view.getBorder(), 0);
    EXPECT_EQ(view.getStride(), stride);
    EXPECT_EQ(view.getRawData(), reinterpret_cast<uint8_t*>(pixels.data()));
    EXPECT_EQ(pixelAt(view, 2, 1), pixels[6]);
    setPixel(view, 0, 2, 0x12345678u);
    EXPECT_EQ(pixels[8], 0x12345678u);

    const Image copy(pixels.data(), 3, 3, stride, false, 2);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.getBorder(), 2);
    EXPECT_EQ(copy.getStride(), (3 + 4) * 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixelAt(copy, x, y), pixels[static_cast<size_t>(y * 4 + x)]);
    EXPECT_TRUE(borderIsClear(copy));
    pixels[0] = 0;
    EXPECT_NE(pixelAt(copy, 0, 0), 0u);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(Image(nullptr, 3, 3, stride, true).isNull());
    EXPECT_TRUE(Image(pixels.data(), 0, 3, stride, true).isNull());
    EXPECT_TRUE(Image(pixels.data(), 5, 3, stride, true).isNull()); // a line longer than the stride
    EXPECT_TRUE(Image(pixels.data(), 3, 3, -stride, false).isNull());
    testing::internal::GetCapturedStderr();
}

TEST(Image, DummyPixelStandsInForMissingPixels)
{
    const Image image(2, 2);
    EXPECT_EQ(image.getPixelPointerOrDummy(1, 1), image.getPixelPointer(1, 1));
    uint8_t* dummy = Image().getPixelPointerOrDummy(0, 0);
    ASSERT_NE(dummy, nullptr);
    EXPECT_EQ(image.getPixelPointerOrDummy(2, 0), dummy);
    EXPECT_EQ(image.getPixelPointerOrDummy(0, -1), dummy);
    std::memset(dummy, 0xFF, 4); // writing through it is harmless
    EXPECT_EQ(Image().getLinePointer(0), nullptr);
    EXPECT_EQ(Image().getPixelPointer(0, 0), nullptr);
}
} // namespace d1framework
