#pragma once

#include "framework/graphics/TextureSurface.h"

#include <memory>

namespace d1framework
{
class OpenGLContext;

/** The texture surface of an OpenGL window, which can also copy a rectangle within its
    texture on the GPU (through a scratch texture and two framebuffers made on first use).
    Owned by its window; main thread only. */
class OpenGLSurface final : public TextureSurface
{
public:
    OpenGLSurface(OpenGLContext& context, Size<int32_t> size);
    /** Deletes the scratch texture and the framebuffers (while the context lives). */
    ~OpenGLSurface() override;

    /** Copies the source rectangle of the texture to the destination corner on the GPU. The
        caller's framebuffer bindings are kept. */
    void copyRect(Rectangle<int32_t> source, Point<int32_t> destination) override;

private:
    OpenGLContext& context;
    std::unique_ptr<Texture> scratch;
    uint32_t framebuffers[2] = { 0, 0 };
};
} // namespace d1framework
