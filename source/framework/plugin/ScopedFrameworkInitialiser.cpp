#include "framework/plugin/ScopedFrameworkInitialiser.h"

#include "framework/foundation/DeletedAtShutdown.h"

namespace d1framework
{
ScopedFrameworkInitialiser::ScopedFrameworkInitialiser()
{
    // The start-up has three steps, in this order, all belonging to layers above
    // this one; each joins here when its layer exists:
    // 1. the standard mouse cursors (widgets);
    // 2. the font library: FreeType with its default LCD filter and the glyph cache (graphics);
    // 3. the shared software paint context with the default fallback font (graphics).
}

ScopedFrameworkInitialiser::~ScopedFrameworkInitialiser()
{
    // The shutdown, in this order:
    // 1. the default LookAndFeel is deleted (widgets; joins here with that layer);
    // 2. every object registered as deleted at shutdown, newest first;
    DeletedAtShutdown::deleteAll();
    // 3. the shared paint context is deleted (graphics; joins here with that layer);
    // 4. the font library is deleted (graphics; joins here with that layer);
    // 5. the standard mouse cursors are released (widgets; joins here with that layer).
}
} // namespace d1framework
