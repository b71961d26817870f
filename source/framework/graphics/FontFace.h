#pragma once

#include "framework/foundation/MemoryBlock.h"

struct FT_FaceRec_;

namespace d1framework
{
class FontLibrary;
class String;

/** One FreeType face together with the font-file bytes FreeType reads it from.
    Made by FontLibrary::loadFace and owned by whoever asked for it (the fallback
    font owns its own); it must not outlive its library. Main thread only. */
class FontFace final
{
public:
    /** Takes over a face FreeType opened over the block's bytes. */
    FontFace(FontLibrary& owner, const MemoryBlock& fontBytes, FT_FaceRec_* ftFace) noexcept;
    /** Drops the glyphs rendered from this face from the library's cache, closes
        the face, then releases the bytes. */
    ~FontFace();

    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    /** Family name, a blank and style name, e.g. "DejaVu Sans Book". */
    String getName() const;

    FontLibrary& getLibrary() const noexcept { return library; }
    FT_FaceRec_* getHandle() const noexcept { return face; }
    const MemoryBlock& getBytes() const noexcept { return bytes; }

private:
    FontLibrary& library;
    MemoryBlock bytes;
    FT_FaceRec_* face;
};
} // namespace d1framework
