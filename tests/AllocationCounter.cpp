#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

// The one replacement of the global allocation functions in a program (the linker would
// refuse a second): count here, read through getNumAllocations().
namespace
{
std::atomic<int64_t> numAllocations { 0 };
// The calling thread's allocations still allowed while FailingAllocations lives; -1: all.
thread_local int64_t numAllocationsLeft = -1;
thread_local bool anyAllocationRefused = false;

void* countedAllocate(std::size_t size) noexcept
{
    numAllocations.fetch_add(1, std::memory_order_relaxed);
    if (numAllocationsLeft == 0)
    {
        anyAllocationRefused = true;
        return nullptr;
    }
    if (numAllocationsLeft > 0)
        --numAllocationsLeft;
    return std::malloc(size != 0 ? size : 1);
}

void* countedAllocateOrThrow(std::size_t size)
{
    if (void* p = countedAllocate(size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Plain malloc and free underneath, so every pairing of new and delete stays valid.
void* operator new(std::size_t size)
{
    return countedAllocateOrThrow(size);
}

void* operator new[](std::size_t size)
{
    return countedAllocateOrThrow(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return countedAllocate(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace d1framework
{
namespace test
{
int64_t getNumAllocations() noexcept
{
    return numAllocations.load(std::memory_order_relaxed);
}

FailingAllocations::FailingAllocations(int64_t numAllowed) noexcept
{
    anyAllocationRefused = false;
    numAllocationsLeft = numAllowed < 0 ? 0 : numAllowed;
}

FailingAllocations::~FailingAllocations()
{
    numAllocationsLeft = -1;
}

bool FailingAllocations::anyRefused() const noexcept
{
    return anyAllocationRefused;
}
} // namespace test
} // namespace d1framework
