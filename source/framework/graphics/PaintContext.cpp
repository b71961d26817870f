/*
 * Carries out PaintContext's software drawing on a buffer of 32-bit premultiplied pixels. Each
 * operation moves its coordinates by the origin into buffer coordinates, cuts them to the clip in
 * 64-bit arithmetic through intersect or toClippedArea, then writes through pixelAt and the row
 * helpers fillRowPattern, blendRowSolid and blendPixelSolid. setPixels, setClipRect and
 * intersectClipRect keep the clip inside [0, width) × [0, height), which is what lets the inner
 * loops address pixels without bounds tests. saveState and restoreState copy origin, buffer and
 * clip together, so a restore can bring back a different buffer. Anti-aliased spans give their end
 * pixels fractional coverage and fill the pixels between them at the colour's alpha.
 */
#include "framework/graphics/PaintContext.h"

#include "framework/foundation/FloatToInt.h"
#include "framework/graphics/FallbackFont.h"
#include "framework/graphics/Image.h"
#include "framework/graphics/PixelRows.h"

#include <algorithm>
#include <cmath>

namespace d1framework
{
namespace
{
// The intersection of two rectangles in 64-bit arithmetic; width and height 0 when empty.
Rectangle<int32_t> intersect(int64_t x, int64_t y, int64_t w, int64_t h, const Rectangle<int32_t>& other) noexcept
{
    const int64_t left = std::max<int64_t>(x, other.x);
    const int64_t top = std::max<int64_t>(y, other.y);
    const int64_t right = std::min<int64_t>(x + w, static_cast<int64_t>(other.x) + other.width);
    const int64_t bottom = std::min<int64_t>(y + h, static_cast<int64_t>(other.y) + other.height);
    // Equal edges count as empty, so a rectangle of zero width or height yields nothing.
    if (right <= left || bottom <= top)
        return {};
    return { static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
             static_cast<int32_t>(bottom - top) };
}

// The colour with its alpha forced to 255, stored directly where an opaque colour needs no blend.
uint32_t opaqueWord(Colour colour) noexcept
{
    return 0xFF000000u | (colour.getARGB() & 0xFFFFFFu);
}

// The colour premultiplied by its alpha (c × a / 255) as a pixel word.
uint32_t premultipliedWord(Colour colour) noexcept
{
    colour.premultiply();
    return colour.getARGB();
}

uint8_t alphaWithCoverage(Colour colour, float coverage) noexcept
{
    // The & 255 wraps coverage outside 0..1: alpha 200 × 1.5 = 300 becomes 44.
    return static_cast<uint8_t>(truncateToInt(colour.getAlpha() * coverage) & 255);
}
} // namespace

PaintContext::PaintContext() : font(FallbackFont::getInstance()) {}

PaintContext::PaintContext(const Image& image) : font(FallbackFont::getInstance())
{
    if (!image.isNull())
        setPixels(reinterpret_cast<uint32_t*>(image.getPixelPointer(0, 0)), image.getWidth(), image.getHeight(),
                  image.getStride());
    // setPixels intersects with the previous clip, which is still empty here, so the full clip has
    // to be assigned afterwards.
    clip = { 0, 0, width, height };
}

PaintContext::PaintContext(uint32_t* newPixels, Size<int32_t> size, int32_t newStride)
    : font(FallbackFont::getInstance())
{
    setPixels(newPixels, size.width, size.height, newStride);
    clip = { 0, 0, width, height };
}

PaintContext::~PaintContext() = default;

void PaintContext::setPixels(uint32_t* newPixels, int32_t newWidth, int32_t newHeight, int32_t newStride) noexcept
{
    // Any invalid combination leaves no buffer and size 0, which empties the clip below; the
    // stride is kept as given.
    const bool valid = newPixels != nullptr && newWidth > 0 && newHeight > 0;
    pixels = valid ? newPixels : nullptr;
    width = valid ? newWidth : 0;
    height = valid ? newHeight : 0;
    stride = newStride;
    // The clip can only shrink here: clip {0, 0, 500, 400} and a new 300 × 300 buffer give {0, 0,
    // 300, 300}, and a larger buffer does not widen it.
    clip = intersect(clip.x, clip.y, clip.width, clip.height, { 0, 0, width, height });
}

uint32_t* PaintContext::getPixels(int32_t& strideOut, bool atOrigin) const noexcept
{
    strideOut = stride;
    if (!atOrigin || pixels == nullptr)
        return pixels;
    // The origin is not checked against the buffer.
    return pixelAt(originX, originY);
}

void PaintContext::setClipRect(Rectangle<int32_t> rect, bool relative) noexcept
{
    // The clip never reaches outside the buffer, so no operation can write beyond it.
    const int64_t dx = relative ? originX : 0;
    const int64_t dy = relative ? originY : 0;
    // rect.x + dx is an int64 sum, so a large origin cannot overflow before the cut.
    clip = intersect(rect.x + dx, rect.y + dy, rect.width, rect.height, { 0, 0, width, height });
}

Rectangle<int32_t> PaintContext::getClipRect(bool relative) const noexcept
{
    if (!relative)
        return clip;
    return { clip.x - originX, clip.y - originY, clip.width, clip.height };
}

Rectangle<int32_t> PaintContext::intersectClipRect(Rectangle<int32_t> rect, bool relative) noexcept
{
    const Rectangle<int32_t> previous = getClipRect(relative);
    const int64_t dx = relative ? originX : 0;
    const int64_t dy = relative ? originY : 0;
    // The rectangle is cut by the current clip, which already lies inside the buffer, so the
    // result does too.
    clip = intersect(rect.x + dx, rect.y + dy, rect.width, rect.height, clip);
    return previous;
}

void PaintContext::saveState()
{
    static_cast<void>(savedStates.add({ originX, originY, pixels, width, height, stride, clip }));
}

void PaintContext::restoreState(bool pop) noexcept
{
    if (savedStates.isEmpty())
        return;
    const int32_t top = savedStates.size() - 1;
    const PaintState& state = savedStates[top];
    originX = state.originX;
    originY = state.originY;
    pixels = state.pixels;
    width = state.width;
    height = state.height;
    stride = state.stride;
    clip = state.clip;
    // Without pop the record stays, so the same state can be restored repeatedly.
    if (pop)
        savedStates.removeAt(top);
}

Rectangle<int32_t> PaintContext::toClippedArea(Rectangle<int32_t> rect) const noexcept
{
    return toClippedArea(rect.x, rect.y, rect.width, rect.height);
}

Rectangle<int32_t> PaintContext::toClippedArea(int64_t x, int64_t y, int64_t w, int64_t h) const noexcept
{
    return intersect(x + originX, y + originY, w, h, clip);
}

void PaintContext::blendColourPixel(uint32_t* pixel, Colour colour, uint32_t alpha, bool opaqueShortcut) noexcept
{
    // The colour's own alpha plays no part here; the caller's alpha, for instance one scaled by
    // coverage, decides the blend.
    if (alpha == 0)
        return;
    if (alpha == 255 && opaqueShortcut)
        *pixel = opaqueWord(colour);
    else
        *pixel = blendPixelSolid(*pixel, scaleColourWord(colour.getRed(), colour.getGreen(), colour.getBlue(), alpha),
                                 alpha);
}

void PaintContext::blendColourRun(uint32_t* run, Colour colour, uint32_t alpha, int32_t count) noexcept
{
    // Alpha 0 is not tested; callers skip such runs themselves.
    if (alpha == 255)
        fillRowPattern(run, opaqueWord(colour), count);
    else
        blendRowSolid(run, scaleColourWord(colour.getRed(), colour.getGreen(), colour.getBlue(), alpha), alpha, count);
}

void PaintContext::blendAbsolute(int32_t x, int32_t y, Colour colour, float coverage) noexcept
{
    blendColourPixel(pixelAt(x, y), colour, alphaWithCoverage(colour, coverage), false);
}

void PaintContext::blendPixel(int32_t x, int32_t y, Colour colour) noexcept
{
    // 64-bit sums keep origin plus coordinate from overflowing; passing the clip test guarantees
    // the casts fit.
    const int64_t ax = static_cast<int64_t>(x) + originX;
    const int64_t ay = static_cast<int64_t>(y) + originY;
    if (isInsideClip(ax, ay))
        blendColourPixel(pixelAt(static_cast<int32_t>(ax), static_cast<int32_t>(ay)), colour, colour.getAlpha(), true);
}

void PaintContext::blendPixelWithCoverage(int32_t x, int32_t y, Colour colour, float coverage) noexcept
{
    // Full coverage of an opaque colour still reaches the shortcut and stores the opaque word.
    blendPixel(x, y, colour.withAlpha(alphaWithCoverage(colour, coverage)));
}

void PaintContext::drawHorizontalLine(int32_t y, int32_t x1, int32_t x2, Colour colour) noexcept
{
    // Example: x1 9, x2 3, origin (10, 0) gives a run from 13 of width 6, pixels 13..18; x 9
    // itself is excluded.
    const Rectangle<int32_t> run =
        intersect(static_cast<int64_t>(std::min(x1, x2)) + originX, static_cast<int64_t>(y) + originY,
                  static_cast<int64_t>(std::max(x1, x2)) - std::min(x1, x2), 1, clip);
    if (run.width > 0 && colour.getAlpha() != 0)
        blendColourRun(pixelAt(run.x, run.y), colour, colour.getAlpha(), run.width);
}

void PaintContext::drawVerticalLine(int32_t x, int32_t y1, int32_t y2, Colour colour) noexcept
{
    const Rectangle<int32_t> run =
        intersect(static_cast<int64_t>(x) + originX, static_cast<int64_t>(std::min(y1, y2)) + originY, 1,
                  static_cast<int64_t>(std::max(y1, y2)) - std::min(y1, y2), clip);
    const uint32_t alpha = colour.getAlpha();
    if (run.height < 1 || alpha == 0)
        return;
    // The word is computed once for the column; alpha 255 stores it directly in each row.
    const uint32_t word = alpha == 255 ? opaqueWord(colour) : premultipliedWord(colour);
    for (int32_t row = run.y; row < run.y + run.height; ++row)
    {
        uint32_t* pixel = pixelAt(run.x, row);
        *pixel = alpha == 255 ? word : blendPixelSolid(*pixel, word, alpha);
    }
}

void PaintContext::drawVerticalSpanAntialiased(int32_t x, Colour colour, float y1, float y2) noexcept
{
    const int64_t ax = static_cast<int64_t>(x) + originX;
    if (ax < clip.x || ax >= static_cast<int64_t>(clip.x) + clip.width)
        return;
    const float top = std::max(std::min(y1, y2) + static_cast<float>(originY), static_cast<float>(clip.y));
    const float bottom =
        std::min(std::max(y1, y2) + static_cast<float>(originY), static_cast<float>(clip.y + clip.height) - 0.0001f);
    if (!(top < bottom)) // also NaN
        return;
    // Both ends now lie inside the clip's rows, so they convert safely.
    const int32_t column = static_cast<int32_t>(ax);
    // Far from zero, 0.0001 below the edge rounds back to the edge itself in float.
    const int32_t first = static_cast<int32_t>(top);
    const int32_t last = std::min(static_cast<int32_t>(bottom), clip.y + clip.height - 1);
    // Example: clip rows 0..99, span 10.25..12.5: first 10, last 12; row 10 gets coverage 0.75,
    // row 11 full alpha, row 12 coverage 0.5. A span 3.2..3.7 stays in one row with coverage 0.5.
    if (first == last)
    {
        blendAbsolute(column, first, colour, bottom - top);
        return;
    }
    blendAbsolute(column, first, colour, static_cast<float>(first + 1) - top);
    for (int32_t row = first + 1; row < last; ++row)
        blendColourPixel(pixelAt(column, row), colour, colour.getAlpha(), true);
    blendAbsolute(column, last, colour, bottom - static_cast<float>(last));
}

void PaintContext::drawHorizontalSpanAntialiased(int32_t y, Colour colour, float x1, float x2) noexcept
{
    const int64_t ay = static_cast<int64_t>(y) + originY;
    if (ay < clip.y || ay >= static_cast<int64_t>(clip.y) + clip.height)
        return;
    // The far end stops just short of the clip's edge, as for a column: at the edge itself the
    // last pixel would be the one past the clip.
    const float left = std::max(std::min(x1, x2) + static_cast<float>(originX), static_cast<float>(clip.x));
    const float right =
        std::min(std::max(x1, x2) + static_cast<float>(originX), static_cast<float>(clip.x + clip.width) - 0.0001f);
    if (!(left < right))
        return;
    const int32_t row = static_cast<int32_t>(ay);
    const int32_t first = static_cast<int32_t>(left);
    const int32_t last = std::min(static_cast<int32_t>(right), clip.x + clip.width - 1);
    if (first == last)
    {
        blendAbsolute(first, row, colour, right - left);
        return;
    }
    blendAbsolute(first, row, colour, static_cast<float>(first + 1) - left);
    // The interior run is drawn only when pixels lie between the ends and the alpha is non-zero,
    // since blendColourRun does not test alpha 0.
    if (last - first > 1 && colour.getAlpha() != 0)
        blendColourRun(pixelAt(first + 1, row), colour, colour.getAlpha(), last - first - 1);
    blendAbsolute(last, row, colour, right - static_cast<float>(last));
}

void PaintContext::drawVerticalSoftSpan(int32_t x, Colour colour, float y1, float y2) noexcept
{
    const int64_t ax = static_cast<int64_t>(x) + originX;
    const float low = std::min(y1, y2) + static_cast<float>(originY);
    const float high = std::max(y1, y2) + static_cast<float>(originY);
    // The finite test rejects infinite ends and differences, so the division below stays
    // meaningful.
    if (ax < clip.x || ax >= static_cast<int64_t>(clip.x) + clip.width || !(low < high) || !std::isfinite(high - low))
        return;
    // floor and ceil are clamped to the clip's rows in double, so the int casts stay in range.
    const double first = std::max<double>(std::floor(low), clip.y);
    const double last = std::min<double>(std::ceil(high), static_cast<double>(clip.y) + clip.height - 1);
    if (first > last)
        return;
    for (int32_t row = static_cast<int32_t>(first); row <= static_cast<int32_t>(last); ++row)
    {
        const float t = (static_cast<float>(row) - low) / (high - low);
        if (!(t >= 0.0f && t < 1.0f))
            continue;
        const float w = t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
        // Alpha is the colour's alpha × √(tent weight). Example: low 0, high 4, alpha 255: row 0
        // has t 0 and is skipped by blendColourPixel, row 1 has t 0.25, w 0.5 and alpha 180, row 2
        // gets 255, and row 4 (t 1) is skipped.
        const uint32_t alpha = static_cast<uint32_t>(truncateToInt(colour.getAlpha() * std::sqrt(w))) & 255;
        blendColourPixel(pixelAt(static_cast<int32_t>(ax), row), colour, alpha, false);
    }
}

void PaintContext::fillRect(Rectangle<int32_t> rect, Colour colour, bool blend) noexcept
{
    if (rect.width < 1 || rect.height < 1)
        return;
    const Rectangle<int32_t> area = toClippedArea(rect);
    if (area.width < 1)
        return;
    const uint32_t alpha = colour.getAlpha();
    // Without blend the premultiplied word replaces the pixels, alpha below 255 included; with
    // blend at alpha 255 the premultiplied word is the opaque colour, so one path serves both.
    if (!blend || alpha == 255)
    {
        const uint32_t word = premultipliedWord(colour);
        for (int32_t row = area.y; row < area.y + area.height; ++row)
            fillRowPattern(pixelAt(area.x, row), word, area.width);
        return;
    }
    // With blend, an alpha of 0 changes nothing.
    if (alpha == 0)
        return;
    const uint32_t word = scaleColourWord(colour.getRed(), colour.getGreen(), colour.getBlue(), alpha);
    for (int32_t row = area.y; row < area.y + area.height; ++row)
        blendRowSolid(pixelAt(area.x, row), word, alpha, area.width);
}

void PaintContext::fillAll(Colour colour, bool blend) noexcept
{
    // The relative clip is used because fillRect adds the origin back.
    fillRect(getClipRect(true), colour, blend);
}

void PaintContext::drawRect(Rectangle<int32_t> rect, Colour colour) noexcept
{
    if (rect.width < 1 || rect.height < 1)
        return;
    // The sides in buffer coordinates, each cut to the clip in 64 bits: a rectangle reaching past
    // the int range keeps the sides that lie inside it.
    const int64_t left = int64_t { rect.x } + originX;
    const int64_t right = left + rect.width - 1;
    const int64_t top = int64_t { rect.y } + originY;
    const int64_t bottom = top + rect.height - 1;
    // The origin is zeroed so that toClippedArea and the span and line calls, which add it, work
    // in buffer coordinates here; it is restored at the end.
    const int32_t savedX = originX, savedY = originY;
    originX = originY = 0;
    for (const int64_t column : { left, right })
    {
        const Rectangle<int32_t> side = toClippedArea(column, top, 1, rect.height);
        // Integer ends top and bottom + 1 give both end pixels coverage 1, so each side is solid.
        if (side.width > 0)
            drawVerticalSpanAntialiased(side.x, colour, static_cast<float>(top), static_cast<float>(bottom + 1));
    }
    // The top and bottom run over [left + 1, right) in either order, as a line does.
    const int64_t from = std::min(left + 1, right), to = std::max(left + 1, right);
    for (const int64_t row : { top, bottom })
    {
        const Rectangle<int32_t> edge = toClippedArea(from, row, to - from, 1);
        if (edge.width > 0)
            drawHorizontalLine(edge.y, edge.x, edge.x + edge.width, colour);
    }
    originX = savedX;
    originY = savedY;
}

void PaintContext::fillCheckerboard(Rectangle<int32_t> rect, Colour colour1, Colour colour2, int32_t cellSize) noexcept
{
    if (cellSize < 1 || rect.width < 1 || rect.height < 1)
        return;
    // Cells are anchored to buffer coordinates, so the pattern does not move with the origin.
    const Rectangle<int32_t> area = toClippedArea(rect);
    if (area.width < 1)
        return;
    const uint32_t words[2] = { premultipliedWord(colour1), premultipliedWord(colour2) };
    const uint32_t alphas[2] = { colour1.getAlpha(), colour2.getAlpha() };
    for (int32_t row = area.y; row < area.y + area.height; ++row)
    {
        // Runs of one cell: buffer coordinates are never negative, so the division is a floor.
        const int32_t rowCell = row / cellSize;
        for (int32_t x = area.x; x < area.x + area.width;)
        {
            const int32_t cell = x / cellSize;
            const int32_t runEnd = static_cast<int32_t>(
                std::min<int64_t>(static_cast<int64_t>(cell + 1) * cellSize, static_cast<int64_t>(area.x) + area.width));
            const int which = (cell ^ rowCell) & 1;
            // With alpha 255 the premultiplied blend leaves exactly the colour.
            if (alphas[which] == 255)
                fillRowPattern(pixelAt(x, row), words[which], runEnd - x);
            else
                blendRowSolid(pixelAt(x, row), words[which], alphas[which], runEnd - x);
            x = runEnd;
        }
    }
}

void PaintContext::plotPoints(const PlotPoint* points, int32_t numPoints, float scale) noexcept
{
    if (points == nullptr)
        return;
    for (int32_t i = 0; i < numPoints; ++i)
    {
        // Truncation and the 16-bit mask turn a negative product such as -1 into 65535; the clip
        // test then decides whether it is drawn.
        const int32_t x = truncateToInt(points[i].x * scale) & 0xFFFF;
        const int32_t y = truncateToInt(points[i].y * scale) & 0xFFFF;
        const int64_t ax = static_cast<int64_t>(x) + originX;
        const int64_t ay = static_cast<int64_t>(y) + originY;
        if (isInsideClip(ax, ay))
            *pixelAt(static_cast<int32_t>(ax), static_cast<int32_t>(ay)) = points[i].colour;
    }
}
} // namespace d1framework
