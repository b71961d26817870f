/*
 * Checks FallbackFont::getInstance, which makes one shared Font on first use, registers it with
 * DeletedAtShutdown and builds it from DejaVu Sans at height 10 when a FontLibrary exists.
 * Deleting the registered objects or the library removes the instance, and the next call makes a
 * new one; without a library the instance has no face and draws nothing.
 */
#include "framework/graphics/FallbackFont.h"

#include "FontTestSupport.h"
#include "framework/foundation/DeletedAtShutdown.h"
#include "framework/foundation/String.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/GlyphRecord.h"

#include <gtest/gtest.h>

namespace d1framework
{
namespace
{
using FallbackFontTest = test::FontLibraryTest;
}

TEST_F(FallbackFontTest, MadeOnFirstUseFromDejaVuSans)
{
    const int registered = DeletedAtShutdown::getNumRegistered();
    Font& font = FallbackFont::getInstance();
    EXPECT_EQ(&FallbackFont::getInstance(), &font);
    // The first call registers exactly one object for deletion at shutdown; the second call
    // returns the same font.
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), registered + 1);

    ASSERT_NE(font.getFace(), nullptr);
    EXPECT_EQ(font.getFace()->getName(), "DejaVu Sans Book");
    EXPECT_EQ(font.getHeight(), 10.0);
    EXPECT_TRUE(font.isLcd());
    EXPECT_TRUE(font.isSubpixel());
    EXPECT_EQ(font.getStyleA(), 0);
    EXPECT_EQ(font.getStyleB(), 0);
    EXPECT_EQ(font.getExtra(), 0.0);

    const GlyphRecord* glyph = font.getGlyph('A');
    ASSERT_NE(glyph, nullptr);
    EXPECT_FALSE(glyph->image.isNull());
}

TEST_F(FallbackFontTest, ShutdownDeletesItAndTheNextUseMakesAnother)
{
    // A Font copied by value keeps its height after deleteAll removes the shared instance.
    Font copy = FallbackFont::getInstance(); // copies outlive the default font
    ASSERT_NE(copy.getGlyph('A'), nullptr);

    // Once the registry is empty, the next getInstance must build a new font.
    DeletedAtShutdown::deleteAll();
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), 0);

    Font& again = FallbackFont::getInstance();
    ASSERT_NE(again.getFace(), nullptr);
    EXPECT_NE(again.getGlyph('A'), nullptr);
    EXPECT_EQ(copy.getHeight(), 10.0);
}

TEST_F(FallbackFontTest, LibraryShutdownTakesTheDefaultFontAlong)
{
    // Shut down in the wrong order: the face must still close before FreeType does.
    ASSERT_NE(FallbackFont::getInstance().getGlyph('A'), nullptr);
    deleteFontLibrary();
    // Deleting the library also removes the registered font, leaving nothing registered.
    EXPECT_EQ(DeletedAtShutdown::getNumRegistered(), 0);
}

// Runs without the fixture, so no font library exists at the start.
TEST(FallbackFontWithoutLibrary, DrawsNothingUntilTheLibraryExists)
{
    ASSERT_EQ(FontLibrary::getInstance(), nullptr);
    const Font& faceless = FallbackFont::getInstance();
    EXPECT_EQ(faceless.getFace(), nullptr);
    EXPECT_EQ(faceless.getGlyph('A'), nullptr);
    // With no face, the string width is 0 even with a width limit of 0x7FFFFFFF, while the height
    // stays 10.
    EXPECT_EQ(faceless.getStringWidth("A", 0x7FFFFFFF), 0.0f);
    EXPECT_EQ(faceless.getHeight(), 10.0);

    createFontLibrary();
    // Once the library exists, a new call to getInstance gives a font with glyphs.
    EXPECT_NE(FallbackFont::getInstance().getGlyph('A'), nullptr);
    // The instance made here is deleted before the library, so no instance or library is left for
    // later tests.
    DeletedAtShutdown::deleteAll();
    deleteFontLibrary();
}
} // namespace d1framework
