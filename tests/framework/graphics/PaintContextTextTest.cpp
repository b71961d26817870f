// Text drawing of PaintContext, with glyph images made here (placement, sub-pixel phases,
// shadows, clipping) and once through a real font.
#include "framework/graphics/PaintContext.h"

#include "framework/graphics/Font.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/Image.h"
#include "HandMadeGlyphs.h"
#include "PaintCanvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace d1framework
{
namespace
{
constexpr uint32_t white = 0xFFFFFFFFu;
const Colour black(0, 0, 0, 255);

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The one pixel of the canvas that differs from the background, or (-1, -1).
std::pair<int32_t, int32_t> findChanged(PaintCanvas& canvas, uint32_t background)
{
    std::pair<int32_t, int32_t> found { -1, -1 };
    for (int32_t y = 0; y < canvas.height; ++y)
        for (int32_t x = 0; x < canvas.width; ++x)
            if (canvas.at(x, y) != background)
            {
                EXPECT_EQ(found.first, -1) << "more than one pixel changed";
                found = { x, y };
            }
    return found;
}
} // namespace

TEST(PaintContextText, GlyphBlendOfEachSubPixel)
{
    PaintCanvas canvas(4, 1, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    // Full coverage of opaque red: (0 × d + 255 × c) >> 8, one below the colour; alpha 255.
    context.drawGlyph(makeGlyphImage(1, 1, 255, 255, 255), 0, 0, Colour(255, 0, 0, 255), 0);
    EXPECT_EQ(hex(canvas.at(0, 0)), hex(0xFFFE0000u));

    // Alpha 128: coverage 1 gives 128 < 255, left alone; coverage 2 gives k = 1:
    // (254 × 200 + 0) >> 8 = 198.
    canvas.at(1, 0) = 0x00C8C8C8u;
    context.drawGlyph(makeGlyphImage(1, 1, 1, 2, 0), 1, 0, Colour(0, 0, 0, 128), 0);
    EXPECT_EQ(hex(canvas.at(1, 0)), hex(0xFFC8C6C8u));

    // Alpha 0 draws nothing, not even the alpha byte.
    canvas.at(2, 0) = 0x00808080u;
    context.drawGlyph(makeGlyphImage(1, 1, 255, 255, 255), 2, 0, Colour(0, 0, 0, 0), 0);
    EXPECT_EQ(hex(canvas.at(2, 0)), hex(0x00808080u));
}

// A sub-pixel is blended from alpha × coverage = 255 on (k = 1) and left alone just below it,
// whichever factor is full.
TEST(PaintContextText, GlyphBlendStartsAtAProductOf255)
{
    struct Case
    {
        uint8_t alpha, coverage;
        uint32_t expected;
    };
    // Over 0x00C8C8C8 in blue; k = 1 gives (254 × 200 + 1 × 255) >> 8 = 199 and alpha 255.
    const Case cases[] = {
        { 255, 1, 0xFFC8C8C7u }, { 1, 255, 0xFFC8C8C7u }, { 3, 85, 0xFFC8C8C7u }, { 5, 51, 0xFFC8C8C7u },
        { 254, 1, 0x00C8C8C8u }, { 1, 254, 0x00C8C8C8u }, { 2, 127, 0x00C8C8C8u },
        { 255, 255, 0xFFC8C8FEu },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "alpha " << int { c.alpha } << " coverage " << int { c.coverage });
        PaintCanvas canvas(1, 1, 0x00C8C8C8u);
        PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
        // Only the blue sub-pixel is covered.
        context.drawGlyph(makeGlyphImage(1, 1, 0, 0, c.coverage), 0, 0, Colour(0, 0, 255, c.alpha), 0);
        EXPECT_EQ(hex(canvas.at(0, 0)), hex(c.expected));
    }
}

TEST(PaintContextText, SubPixelPhaseFollowsThePenFraction)
{
    struct Case
    {
        float penX;
        int32_t pixel;
        uint32_t expected; // black on the one sub-pixel hit
    };
    const Case cases[] = {
        { 10.5f, 10, 0xFFFF00FFu }, // phase 1: green
        { 10.9f, 10, 0xFFFFFF00u }, // phase 2: blue
        { 11.0f, 11, 0xFF00FFFFu }, // phase 0: red
        { 10.2f, 10, 0xFF00FFFFu }, // trunc(0.6) = 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.penX);
        HandMadeGlyphs glyphs(10.0);
        glyphs.add('x', c.penX, 0, 0, Image()); // moves the pen, draws nothing
        glyphs.add('A', 5.0f, 0, 0, makeGlyphImage(1, 1, 255, 0, 0));
        PaintCanvas canvas(16, 2, white);
        PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
        context.drawText({ 0, 0, 16, 2 }, "xA", black, 0, glyphs);
        const auto where = findChanged(canvas, white);
        EXPECT_EQ(where.first, c.pixel);
        EXPECT_EQ(where.second, 0);
        EXPECT_EQ(hex(canvas.at(c.pixel, 0)), hex(c.expected));
    }
}

TEST(PaintContextText, JustificationCodes)
{
    // Text 30 wide, line height 10, in (20, 30, 100, 40): the one-pixel glyph marks the pen.
    struct Case
    {
        int32_t code;
        int32_t x;
        int32_t y;
    };
    const Case cases[] = {
        { 0, 20, 30 }, { 1, 90, 30 }, { 2, 55, 45 }, { 3, 55, 30 }, { 4, 55, 60 }, { 5, 20, 45 },
        { 6, 90, 45 }, { 7, 20, 60 }, { 8, 90, 60 }, { 9, 20, 30 }, { 42, 20, 30 }, { -1, 20, 30 },
    };
    HandMadeGlyphs glyphs(10.0);
    glyphs.add('A', 30.0f, 0, 0, makeGlyphImage(1, 1, 255, 255, 255));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        PaintCanvas canvas(140, 90, white);
        PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
        context.drawText({ 20, 30, 100, 40 }, "A", black, c.code, glyphs);
        EXPECT_EQ(findChanged(canvas, white), std::make_pair(c.x, c.y));
    }
}

TEST(PaintContextText, ShadowIsTheInvertedColourMovedUp)
{
    struct Case
    {
        double offset;
        int32_t shadowRow;
    };
    const Case cases[] = { { 1.0, 9 }, { 2.7, 8 }, { 0.4, 10 }, { -1.0, 11 } };
    HandMadeGlyphs glyphs(10.0);
    glyphs.add('A', 3.0f, 0, 0, makeGlyphImage(1, 1, 255, 255, 255));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.offset);
        PaintCanvas canvas(30, 30, 0xFF000000u);
        PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
        context.drawTextWithShadow({ 5, 10, 20, 10 }, "A", Colour(0x20, 0x40, 0x60, 255), 0, 255, c.offset, glyphs);
        // Each channel over black: (255 × c) >> 8.
        EXPECT_EQ(hex(canvas.at(5, 10)), hex(0xFF1F3F5Fu));
        if (c.shadowRow != 10)
        {
            EXPECT_EQ(hex(canvas.at(5, c.shadowRow)), hex(0xFFDEBE9Eu));
        }
        int changed = 0;
        for (int32_t y = 0; y < 30; ++y)
            for (int32_t x = 0; x < 30; ++x)
                changed += canvas.at(x, y) != 0xFF000000u;
        EXPECT_EQ(changed, c.shadowRow != 10 ? 2 : 1);
    }
}

TEST(PaintContextText, GlyphRowsAboveTheOriginArePlacedByFloor)
{
    // Pen y = -4.5 relative to an origin 10 rows down lands on buffer row 5, as pen y = 5.5
    // does without an origin.
    HandMadeGlyphs glyphs(10.0);
    glyphs.add('A', 3.0f, 0, 0, makeGlyphImage(1, 1, 255, 255, 255));
    PaintCanvas shifted(10, 30, white), plain(10, 30, white);
    PaintContext shiftedContext(shifted.origin(), shifted.size(), shifted.stride());
    PaintContext plainContext(plain.origin(), plain.size(), plain.stride());
    shiftedContext.translate(0, 10);
    shiftedContext.drawText({ 0, -5, 10, 11 }, "A", black, 5, glyphs);
    plainContext.drawText({ 0, 5, 10, 11 }, "A", black, 5, glyphs);
    EXPECT_EQ(findChanged(plain, white), std::make_pair(0, 5));
    EXPECT_EQ(findChanged(shifted, white), std::make_pair(0, 5));
}

TEST(PaintContextText, TextIsClippedToItsRectangle)
{
    // Three glyphs 4 pixels wide, right-justified in a rectangle 6 wide: the text starts
    // left of it and only the columns inside are drawn.
    HandMadeGlyphs glyphs(5.0);
    glyphs.add('A', 4.0f, 0, 0, makeGlyphImage(4, 5, 255, 255, 255));
    PaintCanvas canvas(24, 8, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.drawText({ 10, 1, 6, 5 }, "AAA", black, 1, glyphs);
    for (int32_t x = 0; x < 24; ++x)
        EXPECT_EQ(canvas.at(x, 2) != white, x >= 10 && x < 16) << x;
    EXPECT_EQ(canvas.at(12, 0), white);
    EXPECT_EQ(canvas.at(12, 6), white);
    EXPECT_EQ(context.getClipRect(false), (Rectangle<int32_t>(0, 0, 24, 8)));
}

TEST(PaintContextText, MissingGlyphsAreSkippedAndMalformedTextEnds)
{
    HandMadeGlyphs glyphs(5.0);
    glyphs.add('A', 4.0f, 0, 0, makeGlyphImage(1, 1, 255, 255, 255));
    PaintCanvas canvas(24, 3, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    // 'Z' has no glyph and does not move the pen; the byte 0xC3 followed by 'A' is malformed.
    context.drawText({ 0, 0, 24, 3 }, "AZA\xC3" "AA", black, 0, glyphs);
    for (int32_t x = 0; x < 24; ++x)
        EXPECT_EQ(canvas.at(x, 0) != white, x == 0 || x == 4) << x;
    context.drawText({ 0, 0, 24, 3 }, nullptr, black, 0, glyphs);
    context.drawText({ 0, 0, 24, 3 }, "", black, 0, glyphs);
}

TEST(PaintContextText, GlyphClippedOnTheLeftEntersAtTheMatchingSubPixel)
{
    // Two glyph pixels with distinct coverages at phase 1 from column 9; the clip starts at 10.
    Image glyph(2, 1, true, 0);
    const uint8_t coverages[8] = { 255, 0, 255, 255, 0, 255, 255, 255 };
    std::copy(coverages, coverages + 8, glyph.getPixelPointer(0, 0));
    PaintCanvas whole(14, 1, white), clipped(14, 1, white);
    PaintContext wholeContext(whole.origin(), whole.size(), whole.stride());
    PaintContext clippedContext(clipped.origin(), clipped.size(), clipped.stride());
    clippedContext.setClipRect({ 10, 0, 4, 1 }, false);
    wholeContext.drawGlyph(glyph, 9, 0, black, 1);
    clippedContext.drawGlyph(glyph, 9, 0, black, 1);
    EXPECT_EQ(clipped.at(9, 0), white);
    for (int32_t x = 10; x < 14; ++x)
        EXPECT_EQ(hex(clipped.at(x, 0)), hex(whole.at(x, 0))) << x;
    // Sub-pixels 28..33 take glyph bytes 255 0 255 | 0 255 255: pixel 9 green; pixel 10 red
    // and blue; pixel 11 red (phase 1 reaches one pixel further).
    EXPECT_EQ(hex(whole.at(9, 0)), hex(0xFFFF00FFu));
    EXPECT_EQ(hex(whole.at(10, 0)), hex(0xFF00FF00u));
    EXPECT_EQ(hex(whole.at(11, 0)), hex(0xFF00FFFFu));
}

TEST(PaintContextText, RealFontDrawsInsideItsRectangle)
{
    createFontLibrary();
    FontLibrary* library = FontLibrary::getInstance();
    ASSERT_NE(library, nullptr);
    std::unique_ptr<FontFace> face(library->loadFaceFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    if (face == nullptr)
        GTEST_SKIP() << "DejaVu Sans is not installed";
    {
        PaintCanvas canvas(120, 40, white);
        PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
        context.setFont(Font(face.get(), 1, 0, 0, 1, 14.0, 0.0));
        EXPECT_EQ(context.getFontHeight(), 14.0);
        context.drawText({ 10, 10, 100, 20 }, "Wavendrift", black, 2);
        int inside = 0;
        for (int32_t y = 0; y < 40; ++y)
            for (int32_t x = 0; x < 120; ++x)
                if (canvas.at(x, y) != white)
                {
                    ++inside;
                    EXPECT_TRUE(x >= 10 && x < 110 && y >= 10 && y < 30) << x << "," << y;
                }
        EXPECT_GT(inside, 40);
        context.setFontHeight(9.0f);
        EXPECT_EQ(context.getFontHeight(), 9.0);
    }
    face.reset();
}
} // namespace d1framework
