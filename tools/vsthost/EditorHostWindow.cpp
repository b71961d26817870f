/*
 * Shows a plug-in's editor in a top-level X window on a connection of its own. open() creates the
 * window at the editor's size plus the margin, hands its id to effEditOpen, and then fits the
 * window to the size the open editor reports. idle() reads the X events first, then sends one
 * effEditIdle, and runUntilClosed() repeats it on a fixed schedule. A close by the user is only
 * noted while reading events; the next idle() acts on it by calling close(), which sends
 * effEditClose before the window and the connection go.
 */
#include "EditorHostWindow.h"

#include "HostedPlugin.h"
#include "framework/plugin/vst2/AEffEditor.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <thread>

EditorHostWindow::~EditorHostWindow()
{
    close();
}

bool EditorHostWindow::open(HostedPlugin& hostedPlugin, const std::string& title, std::string& error, int newMargin,
                            const char* displayName)
{
    // Starts from nothing, so an object that is opened again does not leave an earlier connection
    // or editor behind.
    close();
    AEffect* effect = hostedPlugin.getEffect();
    if (effect == nullptr || (effect->flags & effFlagsHasEditor) == 0)
    {
        error = "the plug-in has no editor";
        return false;
    }
    display = XOpenDisplay(displayName);
    if (display == nullptr)
    {
        const char* name = displayName != nullptr ? displayName : XDisplayName(nullptr);
        error = std::string("cannot open the X display \"") + (name != nullptr ? name : "") + "\"";
        return false;
    }
    plugin = &hostedPlugin;
    margin = newMargin < 0 ? 0 : newMargin;

    // The editor's size before it opens, as hosts ask it; asked again once it is open.
    int width = 400;
    int height = 300;
    // When the plug-in gives no rectangle, the window keeps the 400×300 default.
    readEditorSize(width, height);

    const int screen = DefaultScreen(display);
    // A margin of 8 around a 400×300 editor gives a 416×316 window.
    window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width + 2 * margin),
                                 static_cast<unsigned>(height + 2 * margin), 0, BlackPixel(display, screen),
                                 BlackPixel(display, screen));
    XStoreName(display, window, title.c_str());
    // Window managers group, place and style windows by their class.
    char resourceName[] = "wavendrift-host";
    char resourceClass[] = "Wavendrift-host";
    XClassHint classHint { resourceName, resourceClass };
    XSetClassHint(display, window, &classHint);
    keepSize(width, height);
    deleteWindowAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom protocols[] = { static_cast<Atom>(deleteWindowAtom) };
    XSetWMProtocols(display, window, protocols, 1);
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    // The plug-in uses the window on a connection of its own: it must exist on the server first.
    XSync(display, False);

    closeRequested = false;
    windowDestroyed = false;
    // The window id goes through the pointer argument, as the VST 2 call passes it.
    editorOpen = plugin->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window))) != 0;
    if (!editorOpen)
    {
        error = "the plug-in did not open its editor";
        close();
        return false;
    }
    // Some editors report their real size only once open, so the window is fitted again here.
    if (readEditorSize(width, height))
        resizeForEditor(width, height);
    // An editor placed at the margin, as hosts with a frame around it do.
    if (margin > 0)
        if (const unsigned long child = findEditorWindow())
            XMoveWindow(display, child, margin, margin);
    XSync(display, False);
    return true;
}

// Leaves width and height untouched on failure, so the caller's values stand. A rectangle of left
// 0, right 640, top 0 and bottom 480 gives 640×480; an empty or inverted one is refused.
bool EditorHostWindow::readEditorSize(int& width, int& height)
{
    ERect* rect = nullptr;
    if (plugin->dispatch(effEditGetRect, 0, 0, &rect) == 0 || rect == nullptr || rect->right <= rect->left
        || rect->bottom <= rect->top)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

void EditorHostWindow::handleEvents()
{
    while (display != nullptr && XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        // The window manager asks for a close with a WM_DELETE_WINDOW client message, which open()
        // registered through XSetWMProtocols.
        if (event.type == ClientMessage && event.xclient.window == window
            && static_cast<unsigned long>(event.xclient.data.l[0]) == deleteWindowAtom)
            closeRequested = true;
        else if (event.type == DestroyNotify && event.xdestroywindow.window == window)
        {
            // The window is already gone on the server, so close() must not destroy it a second
            // time.
            closeRequested = true;
            windowDestroyed = true;
        }
    }
}

bool EditorHostWindow::idle()
{
    if (window == 0)
        return false;
    handleEvents();
    // Closing is done here rather than in handleEvents, so effEditClose reaches the plug-in
    // outside the event loop.
    if (closeRequested)
    {
        close();
        return false;
    }
    plugin->dispatch(effEditIdle);
    return true;
}

void EditorHostWindow::runUntilClosed()
{
    auto next = std::chrono::steady_clock::now();
    while (idle())
    {
        // The schedule runs from an absolute time point, so the time spent inside idle() does not
        // add up as drift.
        next += idleInterval;
        const auto now = std::chrono::steady_clock::now();
        if (next < now)
            next = now; // a slow idle call brings no burst of calls after it
        std::this_thread::sleep_until(next);
    }
}

void EditorHostWindow::close()
{
    // The editor is told first, while its parent window still exists.
    if (editorOpen && plugin != nullptr)
        plugin->dispatch(effEditClose);
    editorOpen = false;
    if (display != nullptr)
    {
        if (window != 0 && !windowDestroyed)
            XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    // These reset even when no display was open, so isOpen() and idle() report the window as
    // closed.
    display = nullptr;
    window = 0;
    plugin = nullptr;
}

void EditorHostWindow::destroyWindowOnly()
{
    if (display == nullptr || window == 0)
        return;
    XDestroyWindow(display, window);
    XSync(display, False);
    // The connection stays open, and close() will not destroy the window again because window is
    // now 0.
    window = 0;
}

bool EditorHostWindow::resizeForEditor(int width, int height)
{
    if (display == nullptr || window == 0 || width <= 0 || height <= 0)
        return false;
    keepSize(width, height);
    XResizeWindow(display, window, static_cast<unsigned>(width + 2 * margin), static_cast<unsigned>(height + 2 * margin));
    XSync(display, False);
    return true;
}

void EditorHostWindow::keepSize(int width, int height)
{
    // Minimum = maximum: a window manager offers no resizing of its own, which would
    // leave an area the editor never paints. The editor's own requests still resize it.
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr)
        return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width + 2 * margin;
    hints->min_height = hints->max_height = height + 2 * margin;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

unsigned long EditorHostWindow::findEditorWindow() const
{
    if (display == nullptr || window == 0)
        return 0;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &numChildren) == 0)
        return 0;
    // XQueryTree lists the children from bottom to top of the stacking order, so the last child is
    // the topmost one.
    const unsigned long child = numChildren > 0 ? children[numChildren - 1] : 0;
    if (children != nullptr)
        XFree(children);
    return child;
}
