/*
 * Creates the font library singleton before each font test and empties the shutdown registry and
 * the library after it.
 */
#include "FontTestSupport.h"

#include "framework/foundation/DeletedAtShutdown.h"
#include "framework/graphics/FontLibrary.h"

namespace d1framework
{
namespace test
{
void FontLibraryTest::SetUp()
{
    createFontLibrary();
    ASSERT_NE(FontLibrary::getInstance(), nullptr);
}

void FontLibraryTest::TearDown()
{
    // Registered objects are deleted while the library still exists.
    DeletedAtShutdown::deleteAll();
    deleteFontLibrary();
}
} // namespace test
} // namespace d1framework
