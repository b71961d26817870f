/*
 * Checks FontLibrary: createFontLibrary and deleteFontLibrary make and remove one process-wide
 * instance, and the library loads FontFace objects from files or from memory blocks. TemporaryFile
 * writes throwaway files for the loads that must fail. The last test checks that a face keeps its
 * font bytes alive after every other holder of them is gone.
 */
#include "framework/graphics/FontLibrary.h"

#include "FontTestSupport.h"
#include "framework/foundation/FileStream.h"
#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/String.h"
#include "framework/graphics/Font.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/GlyphRecord.h"
#include "framework/graphics/GlyphsCache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

namespace d1framework
{
namespace
{
using FontLibraryTest = test::FontLibraryTest;

/** A file in the temporary folder, removed at the end of the test. */
class TemporaryFile
{
public:
    // mkstemp makes a file with a unique name; its descriptor is closed and the file reopened
    // through FileStream to write the contents, and empty contents leave the file empty.
    explicit TemporaryFile(const MemoryBlock& contents)
    {
        char pattern[] = "/tmp/d1fontXXXXXX";
        const int fd = mkstemp(pattern);
        path = pattern;
        if (fd >= 0)
            close(fd);
        FileStream stream(String(path.c_str()), FileStream::writeMode);
        if (contents.getSize() > 0)
            stream.write(contents.getData(), contents.getSize());
    }
    // Removes the file when the TemporaryFile goes out of scope.
    ~TemporaryFile() { unlink(path.c_str()); }

    std::string path;
};
} // namespace

TEST(FontLibraryLifetime, OneProcessWideLibraryBetweenStartUpAndShutdown)
{
    EXPECT_EQ(FontLibrary::getInstance(), nullptr);
    createFontLibrary();
    FontLibrary* library = FontLibrary::getInstance();
    ASSERT_NE(library, nullptr);
    EXPECT_NE(library->getHandle(), nullptr);
    EXPECT_NE(library->getGlyphsCache(), nullptr);
    // A new library starts with an empty glyph cache.
    EXPECT_EQ(library->getGlyphsCache()->getNumGlyphs(), 0);

    createFontLibrary(); // an existing library is kept
    EXPECT_EQ(FontLibrary::getInstance(), library);

    deleteFontLibrary();
    EXPECT_EQ(FontLibrary::getInstance(), nullptr);
    deleteFontLibrary(); // nothing left to delete
}

TEST_F(FontLibraryTest, LoadsFacesFromFontFiles)
{
    struct Case { const char* path; const char* name; };
    const Case cases[] = {
        { test::dejaVuSansPath, "DejaVu Sans Book" },
        { test::dejaVuSansBoldPath, "DejaVu Sans Bold" },
    };
    FontLibrary& library = *FontLibrary::getInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        // The caller owns the face returned, so unique_ptr deletes it.
        std::unique_ptr<FontFace> face(library.loadFaceFromFile(c.path));
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->getName(), c.name);
        EXPECT_EQ(&face->getLibrary(), &library);
        EXPECT_NE(face->getHandle(), nullptr);
        // The face keeps the whole font file in memory, over 100000 bytes for these files.
        EXPECT_GT(face->getBytes().getSize(), 100000);
    }
}

TEST_F(FontLibraryTest, FilesThatAreNoFontGiveNoFace)
{
    FontLibrary& library = *FontLibrary::getInstance();
    const MemoryBlock font = MemoryBlock::loadFromFile(String(test::dejaVuSansPath));
    ASSERT_GT(font.getSize(), 1000);

    const char text[] = "not a font at all";
    const TemporaryFile empty { MemoryBlock() };
    const TemporaryFile notFont { MemoryBlock(text, sizeof(text), true) };
    // The first 1000 bytes of a real font, so the file starts like a font but is cut short.
    const TemporaryFile truncated { MemoryBlock(font.getData(), 1000, true) };
    // A missing path, a folder, an empty file, plain text and a truncated font each give no face.
    for (const char* path : { "/nonexistent/DejaVuSans.ttf", "/tmp", empty.path.c_str(), notFont.path.c_str(),
                              truncated.path.c_str() })
    {
        SCOPED_TRACE(path);
        EXPECT_EQ(library.loadFaceFromFile(path), nullptr);
    }
    // A null path and an empty block give no face either.
    EXPECT_EQ(library.loadFaceFromFile(nullptr), nullptr);
    EXPECT_EQ(library.loadFace(MemoryBlock()), nullptr);

    // Without a face, a font draws nothing.
    const Font faceless(library.loadFaceFromFile("/nonexistent/DejaVuSans.ttf"), 1, 0, 0, 1, 10.0, 0.0);
    EXPECT_EQ(faceless.getGlyph('A'), nullptr);
    EXPECT_EQ(faceless.getStringWidth("A", 0x7FFFFFFF), 0.0f);
}

TEST_F(FontLibraryTest, FaceKeepsItsBytesAlive)
{
    std::unique_ptr<FontFace> face;
    {
        // The only other handle on these bytes goes before FreeType reads the glyphs.
        const MemoryBlock bytes = MemoryBlock::createCopy(MemoryBlock::loadFromFile(String(test::dejaVuSansPath)));
        face.reset(FontLibrary::getInstance()->loadFace(bytes));
        ASSERT_NE(face, nullptr);
        // The face holds the same data pointer, so it shares the block rather than copying it and
        // keeps the bytes after this scope ends.
        EXPECT_EQ(face->getBytes().getData(), bytes.getData());
    }
    const Font font(face.get(), 1, 0, 0, 1, 30.0, 0.0);
    const char* text = "The quick brown fox jumps over the lazy dog";
    // Every letter of the sentence is loaded after the scope that held the other handle has ended.
    for (const char* c = text; *c != 0; ++c)
    {
        SCOPED_TRACE(*c);
        EXPECT_NE(font.getGlyph(static_cast<uint32_t>(*c)), nullptr);
    }
}
} // namespace d1framework
