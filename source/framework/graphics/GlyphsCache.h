#pragma once

#include "framework/foundation/GrowableArray.h"

#include <cstdint>

namespace d1framework
{
class Font;
class FontFace;
class GlyphRecord;

/** Every glyph rendered so far, for every font of one FontLibrary, which owns the
    cache. Glyphs are split into 256 buckets by the low byte of their code point and
    kept until the cache goes (or their face does); a lookup that finds its glyph
    allocates nothing. Main thread only. */
class GlyphsCache
{
public:
    /** Largest font height (points) rendered. From 768 points on, FreeType refuses
        the 64-times-wide size of a sub-pixel font; the same bound keeps the bitmaps
        of other fonts to a few megabytes. */
    static constexpr double maxHeight = 767.0;

    GlyphsCache() = default;
    /** Deletes every record, last bucket first, last record first. */
    virtual ~GlyphsCache();

    GlyphsCache(const GlyphsCache&) = delete;
    GlyphsCache& operator=(const GlyphsCache&) = delete;

    /** The record of (font, code), rendered and stored on first use. Null when the
        font has no face, its height is not within 0 (excluded) to maxHeight, its face
        lacks the code point or FreeType fails; nothing is
        stored then, so a later call tries again. */
    GlyphRecord* getGlyph(const Font& font, uint32_t code);

    /** Deletes the records rendered from a face that is going away. */
    void removeGlyphsOf(const FontFace* face);

    /** Number of records held. */
    int getNumGlyphs() const noexcept;

    /** Renders one glyph (owned by the caller), or null as getGlyph says. */
    static GlyphRecord* renderGlyph(const Font& font, uint32_t code);

private:
    static constexpr int numBuckets = 256;

    // Bucket k holds the records whose code point has k as its low byte; the cache
    // owns them.
    GrowableArray<GlyphRecord*> buckets[numBuckets];
};
} // namespace d1framework
