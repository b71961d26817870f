#pragma once

#include <cstdint>

namespace d1framework
{
namespace test
{
/** Number of operator new calls (every form but the aligned ones) the gui test program has
    made so far. AllocationCounter.cpp replaces the global allocation functions for the whole
    gui_tests program: other test files of this suite use this counter and must not replace
    them again. */
int64_t getNumAllocations() noexcept;
} // namespace test
} // namespace d1framework
