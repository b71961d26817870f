#include "framework/graphics/linux/X11SoftwareSurface.h"

#include "framework/foundation/Logging.h"
#include "framework/graphics/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace d1framework
{
namespace
{
constexpr int32_t border = 16;
// Pixels of the marker that shows which segment the server attached.
constexpr int32_t markerLength = 16;

// A channel mask of one run of at most 16 bits.
bool isUsableMask(unsigned long mask)
{
    if (mask == 0)
        return false;
    while ((mask & 1) == 0)
        mask >>= 1;
    return (mask & (mask + 1)) == 0 && mask <= 0xFFFF;
}

// A channel byte's value under the mask: its top bits for a narrower channel, its bits
// repeated for a wider one (so 255 is full on), shifted into place.
void fillChannelTable(uint32_t* table, unsigned long mask)
{
    int shift = 0;
    while (((mask >> shift) & 1) == 0)
        ++shift;
    int bits = 0;
    while (((mask >> (shift + bits)) & 1) != 0)
        ++bits;
    for (uint32_t c = 0; c < 256; ++c)
    {
        const uint32_t value = bits <= 8 ? c >> (8 - bits) : (c << (bits - 8)) | (c >> (16 - bits));
        table[c] = value << shift;
    }
}

int bitsPerPixelOfDepth(Display* display, int depth)
{
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    int bits = 0;
    for (int i = 0; i < count; ++i)
        if (formats[i].depth == depth)
            bits = formats[i].bits_per_pixel;
    if (formats != nullptr)
        XFree(formats);
    return bits;
}

bool hostIsLittleEndian()
{
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}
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
    {
        X11ErrorTrap trap(target.display);
        // A server on another machine cannot reach the segment: it refuses the attachment.
        if (!XShmAttach(target.display, info) || trap.hasFailed())
        {
            delete info;
            return false;
        }
    }
    sharedSegmentInfo = info;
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
        detachSharedPixels();
        return false;
    }
    sharedImage = header;
    // A server in another IPC namespace (a sandboxed host's) attaches its own segment of the
    // same id: another program's memory, or one too small to draw from.
    if (!serverReadsOurSegment())
    {
        logMessage("X11 surface: the X server does not see our shared memory (another IPC namespace?); "
                   "the pixels go through the connection");
        detachSharedPixels();
        return false;
    }
    return true;
}

bool X11SoftwareSurface::serverReadsOurSegment()
{
    // The marker goes into the first line of the border, which nothing shows, and is read
    // back through the connection after the server has drawn it from its attachment into a
    // pixmap of its own. Colour bits only: a depth-24 pixmap keeps no alpha.
    auto* line = static_cast<uint32_t*>(sharedPixels);
    uint64_t state = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this))
                     ^ static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (int32_t i = 0; i < markerLength; ++i)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        line[i] = static_cast<uint32_t>(state >> 33) & 0xFFFFFFu;
    }
    bool same = false;
    {
        X11ErrorTrap trap(target.display);
        const Pixmap pixmap = XCreatePixmap(target.display, target.window, markerLength, 1, static_cast<unsigned>(depth));
        XShmPutImage(target.display, pixmap, static_cast<GC>(graphicsContext), static_cast<XImage*>(sharedImage), 0, 0,
                     0, 0, markerLength, 1, False);
        XImage* back = nullptr;
        if (!trap.hasFailed())
            back = XGetImage(target.display, pixmap, 0, 0, markerLength, 1, AllPlanes, ZPixmap);
        if (back != nullptr)
        {
            same = !trap.hasFailed();
            for (int32_t i = 0; i < markerLength && same; ++i)
                same = (XGetPixel(back, i, 0) & 0xFFFFFFu) == line[i];
            XDestroyImage(back);
        }
        XFreePixmap(target.display, pixmap);
    }
    // The border is zero again (the server has read the marker: the reply came after it).
    std::fill(line, line + markerLength, 0u);
    return same;
}

void X11SoftwareSurface::detachSharedPixels()
{
    if (sharedSegmentInfo != nullptr && target.display != nullptr)
    {
        const X11ErrorTrap trap(target.display);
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
}

void X11SoftwareSurface::dropTargetResources()
{
    detachSharedPixels();
    if (target.display != nullptr && graphicsContext != nullptr)
    {
        const X11ErrorTrap trap(target.display);
        XFreeGC(target.display, static_cast<GC>(graphicsContext));
    }
    graphicsContext = nullptr;
    converting = false;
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
    Visual* visual = attributes.visual;
    const int bitsPerPixel = bitsPerPixelOfDepth(target.display, attributes.depth);
    if (visual->c_class != TrueColor || !isUsableMask(visual->red_mask) || !isUsableMask(visual->green_mask)
        || !isUsableMask(visual->blue_mask) || (bitsPerPixel != 16 && bitsPerPixel != 32))
    {
        logMessage("X11 surface: the window's visual is not TrueColor of 16 or 32 bits a pixel; nothing is shown");
        return false;
    }
    depth = attributes.depth;
    // Our own pixels where the window's are laid out as ours; converted for any other.
    converting = (depth != 24 && depth != 32) || bitsPerPixel != 32 || visual->red_mask != 0xff0000
                 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff;
    if (converting)
    {
        windowBitsPerPixel = bitsPerPixel;
        windowMasks[0] = visual->red_mask;
        windowMasks[1] = visual->green_mask;
        windowMasks[2] = visual->blue_mask;
        channelTables.resize(3 * 256);
        fillChannelTable(&channelTables[0], visual->blue_mask);
        fillChannelTable(&channelTables[256], visual->green_mask);
        fillChannelTable(&channelTables[512], visual->red_mask);
    }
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
    if (!converting)
        (void) attachSharedPixels(visual);
    return true;
}

void X11SoftwareSurface::putConverted(int32_t left, int32_t top, int32_t width, int32_t height)
{
    const int32_t bytesPerPixel = windowBitsPerPixel / 8;
    const int32_t bytesPerLine = (width * bytesPerPixel + 3) & ~3;
    convertedPixels.resize(static_cast<size_t>(bytesPerLine) * static_cast<size_t>(height));
    const uint32_t* blue = &channelTables[0];
    const uint32_t* green = &channelTables[256];
    const uint32_t* red = &channelTables[512];
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* from = image.getPixelPointer(left, top + y); // bytes B, G, R, A
        uint8_t* to = &convertedPixels[static_cast<size_t>(y) * static_cast<size_t>(bytesPerLine)];
        if (bytesPerPixel == 4)
            for (int32_t x = 0; x < width; ++x, from += 4, to += 4)
            {
                const uint32_t pixel = blue[from[0]] | green[from[1]] | red[from[2]];
                std::memcpy(to, &pixel, 4);
            }
        else
            for (int32_t x = 0; x < width; ++x, from += 4, to += 2)
            {
                const auto pixel = static_cast<uint16_t>(blue[from[0]] | green[from[1]] | red[from[2]]);
                std::memcpy(to, &pixel, 2);
            }
    }
    // Values in this machine's byte order (Xlib swaps them when the server's differs).
    XImage header {};
    header.width = width;
    header.height = height;
    header.xoffset = 0;
    header.format = ZPixmap;
    header.data = reinterpret_cast<char*>(convertedPixels.data());
    header.byte_order = hostIsLittleEndian() ? LSBFirst : MSBFirst;
    header.bitmap_unit = 32;
    header.bitmap_bit_order = header.byte_order;
    header.bitmap_pad = 32;
    header.depth = depth;
    header.bytes_per_line = bytesPerLine;
    header.bits_per_pixel = windowBitsPerPixel;
    header.red_mask = windowMasks[0];
    header.green_mask = windowMasks[1];
    header.blue_mask = windowMasks[2];
    if (!XInitImage(&header))
        return;
    XPutImage(target.display, target.window, static_cast<GC>(graphicsContext), &header, 0, 0, left, top,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
}

bool X11SoftwareSurface::putRectangles(const Rectangle<int32_t>* rects, int32_t numRects, bool shared)
{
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
    if (!converting && !shared && !XInitImage(&header))
    {
        logMessage("X11 surface: the pixel layout was refused");
        return true;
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
        if (converting)
            putConverted(static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                         static_cast<int32_t>(bottom - top));
        else if (shared)
            // Read by the server from the segment; done once the trap below has synchronised.
            XShmPutImage(target.display, target.window, static_cast<GC>(graphicsContext),
                         static_cast<XImage*>(sharedImage), static_cast<int>(left + border),
                         static_cast<int>(top + border), static_cast<int>(left), static_cast<int>(top),
                         static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top), False);
        else
            XPutImage(target.display, target.window, static_cast<GC>(graphicsContext), &header, static_cast<int>(left),
                      static_cast<int>(top), static_cast<int>(left), static_cast<int>(top),
                      static_cast<unsigned>(right - left), static_cast<unsigned>(bottom - top));
    }
    return !trap.hasFailed();
}

void X11SoftwareSurface::flush(const Rectangle<int32_t>* rects, int32_t numRects)
{
    if (numRects < 1 || !prepare())
        return;
    if (sharedImage != nullptr)
    {
        if (putRectangles(rects, numRects, true))
            return;
        // Whatever went wrong with the segment, the connection can still carry the pixels.
        logMessage("X11 surface: drawing through shared memory failed; the pixels go through the connection");
        detachSharedPixels();
    }
    if (!putRectangles(rects, numRects, false))
    {
        logMessage("X11 surface: putting the pixels failed (is the window gone?); nothing more is shown");
        dropTargetResources();
        prepared = true;
    }
}
} // namespace d1framework
