#include "framework/foundation/AlignedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace d1framework
{
namespace
{
// The pointer malloc returned is kept in the bytes just before the aligned block; a mapped
// block keeps its mapping's address there with the lowest bit set, and the mapping's length
// in the 8 bytes before that.
constexpr size_t rawPointerBytes = 8;
static_assert(sizeof(void*) <= rawPointerBytes, "the raw pointer must fit before the block");
constexpr uintptr_t mappedMark = 1;

// Blocks from this size on (pictures) are mappings of their own: freeing one gives its pages
// back to the system at once, where the heap would keep them after the pictures are gone; a
// mapping starts cleared, and its pages are made in one go instead of one fault each. The
// address sanitizer watches heap blocks only, so its builds keep every block on the heap.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t mappedFrom = SIZE_MAX;
#else
constexpr size_t mappedFrom = size_t { 1 } << 20;
#endif

size_t pageSize() noexcept
{
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

void* mapBlock(size_t size, size_t align) noexcept
{
    // The block starts one page into the mapping (page-aligned, so aligned enough); the
    // bookkeeping sits at the end of that first page.
    const size_t page = pageSize();
    if (align > page || size > SIZE_MAX - 2 * page)
        return nullptr;
    const size_t length = (size + page + page - 1) / page * page;
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapping == MAP_FAILED)
        return nullptr;
    auto* block = static_cast<uint8_t*>(mapping) + page;
    const uintptr_t marked = reinterpret_cast<uintptr_t>(mapping) | mappedMark;
    std::memcpy(block - rawPointerBytes, &marked, sizeof(marked));
    std::memcpy(block - rawPointerBytes - sizeof(length), &length, sizeof(length));
    return block;
}

void* allocate(size_t size, int alignment, bool& clearedOut) noexcept
{
    clearedOut = false;
    if (alignment <= 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    const auto align = static_cast<size_t>(alignment);
    if (size > SIZE_MAX - align - rawPointerBytes)
        return nullptr;
    if (size >= mappedFrom)
        if (void* block = mapBlock(size, align))
        {
            clearedOut = true;
            return block;
        }

    auto* raw = static_cast<uint8_t*>(std::malloc(size + align + rawPointerBytes));
    if (raw == nullptr)
        return nullptr;

    // Rounding down raw + 8 + alignment leaves between 8 and 8 + alignment bytes
    // before the block, and the whole size after it inside the allocation.
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + rawPointerBytes + align;
    uint8_t* block = raw + ((first & ~(static_cast<uintptr_t>(align) - 1)) - reinterpret_cast<uintptr_t>(raw));
    std::memcpy(block - rawPointerBytes, &raw, sizeof(raw));
    return block;
}
} // namespace

void* alignedMalloc(size_t size, int alignment) noexcept
{
    bool cleared = false;
    return allocate(size, alignment, cleared);
}

void* alignedCalloc(size_t size, int alignment) noexcept
{
    bool cleared = false;
    void* block = allocate(size, alignment, cleared);
    if (block != nullptr && !cleared)
        std::memset(block, 0, size);
    return block;
}

void alignedFree(void* block) noexcept
{
    if (block == nullptr)
        return;
    uintptr_t raw = 0;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - rawPointerBytes, sizeof(raw));
    if ((raw & mappedMark) != 0)
    {
        size_t length = 0;
        std::memcpy(&length, static_cast<uint8_t*>(block) - rawPointerBytes - sizeof(length), sizeof(length));
        munmap(reinterpret_cast<void*>(raw & ~mappedMark), length);
        return;
    }
    std::free(reinterpret_cast<void*>(raw));
}
} // namespace d1framework
