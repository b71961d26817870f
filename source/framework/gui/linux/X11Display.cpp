#include "framework/gui/linux/X11Display.h"

#include "framework/foundation/Logging.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// All of it is touched on the main thread only, like every X call of the framework.
struct DisplayState
{
    Display* display = nullptr;
    int numUsers = 0;
    bool failureLogged = false;
    std::vector<X11Display::CloseListener> closeListeners;
};

DisplayState& state()
{
    static DisplayState instance;
    return instance;
}
} // namespace

_XDisplay* X11Display::acquire()
{
    DisplayState& s = state();
    if (s.display == nullptr)
    {
        // XOpenDisplay fails quietly for a missing or unreachable server; it never exits.
        s.display = XOpenDisplay(nullptr);
        if (s.display == nullptr)
        {
            if (!s.failureLogged)
            {
                s.failureLogged = true;
                const char* name = std::getenv("DISPLAY");
                const std::string line = std::string("X11Display: no X server at DISPLAY \"")
                                         + (name != nullptr ? name : "") + "\"; windows are not available";
                logMessage(line.c_str());
            }
            return nullptr;
        }
    }
    ++s.numUsers;
    return s.display;
}

void X11Display::release()
{
    DisplayState& s = state();
    if (s.numUsers == 0 || s.display == nullptr)
        return;
    if (--s.numUsers > 0)
        return;

    Display* closing = s.display;
    // Listeners may add or remove listeners: walk a copy, newest first.
    const std::vector<CloseListener> listeners = s.closeListeners;
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it)
        (*it)(closing);
    s.display = nullptr;
    XCloseDisplay(closing);
}

_XDisplay* X11Display::get()
{
    return state().display;
}

int X11Display::getNumUsers()
{
    return state().numUsers;
}

void X11Display::addCloseListener(CloseListener listener)
{
    if (listener == nullptr)
        return;
    std::vector<CloseListener>& listeners = state().closeListeners;
    if (std::find(listeners.begin(), listeners.end(), listener) == listeners.end())
        listeners.push_back(listener);
}

void X11Display::removeCloseListener(CloseListener listener)
{
    std::vector<CloseListener>& listeners = state().closeListeners;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), listener), listeners.end());
}
} // namespace d1framework
