#include "framework/graphics/PaintContext.h"

#include "framework/graphics/Image.h"
#include "HandMadeGlyphs.h"
#include "PaintCanvas.h"
#include "ThreadCpuTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace d1framework
{
namespace
{
constexpr uint32_t white = 0xFFFFFFFFu;
constexpr uint32_t opaqueRed = 0xFFFF0000u;
const Colour halfRed(255, 0, 0, 128);
const Colour halfBlack(0, 0, 0, 128);
const Colour red(255, 0, 0, 255);
const Colour black(0, 0, 0, 255);

// Black at alpha 127 over white: 255 × 129 >> 8 = 128 per channel, alpha 128 + 127.
constexpr uint32_t halfCoveredBlack = 0xFF808080u;

std::string hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The pixels of rows [y0, y1) and columns [x0, x1) that differ from white, as "x,y=0x..." lines.
std::string changedPixels(PaintCanvas& canvas, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    std::string result;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if (canvas.at(x, y) != white)
                result += std::to_string(x) + "," + std::to_string(y) + "=" + hex(canvas.at(x, y)) + " ";
    return result;
}
} // namespace

TEST(PaintContext, BlendTableOverOpaqueWhite)
{
    struct Case
    {
        const char* what;
        std::function<void(PaintContext&)> draw;
        uint32_t expected;
    };
    const Case cases[] = {
        { "blendPixel black a=128", [](PaintContext& c) { c.blendPixel(2, 2, halfBlack); }, 0xFF7F7F7Fu },
        { "blendPixel opaque stores the colour", [](PaintContext& c) { c.blendPixel(2, 2, Colour(0x10, 0x20, 0x30, 255)); },
          0xFF102030u },
        { "blendPixelWithCoverage halves alpha", [](PaintContext& c) { c.blendPixelWithCoverage(2, 2, black, 0.5f); },
          halfCoveredBlack },
        { "fillRect without blend stores premultiplied", [](PaintContext& c) { c.fillRect({ 0, 0, 5, 5 }, halfRed, false); },
          0x80800000u },
        { "fillRect with blend", [](PaintContext& c) { c.fillRect({ 0, 0, 5, 5 }, halfRed, true); }, 0xFFFE7F7Fu },
        { "fillRect with blend, alpha 0", [](PaintContext& c) { c.fillRect({ 0, 0, 5, 5 }, Colour(1, 2, 3, 0), true); },
          white },
        { "fillRect of width 0", [](PaintContext& c) { c.fillRect({ 2, 2, 0, 5 }, red, false); }, white },
        { "fillAll opaque", [](PaintContext& c) { c.fillAll(Colour(0x10, 0x20, 0x30, 255), true); }, 0xFF102030u },
        { "horizontal line", [](PaintContext& c) { c.drawHorizontalLine(2, 0, 5, halfRed); }, 0xFFFE7F7Fu },
        { "vertical line (premultiplied blend)", [](PaintContext& c) { c.drawVerticalLine(2, 0, 5, halfRed); },
          0xFFFF7F7Fu },
        { "vertical line opaque", [](PaintContext& c) { c.drawVerticalLine(2, 5, 0, red); }, opaqueRed },
        { "checkerboard (premultiplied blend)",
          [](PaintContext& c) { c.fillCheckerboard({ 0, 0, 5, 5 }, halfRed, halfRed, 2); }, 0xFFFF7F7Fu },
        { "gradient of one colour", [](PaintContext& c) { c.fillVerticalGradient({ 0, 0, 5, 5 }, halfRed, halfRed, 1); },
          0xFFFE7F7Fu },
        { "span inner pixel keeps the opaque shortcut",
          [](PaintContext& c) { c.drawVerticalSpanAntialiased(2, red, 0.0f, 5.0f); }, opaqueRed },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PaintCanvas canvas(5, 5, white);
        PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
        c.draw(context);
        EXPECT_EQ(hex(canvas.at(2, 2)), hex(c.expected));
    }
}

TEST(PaintContext, LinesCoverHalfOpenRunsInEitherOrder)
{
    PaintCanvas canvas(8, 8, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.drawHorizontalLine(1, 5, 2, red);
    context.drawVerticalLine(6, 6, 3, red);
    EXPECT_EQ(changedPixels(canvas, 0, 0, 8, 8),
              "2,1=0xFFFF0000 3,1=0xFFFF0000 4,1=0xFFFF0000 6,3=0xFFFF0000 6,4=0xFFFF0000 6,5=0xFFFF0000 ");
}

TEST(PaintContext, AntialiasedSpanEnds)
{
    // Ends use the blend formula: full coverage of opaque red gives 254, one below the colour.
    PaintCanvas canvas(8, 8, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.drawVerticalSpanAntialiased(1, red, 2.0f, 4.5f);
    context.drawHorizontalSpanAntialiased(6, black, 4.5f, 1.0f);
    EXPECT_EQ(changedPixels(canvas, 0, 0, 8, 8),
              "1,2=0xFFFE0000 1,3=0xFFFF0000 1,4=0xFFFE8080 "
              "1,6=0xFF000000 2,6=0xFF000000 3,6=0xFF000000 4,6=0xFF808080 ");
}

TEST(PaintContext, HorizontalSpanClampsItsFarEndLikeAColumn)
{
    // Both spans run past the clip (here the whole buffer, with no room after its last
    // pixel): each stops 0.0001 short of the edge, so the last pixel inside takes coverage
    // 0.9999 (black at alpha 254 over white: 0xFF010101) and the pixel past the edge is never
    // addressed.
    constexpr int32_t w = 6, h = 2;
    std::vector<uint32_t> pixels(static_cast<size_t>(w * h), white);
    PaintContext context(pixels.data(), { w, h }, w * 4);
    context.drawHorizontalSpanAntialiased(h - 1, black, 3.5f, 9.0f);
    context.drawVerticalSpanAntialiased(0, black, 0.5f, 9.0f);
    EXPECT_EQ(hex(pixels[w + 3]), hex(halfCoveredBlack));
    EXPECT_EQ(hex(pixels[w + 4]), hex(0xFF000000u));
    EXPECT_EQ(hex(pixels[w + 5]), hex(0xFF010101u));
    EXPECT_EQ(hex(pixels[0]), hex(halfCoveredBlack));
    EXPECT_EQ(hex(pixels[w]), hex(0xFF010101u));
}

TEST(PaintContext, WuLineEnds)
{
    PaintCanvas canvas(8, 8, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    // x-major, gradient 0.5: half coverage at both ends (gap 0.5), the middle split by y.
    context.drawLineAntialiased(black, 1.0, 1.0, 5.0, 3.0);
    EXPECT_EQ(changedPixels(canvas, 0, 0, 8, 8),
              "1,1=0xFF808080 2,1=0xFF808080 2,2=0xFF808080 3,2=0xFF000000 4,2=0xFF808080 4,3=0xFF808080 "
              "5,3=0xFF808080 ");
}

TEST(PaintContext, WuLineSteepAndReversed)
{
    // The same line with x and y exchanged and its ends swapped is its mirror image.
    PaintCanvas a(8, 8, white), b(8, 8, white);
    PaintContext contextA(a.origin(), a.size(), a.stride());
    PaintContext contextB(b.origin(), b.size(), b.stride());
    contextA.drawLineAntialiased(black, 1.0, 1.5, 6.25, 4.0);
    contextB.drawLineAntialiased(black, 4.0, 6.25, 1.5, 1.0);
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 8; ++x)
            EXPECT_EQ(hex(a.at(x, y)), hex(b.at(y, x))) << x << "," << y;
}

TEST(PaintContext, VerticalWuLineIsDrawn)
{
    PaintCanvas canvas(8, 10, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.drawLineAntialiased(black, 5.0, 1.0, 5.0, 8.0);
    std::string expected = "5,1=0xFF808080 ";
    for (int y = 2; y < 8; ++y)
        expected += "5," + std::to_string(y) + "=0xFF000000 ";
    expected += "5,8=0xFF808080 ";
    EXPECT_EQ(changedPixels(canvas, 0, 0, 8, 10), expected);
}

TEST(PaintContext, WuLinesWithHugeOrNonFiniteEnds)
{
    PaintCanvas canvas(16, 16, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    // Processor time, not the wall clock: a busy machine must not fail the test.
    const double start = d1test::threadCpuSeconds();
    // A billion rows and far beyond the int range: cut to the clip before the walk.
    context.drawLineAntialiased(black, 4.0, -1e9, 4.0, 1e9);
    context.drawLineAntialiased(black, -1e300, 8.0, 1e300, 8.0);
    context.drawLineAntialiased(black, 10.0, -3e9, 11.0, 3e9);
    EXPECT_LT(d1test::threadCpuSeconds() - start, 0.5);
    for (int32_t i = 0; i < 16; ++i)
    {
        EXPECT_EQ(canvas.at(4, i), 0xFF000000u) << i;
        // Full strength up to the clip's edges: the cut ends lie outside it.
        EXPECT_EQ(canvas.at(i, 8), 0xFF000000u) << i;
    }
    EXPECT_NE(canvas.at(10, 3), white);

    PaintCanvas untouched(16, 16, white);
    PaintContext other(untouched.origin(), untouched.size(), untouched.stride());
    const double inf = std::numeric_limits<double>::infinity();
    other.drawLineAntialiased(black, 1.0, 1.0, inf, 5.0);
    other.drawLineAntialiased(black, std::nan(""), 1.0, 5.0, 5.0);
    other.drawLineAntialiased(black, 3.0, 3.0, 3.0, 3.0);
    EXPECT_EQ(changedPixels(untouched, -16, -16, 32, 32), "");
}

TEST(PaintContext, WuLineThroughOriginMatchesTheSameLineInBufferCoordinates)
{
    // Negative coordinates relative to the origin give the same pixels as positive ones.
    PaintCanvas a(20, 20, white), b(20, 20, white);
    PaintContext contextA(a.origin(), a.size(), a.stride());
    PaintContext contextB(b.origin(), b.size(), b.stride());
    contextA.translate(10, 10);
    contextA.drawLineAntialiased(black, -7.3, -6.6, 5.2, -1.3);
    contextB.drawLineAntialiased(black, 2.7, 3.4, 15.2, 8.7);
    EXPECT_EQ(changedPixels(a, 0, 0, 20, 20), changedPixels(b, 0, 0, 20, 20));
}

TEST(PaintContext, WuLinePaintedThroughTwoClipsShowsNoSeam)
{
    // Painting a line in two halves (as two dirty regions) gives the pixels of the whole line:
    // a cut end lies outside the clip, so no pixel at the clip's edge is capped.
    struct Case { double x1, y1, x2, y2; bool splitColumns; };
    const Case cases[] = { { 1.3, 2.2, 18.6, 9.7, true }, { 3.1, 0.4, 8.8, 19.2, false }, { 2.5, 17.5, 17.2, 1.1, true } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x1);
        PaintCanvas whole(20, 20, white), halves(20, 20, white);
        PaintContext wholeContext(whole.origin(), whole.size(), whole.stride());
        PaintContext halvesContext(halves.origin(), halves.size(), halves.stride());
        wholeContext.drawLineAntialiased(black, c.x1, c.y1, c.x2, c.y2);
        const Rectangle<int32_t> first = c.splitColumns ? Rectangle<int32_t>(0, 0, 9, 20) : Rectangle<int32_t>(0, 0, 20, 9);
        const Rectangle<int32_t> second = c.splitColumns ? Rectangle<int32_t>(9, 0, 11, 20) : Rectangle<int32_t>(0, 9, 20, 11);
        for (const Rectangle<int32_t>& part : { first, second })
        {
            halvesContext.setClipRect(part, false);
            halvesContext.drawLineAntialiased(black, c.x1, c.y1, c.x2, c.y2);
        }
        EXPECT_EQ(changedPixels(halves, 0, 0, 20, 20), changedPixels(whole, 0, 0, 20, 20));
    }
}

TEST(PaintContext, DiscsOfRadiusBelowOneAndOne)
{
    PaintCanvas canvas(9, 9, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.fillCircle(red, 4.0f, 4.0f, 0.9f);
    EXPECT_EQ(changedPixels(canvas, 0, 0, 9, 9), "");
    context.fillCircle(red, 4.0f, 4.0f, 1.0f);
    EXPECT_EQ(changedPixels(canvas, 0, 0, 9, 9), "4,4=0xFFFF0000 ");
}

TEST(PaintContext, DiscEdgeRamp)
{
    // Radius 2 at (4, 4): d = 0 and 1 lie inside r − 1 = 1? Only d < 1; d = 1 gets
    // 255 × (1 − (1 − 1)) = 255, d = √2 gets trunc(255 × 0.5858) = 149.
    PaintCanvas canvas(9, 9, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.fillCircle(black, 4.0f, 4.0f, 2.0f);
    EXPECT_EQ(canvas.at(4, 4), 0xFF000000u);
    EXPECT_EQ(canvas.at(5, 4), 0xFF000000u);
    const uint32_t c = 255 * (256 - 149) >> 8;
    EXPECT_EQ(hex(canvas.at(5, 5)), hex(0xFF000000u | c << 16 | c << 8 | c));
    EXPECT_EQ(canvas.at(6, 4), white);
}

TEST(PaintContext, RingAndArc)
{
    PaintCanvas ring(21, 21, white), arc(21, 21, white);
    PaintContext ringContext(ring.origin(), ring.size(), ring.stride());
    PaintContext arcContext(arc.origin(), arc.size(), arc.stride());
    ringContext.drawRing(black, 10.0f, 10.0f, 6.0f, 1.0f);
    EXPECT_EQ(ring.at(10, 10), white);
    EXPECT_EQ(ring.at(4, 10), 0xFF000000u);
    EXPECT_EQ(ring.at(16, 10), 0xFF000000u);
    EXPECT_EQ(ring.at(10, 4), 0xFF000000u);
    // From the left (0) through the top (π/2): the left and top points, not the right or bottom.
    arcContext.drawArc(black, 10.0f, 10.0f, 6.0f, 1.0f, 0.0f, 1.5707964f);
    EXPECT_EQ(arc.at(6, 6) != white, true);
    EXPECT_EQ(arc.at(16, 10), white);
    EXPECT_EQ(arc.at(10, 16), white);
    EXPECT_EQ(arc.at(13, 13), white);
    // The midpoint of the arc is fully covered.
    EXPECT_EQ(arc.at(6, 6) == ring.at(6, 6), true);
}

TEST(PaintContext, ArcAnglesAreTakenModuloAFullTurn)
{
    PaintCanvas reference(21, 21, white);
    PaintContext referenceContext(reference.origin(), reference.size(), reference.stride());
    referenceContext.drawArc(black, 10.0f, 10.0f, 6.0f, 2.0f, 0.5f, 2.0f);
    struct Case { float start; float end; };
    const double turn = 6.283185307179586;
    const Case cases[] = {
        { static_cast<float>(0.5 + 4 * turn), static_cast<float>(2.0 - 3 * turn) },
        { static_cast<float>(0.5 - 1000 * turn), static_cast<float>(2.0 + 1000 * turn) },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.start);
        PaintCanvas canvas(21, 21, white);
        PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
        context.drawArc(black, 10.0f, 10.0f, 6.0f, 2.0f, c.start, c.end);
        // Far from zero a float angle keeps only a few digits: compare the pixels well inside.
        EXPECT_EQ(canvas.at(5, 8) != white, reference.at(5, 8) != white);
        EXPECT_EQ(canvas.at(15, 10) != white, false);
    }

    // Angles (or radii) that no loop could bring into one turn draw nothing, at once.
    const float inf = std::numeric_limits<float>::infinity();
    PaintCanvas canvas(21, 21, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    const double start = d1test::threadCpuSeconds();
    context.drawArc(black, 10.0f, 10.0f, 6.0f, 2.0f, inf, 1.0f);
    context.drawArc(black, 10.0f, 10.0f, 6.0f, 2.0f, 0.0f, -inf);
    context.drawArc(black, 10.0f, 10.0f, std::nanf(""), 2.0f, 0.0f, 1.0f);
    context.drawArc(black, 10.0f, 10.0f, inf, 2.0f, 0.0f, 1.0f);
    context.drawRing(black, 10.0f, 10.0f, inf, 2.0f);
    context.fillCircle(black, inf, 10.0f, 3.0f);
    EXPECT_EQ(changedPixels(canvas, 0, 0, 21, 21), "");
    context.drawArc(black, 10.0f, 10.0f, 6.0f, 2.0f, 1e30f, -1e30f);
    EXPECT_LT(d1test::threadCpuSeconds() - start, 0.5);
}

TEST(PaintContext, RoundedRectangles)
{
    PaintCanvas plain(12, 12, white), rounded0(12, 12, white), rounded1(12, 12, white);
    PaintContext plainContext(plain.origin(), plain.size(), plain.stride());
    PaintContext context0(rounded0.origin(), rounded0.size(), rounded0.stride());
    PaintContext context1(rounded1.origin(), rounded1.size(), rounded1.stride());
    plainContext.fillRect({ 2, 3, 7, 5 }, red, true);
    context0.fillRoundedRect({ 2, 3, 7, 5 }, 0, red);
    context1.fillRoundedRect({ 2, 3, 7, 5 }, 1, red);
    EXPECT_EQ(changedPixels(rounded0, 0, 0, 12, 12), changedPixels(plain, 0, 0, 12, 12));
    EXPECT_EQ(changedPixels(rounded1, 0, 0, 12, 12), changedPixels(plain, 0, 0, 12, 12));
    // A negative radius is a square corner: nothing is filled outside the rectangle.
    PaintCanvas negative(12, 12, white);
    PaintContext negativeContext(negative.origin(), negative.size(), negative.stride());
    negativeContext.fillRoundedRect({ 2, 3, 7, 5 }, -4, red);
    EXPECT_EQ(changedPixels(negative, 0, 0, 12, 12), changedPixels(plain, 0, 0, 12, 12));
    PaintCanvas oneNegative(12, 12, white), oneZero(12, 12, white);
    PaintContext oneNegativeContext(oneNegative.origin(), oneNegative.size(), oneNegative.stride());
    PaintContext oneZeroContext(oneZero.origin(), oneZero.size(), oneZero.stride());
    oneNegativeContext.fillRoundedRectCorners({ 2, 3, 8, 7 }, 3, -2, -7, 2, red);
    oneZeroContext.fillRoundedRectCorners({ 2, 3, 8, 7 }, 3, 0, 0, 2, red);
    EXPECT_EQ(changedPixels(oneNegative, 0, 0, 12, 12), changedPixels(oneZero, 0, 0, 12, 12));
    // The clip comes back after each corner.
    EXPECT_EQ(context1.getClipRect(false), (Rectangle<int32_t>(0, 0, 12, 12)));

    // Larger radii cut the corners: the corner pixel stays, the centre is full.
    PaintCanvas canvas(20, 20, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.fillRoundedRectCorners({ 2, 2, 16, 14 }, 5, 2, 3, 6, red);
    EXPECT_EQ(canvas.at(2, 2), white);
    EXPECT_EQ(canvas.at(17, 15), white);
    EXPECT_EQ(canvas.at(10, 2), opaqueRed);
    EXPECT_EQ(canvas.at(2, 9), opaqueRed);
    EXPECT_EQ(canvas.at(17, 9), opaqueRed);
}

TEST(PaintContext, CheckerboardCells)
{
    PaintCanvas canvas(6, 6, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.translate(1, 0);
    context.fillCheckerboard({ -1, 0, 6, 4 }, red, black, 2);
    // Buffer coordinates decide the cells, whatever the origin.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(canvas.at(x, y), ((x / 2) ^ (y / 2)) % 2 == 0 ? opaqueRed : 0xFF000000u) << x << "," << y;

    // A cell size below 1 draws nothing (instead of dividing by zero).
    PaintCanvas untouched(6, 6, white);
    PaintContext other(untouched.origin(), untouched.size(), untouched.stride());
    other.fillCheckerboard({ 0, 0, 6, 6 }, red, black, 0);
    other.fillCheckerboard({ 0, 0, 6, 6 }, red, black, -3);
    EXPECT_EQ(changedPixels(untouched, 0, 0, 6, 6), "");
}

TEST(PaintContext, VerticalGradientSpreadsFractionsOverRows)
{
    // 0 to 255 over four rows: 0, 63.75, 127.5, 191.25; the carried fractions give
    // 0, 63, 128 (0.75 + 0.5 overflow), 191.
    PaintCanvas canvas(3, 4, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.fillVerticalGradient({ 0, 0, 3, 4 }, Colour(0, 0, 0, 255), Colour(255, 255, 255, 255), 1);
    const uint32_t expected[4] = { 0xFF000000u, 0xFF3F3F3Fu, 0xFF808080u, 0xFFBFBFBFu };
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(hex(canvas.at(1, y)), hex(expected[y])) << y;

    // Rows above the clip only advance the values.
    PaintCanvas clipped(3, 4, white);
    PaintContext clippedContext(clipped.origin(), clipped.size(), clipped.stride());
    clippedContext.setClipRect({ 0, 2, 3, 2 }, false);
    clippedContext.fillVerticalGradient({ 0, 0, 3, 4 }, Colour(0, 0, 0, 255), Colour(255, 255, 255, 255), 1);
    EXPECT_EQ(clipped.at(1, 1), white);
    EXPECT_EQ(hex(clipped.at(1, 2)), hex(0xFF7F7F7Fu));

    // Any other mode multiplies: opaque red into white keeps red.
    PaintCanvas multiplied(3, 2, white);
    PaintContext multiplyContext(multiplied.origin(), multiplied.size(), multiplied.stride());
    multiplyContext.fillVerticalGradient({ 0, 0, 3, 2 }, red, red, 0);
    EXPECT_EQ(hex(multiplied.at(0, 1)), hex(opaqueRed));
}

TEST(PaintContext, VerticalGradientLineSoftSpanAndCapsule)
{
    PaintCanvas canvas(12, 12, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    // colour1 belongs to y1 even when y1 is the lower end: row 8 (t = 0) is the upper colour
    // at full strength with the formula, 255 × 255 >> 8 = 254 for red.
    context.drawVerticalGradientLine(1, 10, 8, Colour(0, 0, 255, 255), red);
    EXPECT_EQ(hex(canvas.at(1, 8)), hex(0xFFFE0000u));
    EXPECT_EQ(canvas.at(1, 10), white);
    EXPECT_NE(canvas.at(1, 9), white);

    // The soft span is strongest in its middle and leaves its first row untouched (t = 0).
    context.drawVerticalSoftSpan(3, black, 2.0f, 10.0f);
    EXPECT_EQ(canvas.at(3, 2), white);
    EXPECT_EQ(canvas.at(3, 6), 0xFF000000u);
    EXPECT_LT(canvas.at(3, 4) & 0xFF, 255u);
    EXPECT_EQ(canvas.at(3, 10), white);

    // The capsule covers its axis and rounds its ends.
    context.drawVerticalCapsule(8, black, 3.0f, 7.0f, 2.0f);
    EXPECT_EQ(canvas.at(8, 5), 0xFF000000u);
    EXPECT_EQ(canvas.at(8, 0), white);
    EXPECT_EQ(canvas.at(11, 5), white);
}

// Beyond its ends the capsule's axis stops at the end columns: the round caps are centred on
// the segment's ends, for a sloped segment and for a dot (y1 = y2).
TEST(PaintContext, CapsuleCapsAreCentredOnTheSegmentsEnds)
{
    struct Case
    {
        const char* what;
        float y1, y2;
        int32_t column, row; // a cap pixel one radius less one from its end: full colour
    };
    const Case cases[] = {
        { "sloped, upper cap", 4.0f, 6.0f, 8, 3 },  { "sloped, lower cap", 4.0f, 6.0f, 9, 7 },
        { "reversed, upper cap", 6.0f, 4.0f, 9, 3 }, { "reversed, lower cap", 6.0f, 4.0f, 8, 7 },
        { "dot, above", 5.0f, 5.0f, 8, 3 },          { "dot, below", 5.0f, 5.0f, 9, 7 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PaintCanvas canvas(16, 12, white);
        PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
        const float radius = c.y1 == c.y2 ? 3.0f : 2.0f;
        context.drawVerticalCapsule(8, black, c.y1, c.y2, radius);
        // Distance radius − 1 from the end: the ramp's first step, full alpha through the formula.
        EXPECT_EQ(hex(canvas.at(c.column, c.row)), hex(0xFF000000u));
    }
}

TEST(PaintContext, DrawRectOutline)
{
    PaintCanvas canvas(8, 8, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.drawRect({ 1, 1, 4, 3 }, red);
    // Columns use the formula at their first pixel (254), opaque inside, nothing at their end.
    EXPECT_EQ(changedPixels(canvas, 0, 0, 8, 8),
              "1,1=0xFFFE0000 2,1=0xFFFF0000 3,1=0xFFFF0000 4,1=0xFFFE0000 "
              "1,2=0xFFFF0000 4,2=0xFFFF0000 "
              "1,3=0xFFFF0000 2,3=0xFFFF0000 3,3=0xFFFF0000 4,3=0xFFFF0000 ");
}

TEST(PaintContext, PlotPointsStoreWordsInsideTheClip)
{
    PaintCanvas canvas(8, 8, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.setClipRect({ 0, 0, 6, 6 }, false);
    const PlotPoint points[] = { { 1, 2, 0x12345678u }, { 3, 3, 0x80000000u }, { 7, 1, 0xFF00FF00u } };
    context.plotPoints(points, 3, 1.5f);
    EXPECT_EQ(changedPixels(canvas, 0, 0, 8, 8), "1,3=0x12345678 4,4=0x80000000 ");
}

TEST(PaintContext, StateStack)
{
    PaintCanvas canvas(20, 20, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.restoreState(true); // empty: nothing
    EXPECT_EQ(context.getClipRect(false), (Rectangle<int32_t>(0, 0, 20, 20)));

    context.translate(3, 4);
    context.setClipRect({ 1, 1, 5, 5 }, true);
    context.saveState();
    for (int i = 0; i < 40; ++i)
    {
        context.translate(1, 1);
        context.setClipRect({ i % 20, 0, 1, 1 }, false);
        context.saveState();
    }
    EXPECT_EQ(context.getNumSavedStates(), 41);
    for (int i = 0; i < 40; ++i)
        context.restoreState(true);
    // Peeking twice gives the same state twice and keeps it.
    for (int i = 0; i < 2; ++i)
    {
        context.translate(7, 7);
        context.setClipRect({ 0, 0, 1, 1 }, false);
        context.restoreState(false);
        int32_t x = 0, y = 0;
        context.getOrigin(x, y);
        EXPECT_EQ(x, 3);
        EXPECT_EQ(y, 4);
        EXPECT_EQ(context.getClipRect(false), (Rectangle<int32_t>(4, 5, 5, 5)));
        EXPECT_EQ(context.getClipRect(true), (Rectangle<int32_t>(1, 1, 5, 5)));
    }
    EXPECT_EQ(context.getNumSavedStates(), 1);

    // intersectClipRect returns the clip from before and narrows it.
    EXPECT_EQ(context.intersectClipRect({ 3, 0, 10, 10 }, true), (Rectangle<int32_t>(1, 1, 5, 5)));
    EXPECT_EQ(context.getClipRect(false), (Rectangle<int32_t>(6, 5, 3, 5)));
    context.restoreState(true);
    EXPECT_EQ(context.getNumSavedStates(), 0);

    int32_t stride = 0;
    EXPECT_EQ(context.getPixels(stride, false), canvas.origin());
    EXPECT_EQ(context.getPixels(stride, true), &canvas.at(3, 4));
    EXPECT_EQ(stride, canvas.stride());
    context.resetOrigin();
    EXPECT_EQ(context.getPixels(stride, true), canvas.origin());
    EXPECT_EQ(PaintContext::getBorderSize(), 16);
}

TEST(PaintContext, ClipNeverLeavesTheBuffer)
{
    PaintCanvas canvas(10, 10, white);
    PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
    context.setClipRect({ -16, -16, 42, 42 }, false);
    EXPECT_EQ(context.getClipRect(false), (Rectangle<int32_t>(0, 0, 10, 10)));
    context.fillAll(red, false);
    // The border of the buffer stays as it was.
    EXPECT_EQ(canvas.at(-1, 5), white);
    EXPECT_EQ(canvas.at(10, 5), white);
    EXPECT_EQ(canvas.at(5, -1), white);
    EXPECT_EQ(canvas.at(5, 10), white);
    EXPECT_EQ(canvas.at(9, 9), opaqueRed);

    context.translate(8, 8);
    context.setClipRect({ 0, 0, 100, 100 }, true);
    EXPECT_EQ(context.getClipRect(false), (Rectangle<int32_t>(8, 8, 2, 2)));
    context.setClipRect({ 2147483000, 5, 2147483000, 5 }, false);
    EXPECT_EQ(context.getClipRect(false).width, 0);

    // A smaller buffer keeps only the part of the clip inside it.
    context.setClipRect({ 2, 2, 8, 8 }, false);
    context.setPixels(canvas.origin(), 5, 5, canvas.stride());
    EXPECT_EQ(context.getClipRect(false), (Rectangle<int32_t>(2, 2, 3, 3)));
}

TEST(PaintContext, WithoutBufferEverythingIsANoOp)
{
    PaintContext context;
    EXPECT_EQ(context.getSize(), (Size<int32_t>(0, 0)));
    EXPECT_EQ(context.getClipRect(false), (Rectangle<int32_t>()));
    context.setClipRect({ 0, 0, 100, 100 }, false);
    context.fillAll(red, false);
    context.fillCircle(red, 5.0f, 5.0f, 4.0f);
    context.drawLineAntialiased(red, 0.0, 0.0, 50.0, 40.0);
    context.drawText({ 0, 0, 100, 100 }, "text", red, 0);
    EXPECT_EQ(context.getClipRect(false).width, 0);
}

TEST(PaintContext, OverAnImage)
{
    Image image(4, 3, true);
    PaintContext context(image);
    EXPECT_EQ(context.getSize(), (Size<int32_t>(4, 3)));
    EXPECT_EQ(context.getClipRect(false), (Rectangle<int32_t>(0, 0, 4, 3)));
    context.fillRect({ -5, -5, 20, 20 }, red, false);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(image.getPixelPointer(3, 2)), opaqueRed);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(image.getPixelPointer(4, 2)), 0u);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(image.getPixelPointer(0, -1)), 0u);

    PaintContext overNull { Image() };
    EXPECT_EQ(overNull.getClipRect(false).width, 0);
}

TEST(PaintContext, EveryOperationHalfOutsideTheClipChangesNothingOutsideIt)
{
    struct Case
    {
        const char* what;
        std::function<void(PaintContext&)> draw;
    };
    HandMadeGlyphs glyphs(12.0);
    glyphs.add('A', 5.5f, -1, -2, makeGlyphImage(4, 9, 255, 128, 255));
    glyphs.add('g', 4.7f, 0, 3, makeGlyphImage(3, 12, 200, 255, 90));
    const Image glyph = makeGlyphImage(5, 7, 255, 255, 255);
    // The clip is (12, 10, 16, 14) in buffer coordinates; the origin (5, 3). Every shape
    // straddles a clip edge.
    const Case cases[] = {
        { "blendPixel", [](PaintContext& c) { for (int i = 0; i < 40; ++i) c.blendPixel(i - 8, i - 6, red); } },
        { "blendPixelWithCoverage", [](PaintContext& c) { for (int i = 0; i < 40; ++i) c.blendPixelWithCoverage(i - 8, 10, red, 0.7f); } },
        { "horizontal line", [](PaintContext& c) { c.drawHorizontalLine(8, -20, 60, halfRed); c.drawHorizontalLine(9, 3, 60, red); } },
        { "vertical line", [](PaintContext& c) { c.drawVerticalLine(10, -20, 60, halfRed); c.drawVerticalLine(11, 3, 60, red); } },
        { "gradient line", [](PaintContext& c) { c.drawVerticalGradientLine(9, -20, 60, red, black); } },
        { "vertical span", [](PaintContext& c) { c.drawVerticalSpanAntialiased(9, red, -20.3f, 60.6f); c.drawVerticalSpanAntialiased(22, red, 10.5f, 20.99f); } },
        { "horizontal span", [](PaintContext& c) { c.drawHorizontalSpanAntialiased(9, red, -20.3f, 60.6f); c.drawHorizontalSpanAntialiased(20, red, 10.5f, 22.99f); } },
        { "soft span", [](PaintContext& c) { c.drawVerticalSoftSpan(9, red, -20.0f, 60.0f); } },
        { "capsule", [](PaintContext& c) { c.drawVerticalCapsule(7, red, 0.0f, 30.0f, 4.0f); c.drawVerticalCapsule(22, red, 5.0f, 8.0f, 3.0f); } },
        { "line", [](PaintContext& c) { c.drawLineAntialiased(red, -10.0, -3.0, 40.0, 33.0); c.drawLineAntialiased(red, 23.0, 0.0, 22.0, 40.0); c.drawLineAntialiased(red, 0.0, 7.0, 40.0, 7.0); } },
        { "disc", [](PaintContext& c) { c.fillCircle(red, 7.0f, 7.0f, 6.5f); c.fillCircle(halfRed, 23.0f, 21.0f, 4.2f); } },
        { "ring", [](PaintContext& c) { c.drawRing(red, 7.0f, 7.0f, 6.5f, 2.0f); c.drawRing(halfRed, 23.0f, 21.0f, 4.2f, 1.0f); } },
        { "arc", [](PaintContext& c) { c.drawArc(red, 7.0f, 7.0f, 6.5f, 2.0f, 0.0f, 5.0f); c.drawArc(red, 23.0f, 21.0f, 4.2f, 3.0f, 5.0f, 1.0f); } },
        { "fillRect", [](PaintContext& c) { c.fillRect({ 0, 0, 12, 12 }, red, false); c.fillRect({ 15, 15, 12, 12 }, halfRed, true); } },
        { "fillAll", [](PaintContext& c) { c.fillAll(halfRed, true); c.fillAll(red, false); } },
        { "drawRect", [](PaintContext& c) { c.drawRect({ 2, 2, 15, 30 }, red); c.drawRect({ -5, 15, 40, 30 }, halfRed); } },
        { "rounded rect", [](PaintContext& c) { c.fillRoundedRect({ 2, 2, 16, 16 }, 4, red); c.fillRoundedRectCorners({ 15, 15, 20, 20 }, 1, 5, 3, 7, halfRed); } },
        { "checkerboard", [](PaintContext& c) { c.fillCheckerboard({ -3, -3, 40, 40 }, red, halfRed, 3); } },
        { "gradient blend", [](PaintContext& c) { c.fillVerticalGradient({ -3, -3, 40, 40 }, red, halfRed, 1); } },
        { "gradient multiply", [](PaintContext& c) { c.fillVerticalGradient({ -3, -3, 40, 40 }, red, black, 0); } },
        { "plotPoints", [](PaintContext& c) {
              const PlotPoint points[] = { { 6, 6, 0xFF00FF00u }, { 7, 7, 0xFF00FF00u }, { 30, 3, 0xFF00FF00u }, { 10, 25, 0xFF00FF00u } };
              c.plotPoints(points, 4, 1.0f); } },
        { "text", [&glyphs](PaintContext& c) { c.drawText({ -2, 0, 30, 20 }, "AgAgAgAgAg", red, 2, glyphs); c.drawText({ 15, 15, 40, 30 }, "gAgA", halfRed, 8, glyphs); } },
        { "text with shadow", [&glyphs](PaintContext& c) { c.drawTextWithShadow({ 0, 2, 40, 14 }, "AgAgAgAg", red, 5, 200, 3.0, glyphs); } },
        { "glyph", [&glyph](PaintContext& c) { c.drawGlyph(glyph, 5, 5, red, 1); c.drawGlyph(glyph, 20, 18, halfRed, 2); } },
    };
    const auto guard = [](int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 8 | 0x55u; };
    const Rectangle<int32_t> clip(12, 10, 16, 14);
    for (bool bottomUp : { false, true })
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (bottomUp ? " bottom-up" : " top-down"));
            PaintCanvas canvas(40, 36, 0, bottomUp);
            canvas.fillWith(guard);
            PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
            context.translate(5, 3);
            context.setClipRect(clip, false);
            c.draw(context);
            int changedInside = 0;
            for (int32_t y = -PaintCanvas::border; y < canvas.height + PaintCanvas::border; ++y)
                for (int32_t x = -PaintCanvas::border; x < canvas.width + PaintCanvas::border; ++x)
                {
                    const bool inside = x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
                    if (inside)
                        changedInside += canvas.at(x, y) != guard(x, y);
                    else
                        ASSERT_EQ(hex(canvas.at(x, y)), hex(guard(x, y))) << "at " << x << "," << y;
                }
            EXPECT_GT(changedInside, 0) << "the operation drew nothing inside the clip";
            EXPECT_EQ(context.getClipRect(false), clip);
        }
}
// Extents, radii and origins at the ends of the int range draw what lies inside the clip and
// nothing else, without overflowing their arithmetic. Inside the clip each shows what the same
// shape drawn with moderate numbers shows there (a shape far past the clip's edges looks the
// same within it); a shape wholly beyond the range's ends leaves the clip untouched.
TEST(PaintContext, ShapesAtTheEndsOfTheIntRange)
{
    constexpr int32_t big = std::numeric_limits<int32_t>::max();
    constexpr int32_t least = std::numeric_limits<int32_t>::min();
    using Draw = std::function<void(PaintContext&)>;
    struct Case
    {
        const char* what;
        int32_t originX;
        Draw draw;
        Draw sameInside; // null: nothing inside the clip changes
        bool drawsInside;
    };
    const Case cases[] = {
        { "rounded rect ending past the range", 0, [](PaintContext& c) { c.fillRoundedRect({ 4, 4, big, big }, 3, red); },
          [](PaintContext& c) { c.fillRoundedRect({ 4, 4, 100, 100 }, 3, red); }, true },
        { "rounded rect starting at the range's end", 0, [](PaintContext& c) { c.fillRoundedRect({ big - 2, big - 2, 10, 10 }, 5, red); },
          nullptr, false },
        // Corners larger than the rectangle leave no straight part, and their arcs lie
        // outside the clip.
        { "rounded rect of huge radii", 0, [](PaintContext& c) { c.fillRoundedRectCorners({ 4, 4, 30, 20 }, big, least, big, 1 << 30, red); },
          [](PaintContext& c) { c.fillRoundedRectCorners({ 4, 4, 30, 20 }, 1000, 0, 1000, 1000, red); }, false },
        { "rounded rect of a huge radius", 0, [](PaintContext& c) { c.fillRoundedRect({ 4, 4, big, 20 }, big, red); },
          [](PaintContext& c) { c.fillRoundedRect({ 4, 4, 100, 20 }, 1000, red); }, false },
        { "rounded rect long and low with a small radius", 0, [](PaintContext& c) { c.fillRoundedRect({ 4, 4, big, 10 }, 4, red); },
          [](PaintContext& c) { c.fillRoundedRect({ 4, 4, 100, 10 }, 4, red); }, true },
        { "rounded rect from the range's start", 0, [](PaintContext& c) { c.fillRoundedRect({ least, least, big, big }, 3, red); },
          nullptr, false },
        { "outline ending past the range", 0, [](PaintContext& c) { c.drawRect({ 4, 4, big, big }, red); },
          [](PaintContext& c) { c.drawRect({ 4, 4, 100, 100 }, red); }, true },
        { "outline starting at the range's end", 0, [](PaintContext& c) { c.drawRect({ big, big - 1, 5, 5 }, red); },
          nullptr, false },
        { "outline from the range's start", 0, [](PaintContext& c) { c.drawRect({ least, least, big, big }, red); },
          nullptr, false },
        { "outline through a far origin", big - 3, [](PaintContext& c) { c.drawRect({ 2, 4, 20, 8 }, red); }, nullptr, false },
        { "rounded rect through a far origin", big - 3, [](PaintContext& c) { c.fillRoundedRect({ 2, 4, 20, 8 }, 3, red); },
          nullptr, false },
        // Every pixel of the region lies within its width and height of every other.
        { "region outline of radius 2^30", 0, [](PaintContext& c) { c.applyOutline({ 4, 4, 10, 10 }, 1 << 30, red); },
          [](PaintContext& c) { c.applyOutline({ 4, 4, 10, 10 }, 20, red); }, true },
    };
    // Opaque, except a transparent block where the region outline has something to show.
    const auto guard = [](int32_t x, int32_t y) {
        if (x >= 8 && x < 11 && y >= 8 && y < 11)
            return 0u;
        return 0xFF000000u | static_cast<uint32_t>((x * 7 + y * 13) & 0xFF) << 8 | 0x55u;
    };
    const Rectangle<int32_t> clip(2, 2, 20, 16);
    const auto inClip = [&](int32_t x, int32_t y) {
        return x >= clip.x && x < clip.x + clip.width && y >= clip.y && y < clip.y + clip.height;
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PaintCanvas canvas(30, 24, 0);
        canvas.fillWith(guard);
        PaintContext context(canvas.origin(), canvas.size(), canvas.stride());
        context.setClipRect(clip, false);
        context.translate(c.originX, 0);
        c.draw(context);

        PaintCanvas expected(30, 24, 0);
        expected.fillWith(guard);
        if (c.sameInside)
        {
            PaintContext reference(expected.origin(), expected.size(), expected.stride());
            reference.setClipRect(clip, false);
            c.sameInside(reference);
        }
        int32_t changedInside = 0;
        for (int32_t y = -PaintCanvas::border; y < canvas.height + PaintCanvas::border; ++y)
            for (int32_t x = -PaintCanvas::border; x < canvas.width + PaintCanvas::border; ++x)
            {
                if (inClip(x, y))
                    changedInside += expected.at(x, y) != guard(x, y) ? 1 : 0;
                ASSERT_EQ(hex(canvas.at(x, y)), hex(expected.at(x, y))) << "at " << x << "," << y;
            }
        EXPECT_EQ(changedInside > 0, c.drawsInside) << changedInside << " pixels inside the clip";
    }
}
} // namespace d1framework
