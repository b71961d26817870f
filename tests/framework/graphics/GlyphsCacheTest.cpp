#include "framework/graphics/GlyphsCache.h"

#include "FontTestSupport.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/GlyphRecord.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <limits>
#include <memory>

namespace d1framework
{
namespace
{
/** A DejaVu Sans face of the test's library, deleted at the end of the test. */
class GlyphsCacheTest : public test::FontLibraryTest
{
protected:
    void SetUp() override
    {
        test::FontLibraryTest::SetUp();
        face.reset(library().loadFaceFromFile(test::dejaVuSansPath));
        ASSERT_NE(face, nullptr);
    }

    void TearDown() override
    {
        face.reset();
        test::FontLibraryTest::TearDown();
    }

    static FontLibrary& library() { return *FontLibrary::getInstance(); }
    static GlyphsCache& cache() { return *library().getGlyphsCache(); }

    /** The program's font: LCD, sub-pixel positioned. */
    Font makeFont(double height) const { return Font(face.get(), 1, 0, 0, 1, height, 0.0); }

    std::unique_ptr<FontFace> face;
};

bool isWhole(float value)
{
    return value == std::floor(value);
}
} // namespace

TEST_F(GlyphsCacheTest, LcdImageHoldsFreeTypeCoveragesRowByRow)
{
    const Font font = makeFont(10.0);
    bool anyPaddedRow = false;
    for (const uint32_t code : { 0x41u, 0x67u, 0x57u, 0x2Eu, 0xE9u, 0x142u })
    {
        SCOPED_TRACE(code);
        const GlyphRecord* glyph = font.getGlyph(code);
        ASSERT_NE(glyph, nullptr);
        EXPECT_EQ(glyph->code, code);
        EXPECT_EQ(glyph->font, font);

        // The face's slot still holds the bitmap this glyph was rendered from.
        const FT_Face ftFace = face->getHandle();
        const FT_Bitmap& bitmap = ftFace->glyph->bitmap;
        ASSERT_EQ(bitmap.pixel_mode, FT_PIXEL_MODE_LCD);
        ASSERT_GE(bitmap.pitch, static_cast<int>(bitmap.width));
        anyPaddedRow = anyPaddedRow || bitmap.pitch != static_cast<int>(bitmap.width);

        const Image& image = glyph->image;
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.getWidth(), static_cast<int>(bitmap.width / 3));
        EXPECT_EQ(image.getHeight(), static_cast<int>(bitmap.rows));
        EXPECT_EQ(image.getBorder(), 0);
        EXPECT_EQ(glyph->xOffset, ftFace->glyph->bitmap_left);

        bool anyCoverage = false;
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const uint8_t* row = bitmap.buffer + bitmap.pitch * y;
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const uint8_t* px = image.getPixelPointer(x, y);
                const uint8_t* samples = row + 3 * x;
                ASSERT_EQ(px[0], samples[0]) << x << "," << y;
                ASSERT_EQ(px[1], samples[1]) << x << "," << y;
                ASSERT_EQ(px[2], samples[2]) << x << "," << y;
                ASSERT_EQ(px[3], samples[0] | samples[1] | samples[2]) << x << "," << y;
                anyCoverage = anyCoverage || px[3] != 0;
            }
        }
        EXPECT_TRUE(anyCoverage);
    }
    // At least one glyph's rows carry padding, so the copy had to follow the pitch.
    EXPECT_TRUE(anyPaddedRow);
}

TEST_F(GlyphsCacheTest, SubpixelFontRendersSixtyFourTimesWideAtNinetySixDpi)
{
    // A 10-point font: character size 640 (26.6) at 6144 x 96 dots per inch.
    const Font font = makeFont(10.0);
    ASSERT_NE(font.getGlyph('x'), nullptr);
    const FT_Size_Metrics& metrics = face->getHandle()->size->metrics;
    EXPECT_EQ(metrics.x_ppem, 853); // 640 / 64 points × 6144 / 72 = 853.3 pixels
    EXPECT_EQ(metrics.y_ppem, 13);  // 10 points × 96 / 72 = 13.3 pixels
}

TEST_F(GlyphsCacheTest, MetricsFollowTheLetterA)
{
    const Font font = makeFont(20.0);
    const GlyphRecord* a = font.getGlyph('A');
    const GlyphRecord* dot = font.getGlyph('.');
    const GlyphRecord* g = font.getGlyph('g');
    const GlyphRecord* w = font.getGlyph('W');
    const GlyphRecord* i = font.getGlyph('i');
    const GlyphRecord* space = font.getGlyph(' ');
    ASSERT_TRUE(a && dot && g && w && i && space);

    EXPECT_EQ(a->yOffset, 0);
    EXPECT_GT(dot->yOffset, a->image.getHeight() / 2); // a dot sits near the base line
    EXPECT_GT(g->yOffset + g->image.getHeight(), a->image.getHeight()); // a descender
    EXPECT_GT(w->advance, i->advance);

    // A blank still advances the pen, without a bitmap.
    EXPECT_GT(space->advance, 0.0f);
    EXPECT_TRUE(space->image.isNull());

    // Sub-pixel positioning keeps advances fractional.
    bool anyFractional = false;
    for (const char* c = "abcdefghijklmnopqrstuvwxyz"; *c != 0; ++c)
        anyFractional = anyFractional || !isWhole(font.getGlyph(static_cast<uint32_t>(*c))->advance);
    EXPECT_TRUE(anyFractional);
}

TEST_F(GlyphsCacheTest, EachGlyphIsRenderedOnceAndFoundWithoutAllocating)
{
    const Font font = makeFont(10.0);
    GlyphRecord* first = font.getGlyph('Q');
    ASSERT_NE(first, nullptr);
    const int numGlyphs = cache().getNumGlyphs();

    const Font copy = font;                                     // the same record
    const Font twin(face.get(), 1, 0, 0, 1, 10.0, 0.0);         // an equal record
    const int64_t allocationsBefore = test::getNumAllocations();
    GlyphRecord* again = font.getGlyph('Q');
    GlyphRecord* viaCopy = copy.getGlyph('Q');
    GlyphRecord* viaTwin = twin.getGlyph('Q');
    const float width = font.getStringWidth("QQQ", 0x7FFFFFFF);
    EXPECT_EQ(test::getNumAllocations(), allocationsBefore);

    EXPECT_EQ(again, first);
    EXPECT_EQ(viaCopy, first);
    EXPECT_EQ(viaTwin, first);
    EXPECT_FLOAT_EQ(width, 3.0f * first->advance);
    EXPECT_EQ(cache().getNumGlyphs(), numGlyphs);
}

TEST_F(GlyphsCacheTest, RecordsAreKeptPerFontAndCodePoint)
{
    Font ten = makeFont(10.0);
    Font twelve = makeFont(12.0);
    const GlyphRecord* tenA = ten.getGlyph(0x41);
    const GlyphRecord* twelveA = twelve.getGlyph(0x41);
    ASSERT_TRUE(tenA && twelveA);
    EXPECT_NE(tenA, twelveA);
    EXPECT_LT(tenA->advance, twelveA->advance);

    // 0x141 shares the low byte of 0x41, so the same bucket, and is told apart by its code.
    const GlyphRecord* tenLStroke = ten.getGlyph(0x141);
    ASSERT_NE(tenLStroke, nullptr);
    EXPECT_NE(tenLStroke, tenA);
    EXPECT_EQ(tenLStroke->code, 0x141u);
    EXPECT_EQ(ten.getGlyph(0x41), tenA);
    EXPECT_EQ(ten.getGlyph(0x141), tenLStroke);

    // A font whose height changes back to 10 finds the 10-point records again.
    twelve.setHeight(10.0);
    EXPECT_EQ(twelve.getGlyph(0x41), tenA);
}

TEST_F(GlyphsCacheTest, NoGlyphWithoutSomethingToRender)
{
    const Font font = makeFont(10.0);
    ASSERT_NE(font.getGlyph('A'), nullptr);
    const int numGlyphs = cache().getNumGlyphs();

    // Code points DejaVu Sans lacks: no glyph (not the face's missing-glyph box),
    // nothing stored.
    for (const uint32_t code : { 0xE000u, 0x10FFFDu, 0x110000u, 0xFFFFFFFFu })
    {
        SCOPED_TRACE(code);
        EXPECT_EQ(font.getGlyph(code), nullptr);
        EXPECT_EQ(font.getGlyph(code), nullptr);
    }

    // Heights FreeType cannot render at, and a font without a face.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double height : { 0.0, -10.0, nan, GlyphsCache::maxHeight + 0.5, 1e300 })
    {
        SCOPED_TRACE(height);
        EXPECT_EQ(makeFont(height).getGlyph('A'), nullptr);
    }
    const Font faceless(nullptr, 1, 0, 0, 1, 10.0, 0.0);
    EXPECT_EQ(faceless.getGlyph('A'), nullptr);
    EXPECT_EQ(cache().getGlyph(faceless, 'A'), nullptr);

    EXPECT_EQ(cache().getNumGlyphs(), numGlyphs);
}

TEST_F(GlyphsCacheTest, LargestHeightStillRenders)
{
    const GlyphRecord* glyph = makeFont(GlyphsCache::maxHeight).getGlyph('A');
    ASSERT_NE(glyph, nullptr);
    EXPECT_GT(glyph->image.getHeight(), 700);
}

TEST_F(GlyphsCacheTest, PositionedFontAfterSubpixelFontOnOneFace)
{
    // A font without sub-pixel positioning must not inherit the narrowing transform
    // the face keeps from a sub-pixel font rendered just before.
    std::unique_ptr<FontFace> fresh(library().loadFaceFromFile(test::dejaVuSansPath));
    ASSERT_NE(fresh, nullptr);
    const GlyphRecord* expected = Font(fresh.get(), 1, 0, 0, 0, 10.0, 0.0).getGlyph('W');
    ASSERT_NE(expected, nullptr);

    ASSERT_NE(makeFont(10.0).getGlyph('W'), nullptr);
    const GlyphRecord* whole = Font(face.get(), 1, 0, 0, 0, 10.0, 0.0).getGlyph('W');
    ASSERT_NE(whole, nullptr);
    EXPECT_FLOAT_EQ(whole->advance, expected->advance);
    EXPECT_EQ(whole->image.getWidth(), expected->image.getWidth());
}

TEST_F(GlyphsCacheTest, FontWithoutLcdHasMetricsButNoImage)
{
    const GlyphRecord* glyph = Font(face.get(), 0, 0, 0, 1, 10.0, 0.0).getGlyph('A');
    ASSERT_NE(glyph, nullptr);
    EXPECT_GT(glyph->advance, 0.0f);
    EXPECT_TRUE(glyph->image.isNull());
}

TEST_F(GlyphsCacheTest, DeletedFaceTakesItsGlyphsAlong)
{
    std::unique_ptr<FontFace> bold(library().loadFaceFromFile(test::dejaVuSansBoldPath));
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(Font(bold.get(), 1, 0, 0, 1, 10.0, 0.0).getGlyph('A'), nullptr);
    ASSERT_NE(makeFont(10.0).getGlyph('A'), nullptr);
    const int numGlyphs = cache().getNumGlyphs();

    // A face made later at the same address must not find the old face's glyphs.
    bold.reset();
    EXPECT_EQ(cache().getNumGlyphs(), numGlyphs - 1);
    EXPECT_NE(makeFont(10.0).getGlyph('A'), nullptr);
}
} // namespace d1framework
