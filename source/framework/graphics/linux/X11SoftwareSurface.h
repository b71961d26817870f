#pragma once

#include "framework/graphics/Image.h"
#include "framework/graphics/Surface.h"
#include "framework/graphics/linux/X11WindowTarget.h"

#include <vector>

namespace d1framework
{
/** The software surface of an X11 window: an image (with 16 zeroed pixels around it) painted
    top-down, whose dirty rectangles flush puts into the window. A TrueColor window of depth 24
    or 32 with the usual red, green and blue masks takes the image's 32-bit pixels as they are;
    those pixels live in a shared memory segment where the system gives one, and a server on
    the same machine then reads them from there (MIT-SHM) once it has shown that the segment
    it attached is ours, otherwise they go with XPutImage. Any other TrueColor window (depth
    16, 30, other masks) gets the pixels converted to its channel masks, through XPutImage.
    Drawing through shared memory that fails goes on through XPutImage. A window that cannot
    be used (not TrueColor, or none) is logged once and nothing is put. X errors (the window
    may be gone) are caught. Owned by its window; main thread only. */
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
    // Has the server attach the segment; false when it cannot (another machine's server) or
    // when what it attached is not our segment (a server in another IPC namespace).
    bool attachSharedPixels(void* visual);
    // True when the server reads, from the segment it attached, a marker we wrote into ours.
    bool serverReadsOurSegment();
    // The server lets go of the segment; the pixels stay where they are.
    void detachSharedPixels();
    // Puts the rectangles (within the image) through the segment or with XPutImage; false on an X error.
    bool putRectangles(const Rectangle<int32_t>* rects, int32_t numRects, bool shared);
    // Puts one rectangle converted to the window's channel masks.
    void putConverted(int32_t left, int32_t top, int32_t width, int32_t height);

    Image image;
    int32_t sharedMemoryId = -1;
    void* sharedPixels = nullptr;
    void* sharedSegmentInfo = nullptr; // the server's attachment, while attached
    void* sharedImage = nullptr;       // the XImage over the segment, while attached
    X11WindowTarget target;
    void* graphicsContext = nullptr;
    int32_t depth = 0;
    // Set when the window's pixels differ from ours: each channel byte's value in the
    // window's pixel (blue, green, red), and the window's bits per pixel (16 or 32).
    bool converting = false;
    std::vector<uint32_t> channelTables;
    int32_t windowBitsPerPixel = 0;
    unsigned long windowMasks[3] = { 0, 0, 0 };
    std::vector<uint8_t> convertedPixels;
    bool prepared = false;
    bool usable = false;
};
} // namespace d1framework
