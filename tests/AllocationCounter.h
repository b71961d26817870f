#pragma once

#include <cstdint>

namespace d1framework
{
namespace test
{
/** Number of operator new calls (every form but the aligned ones) the program has made so
    far. AllocationCounter.cpp replaces the global allocation functions for the whole program
    it is linked into (the graphics and widget tests, the benchmarks): nothing else there may
    replace them again. */
int64_t getNumAllocations() noexcept;

/** While it lives, the calling thread's allocations through operator new fail once
    numAllowed of them have succeeded: the throwing forms throw std::bad_alloc, the nothrow
    forms answer null. Other threads allocate as before. For tests that a call survives
    running out of memory at each of its allocations in turn. */
class FailingAllocations final
{
public:
    explicit FailingAllocations(int64_t numAllowed) noexcept;
    ~FailingAllocations();
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;

    /** True when an allocation was refused since the scope began. */
    bool anyRefused() const noexcept;
};
} // namespace test
} // namespace d1framework
