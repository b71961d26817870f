#pragma once

#include <cstddef>

namespace d1framework
{
/** Raw memory at a multiple of alignment (a power of two; the framework uses 16),
    for pixel and audio buffers. Not cleared. Null when memory runs out, the size
    overflows or the alignment is not a power of two. Free it with alignedFree only. */
void* alignedMalloc(size_t size, int alignment) noexcept;
/** The same with the size bytes cleared. */
void* alignedCalloc(size_t size, int alignment) noexcept;
/** Frees a block of alignedMalloc or alignedCalloc; null is ignored. */
void alignedFree(void* block) noexcept;
} // namespace d1framework
