#pragma once

#include "framework/graphics/Image.h"
#include "framework/graphics/Surface.h"
#include "framework/graphics/linux/X11WindowTarget.h"

namespace d1framework
{
/** The software surface of an X11 window: an image (with 16 zeroed pixels around it) painted
    top-down, whose dirty rectangles flush puts into the window as 32-bit ZPixmap pixels. The
    pixels live in a shared memory segment where the system gives one: a server on the same
    machine then reads them from there (MIT-SHM) instead of through the connection, otherwise
    they go with XPutImage.
    It needs a TrueColor window of depth 24 or 32 with the usual red, green and blue masks;
    any other window (or none) is logged once and nothing is put. X errors (the window may
    be gone) are caught. Owned by its window; main thread only. */
class X11SoftwareSurface final : public Surface
{
public:
    /** An invalid target makes a surface that paints but shows nothing until setTarget. */
    X11SoftwareSurface(Size<int32_t> size, X11WindowTarget target);
    ~X11SoftwareSurface() override;

    /** The image's line 0 and its stride. */
    uint32_t* lockPixels(int32_t* strideOut) override;
    /** Puts the rectangles (cut to the image) into the window and flushes the connection. */
    void flush(const Rectangle<int32_t>* rects, int32_t numRects) override;

    /** Draws into another window from now on (the target's connection must outlive us). */
    void setTarget(X11WindowTarget newTarget);
    const Image& getImage() const noexcept { return image; }

private:
    // Checks the window's visual and makes the graphics context; false when unusable.
    bool prepare();
    void dropTargetResources();
    // The pixels in a shared memory segment; false (pixels on the heap) when there is none.
    bool makeSharedPixels();
    // Has the server attach the segment; false when it cannot (another machine's server).
    bool attachSharedPixels(void* visual);

    Image image;
    int32_t sharedMemoryId = -1;
    void* sharedPixels = nullptr;
    void* sharedSegmentInfo = nullptr; // the server's attachment, while attached
    void* sharedImage = nullptr;       // the XImage over the segment, while attached
    X11WindowTarget target;
    void* graphicsContext = nullptr;
    int32_t depth = 0;
    bool prepared = false;
    bool usable = false;
};
} // namespace d1framework
