#include "framework/plugin/ScopedFrameworkInitialiser.h"

#include "framework/gui/FrameworkLifecycle.h"

namespace d1framework
{
// Declared by the plug-in layer, whose VST 2 entry holds one while any instance lives;
// the start-up and shutdown reach up to the widgets, so they are defined here.
ScopedFrameworkInitialiser::ScopedFrameworkInitialiser()
{
    initialiseFramework();
}

ScopedFrameworkInitialiser::~ScopedFrameworkInitialiser()
{
    shutdownFramework();
}
} // namespace d1framework
