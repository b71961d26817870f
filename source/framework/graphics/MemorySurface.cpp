/*
 * Allocates a zeroed pixel block with margin pixels on every side, and lockPixels hands out a
 * pointer to the first pixel inside the margins along with the stride in bytes.
 */
#include "framework/graphics/MemorySurface.h"

#include "framework/foundation/Logging.h"

#include <new>

namespace d1framework
{
MemorySurface::MemorySurface(Size<int32_t> newSize)
    : Surface(newSize), stridePixels(newSize.width > 0 ? newSize.width + 2 * margin : 2 * margin)
{
    // A zero or negative height still gets the two margin bands, and int64 keeps lines × stride
    // from overflowing int32.
    const int64_t lines = newSize.height > 0 ? static_cast<int64_t>(newSize.height) + 2 * margin : 2 * margin;
    const int64_t count = lines * stridePixels;
    // The trailing () zero-fills the block, and nothrow turns a failed allocation into null
    // instead of an exception.
    pixels.reset(new (std::nothrow) uint32_t[static_cast<size_t>(count)]());
    if (pixels == nullptr)
        logMessage("MemorySurface: no memory for the pixels");
}

uint32_t* MemorySurface::lockPixels(int32_t* strideOut)
{
    if (strideOut != nullptr)
        *strideOut = stridePixels * 4;
    if (pixels == nullptr)
        return nullptr;
    // Skips the margin rows, then the margin pixels of the row: width 100 gives stride 132, so the
    // offset is 16 × 132 + 16 = 2128.
    return pixels.get() + static_cast<size_t>(margin) * static_cast<size_t>(stridePixels) + margin;
}
} // namespace d1framework
