/*
 * Test helpers for hand-made glyphs. makeGlyphImage fills an image in the LCD layout of three
 * coverages plus alpha. HandMadeGlyphs serves records from a map as a GlyphSource with a fixed
 * height.
 */
#pragma once

#include "framework/graphics/GlyphRecord.h"
#include "framework/graphics/Image.h"
#include "framework/graphics/PaintContext.h"

#include <cstdint>
#include <map>
#include <memory>

namespace d1framework
{
/** A glyph image whose pixels have the given coverages (left, middle, right third). */
inline Image makeGlyphImage(int32_t width, int32_t height, uint8_t left, uint8_t middle, uint8_t right)
{
    Image image(width, height, true, 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            uint8_t* p = image.getPixelPointer(x, y);
            p[0] = left;
            p[1] = middle;
            p[2] = right;
            // Alpha is the OR of the three coverages, so it is non-zero whenever any of them is:
            // 0x10, 0x80 and 0x00 give 0x90.
            p[3] = left | middle | right;
        }
    return image;
}

/** Glyphs made by hand, keyed by code point; a code point without an entry has no glyph. */
class HandMadeGlyphs final : public GlyphSource
{
public:
    explicit HandMadeGlyphs(double newHeight) : height(newHeight) {}

    void add(uint32_t code, float advance, int32_t xOffset, int32_t yOffset, const Image& image)
    {
        auto glyph = std::make_unique<GlyphRecord>();
        glyph->code = code;
        glyph->advance = advance;
        glyph->xOffset = xOffset;
        glyph->yOffset = yOffset;
        glyph->image = image;
        // Replaces and destroys any earlier record for this code, so pointers returned for it
        // before now dangle; the font field keeps its default.
        glyphs[code] = std::move(glyph);
    }

    const GlyphRecord* getGlyph(uint32_t code) override
    {
        const auto found = glyphs.find(code);
        return found != glyphs.end() ? found->second.get() : nullptr;
    }
    double getHeight() override { return height; }
    float getStringWidth(const char* utf8) override
    {
        float width = 0.0f;
        // Each byte is looked up as its own code point, not decoded as UTF-8; the uint8_t cast
        // keeps bytes from 0x80 up at 0x80–0xFF. The string must not be null.
        for (const char* p = utf8; *p != 0; ++p)
            if (const GlyphRecord* glyph = getGlyph(static_cast<uint8_t>(*p)))
                width += glyph->advance;
        return width;
    }

private:
    double height;
    std::map<uint32_t, std::unique_ptr<GlyphRecord>> glyphs;
};

} // namespace d1framework
