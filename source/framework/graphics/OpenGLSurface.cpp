/*
 * Copies rectangles within a texture-backed surface on the GPU, using two framebuffer blits
 * through a scratch texture of the same size. The scratch texture and the pair of framebuffer
 * objects are made on the first copy. The framebuffers belong to the context, so the surface
 * registers as a release callback and deletes them either when the context releases or when the
 * surface is destroyed. A non-zero framebuffers[0] marks that the pair exists and the callback is
 * registered.
 */
#include "framework/graphics/OpenGLSurface.h"

#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/linux/ScopedCurrentGLContext.h"

namespace d1framework
{
OpenGLSurface::OpenGLSurface(OpenGLContext& newContext, Size<int32_t> newSize)
    : TextureSurface(newContext, newSize), context(newContext)
{
}

OpenGLSurface::~OpenGLSurface()
{
    scratch.reset();
    deleteFramebuffers();
}

void OpenGLSurface::contextReleased(RenderingContext&)
{
    // The context has emptied its callback list; it is not told of the removal.
    const uint32_t names[2] = { framebuffers[0], framebuffers[1] };
    // Cleared before deletion so a second call finds nothing to delete.
    framebuffers[0] = framebuffers[1] = 0;
    // Made current because the framebuffer names belong to this context; if that fails, the names
    // are only forgotten.
    const ScopedCurrentGLContext current(context.getNative());
    if (current.isActive())
        context.getFunctions().deleteFramebuffers(2, names);
}

// While framebuffers exist the surface is among the context's release callbacks, so the context
// is alive here whenever there is something to delete.
void OpenGLSurface::deleteFramebuffers()
{
    if (framebuffers[0] == 0)
        return;
    // Unregisters first so the context cannot call back into a surface being destroyed, then
    // reuses the release path to delete the names.
    context.removeReleaseCallback(this);
    contextReleased(context);
}

void OpenGLSurface::copyRect(Rectangle<int32_t> source, Point<int32_t> destination)
{
    if (!isUsable() || source.width < 1 || source.height < 1)
        return;
    const ScopedCurrentGLContext current(context.getNative());
    if (!current.isActive())
        return;
    const GLFunctions& gl = context.getFunctions();
    if (scratch == nullptr)
    {
        // Built on the first copy and kept for later ones; if creation fails, the copy is not
        // done.
        scratch.reset(context.createTexture(size.width, size.height, 0, 1));
        if (scratch == nullptr)
            return;
    }
    if (framebuffers[0] == 0)
    {
        gl.genFramebuffers(2, framebuffers);
        // If the names cannot be made or registration fails, the pair is deleted and zeroed so the
        // next copy tries again.
        if (framebuffers[0] == 0 || !context.addReleaseCallback(this))
        {
            gl.deleteFramebuffers(2, framebuffers);
            framebuffers[0] = framebuffers[1] = 0;
            return;
        }
    }

    GLint previousRead = 0;
    GLint previousDraw = 0;
    // Saved so the caller's framebuffer bindings can be restored at the end.
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    // Through the scratch texture, since a blit within one texture may not overlap.
    const auto blit = [&](uint32_t from, uint32_t to, int32_t toX, int32_t toY) {
        gl.bindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
        gl.framebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from, 0);
        gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
        gl.framebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, 0);
        gl.blitFramebuffer(source.x, source.y, source.x + source.width, source.y + source.height, toX, toY,
                           toX + source.width, toY + source.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
    // Scissoring would clip the blits, so it is off during the copy and restored afterwards.
    glDisable(GL_SCISSOR_TEST);
    // The first blit copies the source rectangle to the same place in scratch and the second
    // copies it from there to the destination, so overlapping areas read the original pixels.
    blit(texture->getNativeName(), scratch->getNativeName(), source.x, source.y);
    blit(scratch->getNativeName(), texture->getNativeName(), destination.x, destination.y);
    if (scissored)
        glEnable(GL_SCISSOR_TEST);
    gl.bindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
    gl.bindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
}
} // namespace d1framework
