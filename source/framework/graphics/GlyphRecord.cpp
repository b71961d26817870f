/*
 * Constructors of GlyphRecord: the default one copies the fallback font, and the other keeps the
 * rendered font and code point.
 */
#include "framework/graphics/GlyphRecord.h"

#include "framework/graphics/FallbackFont.h"

namespace d1framework
{
GlyphRecord::GlyphRecord() : font(FallbackFont::getInstance())
{
}

GlyphRecord::GlyphRecord(const Font& renderedFont, uint32_t codePoint) : font(renderedFont), code(codePoint)
{
}
} // namespace d1framework
