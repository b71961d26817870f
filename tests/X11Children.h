#pragma once

// What a test's own X connection sees of a window's children.

#include "framework/graphics/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <vector>

namespace d1test
{
/** The children of a window, bottom first; none for a window the server does not know. */
inline std::vector<Window> childrenOf(Display* display, Window window)
{
    d1framework::X11ErrorTrap trap(display);
    Window rootWindow = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &rootWindow, &parent, &children, &count) != 0 && !trap.hasFailed())
        result.assign(children, children + count);
    if (children != nullptr)
        XFree(children);
    return result;
}
} // namespace d1test
