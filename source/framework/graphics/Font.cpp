/*
 * Implements the font handle over a shared record of face, height and style values. Copying and
 * assigning adjust the record's reference count, and setHeight() gives the handle its own record
 * before writing when another handle shares it. Glyph lookup asks the face's library for its glyph
 * cache, and both width measures walk the UTF-8 text code point by code point through that lookup.
 */
#include "framework/graphics/Font.h"

#include "framework/foundation/ReferenceCountedObject.h"
#include "framework/foundation/String.h"
#include "framework/foundation/Utf8Iterator.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/GlyphRecord.h"
#include "framework/graphics/GlyphsCache.h"

#include <new>

namespace d1framework
{
class Font::Internal final : public ReferenceCountedObject
{
public:
    Internal(FontFace* newFace, uint32_t newLcd, uint8_t newStyleA, uint8_t newStyleB, uint8_t newSubpixel,
             double newHeight, double newExtra) noexcept
        : face(newFace), height(newHeight), styleA(newStyleA), subpixel(newSubpixel), styleB(newStyleB),
          extra(newExtra), lcd(newLcd)
    {
    }

    FontFace* face;
    double height;
    uint8_t styleA;
    uint8_t subpixel;
    uint8_t styleB;
    double extra;
    uint32_t lcd;
};

// A failed allocation leaves internal null: every getter then answers zero, false or null, and
// setHeight does nothing.
Font::Font(FontFace* face, uint32_t lcd, uint8_t styleA, uint8_t styleB, uint8_t subpixel, double height, double extra)
    : internal(new (std::nothrow) Internal(face, lcd, styleA, styleB, subpixel, height, extra))
{
}

Font::Font(const Font& other) noexcept : internal(other.internal)
{
    if (internal != nullptr)
        internal->incReferenceCount();
}

Font& Font::operator=(const Font& other) noexcept
{
    // Equal pointers, including self-assignment and two null handles, change no count; the new
    // record is counted before the old one is released.
    if (other.internal != internal)
    {
        if (other.internal != nullptr)
            other.internal->incReferenceCount();
        if (internal != nullptr)
            internal->decReferenceCount();
        internal = other.internal;
    }
    return *this;
}

Font::~Font()
{
    if (internal != nullptr)
        internal->decReferenceCount();
}

bool Font::operator==(const Font& other) const noexcept
{
    if (internal == other.internal)
        return true;
    // A handle whose record could not be made equals only another such handle, which the test
    // above catches.
    if (internal == nullptr || other.internal == nullptr)
        return false;
    const Internal& a = *internal;
    const Internal& b = *other.internal;
    return a.height == b.height && a.lcd == b.lcd && a.styleA == b.styleA && a.styleB == b.styleB
        && a.extra == b.extra && a.subpixel == b.subpixel && a.face == b.face;
}

double Font::getHeight() const noexcept
{
    return internal != nullptr ? internal->height : 0.0;
}

void Font::setHeight(double newHeight)
{
    if (internal == nullptr || internal->height == newHeight)
        return;

    // The constructor adds no count and each copy adds one, so a count above zero means another
    // handle holds this record.
    if (internal->getReferenceCount() > 0)
    {
        // Shared: take a private record so the other holders keep their height.
        const Internal& shared = *internal;
        auto* own = new (std::nothrow)
            Internal(shared.face, shared.lcd, shared.styleA, shared.styleB, shared.subpixel, shared.height, shared.extra);
        // Out of memory: the shared record, and so the old height, stays in place.
        if (own == nullptr)
            return;
        internal->decReferenceCount();
        internal = own;
    }
    internal->height = newHeight;
}

bool Font::isSubpixel() const noexcept
{
    return internal != nullptr && internal->subpixel != 0;
}

bool Font::isLcd() const noexcept
{
    return internal != nullptr && internal->lcd != 0;
}

uint8_t Font::getStyleA() const noexcept
{
    return internal != nullptr ? internal->styleA : 0;
}

uint8_t Font::getStyleB() const noexcept
{
    return internal != nullptr ? internal->styleB : 0;
}

double Font::getExtra() const noexcept
{
    return internal != nullptr ? internal->extra : 0.0;
}

FontFace* Font::getFace() const noexcept
{
    return internal != nullptr ? internal->face : nullptr;
}

GlyphRecord* Font::getGlyph(uint32_t code) const
{
    FontFace* face = getFace();
    if (face == nullptr)
        return nullptr;
    // A library without a glyph cache yields null, the same as a font without a face.
    GlyphsCache* cache = face->getLibrary().getGlyphsCache();
    return cache != nullptr ? cache->getGlyph(*this, code) : nullptr;
}

float Font::getStringWidth(const char* utf8, int maxChars) const
{
    if (utf8 == nullptr)
        return 0.0f;

    float width = 0.0f;
    Utf8Iterator walker(utf8);
    // A zero or negative maxChars skips the loop, so the width stays 0.
    for (int i = 0; i < maxChars; ++i)
    {
        const uint32_t code = walker.next();
        if (code == 0)
            break;
        if (const GlyphRecord* glyph = getGlyph(code))
            width += glyph->advance;
    }
    return width;
}

int Font::getNumCharsFitting(const String& text, double maxWidth) const
{
    Utf8Iterator walker(text.toUTF8());
    double width = 0.0;
    int count = 0;
    for (uint32_t code = walker.next(); code != 0; code = walker.next())
    {
        if (const GlyphRecord* glyph = getGlyph(code))
            width += glyph->advance;
        // Example: advances 6, 6, 6 with maxWidth 15 give widths 6 and 12, both counted, then 18
        // breaks, answering 2. A maxWidth of 0 or less answers 0 at the first code point, even one
        // without a glyph.
        if (width >= maxWidth)
            break;
        ++count;
    }
    return count;
}
} // namespace d1framework
