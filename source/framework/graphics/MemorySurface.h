#pragma once

#include "framework/graphics/Surface.h"

#include <memory>

namespace d1framework
{
/** A surface in plain memory: a zeroed block with a margin of 16 pixels on every side, for
    pictures that are painted and then read by their owner (a scaled window's content).
    Flushing, scrolling, drawing and copying do nothing. Main thread only. */
class MemorySurface final : public Surface
{
public:
    static constexpr int32_t margin = 16;

    /** A block that cannot be allocated leaves the surface without pixels (logged). */
    explicit MemorySurface(Size<int32_t> size);

    /** Stride (width + 2 × margin) × 4; the pixel margin lines and margin pixels in. */
    uint32_t* lockPixels(int32_t* strideOut) override;
    /** The start of the block, margins included (null without pixels). */
    const uint32_t* getBlock() const noexcept { return pixels.get(); }

private:
    int32_t stridePixels;
    std::unique_ptr<uint32_t[]> pixels;
};
} // namespace d1framework
