#include "framework/graphics/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

namespace d1framework
{
namespace
{
// The innermost live trap. X error handlers are process-wide, so one pointer suffices;
// all X calls of the framework run on the main thread.
X11ErrorTrap* activeTrap = nullptr;

using HandlerFunction = int (*)(Display*, XErrorEvent*);

// Waits until the server has handled every request sent so far, and so reported any error of
// them. Nothing to wait for (a round trip saved) when the last request sent is already known
// to be handled: a reply, event or error of it or a later sync has come back.
void synchronise(Display* display)
{
    if (XNextRequest(display) - 1 != LastKnownRequestProcessed(display))
        XSync(display, False);
}
} // namespace

X11ErrorTrap::X11ErrorTrap(_XDisplay* newDisplay) : display(newDisplay)
{
    if (display == nullptr)
        return;
    synchronise(display);
    outerTrap = activeTrap;
    activeTrap = this;
    previousHandler = reinterpret_cast<int (*)(_XDisplay*, void*)>(
        XSetErrorHandler(reinterpret_cast<HandlerFunction>(&X11ErrorTrap::handleError)));
}

X11ErrorTrap::~X11ErrorTrap()
{
    if (display == nullptr)
        return;
    synchronise(display);
    XSetErrorHandler(reinterpret_cast<HandlerFunction>(previousHandler));
    activeTrap = outerTrap;
}

bool X11ErrorTrap::hasFailed()
{
    if (display != nullptr)
        synchronise(display);
    return firstErrorCode != 0;
}

int X11ErrorTrap::handleError(_XDisplay* errorDisplay, void* event)
{
    auto* error = static_cast<XErrorEvent*>(event);
    for (X11ErrorTrap* trap = activeTrap; trap != nullptr; trap = trap->outerTrap)
    {
        if (trap->display == errorDisplay)
        {
            if (trap->firstErrorCode == 0)
                trap->firstErrorCode = error->error_code != 0 ? error->error_code : -1;
            return 0;
        }
    }
    // Not ours: the handler the host (or Xlib) had installed decides.
    X11ErrorTrap* outermost = activeTrap;
    while (outermost != nullptr && outermost->outerTrap != nullptr)
        outermost = outermost->outerTrap;
    if (outermost != nullptr && outermost->previousHandler != nullptr)
        return outermost->previousHandler(errorDisplay, event);
    return 0;
}
} // namespace d1framework
