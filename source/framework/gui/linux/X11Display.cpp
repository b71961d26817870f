#include "framework/gui/linux/X11Display.h"

#include "framework/foundation/Logging.h"

#include <X11/Xlib.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// All of it is touched under the main loop's UI lock, like every X call of the framework;
// only the lost flag is also set from inside Xlib.
struct DisplayState
{
    Display* display = nullptr;
    int numUsers = 0;
    bool failureLogged = false;
    std::atomic<bool> lost { false };
    std::vector<X11Display::CloseListener> closeListeners;
};

DisplayState& state()
{
    static DisplayState instance;
    return instance;
}

// When Xlib finds a connection broken it calls the process's I/O error handler, and then the
// connection's exit handler. Both defaults end the process. Our connection gets an exit
// handler that returns (Xlib then returns from the failed call, and every later call on the
// connection returns at once), and the process's handler is chained so that it returns for
// our connection and leaves every other connection (the host's) to the handler it had.
using IOErrorExitHandler = void (*)(Display*, void*);
using SetIOErrorExitHandler = void (*)(Display*, IOErrorExitHandler, void*);

// Read by the host's threads when their own connections break.
std::atomic<XIOErrorHandler> hostIOErrorHandler { nullptr };

void markLost(Display* display)
{
    DisplayState& s = state();
    if (display == nullptr || display != s.display || s.lost.exchange(true))
        return;
    logMessage("X11Display: the connection to the X server broke; the plug-in's windows are gone");
}

void connectionLost(Display* display, void*)
{
    markLost(display);
    // Xlib locked the connection to this thread for an exit that does not come: without
    // giving that lock back, every later call on the connection from another thread (a
    // window of another UI thread closing) would wait for it forever.
    XUnlockDisplay(display);
}

int handleIOError(Display* display)
{
    if (display != nullptr && display == state().display)
    {
        markLost(display);
        return 0;
    }
    const XIOErrorHandler host = hostIOErrorHandler.load();
    return host != nullptr ? host(display) : 0;
}

// libX11 before 1.7 has no exit handler: without one, a broken connection still ends the
// process (only a longjmp out of Xlib would avoid it, which leaves Xlib's state undefined).
// Resolved at run time, so that the plug-in loads with any libX11.
void guardAgainstExit(Display* display)
{
    static const auto setExitHandler =
        reinterpret_cast<SetIOErrorExitHandler>(dlsym(RTLD_DEFAULT, "XSetIOErrorExitHandler"));
    if (setExitHandler == nullptr)
        return;
    setExitHandler(display, &connectionLost, nullptr);
    // Put on top again at every connection: the host may have set its own handler since.
    const XIOErrorHandler previous = XSetIOErrorHandler(&handleIOError);
    if (previous != &handleIOError)
        hostIOErrorHandler.store(previous);
}
} // namespace

_XDisplay* X11Display::acquire()
{
    DisplayState& s = state();
    if (s.lost)
        return nullptr;
    if (s.display == nullptr)
    {
        // Xlib's own locks for the connection, as the host may run editors on several
        // threads (which take turns through the main loop's UI lock). libX11 1.8 and later
        // turn them on when loaded; this only asks older ones.
        static const bool threadsReady = XInitThreads() != 0;
        (void) threadsReady;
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
        guardAgainstExit(s.display);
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
    // Closing a lost connection frees it without a word to the server.
    XCloseDisplay(closing);
    s.display = nullptr;
    s.lost = false;
}

_XDisplay* X11Display::get()
{
    const DisplayState& s = state();
    return s.lost ? nullptr : s.display;
}

bool X11Display::isLost()
{
    return state().lost;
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
