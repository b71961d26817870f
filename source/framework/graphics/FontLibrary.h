#pragma once

struct FT_LibraryRec_;

namespace d1framework
{
class FontFace;
class GlyphsCache;
class MemoryBlock;

/** Owns the FreeType library and the glyph cache of every font made from it.
    One process-wide instance lives from the framework's start-up
    (createFontLibrary) to its shutdown (deleteFontLibrary). Main thread only. */
class FontLibrary final
{
public:
    /** Initialises FreeType with its default LCD filter and makes an empty glyph
        cache. A FreeType failure is logged and leaves a library that loads no face. */
    FontLibrary();
    /** Deletes the glyph cache, then shuts FreeType down. Faces made from this
        library must be gone by then; the fallback font is deleted here when the
        shutdown registry has not done it yet. */
    ~FontLibrary();

    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    /** The process-wide library, or null outside start-up and shutdown. */
    static FontLibrary* getInstance() noexcept;

    /** Null only when memory ran out at construction. */
    GlyphsCache* getGlyphsCache() const noexcept { return glyphsCache; }
    /** Null when FreeType failed to start. */
    FT_LibraryRec_* getHandle() const noexcept { return library; }

    /** A new face (owned by the caller) reading its font from the block, which it
        keeps alive; null when FreeType refuses the bytes. */
    FontFace* loadFace(const MemoryBlock& bytes);
    /** loadFace of the whole file; null for a missing, empty or unreadable file. */
    FontFace* loadFaceFromFile(const char* path);

private:
    GlyphsCache* glyphsCache = nullptr;
    FT_LibraryRec_* library = nullptr;
};

/** Makes the process-wide font library; an existing one is kept. */
void createFontLibrary();
/** Deletes the process-wide font library, if any, and clears the global. */
void deleteFontLibrary();
} // namespace d1framework
