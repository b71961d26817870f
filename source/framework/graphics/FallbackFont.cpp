#include "framework/graphics/FallbackFont.h"

#include "framework/foundation/File.h"
#include "framework/foundation/Logging.h"
#include "framework/foundation/MemoryBlock.h"
#include "framework/foundation/String.h"
#include "framework/graphics/FontFace.h"
#include "framework/graphics/FontLibrary.h"

#include <new>

namespace d1framework
{
namespace
{
constexpr const char* regularFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* boldFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

FallbackFont* instance = nullptr;

void logOnce(bool& alreadyLogged, const char* text)
{
    if (alreadyLogged)
        return;
    alreadyLogged = true;
    logMessage(text);
}

/** The default font's values on a face that may be null. */
Font makeDefault(FontFace* face)
{
    return Font(face, 1, 0, 0, 1, 10.0, 0.0);
}

/** Answered when no default font can be made; it draws nothing and is never
    stored as the instance, so the real one is made once that becomes possible. */
Font& getFacelessFont()
{
    static Font faceless = makeDefault(nullptr);
    return faceless;
}
} // namespace

FallbackFont::FallbackFont(FontFace* face) : Font(makeDefault(face)), ownedFace(face)
{
}

FallbackFont::~FallbackFont()
{
    if (instance == this)
        instance = nullptr;
    delete ownedFace;
    ownedFace = nullptr;
}

Font& FallbackFont::getInstance()
{
    if (instance != nullptr)
        return *instance;

    FontLibrary* library = FontLibrary::getInstance();
    if (library == nullptr)
    {
        // Before the framework's start-up or after its shutdown.
        static bool logged = false;
        logOnce(logged, "Fonts: no font library; text is not drawn");
        return getFacelessFont();
    }

    const char* path = fileExists(String(regularFontPath)) ? regularFontPath : boldFontPath;
    FontFace* face = library->loadFace(MemoryBlock::loadFromFile(String(path)));
    if (face == nullptr)
    {
        static bool logged = false;
        logOnce(logged, (String("Fonts: cannot load ") + path + "; text is not drawn").toUTF8());
    }

    instance = new (std::nothrow) FallbackFont(face);
    if (instance == nullptr)
    {
        delete face;
        return getFacelessFont();
    }
    return *instance;
}

void FallbackFont::deleteInstanceOf(const FontLibrary& library)
{
    if (instance != nullptr && instance->ownedFace != nullptr && &instance->ownedFace->getLibrary() == &library)
        delete instance;
}
} // namespace d1framework
