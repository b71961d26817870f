/*
 * Tests Image through its public interface: the limits that give the null image, the zeroed border
 * around the visible pixels, shared handles, wrapped caller buffers, the pixel operations,
 * resampling, pixel differences and the stream record. Pixels are read and written as whole 32-bit
 * words with pixelAt and setPixel, so byte 0 of a pixel is the word's low byte. After most
 * operations, borderIsClear checks that every byte outside the visible area is still zero.
 * craftRecord builds records field by field, so the reader can be given records whose fields
 * disagree. Each test builds its own images, and captured stderr either keeps expected log lines
 * out of the output or, in the first test, is checked.
 */
#include "framework/graphics/Image.h"

#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/MemoryStream.h"
#include "framework/foundation/String.h"
#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// Every byte of the buffer outside the visible pixels.
bool borderIsClear(const Image& image)
{
    const int b = image.getBorder();
    const uint8_t* data = image.getRawData();
    for (int line = 0; line < image.getHeight() + 2 * b; ++line)
    {
        for (int column = 0; column < image.getWidth() + 2 * b; ++column)
        {
            // A cell is visible only when both its line and its column fall in [b, b + side). With
            // a zero border every cell is visible, so the check passes without reading anything.
            const bool visible = line >= b && line < b + image.getHeight() && column >= b && column < b + image.getWidth();
            if (visible)
                continue;
            // All four bytes of each border pixel must be zero, not just one channel.
            for (int k = 0; k < 4; ++k)
                if (data[line * image.getStride() + column * 4 + k] != 0)
                    return false;
        }
    }
    return true;
}


// Fills the visible pixels with a pattern that tells every pixel apart.
void fillPattern(const Image& image)
{
    // The word 0xFF000000 | y << 8 | x differs for every pixel while the width stays below 256, so
    // any misplaced pixel shows up in a comparison.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            setPixel(image, x, y, 0xFF000000u | static_cast<uint32_t>(y << 8) | static_cast<uint32_t>(x));
}

// Row-major order, so pixel (x, y) lands at index y × width + x, the index the tests use when they
// build expected vectors.
std::vector<uint32_t> visiblePixels(const Image& image)
{
    std::vector<uint32_t> pixels;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            pixels.push_back(pixelAt(image, x, y));
    return pixels;
}
} // namespace

TEST(Image, ASideBelowOneOrBeyondTheLimitsGivesTheNullImage)
{
    struct Case
    {
        int width, height, border;
        bool logged;
    };
    // The last field says whether the rejection is logged: sides of zero or below are rejected
    // silently, while sides over maxSide, a pixel count over the limit and a bad border each write
    // to stderr.
    const Case cases[] = {
        { 0, 0, 16, false },
        { 0, 5, 0, false },
        { 0, 5, 16, false }, // would otherwise allocate a border around nothing
        { -5, 10, 16, false },
        { 10, -5, 16, false },
        { Image::maxSide + 1, 1, 0, true },
        { 1, Image::maxSide + 1, 0, true },
        { 0x7FFFFFFF, 0x7FFFFFFF, 16, true }, // the 32-bit product would wrap
        { Image::maxSide, Image::maxSide, 0, true }, // each side allowed, the whole too many pixels
        { 4, 4, -1, true },
        { 4, 4, Image::maxBorder + 1, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " border " + std::to_string(c.border));
        testing::internal::CaptureStderr();
        const Image image(c.width, c.height, true, c.border);
        const std::string log = testing::internal::GetCapturedStderr();
        // Every rejected case must be indistinguishable from a default-constructed Image, with no
        // buffer and zero width and stride.
        EXPECT_TRUE(image.isNull());
        EXPECT_EQ(image, Image());
        EXPECT_EQ(image.getRawData(), nullptr);
        EXPECT_EQ(image.getWidth(), 0);
        EXPECT_EQ(image.getStride(), 0);
        // Any text on stderr counts as logged, and the log is printed when the expectation fails.
        EXPECT_EQ(!log.empty(), c.logged) << log;
    }
}

TEST(Image, BorderSurroundsTheVisiblePixels)
{
    const Image image(2, 1, true, 1);
    ASSERT_FALSE(image.isNull());
    // With one border pixel on each side the line holds 2 + 2 = 4 pixels, so the stride is 4 × 4 =
    // 16 bytes.
    EXPECT_EQ(image.getStride(), 16);
    EXPECT_EQ(image.getBorder(), 1);
    EXPECT_EQ(image.getBytesPerPixel(), 4);
    EXPECT_EQ(image.getSize(), Size<int32_t>(2, 1));
    EXPECT_EQ(image.getLinePointer(0) - image.getRawData(), 20);
    EXPECT_EQ(image.getPixelPointer(1, 0) - image.getRawData(), 24);
    EXPECT_EQ(image.getPixelPointer(Point<int32_t>(-1, 1)) - image.getRawData(), 32);
    // The start of the buffer is 16-byte aligned.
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
        // Even with the third argument false, the border must come out zeroed for every border
        // size tried, including none.
        const Image image(5, 3, false, border);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.getStride(), (5 + 2 * border) * 4);
        EXPECT_TRUE(borderIsClear(image));
        // The Size constructor must give the same shape and a zeroed border.
        const Image fromSize(Size<int32_t>(5, 3), false, border);
        EXPECT_EQ(fromSize.getSize(), Size<int32_t>(5, 3));
        EXPECT_TRUE(borderIsClear(fromSize));
    }
}

TEST(Image, CopiesShareTheRecordAndTheLastReleaseFreesIt)
{
    Image first(3, 3);
    setPixel(first, 1, 1, 0x11223344u);
    // The copy shares the pixels rather than duplicating them, as the write through second at (2,
    // 2) being seen through first shows.
    Image second = first;
    EXPECT_EQ(second, first);
    EXPECT_EQ(pixelAt(second, 1, 1), 0x11223344u);
    setPixel(second, 2, 2, 0xAABBCCDDu);
    EXPECT_EQ(pixelAt(first, 2, 2), 0xAABBCCDDu);

    Image other(3, 3);
    EXPECT_NE(other, first);
    other = first;
    EXPECT_EQ(other, first);
    // Self-assignment must keep the record alive and leave the handle unchanged.
    other = other;
    EXPECT_EQ(other, first);

    Image moved = std::move(second);
    EXPECT_EQ(moved, first);
    EXPECT_TRUE(second.isNull()); // NOLINT: the moved-from handle is null by contract

    // Dropping the other two handles must not free the record while moved still refers to it.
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

    // When the fifth argument is true the caller's memory is used directly: the requested border
    // of 16 is ignored, the stride is the caller's, and the raw data is the caller's pointer.
    const Image view(pixels.data(), 3, 3, stride, true, 16);
    ASSERT_FALSE(view.isNull());
    EXPECT_EQ(view.getBorder(), 0);
    EXPECT_EQ(view.getStride(), stride);
    EXPECT_EQ(view.getRawData(), reinterpret_cast<uint8_t*>(pixels.data()));
    // Pixel (2, 1) lies at index 1 × 4 + 2 = 6 of the caller's vector, since each line spans four
    // words.
    EXPECT_EQ(pixelAt(view, 2, 1), pixels[6]);
    setPixel(view, 0, 2, 0x12345678u);
    // Pixel (0, 2) is index 2 × 4 = 8, so a write through the view lands in the caller's vector.
    EXPECT_EQ(pixels[8], 0x12345678u);

    // When the fifth argument is false the pixels are copied into a new buffer with border 2, so
    // the stride becomes (3 + 2 × 2) × 4 = 28 bytes.
    const Image copy(pixels.data(), 3, 3, stride, false, 2);
    ASSERT_FALSE(copy.isNull());
    EXPECT_EQ(copy.getBorder(), 2);
    EXPECT_EQ(copy.getStride(), (3 + 4) * 4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(pixelAt(copy, x, y), pixels[static_cast<size_t>(y * 4 + x)]);
    EXPECT_TRUE(borderIsClear(copy));
    // Changing the caller's vector afterwards must not reach the copy.
    pixels[0] = 0;
    EXPECT_NE(pixelAt(copy, 0, 0), 0u);

    // Each rejected call is expected to log, and the captured text is thrown away to keep it out
    // of the test output.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Image(nullptr, 3, 3, stride, true).isNull());
    EXPECT_TRUE(Image(pixels.data(), 0, 3, stride, true).isNull());
    // Five pixels need 20 bytes, more than the 16-byte stride.
    EXPECT_TRUE(Image(pixels.data(), 5, 3, stride, true).isNull()); // a line longer than the stride
    // A negative stride is rejected even when the pixels would only be copied.
    EXPECT_TRUE(Image(pixels.data(), 3, 3, -stride, false).isNull());
    testing::internal::GetCapturedStderr();
}

TEST(Image, DummyPixelStandsInForMissingPixels)
{
    const Image image(2, 2);
    EXPECT_EQ(image.getPixelPointerOrDummy(1, 1), image.getPixelPointer(1, 1));
    // The pixel a null image hands out is the same shared dummy that any out-of-range request on
    // another image gets.
    uint8_t* dummy = Image().getPixelPointerOrDummy(0, 0);
    ASSERT_NE(dummy, nullptr);
    // x = 2 is one past the width and y = -1 is above the first line, so neither may reach the
    // border; both fall back to the dummy.
    EXPECT_EQ(image.getPixelPointerOrDummy(2, 0), dummy);
    EXPECT_EQ(image.getPixelPointerOrDummy(0, -1), dummy);
    std::memset(dummy, 0xFF, 4); // writing through it is harmless
    // The plain getters give nullptr on a null image instead of the dummy.
    EXPECT_EQ(Image().getLinePointer(0), nullptr);
    EXPECT_EQ(Image().getPixelPointer(0, 0), nullptr);
}

TEST(Image, FillSetsEveryVisiblePixelAndLeavesTheBorder)
{
    Image image(3, 2, false, 2);
    // The fourth argument lands in the top byte of the word and the first three in bits 16–23,
    // 8–15 and 0–7, so 1, 2, 3, 4 reads back as 0x04010203.
    image.fill(1, 2, 3, 4);
    for (uint32_t word : visiblePixels(image))
        EXPECT_EQ(word, 0x04010203u);
    // Both fill paths must give the same layout and must leave the border alone.
    image.fill(7, 7, 7, 7); // the one-byte path
    for (uint32_t word : visiblePixels(image))
        EXPECT_EQ(word, 0x07070707u);
    EXPECT_TRUE(borderIsClear(image));
    // Filling a null image must simply return.
    Image().fill(1, 2, 3, 4); // nothing to fill
}

TEST(Image, ClearRectIsClippedToTheImage)
{
    struct Case
    {
        Rectangle<int32_t> area;
        std::vector<uint32_t> expectedAlpha; // per pixel of a 3 x 2 picture: 1 kept, 0 cleared
    };
    // Each rectangle is x, y, width, height. (-5, -5, 7, 7) reaches up to x and y = 1, so it
    // clears the 2 x 2 block at the top left. In the last case x + width does not fit in 32 bits
    // and must clip to nothing rather than wrap around into the image.
    const Case cases[] = {
        { { 1, 0, 1, 1 }, { 1, 0, 1, 1, 1, 1 } },
        { { -5, -5, 7, 7 }, { 0, 0, 1, 0, 0, 1 } },
        { { 2, 1, 100, 100 }, { 1, 1, 1, 1, 1, 0 } },
        { { 3, 0, 5, 5 }, { 1, 1, 1, 1, 1, 1 } },
        { { 0, 0, -1, 2 }, { 1, 1, 1, 1, 1, 1 } },
        { { 0x7FFFFFF0, 0, 0x7FFFFFFF, 2 }, { 1, 1, 1, 1, 1, 1 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.area.x << "," << c.area.y << " " << c.area.width << "x" << c.area.height);
        Image image(3, 2, true, 1);
        // Every pixel starts as 0xFFFFFFFF, so a cleared pixel reads 0 and anything else shows a
        // partial write.
        image.fill(255, 255, 255, 255);
        image.clearRect(c.area);
        std::vector<uint32_t> kept;
        for (uint32_t word : visiblePixels(image))
            kept.push_back(word == 0xFFFFFFFFu ? 1 : (word == 0 ? 0 : 99));
        EXPECT_EQ(kept, c.expectedAlpha);
        // Clipping must also keep the clear out of the border, which is outside the visible
        // rectangle.
        EXPECT_TRUE(borderIsClear(image));
    }
}

TEST(Image, MoveRectCopiesOverlappingAreasAndClipsToTheImage)
{
    struct Case
    {
        Rectangle<int32_t> source;
        Point<int32_t> destination;
    };
    // In the last case, adding the source offsets to the destination overflows 32 bits, so the
    // move must clip to nothing.
    const Case cases[] = {
        { { 0, 0, 4, 4 }, { 1, 1 } },   // overlapping, down and right
        { { 1, 1, 4, 4 }, { 0, 0 } },   // overlapping, up and left
        { { 0, 2, 5, 3 }, { 0, 1 } },   // one line up
        { { 0, 1, 5, 3 }, { 0, 2 } },   // one line down
        { { 2, 0, 3, 5 }, { 0, 0 } },   // within the lines
        { { -2, -2, 4, 4 }, { 3, 3 } }, // source partly outside
        { { 0, 0, 3, 3 }, { 4, -1 } },  // destination partly outside
        { { 0, 0, 3, 3 }, { 9, 9 } },   // destination wholly outside
        { { 7, 0, 3, 3 }, { 0, 0 } },   // source wholly outside
        { { 0, 0, 5, 5 }, { -0x7FFFFFFF, 0x7FFFFFFF } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.source.x << "," << c.source.y << " " << c.source.width << "x"
                                        << c.source.height << " -> " << c.destination.x << "," << c.destination.y);
        Image image(5, 5, true, 1);
        fillPattern(image);
        const std::vector<uint32_t> before = visiblePixels(image);

        // What a move through a scratch copy gives, pixel by pixel inside both images.
        std::vector<uint32_t> expected = before;
        // The model reads only from the untouched copy before, so overlapping moves must act as if
        // the whole source were read first. For (0, 0, 4, 4) moved to (1, 1), pixel (1, 1) must
        // get the old (0, 0) and not a value that was already moved.
        for (int64_t y = 0; y < c.source.height; ++y)
        {
            for (int64_t x = 0; x < c.source.width; ++x)
            {
                const int64_t sx = c.source.x + x, sy = c.source.y + y;
                const int64_t dx = c.destination.x + x, dy = c.destination.y + y;
                // A pixel is copied only when both its source and its destination lie inside the 5
                // x 5 image; all other pairs are dropped.
                if (sx < 0 || sy < 0 || sx >= 5 || sy >= 5 || dx < 0 || dy < 0 || dx >= 5 || dy >= 5)
                    continue;
                expected[static_cast<size_t>(dy * 5 + dx)] = before[static_cast<size_t>(sy * 5 + sx)];
            }
        }

        image.moveRect(c.source, c.destination);
        EXPECT_EQ(visiblePixels(image), expected);
        EXPECT_TRUE(borderIsClear(image));
    }
}

TEST(Image, ChannelOperations)
{
    Image image(2, 1, true, 1);
    setPixel(image, 0, 0, 0x80FF4001u);
    setPixel(image, 1, 0, 0x00102030u);

    // The bits are ORed into the alpha byte only: 0x80 | 0x0F = 0x8F, 0x00 becomes 0x0F, and the
    // colour bytes stay as they were.
    image.addAlphaBits(0x0F);
    EXPECT_EQ(pixelAt(image, 0, 0), 0x8FFF4001u);
    EXPECT_EQ(pixelAt(image, 1, 0), 0x0F102030u);

    setPixel(image, 0, 0, 0x80FF4001u);
    image.premultiplyAlpha(); // c × a >> 8
    // With alpha 128: 0xFF × 128 >> 8 = 0x7F, 0x40 × 128 >> 8 = 0x20, and 0x01 × 128 >> 8 = 0. The
    // alpha byte itself is kept.
    EXPECT_EQ(pixelAt(image, 0, 0), 0x807F2000u);
    // With alpha 15: 0x10 × 15 = 240 >> 8 = 0, 0x20 × 15 = 480 >> 8 = 1, and 0x30 × 15 = 720 >> 8
    // = 2.
    EXPECT_EQ(pixelAt(image, 1, 0), 0x0F000102u);

    setPixel(image, 0, 0, 0x44332211u); // bytes 11 22 33 44
    // Argument i names the old byte that moves to byte i, so (3, 2, 1, 0) reverses the four bytes.
    image.swapChannels(3, 2, 1, 0);
    EXPECT_EQ(pixelAt(image, 0, 0), 0x11223344u);
    image.swapChannels(3, 0, 1, 2); // bytes 44 33 22 11 become 11 44 33 22
    EXPECT_EQ(pixelAt(image, 0, 0), 0x22334411u);
    image.swapChannels(0, 1, 2, 4); // not a channel: nothing changes
    // A negative index, like 4 on the previous line, must leave every byte as it was.
    image.swapChannels(-1, 1, 2, 3);
    EXPECT_EQ(pixelAt(image, 0, 0), 0x22334411u);
    EXPECT_TRUE(borderIsClear(image));
}

TEST(Image, FlipVerticallyExchangesWholeLines)
{
    // One line, an even count and an odd count, where the middle line must stay in place.
    for (int height : { 1, 2, 5 })
    {
        SCOPED_TRACE(height);
        Image image(3, height, true, 2);
        fillPattern(image);
        setPixel(image, -1, 0, 0xABCDEF01u); // a border column travels with its line
        const std::vector<uint32_t> before = visiblePixels(image);
        image.flipVertically();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(pixelAt(image, x, y), before[static_cast<size_t>((height - 1 - y) * 3 + x)]);
        // The border pixel written at (-1, 0) ends up on the last line, so whole strides are
        // exchanged, border columns included.
        EXPECT_EQ(pixelAt(image, -1, height - 1), 0xABCDEF01u);
    }
}

TEST(Image, SetBorderAndCopiesMakeNewRecordsWithThePixels)
{
    Image image(4, 3, true, 2);
    fillPattern(image);
    const Image shared = image;
    const std::vector<uint32_t> pixels = visiblePixels(image);

    const Image copy = image.createCopy();
    // createCopy makes a new record, so the handles differ while the border and the pixels match.
    EXPECT_NE(copy, image);
    EXPECT_EQ(copy.getBorder(), 2);
    EXPECT_EQ(visiblePixels(copy), pixels);
    EXPECT_TRUE(borderIsClear(copy));

    // setBorder gives this handle a new record with a wider border: (4 + 2 × 5) × 4 = 56 bytes per
    // line, with the visible pixels carried over.
    ASSERT_TRUE(image.setBorder(5));
    EXPECT_NE(image, shared);
    EXPECT_EQ(image.getBorder(), 5);
    EXPECT_EQ(image.getStride(), (4 + 10) * 4);
    EXPECT_EQ(visiblePixels(image), pixels);
    EXPECT_TRUE(borderIsClear(image));
    EXPECT_EQ(shared.getBorder(), 2); // other handles keep the old record

    testing::internal::CaptureStderr();
    // A rejected border returns false, and the handle keeps its record and its border of 5.
    EXPECT_FALSE(image.setBorder(-1));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(image.getBorder(), 5);
    Image null;
    // A null image cannot take a border and copies to another null image.
    EXPECT_FALSE(null.setBorder(16));
    EXPECT_TRUE(null.createCopy().isNull());

    std::vector<uint32_t> caller(6, 0x01020304u);
    // Two pixels per line with a stride of 8 bytes: the caller's lines are packed, and the copy
    // keeps border 0 instead of gaining one.
    Image view(caller.data(), 2, 3, 8, true);
    const Image viewCopy = view.createCopy();
    EXPECT_EQ(viewCopy.getBorder(), 0);
    EXPECT_EQ(visiblePixels(viewCopy), std::vector<uint32_t>(6, 0x01020304u));
}

TEST(Image, SubImageIsTheClippedArea)
{
    Image image(5, 4, true, 1);
    fillPattern(image);
    // x from 3 to 6 clips to 3–4 and y from -1 to 1 clips to 0–1. The result gets a border of 16
    // even though the source has 1.
    const Image part = image.getSubImage({ 3, -1, 4, 3 }); // clipped to (3, 0, 2, 2)
    ASSERT_EQ(part.getSize(), Size<int32_t>(2, 2));
    EXPECT_EQ(part.getBorder(), 16);
    EXPECT_EQ(visiblePixels(part), (std::vector<uint32_t> { pixelAt(image, 3, 0), pixelAt(image, 4, 0),
                                                             pixelAt(image, 3, 1), pixelAt(image, 4, 1) }));
    EXPECT_TRUE(borderIsClear(part));
    // An area starting at x = 5, the width, lies wholly outside and gives the null image.
    EXPECT_TRUE(image.getSubImage({ 5, 0, 2, 2 }).isNull());
    EXPECT_TRUE(Image().getSubImage({ 0, 0, 2, 2 }).isNull());
}

TEST(Image, HalfSizeFiltersLinesThenColumns)
{
    Image flat(16, 16, true, 16);
    flat.fill(100, 100, 100, 100);
    const Image half = flat.createHalfSize();
    ASSERT_EQ(half.getSize(), Size<int32_t>(8, 8));
    EXPECT_EQ(half.getBorder(), 16);
    // A flat area stays flat where all five taps lie inside; at the edges the zero border
    // darkens the result toward transparent black.
    EXPECT_EQ(pixelAt(half, 4, 4), 0x64646464u);
    EXPECT_LT(pixelAt(half, 0, 0) & 0xFF, 100u);
    EXPECT_TRUE(borderIsClear(half));

    // Sides halve rounding down: 5 / 2 = 2 and 3 / 2 = 1.
    EXPECT_EQ(Image(5, 3, true, 0).createHalfSize().getSize(), Size<int32_t>(2, 1)); // read through a bordered copy
    // A width of 1 halves to 0, so the result is null.
    EXPECT_TRUE(Image(1, 5).createHalfSize().isNull());
    EXPECT_TRUE(Image().createHalfSize().isNull());
}

TEST(Image, ResizedSharesCopiesOrResamples)
{
    Image image(8, 8, true, 16);
    image.fill(200, 200, 200, 255);
    // Same size without the copy flag gives back the same handle; with the flag it gives a new
    // record with equal pixels.
    EXPECT_EQ(image.getResized(8, 8, false), image);
    const Image copy = image.getResized(8, 8, true);
    EXPECT_NE(copy, image);
    EXPECT_EQ(visiblePixels(copy), visiblePixels(image));

    const Image larger = image.getResized(16, 12, false);
    ASSERT_EQ(larger.getSize(), Size<int32_t>(16, 12));
    // The resampled image gets a border of 16 and matches the source within rounding far from the
    // edges.
    EXPECT_EQ(larger.getBorder(), 16);
    const uint8_t* middle = larger.getPixelPointer(8, 6);
    EXPECT_NEAR(middle[3], 255, 2);
    EXPECT_NEAR(middle[0], 200, 3);
    // Each colour byte is checked against the alpha in the top byte, since the pixels are treated
    // as premultiplied.
    for (uint32_t word : visiblePixels(larger)) // never a colour above its alpha
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_LE((word >> shift) & 255, word >> 24);

    // A zero side gives the null image, as does resizing a null image.
    EXPECT_TRUE(image.getResized(0, 4, false).isNull());
    EXPECT_TRUE(Image().getResized(4, 4, true).isNull());
}

TEST(Image, DifferencesWithinATolerance)
{
    Image a(3, 2, true, 1);
    // The two images have different borders, so the comparison goes by visible coordinates and not
    // by buffer offsets.
    Image b(3, 2, true, 0);
    setPixel(a, 1, 0, 0x05000000u);
    setPixel(b, 2, 1, 0x00000103u);
    // At (1, 0) only alpha differs, by 5: a tolerance of 5 still counts as equal and 4 does not,
    // so a byte differs only when the gap exceeds the tolerance.
    EXPECT_FALSE(a.pixelDiffers(b, { 1, 0 }, 5));
    EXPECT_TRUE(a.pixelDiffers(b, { 1, 0 }, 4));
    // At (2, 1) the low byte differs by 3, which is more than 2.
    EXPECT_TRUE(a.pixelDiffers(b, { 2, 1 }, 2));
    EXPECT_TRUE(a.pixelDiffers(Image(), { 1, 0 }, 4)); // a null image counts as zero pixels
    EXPECT_FALSE(a.pixelDiffers(b, { 7, -3 }, 0));     // outside both: zero against zero

    // With tolerance 2, both pixels that differ by more than 2 are listed, in row-major order.
    const auto differences = a.findDifferences(b, 2);
    ASSERT_NE(differences, nullptr);
    ASSERT_EQ(differences->size(), 2);
    EXPECT_EQ((*differences)[0], uint64_t { 0x00000001u });                   // (1, 0), their pixel 0
    // Each entry holds y << 16 | x in the low 32 bits and the other image's pixel in the high 32
    // bits: (2, 1) gives 0x10002 and the pixel 0x103.
    EXPECT_EQ((*differences)[1], (uint64_t { 0x00000103u } << 32) | 0x10002u); // (2, 1)
    // Images of different sizes give nullptr, while comparing an image with itself gives an empty
    // list.
    EXPECT_EQ(a.findDifferences(Image(3, 3), 0), nullptr);
    EXPECT_EQ(a.findDifferences(a, 0)->size(), 0);
}

namespace
{
// Writes the whole record into a memory stream and returns a copy of its bytes.
std::vector<uint8_t> recordOf(const Image& image)
{
    MemoryStream stream;
    EXPECT_TRUE(image.writeToStream(stream));
    const uint8_t* bytes = stream.getData();
    return std::vector<uint8_t>(bytes, bytes + stream.getLength());
}

// A record with the given fields, the size S when given, then payload zero bytes.
std::vector<uint8_t> craftRecord(const char* magic, int32_t width, int32_t height, int32_t stride, int32_t border,
                                 bool withSize, int64_t size, int64_t payload)
{
    // The fields are written without any checks against each other, so a record can claim a size
    // its payload does not have.
    MemoryStream stream;
    stream.writeString(magic);
    stream.writeInt(width);
    stream.writeInt(height);
    stream.writeInt(stride);
    stream.writeInt(border);
    if (withSize)
        stream.writeInt64(size);
    const std::vector<uint8_t> zeros(static_cast<size_t>(payload), 0);
    // Nothing is written when the payload is zero, so the record ends right after the last field.
    if (payload > 0)
        stream.write(zeros.data(), payload);
    const uint8_t* bytes = stream.getData();
    return std::vector<uint8_t>(bytes, bytes + stream.getLength());
}
} // namespace

TEST(Image, RecordSizesForASinglePixelAndTheNullImage)
{
    Image pixel(1, 1, true, 0);
    setPixel(pixel, 0, 0, 0x80402010u);
    const std::vector<uint8_t> bytes = recordOf(pixel);
    // The magic is a 4-byte length, 8, followed by seven characters and a zero. All fields are
    // little-endian, and the pixel 0x80402010 is stored as the bytes 10 20 40 80.
    const std::vector<uint8_t> expected = {
        8, 0, 0, 0, 'D', '1', 'I', 'M', 'G', '0', '0', 0, // the magic as a string
        1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,   // width, height, stride, border
        4, 0, 0, 0, 0, 0, 0, 0,                           // the buffer's size
        0x10, 0x20, 0x40, 0x80,
    };
    EXPECT_EQ(bytes, expected);

    const std::vector<uint8_t> null = recordOf(Image());
    // A null record is the 12 bytes of magic followed by four zero fields, 28 bytes in all, with
    // no size field and no pixels.
    EXPECT_EQ(null.size(), 28u);
    EXPECT_EQ(std::vector<uint8_t>(null.begin() + 12, null.end()), std::vector<uint8_t>(16, 0));
}

TEST(Image, RecordsReadBackInStep)
{
    Image bordered(3, 2, true, 16);
    fillPattern(bordered);
    std::vector<uint32_t> caller(4 * 2, 0);
    Image view(caller.data(), 3, 2, 16, true); // a stride one pixel wider than the line
    fillPattern(view);

    // A null record between two pictures: the reader must take exactly what the writer wrote.
    MemoryStream stream;
    ASSERT_TRUE(bordered.writeToStream(stream));
    ASSERT_TRUE(Image().writeToStream(stream));
    ASSERT_TRUE(view.writeToStream(stream));
    stream.setPosition(0);

    // second starts as a 2 x 2 picture, to show that reading a null record replaces an existing
    // image.
    Image first, second(2, 2), third;
    ASSERT_TRUE(first.readFromStream(stream));
    EXPECT_EQ(first.getSize(), bordered.getSize());
    EXPECT_EQ(first.getBorder(), 16);
    EXPECT_EQ(first.getStride(), bordered.getStride());
    EXPECT_EQ(visiblePixels(first), visiblePixels(bordered));
    EXPECT_TRUE(borderIsClear(first));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first.getRawData()) % 16, 0u);

    ASSERT_TRUE(second.readFromStream(stream));
    EXPECT_TRUE(second.isNull());

    ASSERT_TRUE(third.readFromStream(stream));
    // The stride of 16 for three pixels survives the round trip, and so does border 0.
    EXPECT_EQ(third.getStride(), 16);
    EXPECT_EQ(third.getBorder(), 0);
    EXPECT_EQ(visiblePixels(third), visiblePixels(view));
    // The stream must end exactly here, so no read took more bytes than its record holds.
    EXPECT_TRUE(stream.isAtEnd());
}

TEST(Image, HostileRecordsLeaveTheImageUnchanged)
{
    // The valid record of a 2 x 2 picture with border 1: stride 16, 64 bytes of buffer.
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const int64_t big = int64_t { 1 } << 40;
    // Each case changes one field, the size or the payload of the valid record; the valid size is
    // 16 × (2 + 2 × 1) = 64 bytes.
    std::vector<Case> cases = {
        { "wrong magic", craftRecord("D1IMG01", 2, 2, 16, 1, true, 64, 64) },
        { "empty magic", craftRecord("", 2, 2, 16, 1, true, 64, 64) },
        { "negative width", craftRecord("D1IMG00", -2, 2, 16, 1, true, 64, 64) },
        { "negative height", craftRecord("D1IMG00", 2, -2, 16, 1, true, 64, 64) },
        { "negative sides", craftRecord("D1IMG00", -2, -2, 16, 1, true, 64, 64) },
        { "one side zero", craftRecord("D1IMG00", 0, 2, 16, 1, true, 64, 64) },
        { "null record with a stride", craftRecord("D1IMG00", 0, 0, 16, 0, false, 0, 0) },
        { "huge width", craftRecord("D1IMG00", 0x7FFFFFFF, 2, 16, 1, true, 64, 64) },
        { "side over the limit", craftRecord("D1IMG00", Image::maxSide + 1, 1, (Image::maxSide + 1) * 4, 0, true,
                                             (Image::maxSide + 1) * 4, 0) },
        { "negative border", craftRecord("D1IMG00", 2, 2, 16, -1, true, 64, 64) },
        { "border over the limit", craftRecord("D1IMG00", 2, 2, (2 + 2 * 300) * 4, 300, true, 0, 0) },
        { "stride too short", craftRecord("D1IMG00", 2, 2, 12, 1, true, 48, 48) },
        { "stride not whole pixels", craftRecord("D1IMG00", 2, 2, 18, 1, true, 72, 72) },
        { "negative stride", craftRecord("D1IMG00", 2, 2, -16, 1, true, -64, 0) },
        { "huge stride", craftRecord("D1IMG00", 2, 2, 0x7FFFFFFC, 1, true, int64_t { 0x7FFFFFFC } * 4, 64) },
        { "size one short", craftRecord("D1IMG00", 2, 2, 16, 1, true, 63, 64) },
        { "size one long", craftRecord("D1IMG00", 2, 2, 16, 1, true, 65, 65) },
        { "negative size", craftRecord("D1IMG00", 2, 2, 16, 1, true, -64, 64) },
        { "huge size", craftRecord("D1IMG00", 2, 2, 16, 1, true, big, 64) },
        { "size missing", craftRecord("D1IMG00", 2, 2, 16, 1, false, 0, 0) },
        { "pixels missing", craftRecord("D1IMG00", 2, 2, 16, 1, true, 64, 0) },
        { "pixels short", craftRecord("D1IMG00", 2, 2, 16, 1, true, 64, 63) },
        { "largest sides, few bytes", craftRecord("D1IMG00", Image::maxSide, Image::maxSide, Image::maxSide * 4, 0,
                                                  true, int64_t { Image::maxSide } * Image::maxSide * 4, 16) },
    };
    // Every cut of a valid record.
    const std::vector<uint8_t> valid = craftRecord("D1IMG00", 2, 2, 16, 1, true, 64, 64);
    // Every prefix of the valid record is tried, from empty up to one byte short.
    for (size_t n = 0; n < valid.size(); ++n)
        cases.push_back({ "cut", std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n)) });

    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.name << ", " << c.bytes.size() << " bytes");
        Image image(3, 1, true, 2);
        fillPattern(image);
        const Image before = image;
        MemoryStream stream(MemoryBlock(c.bytes.data(), static_cast<int64_t>(c.bytes.size()), false));
        EXPECT_FALSE(image.readFromStream(stream));
        // A failed read must leave the handle on its old record with the same pixels, not a null
        // or partly filled image.
        EXPECT_EQ(image, before);
        EXPECT_EQ(visiblePixels(image), visiblePixels(before));
    }

    // The same valid record is taken whole.
    Image image;
    MemoryStream stream(MemoryBlock(valid.data(), static_cast<int64_t>(valid.size()), false));
    // The unaltered record is accepted, so each failure above comes from the change made in that
    // case.
    ASSERT_TRUE(image.readFromStream(stream));
    EXPECT_EQ(image.getSize(), Size<int32_t>(2, 2));
}
} // namespace d1framework
