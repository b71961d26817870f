/*
 * Backs a Surface with a CPU image for painting and a context texture for display. Painted
 * rectangles are copied from the image to the texture on flush and scroll.
 */
#include "framework/graphics/TextureSurface.h"

#include "framework/graphics/RenderingContext.h"

namespace d1framework
{
// The texture pointer may end up null. Every method checks it, and isUsable reports it.
TextureSurface::TextureSurface(RenderingContext& context, Size<int32_t> newSize)
    : Surface(newSize), texture(context.createTexture(newSize.width, newSize.height, 1, 1)), image(newSize, true)
{
}

TextureSurface::~TextureSurface() = default;

uint32_t* TextureSurface::lockPixels(int32_t* strideOut)
{
    if (strideOut != nullptr)
        *strideOut = image.getStride();
    return reinterpret_cast<uint32_t*>(image.getLinePointer(0));
}

void TextureSurface::flush(const Rectangle<int32_t>* rects, int32_t numRects)
{
    if (texture != nullptr)
        texture->upload(image, rects, numRects, false);
}

void TextureSurface::scroll(Rectangle<int32_t> source, Point<int32_t> destination)
{
    image.moveRect(source, destination);
    // Only the destination rectangle is uploaded, so the rest of the texture keeps what it last
    // received.
    const Rectangle<int32_t> moved { destination.x, destination.y, source.width, source.height };
    if (texture != nullptr)
        texture->upload(image, &moved, 1, false);
}

void TextureSurface::draw()
{
    if (texture != nullptr)
        texture->drawAt(0.0, 0.0, 1.0, 1.0f, 0.0);
}
} // namespace d1framework
