/*
 * Creates, resizes and destroys an unmapped top-level window on the framework's connection. create
 * takes one user of the connection and destroy gives it back, so each successful create needs
 * exactly one destroy. resize and destroy use get() and rely on that user being held.
 */
#include "framework/gui/linux/X11ViewWindow.h"

#include "framework/graphics/linux/X11ErrorTrap.h"
#include "framework/gui/linux/X11Display.h"

#include <X11/Xlib.h>

#include <algorithm>

namespace d1framework
{
unsigned long X11ViewWindow::create(int width, int height)
{
    Display* display = X11Display::acquire();
    if (display == nullptr)
        return 0;
    ::Window window = 0;
    bool failed = false;
    {
        X11ErrorTrap trap(display);
        // The size is clamped to at least 1 x 1, because X rejects zero sizes.
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0,
                                     static_cast<unsigned>(std::max(1, width)),
                                     static_cast<unsigned>(std::max(1, height)), 0, 0, 0);
        // The trap's check waits for the server, so the window exists for other connections.
        failed = trap.hasFailed();
    }
    // On failure, the user taken above is given back here, since no destroy will follow.
    if (failed || window == 0)
    {
        X11Display::release();
        return 0;
    }
    return window;
}

void X11ViewWindow::resize(unsigned long window, int width, int height)
{
    Display* display = X11Display::get();
    if (display == nullptr || window == 0)
        return;
    X11ErrorTrap trap(display);
    XResizeWindow(display, window, static_cast<unsigned>(std::max(1, width)),
                  static_cast<unsigned>(std::max(1, height)));
}

void X11ViewWindow::destroy(unsigned long window)
{
    Display* display = X11Display::get();
    if (display == nullptr || window == 0)
        return;
    {
        X11ErrorTrap trap(display);
        XDestroyWindow(display, window);
    }
    // The release comes after the trap has ended, so the destroy request is done before the
    // connection may close.
    X11Display::release();
}
} // namespace d1framework
