#pragma once

namespace d1framework
{
class PaintContext;

/** The framework's global start-up, in this order: the standard mouse cursors (no display
    is touched), the font library, the shared software paint context. Run for the first
    plug-in instance on the host's thread, under the plug-in's instance lock. */
void initialiseFramework();
/** The global shutdown, in this order: the default look and feel, every object registered
    as deleted at shutdown, the shared paint context, the font library, the standard mouse
    cursors. Run for the last plug-in instance, like the start-up. */
void shutdownFramework();

/** The shared software paint context (no buffer, the default font), or null outside the
    start-up and shutdown. */
PaintContext* getSharedPaintContext() noexcept;

/** The first step of the shutdown: the look-and-feel code installs the function that
    deletes the default look and feel. Null (the default) skips the step. */
void setDefaultLookAndFeelReleaser(void (*releaser)());

/** Told the name of each step of the start-up ("cursors", "fonts", "paintContext") and of
    the shutdown ("lookAndFeel", "deletedAtShutdown", "paintContext", "fonts", "cursors")
    just after it ran. Null (the default) for none. For diagnostics and tests. */
void setFrameworkStepObserver(void (*observer)(const char* step));
} // namespace d1framework
