#pragma once

namespace d1framework
{
/** The framework's process-wide services, alive as long as one of these lives.
    The VST 2 entry makes one when its first effect instance is created and deletes
    it with the last one, on whatever thread the host creates and closes effects.
    The start-up and shutdown reach the graphics and widget layers, so the widget layer
    defines this class (framework/gui/ScopedFrameworkInitialiser.cpp); whatever makes one
    links that layer. */
class ScopedFrameworkInitialiser final
{
public:
    /** Runs the global start-up (initialiseFramework). */
    ScopedFrameworkInitialiser();
    /** Runs the global shutdown (shutdownFramework). */
    ~ScopedFrameworkInitialiser();

    ScopedFrameworkInitialiser(const ScopedFrameworkInitialiser&) = delete;
    ScopedFrameworkInitialiser& operator=(const ScopedFrameworkInitialiser&) = delete;
};
} // namespace d1framework
