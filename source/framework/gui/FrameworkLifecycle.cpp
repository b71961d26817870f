#include "framework/gui/FrameworkLifecycle.h"

#include "framework/foundation/DeletedAtShutdown.h"
#include "framework/graphics/FontLibrary.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/MouseCursor.h"

#include <utility>

namespace d1framework
{
namespace
{
// Set and cleared by the start-up and shutdown, which the plug-in's instance lock orders.
PaintContext* sharedPaintContext = nullptr;
void (*lookAndFeelReleaser)() = nullptr;
void (*stepObserver)(const char*) = nullptr;

void stepDone(const char* step)
{
    if (stepObserver != nullptr)
        stepObserver(step);
}
} // namespace

void initialiseFramework()
{
    Mouse::Cursor::initStandardCursors();
    stepDone("cursors");
    createFontLibrary();
    stepDone("fonts");
    // Made after the font library, so it takes the default font rather than a faceless one.
    if (sharedPaintContext == nullptr)
        sharedPaintContext = new PaintContext();
    stepDone("paintContext");
}

void shutdownFramework()
{
    if (lookAndFeelReleaser != nullptr)
        lookAndFeelReleaser();
    stepDone("lookAndFeel");
    DeletedAtShutdown::deleteAll();
    stepDone("deletedAtShutdown");
    delete std::exchange(sharedPaintContext, nullptr);
    stepDone("paintContext");
    deleteFontLibrary();
    stepDone("fonts");
    Mouse::Cursor::freeStandardCursors();
    stepDone("cursors");
}

PaintContext* getSharedPaintContext() noexcept
{
    return sharedPaintContext;
}

void setDefaultLookAndFeelReleaser(void (*releaser)())
{
    lookAndFeelReleaser = releaser;
}

void setFrameworkStepObserver(void (*observer)(const char* step))
{
    stepObserver = observer;
}
} // namespace d1framework
