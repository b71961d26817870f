#include "framework/graphics/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <mutex>

namespace d1framework
{
namespace
{
using HandlerFunction = int (*)(Display*, XErrorEvent*);

// Traps start and end one thread at a time (under the main loop's UI lock), but Xlib calls the
// process's error handler on whichever thread met the error: a host's threads come through
// ours for their own connections at any moment. So the chain is read and changed under a lock.
std::mutex& chainLock()
{
    static std::mutex lock;
    return lock;
}
// The innermost live trap; X error handlers are process-wide, so one chain suffices.
X11ErrorTrap* activeTrap = nullptr;
// The handler the outermost trap found installed (the host's, or Xlib's): errors of other
// connections go there, also while a trap is being put in place or taken away.
HandlerFunction handlerBeforeTraps = nullptr;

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
    const HandlerFunction previous = XSetErrorHandler(reinterpret_cast<HandlerFunction>(&X11ErrorTrap::handleError));
    const std::lock_guard<std::mutex> chain(chainLock());
    previousHandler = reinterpret_cast<int (*)(_XDisplay*, void*)>(previous);
    if (activeTrap == nullptr)
        handlerBeforeTraps = previous;
    outerTrap = activeTrap;
    activeTrap = this;
}

X11ErrorTrap::~X11ErrorTrap()
{
    if (display == nullptr)
        return;
    synchronise(display);
    {
        const std::lock_guard<std::mutex> chain(chainLock());
        activeTrap = outerTrap;
    }
    XSetErrorHandler(reinterpret_cast<HandlerFunction>(previousHandler));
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
    HandlerFunction other = nullptr;
    {
        const std::lock_guard<std::mutex> chain(chainLock());
        for (X11ErrorTrap* trap = activeTrap; trap != nullptr; trap = trap->outerTrap)
        {
            if (trap->display == errorDisplay)
            {
                if (trap->firstErrorCode == 0)
                    trap->firstErrorCode = error->error_code != 0 ? error->error_code : -1;
                return 0;
            }
        }
        other = handlerBeforeTraps;
    }
    // Not ours: the handler the host (or Xlib) had installed decides, outside the lock (it may
    // install handlers itself).
    if (other != nullptr && other != reinterpret_cast<HandlerFunction>(&X11ErrorTrap::handleError))
        return other(errorDisplay, error);
    return 0;
}
} // namespace d1framework
