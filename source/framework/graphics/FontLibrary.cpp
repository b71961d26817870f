/*
 * Keeps one process-wide FontLibrary in a file-local pointer, made by createFontLibrary and
 * cleared by deleteFontLibrary, and turns font bytes into FontFace objects through FreeType. The
 * constructor starts FreeType and makes the glyph cache. loadFace and loadFaceFromFile return
 * faces that hold a reference to this library, so those faces must be deleted before it.
 */
#include "framework/graphics/FontLibrary.h"

#include "framework/foundation/Logging.h"
#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/String.h"
#include "framework/graphics/FallbackFont.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/GlyphsCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_LCD_FILTER_H

#include <new>

namespace d1framework
{
namespace
{
// Null before createFontLibrary and after deleteFontLibrary; getInstance only reads it.
FontLibrary* instance = nullptr;
}

FontLibrary::FontLibrary()
{
    FT_Library handle = nullptr;
    if (FT_Init_FreeType(&handle) != 0)
    {
        logMessage("Fonts: FreeType could not be initialised; text will not be drawn");
        handle = nullptr;
    }
    else
    {
        // A FreeType built without the patented filters renders LCD bitmaps with its own
        // method and refuses the filter; the bitmaps are still three samples per pixel.
        (void) FT_Library_SetLcdFilter(handle, FT_LCD_FILTER_DEFAULT);
    }
    library = handle;
    glyphsCache = new (std::nothrow) GlyphsCache();
}

FontLibrary::~FontLibrary()
{
    FallbackFont::deleteInstanceOf(*this);
    delete glyphsCache;
    glyphsCache = nullptr;
    if (library != nullptr)
        FT_Done_FreeType(library);
}

FontLibrary* FontLibrary::getInstance() noexcept
{
    return instance;
}

FontFace* FontLibrary::loadFace(const MemoryBlock& bytes)
{
    // Null or empty blocks are refused before FreeType sees them. A library whose FreeType failed
    // to start has a null handle and loads nothing.
    if (library == nullptr || bytes.getData() == nullptr || bytes.getSize() <= 0)
        return nullptr;

    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes.getData(), static_cast<FT_Long>(bytes.getSize()), 0, &face) != 0)
        return nullptr;

    // If the FontFace cannot be allocated, the face FreeType opened is closed here so it is not
    // lost, and the caller sees null just as for refused bytes.
    auto* fontFace = new (std::nothrow) FontFace(*this, bytes, face);
    if (fontFace == nullptr)
        FT_Done_Face(face);
    return fontFace;
}

FontFace* FontLibrary::loadFaceFromFile(const char* path)
{
    if (path == nullptr)
        return nullptr;
    return loadFace(MemoryBlock::loadFromFile(String(path)));
}

void createFontLibrary()
{
    if (instance == nullptr)
        instance = new (std::nothrow) FontLibrary();
}

void deleteFontLibrary()
{
    FontLibrary* library = instance;
    // The global is cleared before the delete, so getInstance already returns null while the
    // library's destructor runs.
    instance = nullptr;
    delete library;
}
} // namespace d1framework
