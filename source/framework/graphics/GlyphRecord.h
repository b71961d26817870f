#pragma once

#include "framework/graphics/Font.h"
#include "framework/graphics/Image.h"

#include <cstdint>

namespace d1framework
{
/** One rendered glyph of one font: its metrics and its LCD coverage image.
    Owned by the GlyphsCache, which keeps it until the cache (or the face it was
    rendered from) goes. Main thread only. */
class GlyphRecord final
{
public:
    /** A copy of the fallback font, advance 10, offsets and code 0, no image. */
    GlyphRecord();
    GlyphRecord(const Font& renderedFont, uint32_t codePoint);

    GlyphRecord(const GlyphRecord&) = delete;
    GlyphRecord& operator=(const GlyphRecord&) = delete;

    /** The font it was rendered for (a shared copy). */
    Font font;
    uint32_t code = 0;
    /** Pen advance in pixels, fractional. */
    float advance = 10.0f;
    /** Rows from the top of the letter "A" down to the top of this glyph's bitmap. */
    int32_t yOffset = 0;
    /** Left bearing of the bitmap in pixels. */
    int32_t xOffset = 0;
    /** Border 0; bytes 0, 1, 2 of a pixel are the coverages of its left, middle and
        right thirds, byte 3 their OR. Null for a glyph without a bitmap. */
    Image image;
};
} // namespace d1framework
