/*
 * Chooses and builds the Surface a window paints into from a kind number, falling back to the X11
 * software surface whenever an OpenGL surface cannot be had.
 */
#include "framework/graphics/Surface.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/MemorySurface.h"
#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/OpenGLSurface.h"
#include "framework/graphics/linux/X11SoftwareSurface.h"
#include "framework/graphics/linux/X11WindowTarget.h"

namespace d1framework
{
namespace
{
std::unique_ptr<Surface> makeSoftwareSurface(Size<int32_t> size, const X11WindowTarget* target)
{
    // Without a target, the software surface gets a default-constructed window target.
    return std::make_unique<X11SoftwareSurface>(size, target != nullptr ? *target : X11WindowTarget {});
}
} // namespace

std::unique_ptr<Surface> createSurface(RenderingContext* context, int32_t kind, Size<int32_t> size,
                                       const X11WindowTarget* target)
{
    switch (kind)
    {
    case 0:
        return std::make_unique<MemorySurface>(size);
    case 1:
    case 3:
    {
        // A context of another type casts to null and takes the software path.
        auto* glContext = dynamic_cast<OpenGLContext*>(context);
        if (glContext != nullptr && !glContext->isReleased())
        {
            auto surface = std::make_unique<OpenGLSurface>(*glContext, size);
            // Construction can complete without a usable texture, so the surface is checked before
            // it is handed out.
            if (surface->isUsable())
                return surface;
        }
        logMessage("OpenGL surface unavailable; presenting in software");
        return makeSoftwareSurface(size, target);
    }
    case 2:
        return makeSoftwareSurface(size, target);
    default:
        return nullptr;
    }
}
} // namespace d1framework
