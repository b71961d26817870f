#pragma once

#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"

#include <cstdint>

namespace d1framework
{
class Image;
class RenderingContext;

/** A picture held by the GPU, made by a RenderingContext and owned by whoever asked for it.
    Live until released (by itself or by its context's releaseAll); afterwards every
    operation does nothing. Main thread only. */
class Texture
{
public:
    Texture(RenderingContext* owner, int32_t width, int32_t height, uint32_t flags) noexcept;
    virtual ~Texture() = default;

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    /** Frees the GPU objects. */
    virtual void releaseResources() = 0;
    /** Every texel becomes 0. */
    virtual void clear() = 0;
    /** Copies the listed rectangles of the image (each cut to the area image and texture
        share) to the same places in the texture; with unpremultiply, colours are divided by
        their alpha on the way. */
    virtual void upload(const Image& image, const Rectangle<int32_t>* rects, int32_t numRects, bool unpremultiply) = 0;
    /** Draws the source rectangle (in texels) as a quad through the four corners (top-left,
        top-right, bottom-right, bottom-left; x then y each) with the given alpha. */
    virtual void draw(const double source[4], const double corners[8], float alpha) = 0;
    /** The GPU's name of the texture, 0 when there is none. */
    virtual uint32_t getNativeName() const { return 0; }

    /** Marks it released, frees the GPU objects and leaves its context's list. */
    void release();
    /** Called by the context's releaseAll after the GPU objects are gone: the texture is
        released and forgets its context, which may be destroyed before the texture. */
    void detachFromOwner() noexcept;
    /** The whole texture as a quad of its size × scale, centred where the unscaled texture
        placed at (x, y) would be, turned by angle radians about that centre. */
    void drawAt(double x, double y, double scale, float alpha, double angle);

    /** The size for level 1, 0 for any other level. */
    int32_t getWidth(int32_t level) const noexcept { return level == 1 ? width : 0; }
    int32_t getHeight(int32_t level) const noexcept { return level == 1 ? height : 0; }
    Size<int32_t> getSize() const noexcept { return { width, height }; }
    uint32_t getFlags() const noexcept { return flags; }
    RenderingContext* getContext() const noexcept { return owner; }
    bool isReleased() const noexcept { return released != 0; }

protected:
    RenderingContext* owner;
    const int32_t width;
    const int32_t height;
    const uint32_t flags;
    uint8_t released = 0;
};
} // namespace d1framework
