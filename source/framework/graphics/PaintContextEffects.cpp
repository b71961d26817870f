// Region effects of PaintContext: the pixels of a rectangle go through an image effect and the
// result is blended back over the same place.
#include "framework/graphics/PaintContext.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/ImageEffects.h"

#include <algorithm>
#include <cstring>

namespace d1framework
{
namespace
{
// The rectangle moved by the origin and cut to the clip, in buffer coordinates.
Rectangle<int32_t> clippedArea(const PaintContext& context, Rectangle<int32_t> rect) noexcept
{
    int32_t originX = 0, originY = 0;
    context.getOrigin(originX, originY);
    const int64_t x = int64_t { rect.x } + originX;
    const int64_t y = int64_t { rect.y } + originY;
    const Rectangle<int32_t> clip = context.getClipRect(false);
    if (x < clip.x - int64_t { rect.width } || y < clip.y - int64_t { rect.height } || x > clip.x + int64_t { clip.width }
        || y > clip.y + int64_t { clip.height })
        return {};
    return getIntersection({ static_cast<int32_t>(x), static_cast<int32_t>(y), rect.width, rect.height }, clip);
}

// The pixels of an area in buffer coordinates as a picture: a view without copying where the rows
// run top-down (wrap), otherwise an owned copy with the given border. A bottom-up buffer (negative
// stride) is always copied, since a picture's rows run top-down.
Image areaPicture(const PaintContext& context, Rectangle<int32_t> area, bool wrap, int32_t border)
{
    int32_t stride = 0;
    auto* base = reinterpret_cast<uint8_t*>(context.getPixels(stride, false));
    const auto row = [&](int32_t y) {
        return base + static_cast<intptr_t>(area.y + y) * stride + static_cast<intptr_t>(area.x) * 4;
    };
    if (stride > 0)
        return Image(row(0), area.width, area.height, stride, wrap, wrap ? 0 : border);
    Image copy(area.width, area.height, false, border);
    if (!copy.isNull())
        for (int32_t y = 0; y < area.height; ++y)
            std::memcpy(copy.getLinePointer(y), row(y), static_cast<size_t>(area.width) * 4);
    return copy;
}

// Draws a picture made for an area in buffer coordinates back onto that area.
void drawOverArea(PaintContext& context, const Image& picture, Rectangle<int32_t> source, Rectangle<int32_t> area)
{
    int32_t originX = 0, originY = 0;
    context.getOrigin(originX, originY);
    context.drawImageRect(picture, source, area.x - originX, area.y - originY, 1, 255);
}

template <typename Effect>
void applyRegionEffect(PaintContext& context, Rectangle<int32_t> rect, Effect effect)
{
    const Rectangle<int32_t> area = clippedArea(context, rect);
    if (area.width < 1 || area.height < 1)
        return;
    // The effects read nothing beyond the region's pixels.
    const Image view = areaPicture(context, area, true, 0);
    drawOverArea(context, effect(view), { 0, 0, area.width, area.height }, area);
}

// A blur averages the pixels around the region too: it runs on a copy of the region widened
// by half the window (as far as the buffer reaches; beyond it, transparent black), and only
// the region of the result is drawn back.
template <typename Blur>
void applyBlur(PaintContext& context, Rectangle<int32_t> rect, int32_t window, Blur blur)
{
    const Rectangle<int32_t> area = clippedArea(context, rect);
    if (area.width < 1 || area.height < 1)
        return;
    const int32_t reach = std::clamp(window / 2, 0, Image::maxBorder);
    const Size<int32_t> size = context.getSize();
    const Rectangle<int32_t> widened = getIntersection(
        { area.x - reach, area.y - reach, area.width + 2 * reach, area.height + 2 * reach }, { 0, 0, size.width, size.height });
    const Image copy = areaPicture(context, widened, false, std::max(reach, Image::defaultBorder));
    drawOverArea(context, blur(copy), { area.x - widened.x, area.y - widened.y, area.width, area.height }, area);
}
} // namespace

void PaintContext::applyOutline(Rectangle<int32_t> rect, int32_t radius, Colour colour)
{
    applyRegionEffect(*this, rect, [&](const Image& view) { return applyOutlineEffect(view, radius, colour); });
}

void PaintContext::applyDropShadow(Rectangle<int32_t> rect, int32_t size, Colour colour, int32_t dx, int32_t dy,
                                   float exponent)
{
    applyRegionEffect(*this, rect,
                      [&](const Image& view) { return applyDropShadowEffect(view, size, colour, dx, dy, exponent); });
}

void PaintContext::applyInnerShadow(Rectangle<int32_t> rect, int32_t size, Colour colour, int32_t dx, int32_t dy,
                                    float exponent)
{
    applyRegionEffect(*this, rect,
                      [&](const Image& view) { return applyInnerShadowEffect(view, size, colour, dx, dy, exponent); });
}

void PaintContext::applyBoxBlur(Rectangle<int32_t> rect, int32_t window, bool horizontal)
{
    applyBlur(*this, rect, window, [&](const Image& pixels) { return boxBlur(pixels, window, horizontal); });
}

void PaintContext::applyRepeatedBoxBlur(Rectangle<int32_t> rect, int32_t window, int32_t passes)
{
    applyBlur(*this, rect, window, [&](const Image& pixels) { return boxBlurRepeated(pixels, window, passes); });
}
} // namespace d1framework
