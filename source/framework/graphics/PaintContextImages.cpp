// Picture drawing of PaintContext: 1:1 blits, nearest-neighbour scaling, tiling and the three-
// and nine-part layouts.
#include "framework/graphics/PaintContext.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/PixelRows.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace d1framework
{
namespace
{
// Clamps a 64-bit value to the int32_t range instead of letting the cast wrap.
int32_t saturate(int64_t v) noexcept
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A rectangle from 64-bit arithmetic on int fields; absurd extents are held at the int range.
Rectangle<int32_t> makeRect(int64_t x, int64_t y, int64_t w, int64_t h) noexcept
{
    return { saturate(x), saturate(y), saturate(w), saturate(h) };
}

// Negative extents count as empty too.
bool isEmpty(Rectangle<int32_t> r) noexcept
{
    return r.width < 1 || r.height < 1;
}

Rectangle<int32_t> imageBounds(const Image& image) noexcept
{
    return { 0, 0, image.getWidth(), image.getHeight() };
}

// Reads the pixel at (x, y) as one 32-bit word. Callers index further words along the same row
// from this pointer.
const uint32_t* imagePixel(const Image& image, int32_t x, int32_t y) noexcept
{
    return reinterpret_cast<const uint32_t*>(image.getPixelPointer(x, y));
}
} // namespace

// Returns a rectangle of the given size inside rect, placed by the justification code. Code 9
// returns rect itself and ignores size. Codes 0, 1, 7 and 8 are the top-left, top-right,
// bottom-left and bottom-right corners, 3 and 4 are top and bottom centre, and 5 and 6 are left
// and right centre.
Rectangle<int32_t> placeInRectangle(Rectangle<int32_t> rect, Size<int32_t> size, int32_t justification) noexcept
{
    if (justification == 9)
        return rect;
    enum Place { start, centre, end };
    Place horizontal = centre, vertical = centre;
    switch (justification)
    {
        case 0: horizontal = start; vertical = start; break;
        case 1: horizontal = end; vertical = start; break;
        case 3: horizontal = centre; vertical = start; break;
        case 4: horizontal = centre; vertical = end; break;
        case 5: horizontal = start; vertical = centre; break;
        case 6: horizontal = end; vertical = centre; break;
        case 7: horizontal = start; vertical = end; break;
        case 8: horizontal = end; vertical = end; break;
        default: break; // 2 and every other code: centred
    }
    // Works in 64 bits so that origin + room cannot wrap, and makeRect then holds the result at
    // the int range. Centring an extent of 10 in a room of 3 gives origin - 3, so the overhang is
    // 3 on the start side and 4 on the end side.
    const auto place = [](Place p, int64_t origin, int64_t room, int64_t extent) {
        switch (p)
        {
            case start: return origin;
            case end: return origin + room - extent;
            case centre: break;
        }
        return origin + (room - extent) / 2; // truncates toward zero
    };
    return makeRect(place(horizontal, rect.x, rect.width, size.width), place(vertical, rect.y, rect.height, size.height),
                    size.width, size.height);
}

// Draws the whole picture 1:1.
void PaintContext::drawImage(const Image& image, int32_t x, int32_t y, uint32_t blendFlag, uint8_t alpha) noexcept
{
    drawImageRect(image, imageBounds(image), x, y, blendFlag, alpha);
}

// Copies or blends a source part of a picture 1:1, with its top-left at (x, y) before the origin
// is added. The source is first cut to the picture, the placed size is that of the cut source, and
// toClippedArea then cuts it to the clip.
void PaintContext::drawImageRect(const Image& image, Rectangle<int32_t> source, int32_t x, int32_t y,
                                 uint32_t blendFlag, uint8_t alpha) noexcept
{
    if (image.isNull() || pixels == nullptr)
        return;
    const Rectangle<int32_t> s = getIntersection(source, imageBounds(image));
    if (isEmpty(s))
        return;
    const Rectangle<int32_t> d = toClippedArea({ x, y, s.width, s.height });
    if (isEmpty(d))
        return;
    // The clip may cut the left or top of the placed rectangle: skip as many source pixels.
    const int32_t sourceX = static_cast<int32_t>(s.x + (d.x - (int64_t { x } + originX)));
    const int32_t sourceY = static_cast<int32_t>(s.y + (d.y - (int64_t { y } + originY)));
    // A picture may be drawn onto itself: when the first destination row lies after the first
    // source row in the direction the rows advance, a later source row may be overwritten before it
    // is read, so the rows then go last to first.
    const std::less<const uint32_t*> before;
    // std::less orders any two pointers, even ones from different buffers. With a positive stride,
    // later rows sit at higher addresses, so a source that lies before the destination would have
    // unread rows overwritten in downward order. A negative stride reverses which side that is.
    const bool lastRowFirst = before(imagePixel(image, sourceX, sourceY), pixelAt(d.x, d.y)) == (stride > 0);
    for (int32_t i = 0; i < d.height; ++i)
    {
        const int32_t row = lastRowFirst ? d.height - 1 - i : i;
        uint32_t* out = pixelAt(d.x, d.y + row);
        const uint32_t* in = imagePixel(image, sourceX, sourceY + row);
        // memmove copies each row correctly even when source and destination overlap.
        if (blendFlag == 0)
            std::memmove(out, in, static_cast<size_t>(d.width) * 4);
        else if (before(in, out) && before(out, in + d.width))
        {
            // The same row further right: the blend runs left to right, so it reads a copy.
            const std::vector<uint32_t> copy(in, in + d.width);
            blendRowWithAlpha(out, copy.data(), d.width, alpha);
        }
        else
            blendRowWithAlpha(out, in, d.width, alpha);
    }
}

// Stretches the whole picture into the destination.
void PaintContext::drawImageScaled(const Image& image, Rectangle<int32_t> destination, uint32_t blendFlag,
                                   uint8_t alpha, int32_t justification) noexcept
{
    drawImageRectScaled(image, imageBounds(image), destination, blendFlag, alpha, justification);
}

// When source and destination have the same size, the picture is placed by the justification and
// drawn 1:1. Otherwise it is stretched over the whole destination by nearest neighbour, and the
// justification is not used.
void PaintContext::drawImageRectScaled(const Image& image, Rectangle<int32_t> source, Rectangle<int32_t> destination,
                                       uint32_t blendFlag, uint8_t alpha, int32_t justification) noexcept
{
    if (image.isNull() || pixels == nullptr)
        return;
    if (source.width == destination.width && source.height == destination.height)
    {
        const Rectangle<int32_t> placed = placeInRectangle(destination, { source.width, source.height }, justification);
        drawImageRect(image, source, placed.x, placed.y, blendFlag, alpha);
        return;
    }
    const Rectangle<int32_t> s = getIntersection(source, imageBounds(image));
    const Rectangle<int32_t> d = toClippedArea(destination);
    if (isEmpty(s) || isEmpty(d))
        return;
    // 16.16 steps over the whole (unclipped) destination; 64-bit products never wrap.
    const int64_t stepX = (int64_t { s.width } << 16) / destination.width;
    const int64_t stepY = (int64_t { s.height } << 16) / destination.height;
    // firstColumn and firstRow count the destination pixels the clip cuts off at the left and top.
    // Starting the sampling there gives each pixel the same source as without the clip. For
    // example, 10 source columns over 20 give a step of 0x8000, so each source column fills two
    // pixels.
    const int64_t firstColumn = d.x - (int64_t { destination.x } + originX);
    const int64_t firstRow = d.y - (int64_t { destination.y } + originY);
    for (int32_t i = 0; i < d.height; ++i)
    {
        const int32_t sourceRow = static_cast<int32_t>(((firstRow + i) * stepY) >> 16) + s.y;
        const uint32_t* in = imagePixel(image, 0, sourceRow);
        uint32_t* out = pixelAt(d.x, d.y + i);
        // The source x offset is added in 16.16 as well, and the row pointer is the start of the
        // row, so in is indexed by absolute picture column.
        int64_t accumulator = firstColumn * stepX + (int64_t { s.x } << 16);
        for (int32_t j = 0; j < d.width; ++j, accumulator += stepX)
        {
            const uint32_t p = in[accumulator >> 16];
            // Alpha 255 leaves the source as it is: plain source-over, limited to 255.
            out[j] = blendFlag == 0 ? p : blendPixelWithAlpha(out[j], p, 255);
        }
    }
}

// Repeats the source part of the picture across the destination from its top-left corner, cutting
// the last row and column of tiles at the destination edge.
void PaintContext::drawImageTiled(const Image& image, Rectangle<int32_t> source, Rectangle<int32_t> destination,
                                  uint32_t blendFlag) noexcept
{
    if (image.isNull() || pixels == nullptr)
        return;
    const Rectangle<int32_t> tileClip = toClippedArea(destination);
    if (isEmpty(tileClip))
        return;
    const Rectangle<int32_t> s = getIntersection(source, imageBounds(image));
    if (isEmpty(s))
        return;
    const Rectangle<int32_t> savedClip = clip;
    // The clip is narrowed to the destination so that edge tiles are cut there. Every
    // drawImageRect call below reads this clip, and it is restored afterwards.
    clip = tileClip;
    const int64_t columns = (int64_t { destination.width } + s.width - 1) / s.width;
    const int64_t rows = (int64_t { destination.height } + s.height - 1) / s.height;
    // Only the tiles that reach the clip: the others would draw nothing.
    const int64_t left = int64_t { destination.x } + originX;
    const int64_t top = int64_t { destination.y } + originY;
    // For example, tiles 10 wide starting at buffer x 0, with the clip running from 25 to 35, give
    // columns 2 and 3, since lastColumn 4 is exclusive. They cover x 20 to 40.
    const int64_t firstColumn = std::max<int64_t>(0, (tileClip.x - left) / s.width);
    const int64_t lastColumn = std::min<int64_t>(columns, (int64_t { tileClip.x } + tileClip.width - left + s.width - 1) / s.width);
    const int64_t firstRow = std::max<int64_t>(0, (tileClip.y - top) / s.height);
    const int64_t lastRow = std::min<int64_t>(rows, (int64_t { tileClip.y } + tileClip.height - top + s.height - 1) / s.height);
    for (int64_t j = firstRow; j < lastRow; ++j)
        for (int64_t i = firstColumn; i < lastColumn; ++i)
            drawImageRect(image, s, saturate(destination.x + i * s.width), saturate(destination.y + j * s.height),
                          blendFlag, 255);
    clip = savedClip;
}

// Splits the picture into thirds by width: the outer pieces are w / 3 wide and the middle takes
// the rest, so a picture 10 wide gives pieces of 3, 4 and 3. The height is the smaller of the
// picture's and the destination's, drawn from the top.
void PaintContext::drawThreePartHorizontal(const Image& image, Rectangle<int32_t> destination,
                                           uint32_t blendFlag) noexcept
{
    if (image.isNull())
        return;
    const int32_t w = image.getWidth();
    const int32_t t = w / 3;
    const int32_t h = std::min(image.getHeight(), destination.height);
    const int64_t x = destination.x;
    // Equal source and destination sizes send this through the 1:1 path of drawImageRectScaled,
    // with justification 0 at the given corner.
    drawImageRectScaled(image, { 0, 0, t, h }, makeRect(x, destination.y, t, h), blendFlag, 255, 0);
    // The middle piece spans everything between the outer thirds.
    drawImageTiled(image, { t, 0, w - 2 * t, h }, makeRect(x + t, destination.y, int64_t { destination.width } - 2 * t, h),
                   blendFlag);
    // The right piece ends at the destination's right edge. When the destination is narrower than
    // 2 * t, it starts before the left piece ends, so the two overlap.
    drawImageRectScaled(image, { w - t, 0, t, h }, makeRect(x + destination.width - t, destination.y, t, h), blendFlag,
                        255, 0);
}

// Splits by height the same way: pieces h / 3 tall at the top and bottom with the tiled middle
// between them. All pieces are at full picture width and centred across the destination, with the
// centring truncated.
void PaintContext::drawThreePartVertical(const Image& image, Rectangle<int32_t> destination, uint32_t blendFlag) noexcept
{
    if (image.isNull())
        return;
    const int32_t h = image.getHeight();
    const int32_t t = h / 3;
    const int32_t w = image.getWidth();
    const int64_t x = int64_t { destination.x } + (int64_t { destination.width } - w) / 2;
    const int64_t y = destination.y;
    drawImageRectScaled(image, { 0, 0, w, t }, makeRect(x, y, w, t), blendFlag, 255, 0);
    drawImageTiled(image, { 0, t, w, h - 2 * t }, makeRect(x, y + t, w, int64_t { destination.height } - 2 * t),
                   blendFlag);
    drawImageRectScaled(image, { 0, h - t, w, t }, makeRect(x, y + destination.height - t, w, t), blendFlag, 255, 0);
}

// Cuts the picture into a 3 by 3 grid with corners w / 3 by h / 3, leaving the remainder to the
// middle row and column. The corners are drawn 1:1 at the destination corners first, then the four
// edges are tiled between them and the centre is tiled over the rest.
void PaintContext::drawNinePart(const Image& image, Rectangle<int32_t> destination, uint32_t blendFlag) noexcept
{
    if (image.isNull())
        return;
    const int32_t w = image.getWidth();
    const int32_t h = image.getHeight();
    const int32_t tw = w / 3;
    const int32_t th = h / 3;
    const int64_t x = destination.x;
    const int64_t y = destination.y;
    const int64_t right = x + destination.width - tw;
    const int64_t bottom = y + destination.height - th;
    // middleWidth and middleHeight are the space left between the corners, and they may be zero or
    // negative for a small destination.
    const int64_t middleWidth = int64_t { destination.width } - 2 * tw;
    const int64_t middleHeight = int64_t { destination.height } - 2 * th;

    drawImageRect(image, { 0, 0, tw, th }, saturate(x), saturate(y), blendFlag, 255);
    drawImageRect(image, { w - tw, 0, tw, th }, saturate(right), saturate(y), blendFlag, 255);
    drawImageRect(image, { 0, h - th, tw, th }, saturate(x), saturate(bottom), blendFlag, 255);
    drawImageRect(image, { w - tw, h - th, tw, th }, saturate(right), saturate(bottom), blendFlag, 255);

    drawImageTiled(image, { tw, 0, w - 2 * tw, th }, makeRect(x + tw, y, middleWidth, th), blendFlag);
    drawImageTiled(image, { tw, h - th, w - 2 * tw, th }, makeRect(x + tw, bottom, middleWidth, th), blendFlag);
    drawImageTiled(image, { 0, th, tw, h - 2 * th }, makeRect(x, y + th, tw, middleHeight), blendFlag);
    drawImageTiled(image, { w - tw, th, tw, h - 2 * th }, makeRect(right, y + th, tw, middleHeight), blendFlag);
    drawImageTiled(image, { tw, th, w - 2 * tw, h - 2 * th }, makeRect(x + tw, y + th, middleWidth, middleHeight),
                   blendFlag);
}
} // namespace d1framework
