#pragma once

#include "framework/graphics/Image.h"

#include <cstdint>
#include <cstring>

namespace d1framework
{
/** Pixel words of an Image read and written by the tests (unaligned-safe). */
inline uint32_t pixelAt(const Image& image, int x, int y)
{
    uint32_t word = 0;
    std::memcpy(&word, image.getPixelPointer(x, y), 4);
    return word;
}

inline void setPixel(const Image& image, int x, int y, uint32_t word)
{
    std::memcpy(image.getPixelPointer(x, y), &word, 4);
}

/** Every visible pixel set to one word; the border is left as it is. */
inline void fillImage(const Image& image, uint32_t word)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            setPixel(image, x, y, word);
}
} // namespace d1framework
