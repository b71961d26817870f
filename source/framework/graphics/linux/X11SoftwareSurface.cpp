#include "framework/graphics/linux/X11SoftwareSurface.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace d1framework
{
X11SoftwareSurface::X11SoftwareSurface(Size<int32_t> newSize, X11WindowTarget newTarget)
    : Surface(newSize), image(newSize, true), target(newTarget)
{
}

X11SoftwareSurface::~X11SoftwareSurface()
{
    dropTargetResources();
}

void X11SoftwareSurface::dropTargetResources()
{
    if (graphicsContext != nullptr && target.display != nullptr)
    {
        const X11ErrorTrap trap(target.display);
        XFreeGC(target.display, static_cast<GC>(graphicsContext));
    }
    graphicsContext = nullptr;
    prepared = false;
    usable = false;
}

void X11SoftwareSurface::setTarget(X11WindowTarget newTarget)
{
    dropTargetResources();
    target = newTarget;
}

uint32_t* X11SoftwareSurface::lockPixels(int32_t* strideOut)
{
    if (strideOut != nullptr)
        *strideOut = image.getStride();
    return reinterpret_cast<uint32_t*>(image.getLinePointer(0));
}

bool X11SoftwareSurface::prepare()
{
    if (prepared)
        return usable;
    prepared = true;
    if (!target.isValid() || image.isNull())
        return false;
    X11ErrorTrap trap(target.display);
    XWindowAttributes attributes {};
    if (!XGetWindowAttributes(target.display, target.window, &attributes) || trap.hasFailed()
        || attributes.visual == nullptr)
    {
        logMessage("X11 surface: the window cannot be inspected (is it gone?)");
        return false;
    }
    const Visual* visual = attributes.visual;
    if ((attributes.depth != 24 && attributes.depth != 32) || visual->red_mask != 0xff0000
        || visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
    {
        logMessage("X11 surface: the window's visual is not 24- or 32-bit TrueColor; nothing is shown");
        return false;
    }
    depth = attributes.depth;
    GC gc = XCreateGC(target.display, target.window, 0, nullptr);
    if (gc == nullptr || trap.hasFailed())
    {
        logMessage("X11 surface: no graphics context for the window");
        if (gc != nullptr)
            XFreeGC(target.display, gc);
        return false;
    }
    graphicsContext = gc;
    usable = true;
    return true;
}

void X11SoftwareSurface::flush(const Rectangle<int32_t>* rects, int32_t numRects)
{
    if (numRects < 1 || !prepare())
        return;
    // A header over our own pixels: 32 bits a pixel, lines of the image's stride, bytes in
    // memory order B, G, R, A (Xlib converts when the server's order differs).
    XImage header {};
    header.width = image.getWidth();
    header.height = image.getHeight();
    header.xoffset = 0;
    header.format = ZPixmap;
    header.data = reinterpret_cast<char*>(image.getLinePointer(0));
    header.byte_order = LSBFirst;
    header.bitmap_unit = 32;
    header.bitmap_bit_order = LSBFirst;
    header.bitmap_pad = 32;
    header.depth = depth;
    header.bytes_per_line = image.getStride();
    header.bits_per_pixel = 32;
    header.red_mask = 0xff0000;
    header.green_mask = 0xff00;
    header.blue_mask = 0xff;
    if (!XInitImage(&header))
    {
        logMessage("X11 surface: the pixel layout was refused");
        return;
    }
    X11ErrorTrap trap(target.display);
    const int32_t width = image.getWidth();
    const int32_t height = image.getHeight();
    for (int32_t i = 0; i < numRects; ++i)
    {
        const Rectangle<int32_t>& r = rects[i];
        const int64_t left = std::max<int64_t>(r.x, 0);
        const int64_t top = std::max<int64_t>(r.y, 0);
        const int64_t right = std::min<int64_t>(static_cast<int64_t>(r.x) + r.width, width);
        const int64_t bottom = std::min<int64_t>(static_cast<int64_t>(r.y) + r.height, height);
        if (right <= left || bottom <= top)
            continue;
        XPutImage(target.display, target.window, static_cast<GC>(graphicsContext), &header, static_cast<int>(left),
                  static_cast<int>(top), static_cast<int>(left), static_cast<int>(top),
                  static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
    }
    if (trap.hasFailed())
    {
        logMessage("X11 surface: putting the pixels failed (is the window gone?); nothing more is shown");
        dropTargetResources();
        prepared = true;
    }
}
} // namespace d1framework
