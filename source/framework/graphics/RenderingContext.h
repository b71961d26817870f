#pragma once

#include "framework/foundation/Colour.h"
#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"

#include <cstdint>

namespace d1framework
{
class Image;
class Texture;

/** The GPU side of a window: makes textures, clips and fills, and presents surfaces.
    Owned by its window; it keeps a list of the textures it made (not owned: their users
    delete them) and of the objects to notify when it releases everything. Main thread only. */
class RenderingContext
{
public:
    /** Told when its context releases every GPU object, so that cached textures are dropped. */
    class ReleaseCallback
    {
    public:
        virtual ~ReleaseCallback() = default;
        virtual void contextReleased(RenderingContext& context) = 0;
    };

    RenderingContext() = default;
    virtual ~RenderingContext();

    RenderingContext(const RenderingContext&) = delete;
    RenderingContext& operator=(const RenderingContext&) = delete;

    /** A new texture of the given size, owned by the caller; null when it cannot be made. */
    virtual Texture* createTexture(int32_t width, int32_t height, int32_t flagA, int32_t flagB) = 0;
    /** The rectangle clipped to the image, as a new texture (owned by the caller) holding
        those pixels at (0, 0), un-premultiplied when asked; null when nothing is left. */
    virtual Texture* createTextureFromImage(const Image& image, Rectangle<int32_t> area, int32_t flag,
                                            bool unpremultiply);
    /** The clip rectangle in top-down window pixels. */
    virtual Rectangle<int32_t> getClip() = 0;
    /** Clipping to a rectangle in top-down window pixels; an empty one turns clipping off. */
    virtual void setClip(Rectangle<int32_t> area) = 0;
    /** Colours in order top-left, top-right, bottom-right, bottom-left. */
    virtual void drawRectGradient(Rectangle<int32_t> area, const Colour colours[4]) = 0;
    virtual void fillRectGradient(Rectangle<int32_t> area, const Colour colours[4]) = 0;
    virtual void drawLine(const Point<float> points[2], Colour colour) = 0;
    /** A disc filling the rectangle's width, soft over one pixel at its rim. */
    virtual void fillCircle(Rectangle<int32_t> area, Colour colour) = 0;
    /** The viewport size in pixels; its height turns top-down rectangles bottom-up. */
    virtual void setSize(int32_t width, int32_t height) = 0;
    virtual Size<int32_t> getSize() const = 0;
    /** The platform's context object (opaque). */
    virtual void* getNativeContext() const = 0;

    /** The whole image as a texture (owned by the caller); null for a null image. */
    Texture* createTextureFromWholeImage(const Image& image, int32_t flag, bool unpremultiply);
    void fillRect(Rectangle<int32_t> area, Colour colour);
    void drawRect(Rectangle<int32_t> area, Colour colour);

    /** Frees every texture's GPU objects (the textures stay alive but do nothing from then
        on), notifies the release callbacks from the last to the first, and marks the
        context released. */
    void releaseAll();
    /** Appended only when absent; true when added. Not owned. */
    bool addReleaseCallback(ReleaseCallback* callback);
    void removeReleaseCallback(ReleaseCallback* callback);
    /** Forgets a texture (its own release calls this). */
    void removeTexture(Texture* texture);
    int32_t getMaxTextureSize() const noexcept { return maxTextureSize; }
    bool isReleased() const noexcept { return released != 0; }
    int32_t getNumTextures() const noexcept { return textures.size(); }

protected:
    /** Registers a texture just made. False when memory runs out. */
    bool addTexture(Texture* texture) { return textures.add(texture); }

    int32_t maxTextureSize = 0;

private:
    GrowableArray<Texture*> textures;
    GrowableArray<ReleaseCallback*> releaseCallbacks;
    uint8_t released = 0;
};
} // namespace d1framework
