/*
 * Keeps a float BGRA picture in one aligned block with a zeroed border around the visible area.
 * allocate() sizes the block and points origin at the first visible pixel, leaving every field at
 * zero when it refuses a size or the allocation fails. The constructors call it, then
 * clearBorder(), then either clear() or the byte-to-float fill; toImage() converts back to bytes.
 */
#include "framework/graphics/FloatImage.h"

#include "framework/foundation/AlignedMemory.h"

#include <cmath>
#include <cstring>

namespace d1framework
{
FloatImage::FloatImage(int32_t newWidth, int32_t newHeight, bool clearPixels, int32_t newBorder)
{
    allocate(newWidth, newHeight, newBorder);
    clearBorder();
    if (clearPixels)
        clear();
}

FloatImage::FloatImage(const Image& image)
{
    if (image.isNull())
        return;
    allocate(image.getWidth(), image.getHeight(), image.getBorder());
    clearBorder();
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* in = image.getLinePointer(y);
        float* out = getRow(y);
        // 0.003921569 is 1/255: byte 255 becomes about 1.0 and byte 128 about 0.502.
        for (int32_t i = 0; i < width * 4; ++i)
            out[i] = static_cast<float>(in[i]) * 0.003921569f;
    }
}

FloatImage::~FloatImage()
{
    alignedFree(storage);
}

void FloatImage::allocate(int32_t newWidth, int32_t newHeight, int32_t newBorder)
{
    if (newWidth < 0 || newHeight < 0 || newBorder < 0 || newWidth > Image::maxSide || newHeight > Image::maxSide
        || newBorder > Image::maxBorder)
        return;
    // Example: width 100, height 50 and border 16 give rowFloats (100 + 32) × 4 = 528 and count 82
    // × 528 = 43296, and origin sits 16 rows plus 64 floats into the block.
    const int64_t rowFloats = (int64_t { newWidth } + 2 * int64_t { newBorder }) * 4;
    const int64_t count = (int64_t { newHeight } + 2 * int64_t { newBorder }) * rowFloats;
    if (count < 1)
        return;
    storage = static_cast<float*>(alignedMalloc(static_cast<size_t>(count) * sizeof(float), 16));
    if (storage == nullptr)
        return;
    width = newWidth;
    height = newHeight;
    border = newBorder;
    stride = static_cast<int32_t>(rowFloats);
    origin = storage + static_cast<intptr_t>(border) * stride + static_cast<intptr_t>(border) * 4;
}

void FloatImage::clearBorder() noexcept
{
    if (storage == nullptr)
        return;
    const size_t rowBytes = static_cast<size_t>(stride) * sizeof(float);
    std::memset(storage, 0, rowBytes * static_cast<size_t>(border));
    // getRow(height) is the first bottom border row; stepping back border × 4 floats reaches its
    // left edge, so this zeroes the block's last border rows.
    std::memset(getRow(height) - border * 4, 0, rowBytes * static_cast<size_t>(border));
    const size_t sideBytes = static_cast<size_t>(border) * 4 * sizeof(float);
    for (int32_t y = 0; y < height; ++y)
    {
        std::memset(getRow(y) - border * 4, 0, sideBytes);
        std::memset(getRow(y) + width * 4, 0, sideBytes);
    }
}

void FloatImage::clear() noexcept
{
    for (int32_t y = 0; y < height && origin != nullptr; ++y)
        std::memset(getRow(y), 0, static_cast<size_t>(width) * 4 * sizeof(float));
}

Image FloatImage::toImage() const
{
    if (origin == nullptr || width < 1 || height < 1)
        return Image();
    const Image result(width, height, false, Image::defaultBorder);
    for (int32_t y = 0; y < height && !result.isNull(); ++y)
    {
        const float* in = getRow(y);
        uint8_t* out = result.getLinePointer(y);
        for (int32_t i = 0; i < width * 4; ++i)
        {
            // Clamped rather than wrapped: a value just above 1 stays full instead of turning dark.
            const float v = in[i] * 255.0f;
            // Example: 1.2 gives 306 and stays 255, 0.5 gives 127.5 and truncates to 127, and a
            // negative or NaN value gives 0.
            out[i] = v >= 255.0f ? 255 : (v > 0.0f ? static_cast<uint8_t>(v) : 0);
        }
    }
    return result;
}
} // namespace d1framework
