// Vertical gradients of PaintContext: the gradient line and the gradient fill.
#include "framework/graphics/PaintContext.h"

#include "framework/foundation/FloatToInt.h"
#include "framework/graphics/PixelRows.h"

#include <algorithm>

namespace d1framework
{
// Blends a one-pixel-wide column whose colour runs from the colour given for the smaller y to the
// other. The larger y is an exclusive end, so nothing is drawn when y1 equals y2 or when the
// column lies outside the clip.
void PaintContext::drawVerticalGradientLine(int32_t x, int32_t y1, int32_t y2, Colour colour1, Colour colour2) noexcept
{
    const int64_t ax = static_cast<int64_t>(x) + originX;
    if (y1 == y2 || ax < clip.x || ax >= static_cast<int64_t>(clip.x) + clip.width)
        return;
    const int32_t upper = std::min(y1, y2);
    const int32_t lower = std::max(y1, y2);
    const Colour upperColour = y1 < y2 ? colour1 : colour2;
    const Colour lowerColour = y1 < y2 ? colour2 : colour1;
    const int64_t first = std::max<int64_t>(static_cast<int64_t>(upper) + originY, clip.y);
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(lower) + originY, static_cast<int64_t>(clip.y) + clip.height);
    if (first >= end)
        return;
    const float span = static_cast<float>(static_cast<int64_t>(lower) - upper);
    // t is 0 at the upper row, and a top cut by the clip starts t further on, so the line keeps
    // its place in the gradient. With upper 0 and lower 4 the rows get t = 0, 0.25, 0.5 and 0.75,
    // so the lower colour itself is never reached.
    float t = 1.0f - static_cast<float>(static_cast<int64_t>(lower) + originY - first) / span;
    const float step = 1.0f / span;
    // Weight 0 gives the upper colour. The sum is truncated, not rounded.
    const auto mix = [](uint8_t lowerValue, uint8_t upperValue, float weight) {
        return static_cast<uint8_t>(truncateToInt(lowerValue * weight + upperValue * (1.0f - weight)) & 255);
    };
    for (int32_t row = static_cast<int32_t>(first); row < end; ++row, t += step)
    {
        const Colour c(mix(lowerColour.getRed(), upperColour.getRed(), t),
                       mix(lowerColour.getGreen(), upperColour.getGreen(), t),
                       mix(lowerColour.getBlue(), upperColour.getBlue(), t),
                       mix(lowerColour.getAlpha(), upperColour.getAlpha(), t));
        blendColourPixel(pixelAt(static_cast<int32_t>(ax), row), c, c.getAlpha(), false);
    }
}

void PaintContext::fillVerticalGradient(Rectangle<int32_t> rect, Colour top, Colour bottom, int32_t mode) noexcept
{
    if (rect.width < 1 || rect.height < 1)
        return;
    const Rectangle<int32_t> area = toClippedArea(rect);
    if (area.width < 1)
        return;

    // Alpha, red, green, blue in 16.16 fixed point, one step per row of the whole rectangle.
    const int32_t topValues[4] = { top.getAlpha(), top.getRed(), top.getGreen(), top.getBlue() };
    const int32_t bottomValues[4] = { bottom.getAlpha(), bottom.getRed(), bottom.getGreen(), bottom.getBlue() };
    // rowsAbove counts the rows of the rectangle that the clip cuts off at the top, so the first
    // drawn row starts at its own point of the gradient instead of at the top colour.
    const int64_t rowsAbove = area.y - (static_cast<int64_t>(rect.y) + originY);
    int64_t values[4];
    int64_t steps[4];
    uint32_t remainders[4] = {};
    for (int i = 0; i < 4; ++i)
    {
        // For 8-bit channels the difference times 65536 fits in 32 bits, and the division
        // truncates toward zero.
        steps[i] = static_cast<int64_t>((bottomValues[i] - topValues[i]) * 65536 / rect.height);
        values[i] = static_cast<int64_t>(topValues[i]) * 65536 + steps[i] * rowsAbove;
    }

    for (int32_t row = area.y; row < area.y + area.height; ++row)
    {
        // Each row's fraction is carried into a running 16-bit remainder; a row whose
        // remainder overflows takes one more, so the fractions spread over the rows.
        uint32_t channels[4];
        for (int i = 0; i < 4; ++i)
        {
            // With a step of half a unit from 0, the rows hold 0, 0.5, 1.0 and 1.5. The remainders
            // go 0, 0x8000, 0x8000 and then 0x10000, which carries, so the channels come out 0, 0,
            // 1 and 2.
            remainders[i] += static_cast<uint32_t>(values[i] & 0xFFFF);
            const uint32_t carry = remainders[i] >> 16;
            remainders[i] &= 0xFFFF;
            // A carry can lift a channel that is already at 255 to 256, which is why the value is
            // limited to 255.
            channels[i] = std::min<uint32_t>(static_cast<uint32_t>(values[i] >> 16) + carry, 255);
            values[i] += steps[i];
        }
        const uint32_t alpha = channels[0];
        uint32_t* line = pixelAt(area.x, row);
        // Mode 1 writes opaque rows directly as the packed word and blends the other rows through
        // blendRowSolid. Every other mode goes through multiplyBlendRow.
        if (mode != 1)
            multiplyBlendRow(line, channels[1], channels[2], channels[3], alpha, area.width);
        else if (alpha == 255)
            fillRowPattern(line, 0xFF000000u | channels[1] << 16 | channels[2] << 8 | channels[3], area.width);
        else
            blendRowSolid(line, scaleColourWord(channels[1], channels[2], channels[3], alpha), alpha, area.width);
    }
}
} // namespace d1framework
