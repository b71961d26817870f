#pragma once

#include "framework/graphics/Image.h"
#include "framework/graphics/Surface.h"
#include "framework/graphics/Texture.h"

#include <memory>

namespace d1framework
{
/** A surface that keeps a texture of its context in step with an image (border 16): flush
    uploads the dirty rectangles, draw shows the texture as one quad at (0, 0). It owns both;
    the context must either outlive it or release its textures first. Main thread only. */
class TextureSurface : public Surface
{
public:
    TextureSurface(RenderingContext& context, Size<int32_t> size);
    ~TextureSurface() override;

    /** True when both the texture and the image could be made. */
    bool isUsable() const noexcept { return texture != nullptr && !texture->isReleased() && !image.isNull(); }

    /** The image's line 0 and its stride. */
    uint32_t* lockPixels(int32_t* strideOut) override;
    /** Uploads the rectangles of the image to the texture (colours stay premultiplied). */
    void flush(const Rectangle<int32_t>* rects, int32_t numRects) override;
    /** Moves the pixels within the image and uploads them at the destination. */
    void scroll(Rectangle<int32_t> source, Point<int32_t> destination) override;
    /** The texture at (0, 0), its own size, unturned, alpha 1. Expects the frame's
        projection (pixels, top-left origin). */
    void draw() override;

    Texture* getTexture() const noexcept { return texture.get(); }
    const Image& getImage() const noexcept { return image; }

protected:
    std::unique_ptr<Texture> texture;
    Image image;
};
} // namespace d1framework
