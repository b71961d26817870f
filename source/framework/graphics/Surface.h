#pragma once

#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"

#include <cstdint>
#include <memory>

namespace d1framework
{
class RenderingContext;
struct X11WindowTarget;

/** The pixels a window paints into in software and presents: lock, write, flush the dirty
    rectangles, draw. Its size is fixed at construction. Owned by its window; main thread only. */
class Surface
{
public:
    explicit Surface(Size<int32_t> newSize) noexcept : size(newSize) {}
    virtual ~Surface() = default;

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    /** Pixel (0, 0) of premultiplied 32-bit pixels, with the bytes from one line to the next
        in strideOut; null when the surface has no pixels. */
    virtual uint32_t* lockPixels(int32_t* strideOut) = 0;
    /** Hands the painted rectangles on to the display side. */
    virtual void flush(const Rectangle<int32_t>* /*rects*/, int32_t /*numRects*/) {}
    /** Moves already painted pixels from source to destination and sends them on. */
    virtual void scroll(Rectangle<int32_t> /*source*/, Point<int32_t> /*destination*/) {}
    /** Shows the last flushed picture (on the GPU side: one textured quad). */
    virtual void draw() {}
    /** Copies a rectangle within what the display side holds. */
    virtual void copyRect(Rectangle<int32_t> /*source*/, Point<int32_t> /*destination*/) {}

    Size<int32_t> getSize() const noexcept { return size; }

protected:
    const Size<int32_t> size;
};

/** Surface kinds: 0 memory, 1 and 3 OpenGL (on the given context), 2 the platform's
    software surface (X11, putting pixels into the target window); any other kind gives null.
    An OpenGL kind without a usable OpenGL context (none given, released, or a texture that
    cannot be made) falls back to the software surface, with a log line. */
std::unique_ptr<Surface> createSurface(RenderingContext* context, int32_t kind, Size<int32_t> size,
                                       const X11WindowTarget* target = nullptr);
} // namespace d1framework
