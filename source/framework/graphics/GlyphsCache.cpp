#include "framework/graphics/GlyphsCache.h"

#include "framework/graphics/Font.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/GlyphRecord.h"
#include "framework/graphics/Image.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <new>

namespace d1framework
{
GlyphsCache::~GlyphsCache()
{
    for (int k = numBuckets - 1; k >= 0; --k)
    {
        GrowableArray<GlyphRecord*>& bucket = buckets[k];
        for (int32_t i = bucket.size() - 1; i >= 0; --i)
            delete bucket[i];
        bucket.clear();
    }
}

GlyphRecord* GlyphsCache::getGlyph(const Font& font, uint32_t code)
{
    GrowableArray<GlyphRecord*>& bucket = buckets[code & 0xFF];
    for (GlyphRecord* record : bucket)
        if (record->code == code && record->font == font)
            return record;

    GlyphRecord* record = renderGlyph(font, code);
    if (record == nullptr)
        return nullptr;
    if (!bucket.add(record))
    {
        delete record;
        return nullptr;
    }
    return record;
}

void GlyphsCache::removeGlyphsOf(const FontFace* face)
{
    for (GrowableArray<GlyphRecord*>& bucket : buckets)
    {
        for (int32_t i = bucket.size() - 1; i >= 0; --i)
        {
            if (bucket[i]->font.getFace() == face)
            {
                delete bucket[i];
                bucket.removeAt(i);
            }
        }
    }
}

int GlyphsCache::getNumGlyphs() const noexcept
{
    int total = 0;
    for (const GrowableArray<GlyphRecord*>& bucket : buckets)
        total += bucket.size();
    return total;
}

namespace
{
/** Bytes 0..2 of each pixel take the three coverage samples of the LCD bitmap,
    byte 3 their OR. FreeType pads the rows, so each starts pitch bytes after the
    one above (a negative pitch stores the bottom row first). */
Image copyLcdBitmap(const FT_Bitmap& bitmap)
{
    const int32_t width = static_cast<int32_t>(bitmap.width / 3);
    const int32_t rows = static_cast<int32_t>(bitmap.rows);
    const int64_t pitch = bitmap.pitch;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_LCD || bitmap.buffer == nullptr || width < 1 || rows < 1
        || (pitch < 0 ? -pitch : pitch) < static_cast<int64_t>(width) * 3)
        return {};

    Image image(width, rows, true, 0);
    if (image.isNull())
        return {};

    const uint8_t* top = bitmap.buffer + (pitch < 0 ? -pitch * (rows - 1) : 0);
    for (int32_t y = 0; y < rows; ++y)
    {
        const uint8_t* src = top + pitch * y;
        uint8_t* dst = image.getLinePointer(y);
        for (int32_t x = 0; x < width; ++x, src += 3, dst += 4)
        {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            dst[3] = static_cast<uint8_t>(src[0] | src[1] | src[2]);
        }
    }
    return image;
}
} // namespace

GlyphRecord* GlyphsCache::renderGlyph(const Font& font, uint32_t code)
{
    const FontFace* fontFace = font.getFace();
    if (fontFace == nullptr || fontFace->getHandle() == nullptr)
        return nullptr;
    FT_Face face = fontFace->getHandle();

    const double height = font.getHeight();
    if (!(height > 0.0 && height <= maxHeight))
        return nullptr;

    // Sub-pixel fonts are rendered 64 times wider and scaled back by the transform,
    // which keeps horizontal positions and advances fractional.
    const bool subpixel = font.isSubpixel();
    const double scale = subpixel ? 64.0 : 1.0;
    const FT_Int32 loadFlags = subpixel ? (FT_LOAD_TARGET_LCD_V | FT_LOAD_FORCE_AUTOHINT) : FT_LOAD_NO_HINTING;
    const FT_Render_Mode renderMode = font.isLcd() ? FT_RENDER_MODE_LCD : FT_RENDER_MODE_NORMAL;

    if (FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(height * 64.0), 0, static_cast<FT_UInt>(96.0 * scale), 96) != 0)
        return nullptr;

    if (subpixel)
    {
        FT_Matrix matrix;
        matrix.xx = static_cast<FT_Fixed>(65536.0 / scale);
        matrix.xy = 0;
        matrix.yx = 0;
        matrix.yy = 0x10000;
        FT_Set_Transform(face, &matrix, nullptr);
    }
    else
    {
        // The face may still carry the narrowing transform of a sub-pixel font.
        FT_Set_Transform(face, nullptr, nullptr);
    }

    // Glyph tops are measured from the top of the letter "A".
    FT_Int referenceTop = 0;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 65), loadFlags) == 0
        && FT_Render_Glyph(face->glyph, renderMode) == 0)
        referenceTop = face->glyph->bitmap_top;

    // Index 0 is the face's "missing glyph" box: a code point the face lacks has no glyph.
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (index == 0)
        return nullptr;
    if (FT_Load_Glyph(face, index, loadFlags) != 0 || FT_Render_Glyph(face->glyph, renderMode) != 0)
        return nullptr;

    const FT_GlyphSlot slot = face->glyph;
    auto* record = new (std::nothrow) GlyphRecord(font, code);
    if (record == nullptr)
        return nullptr;
    record->yOffset = static_cast<int32_t>(referenceTop - slot->bitmap_top);
    record->xOffset = static_cast<int32_t>(slot->bitmap_left);
    record->advance = static_cast<float>(static_cast<double>(slot->advance.x) * 0.015625);

    if (font.isLcd())
        record->image = copyLcdBitmap(slot->bitmap);
    return record;
}
} // namespace d1framework
