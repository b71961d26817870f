#include "framework/foundation/AlignedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace d1framework
{
namespace
{
// The pointer malloc returned is kept in the bytes just before the aligned block.
constexpr size_t rawPointerBytes = 8;
static_assert(sizeof(void*) <= rawPointerBytes, "the raw pointer must fit before the block");
} // namespace

void* alignedMalloc(size_t size, int alignment) noexcept
{
    if (alignment <= 0 || (alignment & (alignment - 1)) != 0)
        return nullptr;
    const auto align = static_cast<size_t>(alignment);
    if (size > SIZE_MAX - align - rawPointerBytes)
        return nullptr;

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

void* alignedCalloc(size_t size, int alignment) noexcept
{
    void* block = alignedMalloc(size, alignment);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

void alignedFree(void* block) noexcept
{
    if (block == nullptr)
        return;
    void* raw;
    std::memcpy(&raw, static_cast<uint8_t*>(block) - rawPointerBytes, sizeof(raw));
    std::free(raw);
}
} // namespace d1framework
