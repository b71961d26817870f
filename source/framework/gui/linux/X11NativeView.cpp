/*
 * Turns a view pointer that carries an X window id into answers and resizes on the framework's
 * connection: the top-level window the window manager sees, fixed scale factors of 1, a resize of
 * the view itself, or a resize of its host parent. Every call opens its own Connection, which
 * takes one user of the connection and traps X errors, because the window may already be gone.
 * queryWindow reads the geometry and, if asked, the parent, returning false on any failure.
 */
#include "framework/gui/NativeView.h"

#include "framework/foundation/HostViewMargins.h"
#include "framework/graphics/linux/X11ErrorTrap.h"
#include "framework/gui/linux/X11Display.h"

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

namespace d1framework
{
namespace
{
::Window toXWindow(void* view)
{
    // The pointer's integer value is the X window id itself; nothing is dereferenced.
    return static_cast<::Window>(reinterpret_cast<uintptr_t>(view));
}

// The framework's connection for one call, with X errors caught (the window may be gone).
class Connection
{
public:
    Connection() : display(X11Display::acquire())
    {
        if (display != nullptr)
            trap.emplace(display);
    }
    ~Connection()
    {
        trap.reset(); // waits for the requests before the connection may close
        if (display != nullptr)
            X11Display::release();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // With no display there is no trap, so this reports false and the callers' display checks
    // decide.
    bool hasFailed() { return trap.has_value() && trap->hasFailed(); }

    Display* const display;

private:
    std::optional<X11ErrorTrap> trap;
};

// The view's parent and size; false when the server does not know the view.
bool queryWindow(Connection& connection, ::Window window, ::Window* parent, ::Window* root, Size<int>* size)
{
    // A null display or window id 0 never reaches the server.
    if (connection.display == nullptr || window == 0)
        return false;
    ::Window rootReturn = 0;
    int x = 0;
    int y = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int border = 0;
    unsigned int depth = 0;
    // A zero return or a trapped X error, as for a destroyed window, both count as unknown.
    if (XGetGeometry(connection.display, window, &rootReturn, &x, &y, &width, &height, &border, &depth) == 0
        || connection.hasFailed())
        return false;
    if (size != nullptr)
        *size = { static_cast<int>(width), static_cast<int>(height) };
    if (root != nullptr)
        *root = rootReturn;
    if (parent != nullptr)
    {
        ::Window queryRoot = 0;
        ::Window* children = nullptr;
        unsigned int numChildren = 0;
        *parent = 0;
        // XQueryTree also returns the child list, which is freed at once because only the parent
        // is wanted.
        if (XQueryTree(connection.display, window, &queryRoot, parent, &children, &numChildren) == 0
            || connection.hasFailed())
            return false;
        if (children != nullptr)
            XFree(children);
    }
    return true;
}
} // namespace

void* getViewWindow(void* view)
{
    Connection connection;
    ::Window window = toXWindow(view);
    ::Window parent = 0;
    ::Window root = 0;
    // Up to the child of the root: the top-level window the window manager sees.
    for (int depth = 0; depth < 64; ++depth)
    {
        if (!queryWindow(connection, window, &parent, &root, nullptr))
            return nullptr;
        // Example: view, then host frame, then root. The first pass moves to the host frame, and
        // the second sees its parent is the root and returns the host frame.
        if (parent == 0 || parent == root)
            return reinterpret_cast<void*>(static_cast<uintptr_t>(window));
        window = parent;
    }
    // After 64 levels without reaching the root, the search gives up with null.
    return nullptr;
}

float getViewWindowScaleFactor(void*)
{
    // No scaling is read from the server; both factors are always 1.
    return 1.0f;
}

float getViewScreenScaleFactor(void*)
{
    return 1.0f;
}

void setViewFrameSize(void* view, int width, int height)
{
    Connection connection;
    // A zero or negative size is ignored rather than sent.
    if (connection.display == nullptr || view == nullptr || width < 1 || height < 1)
        return;
    XResizeWindow(connection.display, toXWindow(view), static_cast<unsigned>(width), static_cast<unsigned>(height));
}

void setHostViewSize(void* view, Size<int> size)
{
    Connection connection;
    Size<int> viewSize {};
    ::Window parent = 0;
    ::Window root = 0;
    // Only a view with a real host parent is handled; a view directly under the root has no host
    // to resize.
    if (!queryWindow(connection, toXWindow(view), &parent, &root, &viewSize) || parent == 0 || parent == root)
        return;
    Size<int> hostSize {};
    if (!queryWindow(connection, parent, nullptr, nullptr, &hostSize))
        return;
    // The host's new size comes from the view's current size, the host's current size and the size
    // asked for.
    const Size<int> wanted = hostSizeKeepingMargins(viewSize, hostSize, size);
    // A result under 1 pixel leaves the host as it is.
    if (wanted.width < 1 || wanted.height < 1)
        return;
    XResizeWindow(connection.display, parent, static_cast<unsigned>(wanted.width), static_cast<unsigned>(wanted.height));
}
} // namespace d1framework
