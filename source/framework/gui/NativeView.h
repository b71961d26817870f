#pragma once

#include "framework/foundation/Size.h"

namespace d1framework
{
/** The platform's view functions used around the window peers. A view is the platform's
    handle of a window: on Linux an X11 window id (as effEditOpen passes it) in a pointer.
    Each opens the framework's connection for the call when none is open; without a display,
    or for a window the server no longer knows, they answer null, 1 or nothing. Main thread. */

/** The top-level window that holds the view (the view itself when it is top-level). */
void* getViewWindow(void* view);
/** The backing scale of the view's window: 1.0 on X11. */
float getViewWindowScaleFactor(void* view);
/** The backing scale of the view's screen: 1.0 on X11, also without a window. */
float getViewScreenScaleFactor(void* view);
/** Resizes the view. */
void setViewFrameSize(void* view, int width, int height);
/** Resizes the view's parent so that the view gets size with the parent's margins around
    it kept (a null view counts as 0 x 0); nothing when the view has no parent but the root. */
void setHostViewSize(void* view, Size<int> size);
} // namespace d1framework
