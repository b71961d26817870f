#include "FontTestSupport.h"

#include "framework/foundation/DeletedAtShutdown.h"
#include "framework/graphics/FontLibrary.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<int64_t> numAllocations { 0 };

void* countedAllocate(std::size_t size)
{
    numAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Counting replacements of the plain allocation functions for the whole test
// program; they keep malloc and free underneath, so every pairing stays valid.
void* operator new(std::size_t size)
{
    return countedAllocate(size);
}

void* operator new[](std::size_t size)
{
    return countedAllocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    numAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    numAllocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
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
void FontLibraryTest::SetUp()
{
    createFontLibrary();
    ASSERT_NE(FontLibrary::getInstance(), nullptr);
}

void FontLibraryTest::TearDown()
{
    DeletedAtShutdown::deleteAll();
    deleteFontLibrary();
}

int64_t getNumAllocations() noexcept
{
    return numAllocations.load(std::memory_order_relaxed);
}
} // namespace test
} // namespace d1framework
