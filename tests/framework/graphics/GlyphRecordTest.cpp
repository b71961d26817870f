/*
 * Checks that a default glyph record points at the fallback font's instance, with code 0, advance
 * 10, zero offsets and a null image.
 */
#include "framework/graphics/GlyphRecord.h"

#include "FontTestSupport.h"
#include "framework/graphics/FallbackFont.h"

#include <gtest/gtest.h>

namespace d1framework
{
namespace
{
using GlyphRecordTest = test::FontLibraryTest;
}

TEST_F(GlyphRecordTest, DefaultRecordHoldsTheDefaultFont)
{
    const GlyphRecord record;
    EXPECT_EQ(record.font, FallbackFont::getInstance());
    EXPECT_EQ(record.code, 0u);
    EXPECT_EQ(record.advance, 10.0f);
    EXPECT_EQ(record.xOffset, 0);
    EXPECT_EQ(record.yOffset, 0);
    EXPECT_TRUE(record.image.isNull());
}
} // namespace d1framework
