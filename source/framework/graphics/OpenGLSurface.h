#pragma once

#include "framework/graphics/RenderingContext.h"
#include "framework/graphics/TextureSurface.h"

#include <memory>

namespace d1framework
{
class OpenGLContext;

/** The texture surface of an OpenGL window, which can also copy a rectangle within its
    texture on the GPU (through a scratch texture and two framebuffers made on first use).
    Owned by its window; main thread only. */
class OpenGLSurface final : public TextureSurface, private RenderingContext::ReleaseCallback
{
public:
    OpenGLSurface(OpenGLContext& context, Size<int32_t> size);
    /** Deletes the scratch texture and the framebuffers (unless the context released
        everything first, which deleted them then). */
    ~OpenGLSurface() override;

    /** Copies the source rectangle of the texture to the destination corner on the GPU. The
        caller's framebuffer bindings are kept. */
    void copyRect(Rectangle<int32_t> source, Point<int32_t> destination) override;

private:
    /** The context releases everything (it may be on its way out): the framebuffers go now. */
    void contextReleased(RenderingContext& releasing) override;
    void deleteFramebuffers();

    OpenGLContext& context;
    std::unique_ptr<Texture> scratch;
    uint32_t framebuffers[2] = { 0, 0 };
};
} // namespace d1framework
