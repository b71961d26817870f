#pragma once

#include "framework/graphics/Texture.h"

#include <cstdint>
#include <memory>

namespace d1framework
{
class OpenGLContext;

/** A GL texture of BGRA premultiplied texels, written through a pixel-unpack buffer that is
    orphaned on every lock and mapped write-only (or through a client-side block), so that
    only dirty rectangles are sent, read in place with the row length set. Made by its
    OpenGLContext, owned by whoever asked for it. Every GL call switches to its context and
    back when another is current. Main thread only. */
class OpenGLTexture final : public Texture
{
public:
    /** A size outside 1..the context's maximum, or a GL failure, leaves it unusable (logged). */
    OpenGLTexture(OpenGLContext* context, int32_t width, int32_t height, uint32_t flags, bool usePixelBuffer);
    /** Releases it. */
    ~OpenGLTexture() override;

    void releaseResources() override;
    void clear() override;
    void upload(const Image& image, const Rectangle<int32_t>* rects, int32_t numRects, bool unpremultiply) override;
    /** Expects the frame's projection (pixels, top-left origin) to be set. */
    void draw(const double source[4], const double corners[8], float alpha) override;
    uint32_t getNativeName() const override { return textureName; }

    /** The bytes to write, width × 4 bytes a line (strideOut), top line first; null after
        release or when the buffer cannot be mapped, in which case nothing may be written and
        unlockAndUpload must not be called. */
    uint8_t* lockPixels(int32_t& strideOut);
    /** Sends the listed rectangles (each inside the texture) of what was written to the texture. */
    void unlockAndUpload(const Rectangle<int32_t>* rects, int32_t numRects);

    bool isUsable() const noexcept { return textureName != 0 && released == 0; }
    bool usesPixelBuffer() const noexcept { return usePixelBuffer != 0; }

private:
    OpenGLContext* context;
    uint8_t usePixelBuffer;
    uint32_t textureName = 0;
    uint32_t bufferName = 0;
    std::unique_ptr<uint8_t[]> clientBlock;
    uint8_t* staging = nullptr;
};
} // namespace d1framework
