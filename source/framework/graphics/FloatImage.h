#pragma once

#include "framework/graphics/Image.h"

#include <cstdint>

namespace d1framework
{
/** A float working picture for the image effects: per pixel four floats blue, green, red,
    alpha (0..1, premultiplied like the byte pixels) inside a zeroed border, rows 16-byte
    aligned. Owns its storage; one thread at a time. An empty buffer (a side below 1, a
    negative border, a size beyond Image's limits, a failed allocation) has null pointers and
    every loop over it runs zero times. */
class FloatImage final
{
public:
    /** The border is always zeroed; with clear the visible pixels too. */
    FloatImage(int32_t width, int32_t height, bool clear, int32_t border);
    /** Same size and border as the picture, every byte b as b / 255 (a null picture: empty). */
    explicit FloatImage(const Image& image);
    ~FloatImage();

    FloatImage(const FloatImage&) = delete;
    FloatImage& operator=(const FloatImage&) = delete;

    bool isEmpty() const noexcept { return origin == nullptr; }
    /** Zeroes the border rows and the border columns of every visible row. */
    void clearBorder() noexcept;
    /** Zeroes the visible pixels. */
    void clear() noexcept;
    /** A new picture (border 16), each byte trunc(f × 255) clamped to 0..255; the null image
        for an empty buffer. */
    Image toImage() const;

    int32_t getWidth() const noexcept { return width; }
    int32_t getHeight() const noexcept { return height; }
    int32_t getBorder() const noexcept { return border; }
    /** Floats per row. */
    int32_t getStride() const noexcept { return stride; }
    /** First float of row y (no bounds test; the border rows may be reached). */
    float* getRow(int32_t y) const noexcept { return origin + static_cast<intptr_t>(y) * stride; }
    /** First float of pixel (x, y) (no bounds test). */
    float* getPixel(int32_t x, int32_t y) const noexcept { return getRow(y) + static_cast<intptr_t>(x) * 4; }

private:
    void allocate(int32_t newWidth, int32_t newHeight, int32_t newBorder);

    float* storage = nullptr;
    float* origin = nullptr;
    int32_t border = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};
} // namespace d1framework
