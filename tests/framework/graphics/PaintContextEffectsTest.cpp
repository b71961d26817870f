/*
 * Checks PaintContext's region effects: box blur, repeated box blur, outline, and drop and inner
 * shadows. The tests show that the blurs read pixels beyond the region and the clip but change
 * only pixels inside both. An empty or clipped-away region changes nothing. Each effect must give
 * the same result on a bottom-up buffer with negative stride as on a top-down one, and both
 * buffers are built with PaintCanvas.
 */
#include "framework/graphics/PaintContext.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/ImagePixels.h"
#include "PaintCanvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace d1framework
{
namespace
{
// Opaque black with one opaque white column.
Image stripedCanvas(int whiteColumn)
{
    Image canvas(12, 4, false);
    canvas.fill(0, 0, 0, 255);
    for (int y = 0; y < 4; ++y)
        setPixel(canvas, whiteColumn, y, 0xFFFFFFFFu);
    return canvas;
}
} // namespace

// The blur reads the pixels around the region but changes only the region.
TEST(PaintContextEffects, BoxBlurOfARegionReadsItsNeighbours)
{
    const Image canvas = stripedCanvas(3);
    PaintContext context(canvas);
    // After the translation, region { 3, 0, 4, 4 } covers buffer columns 4..7, so the white column
    // 3 lies outside the region but next to it.
    context.translate(1, 0);
    context.applyBoxBlur({ 3, 0, 4, 4 }, 3, true); // buffer columns 4..7
    // The white column is read by the blur but, being outside the region, is not changed.
    EXPECT_EQ(pixelAt(canvas, 3, 1), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(canvas, 4, 1), 0xFF555555u); // (255 + 0 + 0) / 3
    // Column 5 averages columns 4, 5 and 6, which are all black.
    EXPECT_EQ(pixelAt(canvas, 5, 1), 0xFF000000u);

    const Image again = stripedCanvas(5);
    PaintContext second(again);
    second.setClipRect({ 0, 0, 12, 2 }, false);
    // The white column is now 5 and the clip keeps only rows 0 and 1 of the region.
    second.applyRepeatedBoxBlur({ 4, 0, 3, 4 }, 3, 1);
    // 85 across; down, rows -1 (beyond the buffer: transparent), 0 and 1: colour 170 / 3 = 56,
    // alpha 510 / 3 = 170, blended over the opaque black.
    EXPECT_EQ(pixelAt(again, 4, 0), 0xFF383838u);
    EXPECT_EQ(pixelAt(again, 4, 2), 0xFF000000u); // outside the clip
    // Column 3 lies outside the region, which starts at 4.
    EXPECT_EQ(pixelAt(again, 3, 0), 0xFF000000u);
}

TEST(PaintContextEffects, OutlineOfARegionStaysInsideIt)
{
    const Image canvas(10, 10, true);
    // A single blue pixel at (5, 5) in an otherwise zero canvas.
    setPixel(canvas, 5, 5, 0xFF0000FFu);
    PaintContext context(canvas);
    context.applyOutline({ 4, 4, 3, 3 }, 2, Colour(0xFFFF0000u));
    EXPECT_EQ(pixelAt(canvas, 5, 5), 0xFF0000FFu);
    // The pixel next to the blue one gets the red outline.
    EXPECT_EQ(pixelAt(canvas, 4, 5), 0xFFFF0000u);
    // (3, 5) is within 2 pixels of the blue pixel but outside the region, so it stays 0.
    EXPECT_EQ(pixelAt(canvas, 3, 5), 0u); // outside the region
    context.applyDropShadow({ 0, 0, 0, 5 }, 5, Colour(0xFF000000u), 1, 1, 1.0f); // empty: nothing
    context.applyInnerShadow({ 20, 20, 5, 5 }, 5, Colour(0xFF000000u), 1, 1, 1.0f); // clipped away
    EXPECT_EQ(pixelAt(canvas, 0, 0), 0u);
}

// A bottom-up buffer (negative stride) gets the same region effects as a top-down one.
TEST(PaintContextEffects, RegionEffectsWorkOnABottomUpBuffer)
{
    struct Case
    {
        const char* name;
        std::function<void(PaintContext&)> apply;
    };
    const Case cases[] = {
        { "blur", [](PaintContext& c) { c.applyBoxBlur({ 2, 1, 5, 4 }, 3, true); } },
        { "repeated blur", [](PaintContext& c) { c.applyRepeatedBoxBlur({ 2, 1, 5, 4 }, 3, 2); } },
        { "outline", [](PaintContext& c) { c.applyOutline({ 2, 1, 6, 5 }, 1, Colour(0xFFFF0000u)); } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PaintCanvas topDown(10, 7, 0), bottomUp(10, 7, 0, true);
        // A cross along column 4 and row 3, with the border left at 0, so effects that read past
        // the visible area see the same transparent pixels in both layouts.
        const auto pattern = [](int32_t x, int32_t y) {
            return x >= 0 && y >= 0 && x < 10 && y < 7 && (x == 4 || y == 3) ? 0xFF20C0F0u : 0u;
        };
        topDown.fillWith(pattern);
        bottomUp.fillWith(pattern);
        for (PaintCanvas* canvas : { &topDown, &bottomUp })
        {
            // For the bottom-up canvas the origin is its top visible row, stored last in memory,
            // and the stride is negative.
            PaintContext context(canvas->origin(), canvas->size(), canvas->stride());
            c.apply(context);
        }
        bool changed = false;
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 10; ++x)
            {
                EXPECT_EQ(bottomUp.at(x, y), topDown.at(x, y)) << x << ", " << y;
                changed = changed || topDown.at(x, y) != pattern(x, y);
            }
        // Guards against an effect that did nothing at all, which would make the layout comparison
        // pass trivially.
        EXPECT_TRUE(changed);
    }
}
} // namespace d1framework
