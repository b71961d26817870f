#pragma once

namespace d1framework
{
/** The framework's process-wide services, alive as long as one of these lives.
    The VST 2 entry makes one when its first effect instance is created and deletes
    it with the last one, on whatever thread the host creates and closes effects. */
class ScopedFrameworkInitialiser final
{
public:
    /** Runs the global start-up. */
    ScopedFrameworkInitialiser();
    /** Runs the global shutdown. */
    ~ScopedFrameworkInitialiser();

    ScopedFrameworkInitialiser(const ScopedFrameworkInitialiser&) = delete;
    ScopedFrameworkInitialiser& operator=(const ScopedFrameworkInitialiser&) = delete;
};
} // namespace d1framework
