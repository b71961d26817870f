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
} // namespace test
} // namespace d1framework
