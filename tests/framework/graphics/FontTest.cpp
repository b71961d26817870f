/*
 * Tests Font against DejaVu Sans. Copies share one record until a height change splits them, and
 * equality weighs every constructor value and the face's address. String widths sum glyph advances
 * over a leading count of UTF-8 code points, and the fitting count stops before the width is
 * reached. The fixture starts the font library through its base class, loads the face from the
 * library singleton and makes a 10-point font on it; teardown releases font, face and library in
 * reverse order.
 */
#include "framework/graphics/Font.h"

#include "FontTestSupport.h"
#include "framework/foundation/String.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/GlyphRecord.h"

#include <gtest/gtest.h>

#include <memory>

namespace d1framework
{
namespace
{
/** A 10-point LCD sub-pixel font on DejaVu Sans. */
class FontTest : public test::FontLibraryTest
{
protected:
    void SetUp() override
    {
        // Must run before the face is loaded, since it creates the library singleton used on the
        // next line.
        test::FontLibraryTest::SetUp();
        face.reset(FontLibrary::getInstance()->loadFaceFromFile(test::dejaVuSansPath));
        ASSERT_NE(face, nullptr);
        // Arguments in the order the equality test names them: lcd 1, styleA 0, styleB 0, subpixel
        // 1, height 10, extra 0.
        font = std::make_unique<Font>(face.get(), 1, 0, 0, 1, 10.0, 0.0);
    }

    void TearDown() override
    {
        // The font keeps the face's raw pointer, so the font goes first, and the face goes before
        // the library that loaded it.
        font.reset();
        face.reset();
        test::FontLibraryTest::TearDown();
    }

    float advanceOf(uint32_t code) const
    {
        const GlyphRecord* glyph = font->getGlyph(code);
        // A code point with no glyph counts as zero, the same as getStringWidth adds for it.
        return glyph != nullptr ? glyph->advance : 0.0f;
    }

    std::unique_ptr<FontFace> face;
    std::unique_ptr<Font> font;
};
} // namespace

TEST(Font, CopiesShareUntilTheHeightChanges)
{
    const Font original(nullptr, 1, 0, 0, 1, 10.0, 0.0);
    Font copy = original;
    EXPECT_EQ(copy, original);

    // An equal height keeps sharing: nothing is allocated.
    const int64_t before = test::getNumAllocations();
    copy.setHeight(10.0);
    EXPECT_EQ(test::getNumAllocations(), before);

    // Another height goes to the copy alone.
    copy.setHeight(14.5);
    EXPECT_EQ(copy.getHeight(), 14.5);
    EXPECT_EQ(original.getHeight(), 10.0);
    EXPECT_NE(copy, original);

    // Assignment shares again; self-assignment changes nothing.
    copy = original;
    copy = *&copy;
    EXPECT_EQ(copy, original);
    EXPECT_EQ(copy.getHeight(), 10.0);

    // A font nobody shares changes its own record.
    Font alone(nullptr, 1, 0, 0, 1, 10.0, 0.0);
    alone.setHeight(20.0);
    EXPECT_EQ(alone.getHeight(), 20.0);
    EXPECT_TRUE(alone.isSubpixel());
    EXPECT_TRUE(alone.isLcd());
}

TEST(Font, EqualityComparesEveryValueAndTheFace)
{
    // Never dereferenced here: no glyph is asked of these fonts.
    auto* someFace = reinterpret_cast<FontFace*>(0x1000); // compared by address only
    const Font base(someFace, 1, 0, 0, 1, 10.0, 0.0);
    struct Case { const char* name; Font font; bool equal; };
    const Case cases[] = {
        { "equal values", Font(someFace, 1, 0, 0, 1, 10.0, 0.0), true },
        { "face", Font(nullptr, 1, 0, 0, 1, 10.0, 0.0), false },
        { "lcd", Font(someFace, 0, 0, 0, 1, 10.0, 0.0), false },
        { "styleA", Font(someFace, 1, 1, 0, 1, 10.0, 0.0), false },
        { "styleB", Font(someFace, 1, 0, 1, 1, 10.0, 0.0), false },
        { "subpixel", Font(someFace, 1, 0, 0, 0, 10.0, 0.0), false },
        { "height", Font(someFace, 1, 0, 0, 1, 10.5, 0.0), false },
        { "extra", Font(someFace, 1, 0, 0, 1, 10.0, 0.25), false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.font == base, c.equal);
        EXPECT_EQ(c.font != base, !c.equal);
    }
}

TEST_F(FontTest, StringWidthSumsTheAdvancesOfTheFirstCodePoints)
{
    // The string is 16 bytes but 14 code points, since each é takes two bytes.
    const char* text = "Wavendrift \xC3\xA9t\xC3\xA9"; // "Wavendrift été"
    float all = 0.0f;
    for (const uint32_t code : { 0x57u, 0x61u, 0x76u, 0x65u, 0x6Eu, 0x64u, 0x72u, 0x69u, 0x66u, 0x74u, 0x20u, 0xE9u, 0x74u, 0xE9u })
        all += advanceOf(code);
    ASSERT_GT(all, 0.0f);

    // maxChars counts code points, not bytes: 14 and anything larger give the whole string, 12
    // drops the final t and é, and zero or negative give 0.
    struct Case { int maxChars; float width; };
    const Case cases[] = {
        { 0x7FFFFFFF, all },
        { 14, all },
        { 100, all },
        { 3, advanceOf('W') + advanceOf('a') + advanceOf('v') },
        { 12, all - advanceOf('t') - advanceOf(0xE9) },
        { 0, 0.0f },
        { -1, 0.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxChars);
        EXPECT_FLOAT_EQ(font->getStringWidth(text, c.maxChars), c.width);
    }
    EXPECT_EQ(font->getStringWidth(nullptr, 0x7FFFFFFF), 0.0f);
    EXPECT_EQ(font->getStringWidth("", 0x7FFFFFFF), 0.0f);
}

TEST_F(FontTest, CodePointsWithoutGlyphAddNoWidth)
{
    // U+E000 (private use) is not in DejaVu Sans.
    EXPECT_FLOAT_EQ(font->getStringWidth("a\xEE\x80\x80" "b", 0x7FFFFFFF), font->getStringWidth("ab", 0x7FFFFFFF));

    const Font faceless(nullptr, 1, 0, 0, 1, 10.0, 0.0);
    EXPECT_EQ(faceless.getGlyph('a'), nullptr);
    EXPECT_EQ(faceless.getStringWidth("abc", 0x7FFFFFFF), 0.0f);
    // Every glyph is missing, so each character adds no width and all three fit even within a
    // width of 1.
    EXPECT_EQ(faceless.getNumCharsFitting(String("abc"), 1.0), 3);
}

TEST_F(FontTest, NumCharsFittingCountsCodePointsBelowTheWidth)
{
    const String text("mmmm");
    const float m = advanceOf('m');
    ASSERT_GT(m, 1.0f);

    struct Case { double maxWidth; int count; };
    // A character fits only while the running width stays below maxWidth: with m the advance of
    // 'm', a width of 1.5m fits one, and exactly m fits none.
    const Case cases[] = {
        { 0.0, 0 },
        { m * 0.5, 0 },
        { m * 1.0, 0 }, // reaching the width does not fit
        { m * 1.5, 1 },
        { m * 3.5, 3 },
        { m * 4.0 + 1.0, 4 },
        { 1e9, 4 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.maxWidth);
        EXPECT_EQ(font->getNumCharsFitting(text, c.maxWidth), c.count);
    }
    EXPECT_EQ(font->getNumCharsFitting(String(), 10.0), 0);
}
} // namespace d1framework
