// Text drawing of PaintContext: a line of UTF-8 placed by justification, glyph by glyph with
// LCD sub-pixel positioning.
#include "framework/graphics/PaintContext.h"

#include "framework/foundation/FloatToInt.h"
#include "framework/foundation/Utf8Iterator.h"
#include "framework/graphics/GlyphRecord.h"
#include "framework/graphics/Image.h"

#include <algorithm>
#include <cmath>

namespace d1framework
{
namespace
{
// Adapts Font to GlyphSource by forwarding each call. It holds a reference to the font, and each
// instance here is a local of a drawText call.
class FontGlyphs final : public GlyphSource
{
public:
    explicit FontGlyphs(const Font& newFont) noexcept : font(newFont) {}
    const GlyphRecord* getGlyph(uint32_t code) override { return font.getGlyph(code); }
    double getHeight() override { return font.getHeight(); }
    float getStringWidth(const char* utf8) override { return font.getStringWidth(utf8, 0x7FFFFFFF); }

private:
    const Font& font;
};

// Each channel becomes 255 minus itself and the alpha is replaced, so white text gets a black
// shadow.
Colour invertedColour(Colour colour, uint8_t alpha) noexcept
{
    return Colour(static_cast<uint8_t>(255 - colour.getRed()), static_cast<uint8_t>(255 - colour.getGreen()),
                  static_cast<uint8_t>(255 - colour.getBlue()), alpha);
}
} // namespace

void PaintContext::drawText(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification)
{
    FontGlyphs glyphs(font);
    drawTextLine(rect, utf8, colour, justification, glyphs);
}

void PaintContext::drawText(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification,
                            GlyphSource& glyphs)
{
    drawTextLine(rect, utf8, colour, justification, glyphs);
}

void PaintContext::drawTextWithShadow(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification,
                                      uint8_t shadowAlpha, double offset)
{
    FontGlyphs glyphs(font);
    drawTextWithShadow(rect, utf8, colour, justification, shadowAlpha, offset, glyphs);
}

void PaintContext::drawTextWithShadow(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification,
                                      uint8_t shadowAlpha, double offset, GlyphSource& glyphs)
{
    // The shadow is drawn first, in the inverted colour, on rect moved by −offset rows through
    // truncateToInt. The text is then painted over it.
    Rectangle<int32_t> shadowRect = rect;
    shadowRect.y = truncateToInt(static_cast<double>(rect.y) + truncateToInt(-offset));
    drawTextLine(shadowRect, utf8, invertedColour(colour, shadowAlpha), justification, glyphs);
    drawTextLine(rect, utf8, colour, justification, glyphs);
}

void PaintContext::drawTextLine(Rectangle<int32_t> rect, const char* utf8, Colour colour, int32_t justification,
                                GlyphSource& glyphs)
{
    // A null or empty string draws nothing and leaves the clip untouched.
    if (utf8 == nullptr || *utf8 == 0)
        return;
    // The clip is narrowed to rect while glyphs are drawn and restored on both exits.
    const Rectangle<int32_t> savedClip = clip;
    clip = toClippedArea(rect);
    if (clip.width < 1)
    {
        clip = savedClip;
        return;
    }

    float penX = static_cast<float>(rect.x);
    float penY = static_cast<float>(rect.y);
    // Horizontal placement: 2, 3 and 4 centre; 1, 6 and 8 align right; any other value aligns
    // left. A 40-pixel string in a rect 100 wide centres at x + (40 − 100) × −0.5 = x + 30.
    switch (justification)
    {
        case 2: case 3: case 4:
            penX = static_cast<float>(penX + (glyphs.getStringWidth(utf8) - static_cast<float>(rect.width)) * -0.5);
            break;
        case 1: case 6: case 8:
            penX = static_cast<float>(static_cast<double>(rect.x) + rect.width - glyphs.getStringWidth(utf8));
            break;
        default:
            break;
    }
    // Vertical placement: 2, 5 and 6 centre on the glyph source's height; 4, 7 and 8 align to the
    // bottom; any other value aligns to the top.
    switch (justification)
    {
        case 2: case 5: case 6:
            penY = static_cast<float>(penY + (glyphs.getHeight() - rect.height) * -0.5);
            break;
        case 4: case 7: case 8:
            penY = static_cast<float>(static_cast<double>(rect.y) + rect.height - glyphs.getHeight());
            break;
        default:
            break;
    }

    Utf8Iterator walker(utf8);
    // The loop stops at the first zero the iterator yields. Codes without a glyph are skipped and
    // do not move the pen.
    for (uint32_t code = walker.next(); code != 0; code = walker.next())
    {
        const GlyphRecord* glyph = glyphs.getGlyph(code);
        if (glyph == nullptr)
            continue;
        const float floorX = std::floor(penX);
        // Thirds of a pixel, 0 to 2, for the LCD sub-pixel shift: penX 12.5 gives floorX 12 and
        // phase 1.
        const int32_t phase = truncateToInt((penX - floorX) * 3.0);
        // Rows are placed with floor too: a glyph above the text's top must not move one row down.
        const int32_t x = truncateToInt(static_cast<double>(truncateToInt(floorX)) + glyph->xOffset);
        const int32_t y = truncateToInt(std::floor(glyph->yOffset + static_cast<double>(penY)));
        drawGlyph(glyph->image, x, y, colour, phase);
        // penX keeps its fraction, so the phase can change from glyph to glyph.
        penX += glyph->advance;
    }
    clip = savedClip;
}

void PaintContext::drawGlyph(const Image& glyph, int32_t x, int32_t y, Colour colour, int32_t phase) noexcept
{
    const uint32_t alpha = colour.getAlpha();
    // Nothing is drawn for a null glyph, zero alpha or a phase outside 0 to 2.
    if (glyph.isNull() || alpha == 0 || phase < 0 || phase > 2)
        return;
    const int64_t destX = static_cast<int64_t>(x) + originX;
    const int64_t destY = static_cast<int64_t>(y) + originY;
    const int64_t glyphWidth = glyph.getWidth();
    const int64_t left = std::max<int64_t>(destX, clip.x);
    const int64_t top = std::max<int64_t>(destY, clip.y);
    // A shifted glyph spills into one more pixel on the right. The bounds are summed in 64 bits so
    // that position plus width does not wrap.
    const int64_t right = std::min<int64_t>(destX + glyphWidth + (phase > 0 ? 1 : 0), static_cast<int64_t>(clip.x) + clip.width);
    const int64_t bottom = std::min<int64_t>(destY + glyph.getHeight(), static_cast<int64_t>(clip.y) + clip.height);
    if (left >= right || top >= bottom)
        return;

    // Sub-pixels are numbered 3 × x + s (s = 0 red, 1 green, 2 blue); glyph sub-pixel j lands on
    // 3 × destX + phase + j.
    const int64_t glyphStart = 3 * destX + phase;
    const int64_t first = std::max(glyphStart, 3 * left);
    // Example: destX 10, phase 2 and width 5 give sub-pixels 32 to 46, which fall in pixels 10 to
    // 15.
    const int64_t end = std::min(3 * (destX + glyphWidth) + phase, 3 * right);
    const uint8_t channels[3] = { colour.getRed(), colour.getGreen(), colour.getBlue() };
    const int32_t firstPixel = static_cast<int32_t>(first / 3);
    const int32_t firstSub = static_cast<int32_t>(first % 3);
    const int64_t firstJ = first - glyphStart;
    for (int64_t row = top; row < bottom; ++row)
    {
        // Each glyph pixel holds three coverage bytes followed by a fourth that is skipped, so
        // glyph sub-pixel j is byte (j / 3) × 4 + j % 3 of its row.
        const uint8_t* source = glyph.getLinePointer(static_cast<int32_t>(row - destY)) + (firstJ / 3) * 4;
        int32_t glyphByte = static_cast<int32_t>(firstJ % 3);
        uint8_t* pixel = reinterpret_cast<uint8_t*>(pixelAt(firstPixel, static_cast<int32_t>(row)));
        int32_t s = firstSub;
        for (int64_t sub = first; sub < end; ++sub)
        {
            // k is coverage times alpha over 255. Products under 255 give k = 0 and leave the
            // sub-pixel as it was. Coverage 255 at alpha 255 gives k = 255, and the >> 8 yields
            // 255 × channel / 256.
            const uint32_t product = alpha * source[glyphByte];
            if (product >= 255)
            {
                const uint32_t k = product / 255;
                // Red, green and blue are bytes 2, 1 and 0 of the pixel.
                pixel[2 - s] = static_cast<uint8_t>(((255 - k) * pixel[2 - s] + k * channels[s]) >> 8);
                // Every pixel touched by a blended sub-pixel becomes opaque.
                pixel[3] = 255;
            }
            if (++glyphByte == 3)
            {
                glyphByte = 0;
                source += 4;
            }
            if (++s == 3)
            {
                s = 0;
                pixel += 4;
            }
        }
    }
}
} // namespace d1framework
