#include "framework/graphics/linux/X11SoftwareSurface.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdint>

namespace d1framework
{
namespace
{
constexpr int32_t border = 16;
} // namespace

X11SoftwareSurface::X11SoftwareSurface(Size<int32_t> newSize, X11WindowTarget newTarget)
    : Surface(newSize), target(newTarget)
{
    if (!makeSharedPixels())
        image = Image(newSize, true);
}

X11SoftwareSurface::~X11SoftwareSurface()
{
    dropTargetResources();
    image = Image();
    // The segment was marked for removal when made: it goes with the last detachment.
    if (sharedPixels != nullptr)
        shmdt(sharedPixels);
}

bool X11SoftwareSurface::makeSharedPixels()
{
    const Size<int32_t> visible = getSize();
    if (!Image::sidesAllowed(visible.width, visible.height))
        return false;
    const int64_t stride = (int64_t { visible.width } + 2 * border) * 4;
    const int64_t bytes = (int64_t { visible.height } + 2 * border) * stride;
    sharedMemoryId = shmget(IPC_PRIVATE, static_cast<size_t>(bytes), IPC_CREAT | 0600);
    if (sharedMemoryId < 0)
        return false;
    void* address = shmat(sharedMemoryId, nullptr, 0);
    // Marked for removal at once, so that the segment goes with the last process attached to
    // it, also when the host crashes before a server attached it (or none ever can). Linux
    // still lets the server attach it by its id while we are attached.
    shmctl(sharedMemoryId, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
    {
        sharedMemoryId = -1;
        return false;
    }
    sharedPixels = address;
    // A new segment is all zero: the border too.
    image = Image(static_cast<uint8_t*>(address) + border * stride + border * 4, visible.width, visible.height,
                  static_cast<int32_t>(stride), true);
    return !image.isNull();
}

bool X11SoftwareSurface::attachSharedPixels(void* visual)
{
    if (sharedPixels == nullptr || sharedMemoryId < 0 || !XShmQueryExtension(target.display))
        return false;
    auto* info = new XShmSegmentInfo {};
    info->shmid = sharedMemoryId;
    info->shmaddr = static_cast<char*>(sharedPixels);
    info->readOnly = True;
    X11ErrorTrap trap(target.display);
    // A server on another machine cannot reach the segment: it refuses the attachment.
    if (!XShmAttach(target.display, info) || trap.hasFailed())
    {
        delete info;
        return false;
    }
    const Size<int32_t> visible = getSize();
    XImage* header = XShmCreateImage(target.display, static_cast<Visual*>(visual), static_cast<unsigned>(depth),
                                     ZPixmap, info->shmaddr, info, static_cast<unsigned>(visible.width + 2 * border),
                                     static_cast<unsigned>(visible.height + 2 * border));
    if (header == nullptr || header->bytes_per_line != image.getStride() || header->bits_per_pixel != 32)
    {
        if (header != nullptr)
        {
            header->data = nullptr;
            XDestroyImage(header);
        }
        XShmDetach(target.display, info);
        delete info;
        return false;
    }
    sharedSegmentInfo = info;
    sharedImage = header;
    return true;
}

void X11SoftwareSurface::dropTargetResources()
{
    if (target.display != nullptr && (graphicsContext != nullptr || sharedSegmentInfo != nullptr))
    {
        const X11ErrorTrap trap(target.display);
        if (graphicsContext != nullptr)
            XFreeGC(target.display, static_cast<GC>(graphicsContext));
        if (sharedSegmentInfo != nullptr)
            XShmDetach(target.display, static_cast<XShmSegmentInfo*>(sharedSegmentInfo));
    }
    if (sharedImage != nullptr)
    {
        auto* header = static_cast<XImage*>(sharedImage);
        header->data = nullptr; // the pixels are ours, not Xlib's
        XDestroyImage(header);
    }
    delete static_cast<XShmSegmentInfo*>(sharedSegmentInfo);
    sharedSegmentInfo = nullptr;
    sharedImage = nullptr;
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
    (void) attachSharedPixels(attributes.visual);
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
        if (sharedImage != nullptr)
        {
            // Read by the server from the segment; done once the trap below has synchronised.
            XShmPutImage(target.display, target.window, static_cast<GC>(graphicsContext),
                         static_cast<XImage*>(sharedImage), static_cast<int>(left + border),
                         static_cast<int>(top + border), static_cast<int>(left), static_cast<int>(top),
                         static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), False);
            continue;
        }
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
