/*
 * Gives each test its own Xvfb server and an Xlib connection to it, with helpers that create
 * windows, wait until they are mapped, and compare what the server shows against an Image's colour
 * bytes. SetUp skips the test, with the server's failure text, when Xvfb is not running. TearDown
 * closes the connection before it destroys the server, so the connection never outlives its
 * server. paintTestPicture paints a deterministic picture in software that tests can then show and
 * read back.
 */
#pragma once

#include "framework/graphics/Image.h"
#include "framework/graphics/PaintContext.h"
#include "GLDriverPin.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <memory>

namespace d1framework
{
/** A fixture with a private Xvfb and a connection to it (skipping, with the reason, only when
    Xvfb cannot start), and helpers to make mapped windows and read them back. */
class X11Test : public ::testing::Test
{
protected:
    // A skip or a failed assertion returns from SetUp and leaves display null, so TearDown then
    // closes nothing.
    void SetUp() override
    {
        server = std::make_unique<XvfbServer>();
        if (!server->isRunning())
            GTEST_SKIP() << "no X server for the window tests: " << server->getFailure();
        display = XOpenDisplay(server->getDisplayName().c_str());
        ASSERT_NE(display, nullptr) << server->getDisplayName();
    }

    void TearDown() override
    {
        if (display != nullptr)
        {
            // Runs only when a connection was opened, and before that connection is closed.
            keepGLDriversLoaded();
            XCloseDisplay(display);
        }
        // Destroyed only after the display is closed.
        server.reset();
    }

    /** A mapped child of the root with the given visual (null: the default), shown on screen. */
    Window makeWindow(int32_t width, int32_t height, Visual* visual = nullptr, int depth = 0)
    {
        const int screen = DefaultScreen(display);
        const Window root = RootWindow(display, screen);
        // Without a visual, the depth argument is ignored and replaced by the screen's default
        // depth.
        if (visual == nullptr)
        {
            visual = DefaultVisual(display, screen);
            depth = DefaultDepth(display, screen);
        }
        XSetWindowAttributes attributes {};
        // XCreateWindow needs a colormap that matches the visual when the visual can differ from
        // the parent's, or it fails with BadMatch.
        attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
        attributes.background_pixmap = None;
        attributes.border_pixel = 0;
        // Selecting StructureNotify is what lets the wait loop below receive MapNotify.
        attributes.event_mask = StructureNotifyMask;
        const Window window = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, depth, InputOutput, visual,
                                            CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &attributes);
        XMapWindow(display, window);
        XEvent event {};
        // Blocks and discards other structure events, such as ConfigureNotify, until MapNotify
        // arrives, so the window is viewable when it is returned.
        do
            XWindowEvent(display, window, StructureNotifyMask, &event);
        while (event.type != MapNotify);
        return window;
    }

    /** Where the window's pixels first differ from the image's colour bytes, or -1. */
    int64_t firstDifferenceOnScreen(Window window, const Image& image)
    {
        // Flushes pending drawing requests so the read-back sees them.
        XSync(display, False);
        XImage* shown = XGetImage(display, window, 0, 0, static_cast<unsigned>(image.getWidth()),
                                  static_cast<unsigned>(image.getHeight()), AllPlanes, ZPixmap);
        // -2 is kept distinct from -1, which means no difference.
        if (shown == nullptr)
            return -2;
        int64_t found = -1;
        for (int32_t y = 0; y < image.getHeight() && found < 0; ++y)
            for (int32_t x = 0; x < image.getWidth() && found < 0; ++x)
            {
                uint32_t expected = 0;
                // Compares only the low 24 bits, so alpha never counts as a difference.
                std::memcpy(&expected, image.getPixelPointer(x, y), 4);
                // The index is row-major: with width 100, a mismatch at x 3, y 2 gives 203, and
                // both loops stop at the first one.
                if ((XGetPixel(shown, x, y) & 0xFFFFFFu) != (expected & 0xFFFFFFu))
                    found = static_cast<int64_t>(y) * image.getWidth() + x;
            }
        XDestroyImage(shown);
        return found;
    }

    std::unique_ptr<XvfbServer> server;
    Display* display = nullptr;
};

/** An opaque test picture with soft edges, painted in software. */
inline void paintTestPicture(uint32_t* pixels, Size<int32_t> size, int32_t stride, int32_t variant,
                             Rectangle<int32_t> clip)
{
    PaintContext painter(pixels, size, stride);
    painter.setClipRect(clip, false);
    // The opaque base makes the whole picture opaque, even though the circle and the line are
    // translucent.
    painter.fillAll(Colour(30, 40, 50, 255), false);
    painter.fillVerticalGradient({ 0, 0, size.width, size.height }, Colour(200, 10, 90, 255),
                                 Colour(10, 180, 240, 255), 1);
    // Each variant moves the circle centre 9 pixels right, e.g. variant 2 puts it at x 48.
    painter.fillCircle(Colour(250, 250, 20, 200), 30.0f + static_cast<float>(variant) * 9.0f, 30.0f, 20.5f);
    painter.drawLineAntialiased(Colour(255, 255, 255, 160), 2.0, 3.0, size.width - 3.0, size.height - 4.0);
}
} // namespace d1framework
