/*
 * Tests for makeRotatedFilmstrip and drawRotatedImage. A strip stacks its frames top to bottom,
 * each frame the source turned by an angle given in turns, spread evenly from the start angle to
 * the end angle. Drawing composites premultiplied pixels source-over, clipped to the destination
 * or to a PaintContext's origin and clip. Zero frames, a null source or a strip too tall give a
 * null image. Non-finite angles leave every pixel transparent.
 */
#include "framework/graphics/RotatedFilmstrip.h"

#include "framework/graphics/PaintContext.h"
#include "framework/graphics/ImagePixels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <limits>

namespace d1framework
{
namespace
{
// Compares each of the four 8-bit channels on its own, so a channel may be off by up to the
// tolerance with no borrow into its neighbour: 0xFF00003C and 0xFF00003D pass at tolerance 1.
bool nearlyEqual(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(static_cast<int>((a >> shift) & 255) - static_cast<int>((b >> shift) & 255)) > tolerance)
            return false;
    return true;
}

// An opaque 4 x 4 picture whose every pixel differs.
Image makeSource()
{
    Image source(4, 4, true, 16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            setPixel(source, x, y, 0xFF000000u | static_cast<uint32_t>(y * 60) << 8 | static_cast<uint32_t>(x * 60));
    return source;
}
} // namespace

TEST(RotatedFilmstrip, FramesTurnFromStartToEnd)
{
    const Image source = makeSource();
    // Three frames from 0 to 1 turn are at 0, ½ and 1 turn, stacked into a strip 3 × 4 = 12 rows
    // tall.
    const Image strip = makeRotatedFilmstrip(source, 3, 0.0f, 1.0f);
    ASSERT_EQ(strip.getSize(), Size<int32_t>(4, 12));
    EXPECT_EQ(strip.getBorder(), 16);
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(pixelAt(strip, x, y), pixelAt(source, x, y));                              // no turn
            // Half a turn is allowed a difference of one per channel for resampling, while no turn
            // and a full turn must match exactly.
            EXPECT_TRUE(nearlyEqual(pixelAt(strip, x, 4 + y), pixelAt(source, 3 - x, 3 - y), 1)); // half a turn
            EXPECT_EQ(pixelAt(strip, x, 8 + y), pixelAt(source, x, y));                          // a full turn
        }
    }
}

TEST(RotatedFilmstrip, OneFrameTakesTheStartAngle)
{
    const Image source = makeSource();
    // With one frame only the start angle, 0.25, is used.
    const Image strip = makeRotatedFilmstrip(source, 1, 0.25f, 0.75f);
    ASSERT_EQ(strip.getSize(), Size<int32_t>(4, 4));
    // A quarter turn: output (i, j) shows source (j, 3 − i).
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(nearlyEqual(pixelAt(strip, x, y), pixelAt(source, y, 3 - x), 1)) << x << "," << y;

    EXPECT_TRUE(makeRotatedFilmstrip(source, 0, 0.0f, 1.0f).isNull());
    EXPECT_TRUE(makeRotatedFilmstrip(Image(), 3, 0.0f, 1.0f).isNull());
    testing::internal::CaptureStderr();
    // The strip would be 4 × maxSide tall, past the largest side an Image may have, so it is
    // refused with a message on stderr.
    EXPECT_TRUE(makeRotatedFilmstrip(source, Image::maxSide, 0.0f, 1.0f).isNull());
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

TEST(RotatedFilmstrip, DrawingCompositesPremultipliedPixelsSourceOver)
{
    Image source(1, 1, true, 0);
    setPixel(source, 0, 0, 0x80800000u); // red at half alpha, premultiplied
    Image destination(3, 2, true, 16);
    destination.fill(255, 255, 255, 255);

    // The single pixel is drawn at (1, 1) with no turn.
    drawRotatedImage(destination, source, 1, 1, 0.0);
    // 255 × 128 >> 8 = 127 of the white stays under the red's 128; a straight-colour blend
    // would have scaled the red once more, to 64 + 127.
    EXPECT_EQ(pixelAt(destination, 1, 1), 0xFFFF7F7Fu);
    EXPECT_EQ(pixelAt(destination, 0, 0), 0xFFFFFFFFu);

    // Partly and wholly outside the destination: the rest is dropped, the border untouched.
    Image big(4, 4, true, 0);
    big.fill(255, 0, 0, 255);
    // The 4 × 4 image at (-2, -3) covers x −2..1 and y −3..0, so only (0, 0) and (1, 0) of the
    // destination turn red.
    drawRotatedImage(destination, big, -2, -3, 0.0);
    drawRotatedImage(destination, big, 100, 0, 0.0);
    EXPECT_EQ(pixelAt(destination, 1, 0), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(destination, 2, 0), 0xFFFFFFFFu);
    // The border still reads 0, so nothing spilled outside the picture.
    EXPECT_EQ(pixelAt(destination, -1, 0), 0u);
    EXPECT_EQ(pixelAt(destination, 0, -1), 0u);
}

TEST(RotatedFilmstrip, DrawingIntoAPaintContextKeepsToItsOriginAndClip)
{
    Image source(2, 2, true, 0);
    source.fill(0, 0, 255, 255);
    Image canvas(6, 4, true, 16);
    {
        PaintContext context(canvas);
        context.translate(1, 1);
        // The source at (0, 0) maps to (1, 1)..(2, 2). The clip keeps only row 1, x 1 and 2.
        context.setClipRect({ 0, 0, 2, 1 }, true); // absolute (1, 1), 2 x 1
        drawRotatedImage(context, source, 0, 0, 0.0);
    }
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixelAt(canvas, x, y), (y == 1 && (x == 1 || x == 2)) ? 0xFF0000FFu : 0u) << x << "," << y;
}
// A non-finite angle or turn count draws nothing rather than sampling undefined positions.
TEST(RotatedFilmstrip, NonFiniteAnglesDrawNothing)
{
    const Image source = makeSource();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float bad : { nan, inf, -inf })
    {
        SCOPED_TRACE(bad);
        // The strip keeps its size, 4 × (2 × 4), even though nothing is drawn.
        const Image strip = makeRotatedFilmstrip(source, 2, bad, 1.0f);
        ASSERT_EQ(strip.getSize(), Size<int32_t>(4, 8));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(pixelAt(strip, x, y), 0u) << x << "," << y;
        Image canvas(4, 4, true);
        PaintContext context(canvas);
        // The angle is passed as a double here, while the filmstrip takes floats.
        drawRotatedImage(context, source, 0, 0, static_cast<double>(bad));
        EXPECT_EQ(pixelAt(canvas, 1, 1), 0u);
    }
}
} // namespace d1framework
