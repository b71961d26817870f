#pragma once

#include "framework/graphics/PaintContext.h"

#include <cstdint>
#include <vector>

namespace d1framework
{
/** A test buffer of width × height pixels inside a 16-pixel border, all filled with one word
    (or a guard pattern), top-down or bottom-up (negative stride). */
class PaintCanvas
{
public:
    static constexpr int32_t border = 16;

    PaintCanvas(int32_t newWidth, int32_t newHeight, uint32_t fill, bool bottomUp = false)
        : width(newWidth), height(newHeight), rowPixels(newWidth + 2 * border),
          storage(static_cast<size_t>(rowPixels) * static_cast<size_t>(newHeight + 2 * border), fill),
          bottomUp(bottomUp)
    {
    }

    /** Pixel (x, y) of the visible area; -border..width+border-1 reach the border. */
    uint32_t& at(int32_t x, int32_t y)
    {
        const int32_t line = bottomUp ? height - 1 - y : y;
        return storage[static_cast<size_t>((line + border) * rowPixels + x + border)];
    }

    uint32_t* origin() { return &at(0, 0); }
    int32_t stride() const { return (bottomUp ? -rowPixels : rowPixels) * 4; }
    Size<int32_t> size() const { return { width, height }; }

    /** Every pixel, border included, set from (x, y). */
    template <typename F>
    void fillWith(F pattern)
    {
        for (int32_t y = -border; y < height + border; ++y)
            for (int32_t x = -border; x < width + border; ++x)
                at(x, y) = pattern(x, y);
    }

    const int32_t width;
    const int32_t height;

private:
    const int32_t rowPixels;
    std::vector<uint32_t> storage;
    const bool bottomUp;
};
} // namespace d1framework
