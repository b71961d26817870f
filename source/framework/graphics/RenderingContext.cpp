/*
 * Gives RenderingContext the helpers built on its backend operations: a texture from part of an
 * image, single-colour fills and outlines through the gradient forms, and release bookkeeping. The
 * context keeps lists of its textures and its release callbacks. releaseAll empties both lists
 * before acting on their entries, then marks the context released.
 */
#include "framework/graphics/RenderingContext.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/Texture.h"

#include <algorithm>

namespace d1framework
{
RenderingContext::~RenderingContext() = default;

Texture* RenderingContext::createTextureFromImage(const Image& image, Rectangle<int32_t> area, int32_t flag,
                                                  bool unpremultiply)
{
    if (image.isNull())
        return nullptr;
    // Bounds are taken in 64 bits so x + width cannot overflow, and the area is clipped to the
    // image: area (−5, 0, 10, 4) on an 8 × 8 image keeps width 5 from column 0.
    const int64_t left = std::max<int64_t>(area.x, 0);
    const int64_t top = std::max<int64_t>(area.y, 0);
    const int64_t right = std::min<int64_t>(static_cast<int64_t>(area.x) + area.width, image.getWidth());
    const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(area.y) + area.height, image.getHeight());
    if (right <= left || bottom <= top)
        return nullptr;
    const auto width = static_cast<int32_t>(right - left);
    const auto height = static_cast<int32_t>(bottom - top);
    // A failed createTexture gives null with nothing uploaded.
    Texture* texture = createTexture(width, height, 0, flag);
    if (texture == nullptr)
        return nullptr;
    // A view of the area starting at its corner, so that it lands at (0, 0) in the texture.
    const Image area00(image.getPixelPointer(static_cast<int32_t>(left), static_cast<int32_t>(top)), width, height,
                       image.getStride(), true, 0);
    const Rectangle<int32_t> whole { 0, 0, width, height };
    // One upload rectangle covering the whole view.
    texture->upload(area00, &whole, 1, unpremultiply);
    return texture;
}

Texture* RenderingContext::createTextureFromWholeImage(const Image& image, int32_t flag, bool unpremultiply)
{
    return createTextureFromImage(image, { 0, 0, image.getWidth(), image.getHeight() }, flag, unpremultiply);
}

void RenderingContext::fillRect(Rectangle<int32_t> area, Colour colour)
{
    const Colour colours[4] = { colour, colour, colour, colour };
    fillRectGradient(area, colours);
}

void RenderingContext::drawRect(Rectangle<int32_t> area, Colour colour)
{
    const Colour colours[4] = { colour, colour, colour, colour };
    drawRectGradient(area, colours);
}

void RenderingContext::releaseAll()
{
    GrowableArray<Texture*> releasing;
    // Swapping first leaves the member lists empty while the loops run, so removals made during
    // them touch the emptied members, not the lists being walked.
    releasing.swapWith(textures);
    for (Texture* texture : releasing)
    {
        texture->releaseResources();
        texture->detachFromOwner();
    }
    GrowableArray<ReleaseCallback*> notifying;
    notifying.swapWith(releaseCallbacks);
    // Callbacks are told newest first, the reverse of the order they were added.
    for (int32_t i = notifying.size() - 1; i >= 0; --i)
        notifying[i]->contextReleased(*this);
    released = 1;
}

bool RenderingContext::addReleaseCallback(ReleaseCallback* callback)
{
    // Null and repeated callbacks are refused, so each callback appears once and is told at most
    // once per release.
    if (callback == nullptr || releaseCallbacks.contains(callback))
        return false;
    return releaseCallbacks.add(callback);
}

void RenderingContext::removeReleaseCallback(ReleaseCallback* callback)
{
    // With repeats refused, removing the first match removes the callback entirely.
    releaseCallbacks.removeFirst(callback);
}

void RenderingContext::removeTexture(Texture* texture)
{
    textures.removeFirst(texture);
}
} // namespace d1framework
