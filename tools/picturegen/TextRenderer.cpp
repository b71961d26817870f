/*
 * Wraps one FreeType library and one face per renderer, set to one pixel size by open. measure and
 * draw walk the string byte by byte, adding the kerning between neighbouring glyphs and each
 * glyph's advance. This lets drawCentred centre text by the same spacing draw uses. draw renders
 * each glyph as a coverage bitmap and blends it pixel by pixel into the Canvas. open must succeed
 * before measure or draw is used.
 */
#include "TextRenderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

namespace picturegen
{
// The face is freed before the library it was created from.
TextRenderer::~TextRenderer()
{
    if (face != nullptr)
        FT_Done_Face(static_cast<FT_Face>(face));
    if (library != nullptr)
        FT_Done_FreeType(static_cast<FT_Library>(library));
}

bool TextRenderer::open(const std::string& fontPath, int pixelHeight, std::string& error)
{
    FT_Library ftLibrary = nullptr;
    if (FT_Init_FreeType(&ftLibrary) != 0)
    {
        error = "cannot start FreeType";
        return false;
    }
    // Each handle is stored as soon as it exists, so the destructor frees it even when a later
    // step fails.
    library = ftLibrary;
    FT_Face ftFace = nullptr;
    if (FT_New_Face(ftLibrary, fontPath.c_str(), 0, &ftFace) != 0)
    {
        error = "cannot open the font " + fontPath;
        return false;
    }
    face = ftFace;
    // A width of 0 tells FreeType to use the same size as the height.
    if (FT_Set_Pixel_Sizes(ftFace, 0, FT_UInt(pixelHeight)) != 0)
    {
        error = "cannot size the font " + fontPath;
        return false;
    }
    return true;
}

float TextRenderer::measure(const std::string& text, float letterSpacing) const
{
    const auto ftFace = static_cast<FT_Face>(face);
    FT_Pos width = 0;
    FT_UInt previous = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // The cast to unsigned char maps bytes 128–255 to those codes rather than to negative
        // values. Each byte counts as one character.
        const FT_UInt glyph = FT_Get_Char_Index(ftFace, FT_ULong(static_cast<unsigned char>(text[i])));
        if (previous != 0 && FT_HAS_KERNING(ftFace))
        {
            FT_Vector kerning {};
            if (FT_Get_Kerning(ftFace, previous, glyph, FT_KERNING_UNFITTED, &kerning) == 0)
                width += kerning.x;
        }
        // A glyph that fails to load adds no advance but still counts as the previous glyph for
        // kerning.
        if (FT_Load_Glyph(ftFace, glyph, FT_LOAD_TARGET_LIGHT) == 0)
            width += ftFace->glyph->advance.x;
        previous = glyph;
    }
    // Spacing applies between characters only, so "ON" with 0.8 adds 0.8 px.
    const float spacing = text.empty() ? 0.0f : letterSpacing * float(text.size() - 1);
    // Advances are in 26.6 fixed point: 1920 units become 30 px.
    return float(width) / 64.0f + spacing;
}

void TextRenderer::draw(Canvas& canvas, const std::string& text, float x, float y, Colour colour,
    float letterSpacing) const
{
    const auto ftFace = static_cast<FT_Face>(face);
    // The pen moves in 26.6 fixed point; each glyph is rendered at the pen's
    // sub-pixel offset so spacing stays even at every size.
    FT_Pos penX = FT_Pos(std::lround(x * 64.0f));
    const int baseline = int(std::lround(y));
    FT_UInt previous = 0;
    for (char c : text)
    {
        const FT_UInt glyph = FT_Get_Char_Index(ftFace, FT_ULong(static_cast<unsigned char>(c)));
        if (previous != 0 && FT_HAS_KERNING(ftFace))
        {
            FT_Vector kerning {};
            if (FT_Get_Kerning(ftFace, previous, glyph, FT_KERNING_UNFITTED, &kerning) == 0)
                penX += kerning.x;
        }
        previous = glyph;
        if (FT_Load_Glyph(ftFace, glyph, FT_LOAD_TARGET_LIGHT) != 0)
            continue;
        // whole is the pen's full pixel, and penX - whole is the sub-pixel part used to shift the
        // outline. 7699 splits into 7680 (120 px) and 19.
        const FT_Pos whole = penX & ~FT_Pos(63);
        // Only outlines can be shifted; other glyph formats land on the whole pixel.
        if (ftFace->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
            FT_Outline_Translate(&ftFace->glyph->outline, penX - whole, 0);
        if (FT_Render_Glyph(ftFace->glyph, FT_RENDER_MODE_NORMAL) == 0)
        {
            const FT_Bitmap& bitmap = ftFace->glyph->bitmap;
            const int left = int(whole / 64) + ftFace->glyph->bitmap_left;
            // bitmap_top is the height above the baseline, so rows are placed downward from
            // baseline - top.
            const int top = baseline - ftFace->glyph->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row)
            {
                // The pitch is signed, so the row offset is computed as a signed value.
                const unsigned char* line = bitmap.buffer + std::ptrdiff_t(row) * bitmap.pitch;
                for (unsigned column = 0; column < bitmap.width; ++column)
                    if (line[column] != 0)
                        canvas.blend(left + int(column), top + int(row), colour, float(line[column]) / 255.0f);
            }
        }
        // The pen advances even when rendering fails. Letter spacing is rounded to 1/64 px here,
        // whereas measure adds it unrounded.
        penX += ftFace->glyph->advance.x + FT_Pos(std::lround(letterSpacing * 64.0f));
    }
}

void TextRenderer::drawCentred(Canvas& canvas, const std::string& text, float x, float y, Colour colour,
    float letterSpacing) const
{
    // Starts half the measured width left of x, using the same letter spacing, so the text is
    // centred on x.
    draw(canvas, text, x - measure(text, letterSpacing) / 2.0f, y, colour, letterSpacing);
}
} // namespace picturegen
