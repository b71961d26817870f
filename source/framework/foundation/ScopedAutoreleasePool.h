#pragma once

namespace d1framework
{
/** Marks a scope that may leave autoreleased platform objects behind. Linux has
    no autorelease pools, so it does nothing; the code that brackets host calls
    with it keeps one shape on every platform. */
class ScopedAutoreleasePool final
{
public:
    ScopedAutoreleasePool() noexcept = default;
    ~ScopedAutoreleasePool() = default;

    ScopedAutoreleasePool(const ScopedAutoreleasePool&) = delete;
    ScopedAutoreleasePool& operator=(const ScopedAutoreleasePool&) = delete;
};

/** Debug aid listing the platform's autorelease pools: there are none here. */
inline void showPools() noexcept {}
} // namespace d1framework
