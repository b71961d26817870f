#include "framework/graphics/FontFace.h"

#include "framework/foundation/String.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/GlyphsCache.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace d1framework
{
FontFace::FontFace(FontLibrary& owner, const MemoryBlock& fontBytes, FT_FaceRec_* ftFace) noexcept
    : library(owner), bytes(fontBytes), face(ftFace)
{
}

FontFace::~FontFace()
{
    // Cached glyphs are matched by face address; a face made later at this address
    // must not find this one's glyphs.
    if (GlyphsCache* cache = library.getGlyphsCache())
        cache->removeGlyphsOf(this);
    if (face != nullptr)
        FT_Done_Face(face);
    // The bytes are released after the face, which reads them until it is done.
}

String FontFace::getName() const
{
    if (face == nullptr)
        return {};
    String name(face->family_name != nullptr ? face->family_name : "");
    name += " ";
    name += face->style_name != nullptr ? face->style_name : "";
    return name;
}
} // namespace d1framework
