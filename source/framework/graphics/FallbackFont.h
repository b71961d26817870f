#pragma once

#include "framework/foundation/DeletedAtShutdown.h"
#include "framework/graphics/Font.h"

namespace d1framework
{
class FontLibrary;

/** The process-wide default font: DejaVu Sans at 10 points, LCD, sub-pixel
    positioned. Made on first use from the font file; owns its face and is
    deleted by the framework's shutdown registry. Main thread only. */
class FallbackFont final : public Font, public DeletedAtShutdown
{
public:
    /** The default font, made on first use. Without a font library, or when no
        font file can be loaded (logged once), a font without face that draws
        nothing; it is never null. */
    static Font& getInstance();

    /** Clears the global pointer and deletes the face. */
    ~FallbackFont() override;

    /** Deletes the default font now when it was made from this library's faces;
        the library calls this before it goes, so no face outlives FreeType. */
    static void deleteInstanceOf(const FontLibrary& library);

private:
    explicit FallbackFont(FontFace* face);

    FontFace* ownedFace;
};
} // namespace d1framework
