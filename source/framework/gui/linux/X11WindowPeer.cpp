#include "framework/gui/linux/X11WindowPeer.h"

#include "framework/foundation/Logging.h"
#include "framework/foundation/MainLoop.h"
#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/linux/GLXWindowContext.h"
#include "framework/graphics/linux/ScopedCurrentGLContext.h"
#include "framework/graphics/linux/X11ErrorTrap.h"
#include "framework/graphics/linux/X11SoftwareSurface.h"
#include "framework/graphics/linux/X11WindowTarget.h"
#include "framework/gui/Mouse.h"
#include "framework/gui/MouseCursor.h"
#include "framework/gui/Window.h"
#include "framework/gui/linux/CursorPeer.h"
#include "framework/gui/linux/X11Display.h"
#include "framework/gui/linux/X11EventTranslator.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <deque>
#include <cstdint>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
// Peers by the X id of their window; touched under the main loop's UI lock.
std::map<::Window, X11WindowPeer*>& peersById()
{
    static std::map<::Window, X11WindowPeer*> peers;
    return peers;
}

// Events read by one thread's pump for windows another thread made, waiting for that
// thread's next pump (each window is run by the thread that made it). Under the UI lock.
std::map<std::thread::id, std::deque<XEvent>>& eventsForOtherThreads()
{
    static std::map<std::thread::id, std::deque<XEvent>> events;
    return events;
}

void dispatchFromPump(void*)
{
    X11WindowPeer::dispatchPendingEvents();
}

// One more user of the framework's connection for a scope.
class ScopedDisplayUser
{
public:
    ScopedDisplayUser() : display(X11Display::acquire()) {}
    ~ScopedDisplayUser()
    {
        if (display != nullptr)
            X11Display::release();
    }
    ScopedDisplayUser(const ScopedDisplayUser&) = delete;
    ScopedDisplayUser& operator=(const ScopedDisplayUser&) = delete;

    _XDisplay* const display;
};

// Watches the window over a call that may delete it.
class DeletionWatch
{
public:
    explicit DeletionWatch(Window& watchedWindow) : window(watchedWindow)
    {
        outerFlag = window.setDeletionFlag(&deleted);
    }
    ~DeletionWatch()
    {
        if (deleted)
        {
            if (outerFlag != nullptr)
                *outerFlag = true;
        }
        else
        {
            window.setDeletionFlag(outerFlag);
        }
    }
    DeletionWatch(const DeletionWatch&) = delete;
    DeletionWatch& operator=(const DeletionWatch&) = delete;

    bool deleted = false;

private:
    Window& window;
    bool* outerFlag = nullptr;
};
} // namespace

std::unique_ptr<WindowPeer> createPlatformWindowPeer(Window& window, const WindowPeer::Options& options)
{
    return X11WindowPeer::create(window, options);
}

std::unique_ptr<X11WindowPeer> X11WindowPeer::create(Window& window, const Options& options)
{
    _XDisplay* display = X11Display::acquire();
    if (display == nullptr)
        return nullptr;
    std::unique_ptr<X11WindowPeer> peer(new X11WindowPeer(window, display));
    if (!peer->open(options))
        return nullptr; // the destructor gives the connection back
    return peer;
}

X11WindowPeer::X11WindowPeer(Window& window, _XDisplay* newDisplay) : owner(window), display(newDisplay)
{
}

unsigned long X11WindowPeer::eventMask() const
{
    unsigned long mask = ExposureMask | StructureNotifyMask | ButtonPressMask | ButtonReleaseMask
                         | PointerMotionMask | EnterWindowMask | LeaveWindowMask | FocusChangeMask;
    // Without the keyboard asked for, key events go on to the host's windows.
    if (wantsKeys)
        mask |= KeyPressMask | KeyReleaseMask;
    return mask;
}

bool X11WindowPeer::open(const Options& options)
{
    style = options.style;
    kind = options.parentView != nullptr ? 2 : 1;
    title = options.title;
    const int screen = DefaultScreen(display);
    rootXWindow = RootWindow(display, screen);
    parentXWindow = kind == 2 ? static_cast<::Window>(reinterpret_cast<uintptr_t>(options.parentView)) : rootXWindow;

    Visual* visual = DefaultVisual(display, screen);
    int depth = DefaultDepth(display, screen);
    // A software rasteriser would paint our software picture once more: unless the user asked
    // for GL, the window presents the picture itself there, its dirty rectangles alone.
    presentation = glOnSoftwareRasterisers() ? Presentation::gl : getChosenPresentation();
    presentsInSoftware = (style & Window::styleOpenGL) == 0 || presentation == Presentation::software
                      || (presentation == Presentation::automatic && GLXWindowContext::onlyRendersInSoftware(display));
    if (!presentsInSoftware)
    {
        // The window takes the visual GLX contexts are made for; without GLX (or without a
        // configuration for our drawing, which no window of this server then has) it keeps the
        // default one and presents in software, trying no context.
        const unsigned long visualId = GLXWindowContext::chooseVisualId(display, screen);
        presentsInSoftware = visualId == 0;
        if (visualId != 0)
        {
            XVisualInfo wanted {};
            wanted.visualid = visualId;
            int count = 0;
            if (XVisualInfo* info = XGetVisualInfo(display, VisualIDMask, &wanted, &count))
            {
                visual = info->visual;
                depth = info->depth;
                XFree(info);
            }
        }
    }

    origin = { options.bounds.x, options.bounds.y };
    size = { std::max(options.bounds.width, 0), std::max(options.bounds.height, 0) };

    X11ErrorTrap trap(display);
    colormap = XCreateColormap(display, rootXWindow, visual, AllocNone);
    XSetWindowAttributes attributes {};
    attributes.colormap = colormap;
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.event_mask = static_cast<long>(eventMask());
    xWindow = XCreateWindow(display, parentXWindow, origin.x, origin.y, static_cast<unsigned>(std::max(size.width, 1)),
                            static_cast<unsigned>(std::max(size.height, 1)), 0, depth, InputOutput, visual,
                            CWColormap | CWBackPixmap | CWBorderPixel | CWEventMask, &attributes);
    if (kind == 1)
    {
        deleteWindowAtom = XInternAtom(display, "WM_DELETE_WINDOW", False);
        Atom protocols[] = { static_cast<Atom>(deleteWindowAtom) };
        XSetWMProtocols(display, xWindow, protocols, 1);
    }
    XMapWindow(display, xWindow);
    if (trap.hasFailed())
    {
        logMessage("X11WindowPeer: the X server refused the window (is the host's window gone?)");
        // Whatever part of it the server made goes again (refusals of this are caught too).
        XDestroyWindow(display, xWindow);
        xWindow = 0;
        return false;
    }
    alive = true;
    translator = std::make_unique<X11EventTranslator>(xWindow, deleteWindowAtom);
    translator->setWantsKeys(wantsKeys);
    dropTarget = std::make_unique<X11DropTarget>(display, xWindow, rootXWindow, owner);
    if (kind == 1)
        setTitle(title);
    // The window shows the framework's current cursor from now on.
    CursorPeer::attachWindow(display, xWindow);

    peersById()[xWindow] = this;
    MainLoop::getInstance().addPumpCallback(&dispatchFromPump, nullptr);
    return true;
}

X11WindowPeer::~X11WindowPeer()
{
    auto& peers = peersById();
    for (auto it = peers.begin(); it != peers.end();)
        it = it->second == this ? peers.erase(it) : std::next(it);
    if (peers.empty())
        MainLoop::getInstance().removePumpCallback(&dispatchFromPump, nullptr);

    {
        // The host may have destroyed its window (and ours with it) already: caught.
        X11ErrorTrap trap(display);
        if (xWindow != 0)
            CursorPeer::detachWindow(display, xWindow); // attached once the window was made
        if (xWindow != 0 && alive)
            XDestroyWindow(display, xWindow);
        if (colormap != 0)
            XFreeColormap(display, colormap);
    }
    X11Display::release();
}

std::unique_ptr<RenderingContext> X11WindowPeer::createRenderingContext()
{
    if (!alive || presentsInSoftware)
        return nullptr;
    std::unique_ptr<OpenGLContext> context = createOpenGLContext(X11WindowTarget { display, xWindow });
    if (context != nullptr && presentation == Presentation::automatic)
    {
        bool software = false;
        {
            const ScopedCurrentGLContext current(context->getNative());
            software = current.isActive()
                    && GLXWindowContext::isSoftwareRendererName(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
        }
        if (software)
        {
            presentsInSoftware = true;
            destroyRenderingContext(std::move(context));
            return nullptr;
        }
    }
    glContext = context.get();
    return context;
}

bool& X11WindowPeer::glOnSoftwareRasterisers()
{
    static bool used = false;
    return used;
}

void X11WindowPeer::setGLOnSoftwareRasterisers(bool used)
{
    glOnSoftwareRasterisers() = used;
}

void X11WindowPeer::destroyRenderingContext(std::unique_ptr<RenderingContext> context)
{
    if (context.get() == glContext)
        glContext = nullptr;
    const X11ErrorTrap trap(display);
    context.reset();
}

std::unique_ptr<Surface> X11WindowPeer::createSoftwareSurface(Size<int> surfaceSize)
{
    return std::make_unique<X11SoftwareSurface>(
        Size<int32_t> { surfaceSize.width, surfaceSize.height },
        alive ? X11WindowTarget { display, xWindow } : X11WindowTarget {});
}

void X11WindowPeer::drawFrame()
{
    // A window with nothing new to show costs nothing: no context made current, no swap.
    // The server keeps its last picture until it reports an exposure.
    if (!alive)
        return;
    if (X11Display::isLost())
    {
        markGone();
        return;
    }
    if (!owner.isFrameNeeded())
        return;
    // Held over the frame: if render deletes the window, the connection stays open until
    // the error trap below has ended.
    const ScopedDisplayUser connection;
    bool failed = false;
    {
        X11ErrorTrap trap(display);
        {
            DeletionWatch watch(owner);
            if (glContext != nullptr)
            {
                const ScopedCurrentGLContext current(glContext->getNative());
                if (current.isActive())
                    owner.render();
            }
            else
            {
                owner.render();
            }
            if (watch.deleted)
                return; // the trap still ends cleanly: the connection outlives every peer's user
        }
        failed = trap.hasFailed();
    }
    if (failed)
    {
        // Our window (or the host's) is gone: this window stops drawing, nothing else does.
        XWindowAttributes attributes {};
        const X11ErrorTrap probe(display);
        if (XGetWindowAttributes(display, xWindow, &attributes) == 0)
            markGone();
    }
}

void X11WindowPeer::markGone()
{
    if (!alive)
        return;
    alive = false;
    peersById().erase(xWindow);
}

void* X11WindowPeer::getNativeView() const
{
    return reinterpret_cast<void*>(static_cast<uintptr_t>(xWindow));
}

void X11WindowPeer::setBounds(Point<int> newOrigin, Size<int> newSize)
{
    newSize = { std::max(newSize.width, 0), std::max(newSize.height, 0) };
    if (alive)
    {
        X11ErrorTrap trap(display);
        if (translator != nullptr)
            translator->noteOwnResize(NextRequest(display));
        XMoveResizeWindow(display, xWindow, newOrigin.x, newOrigin.y, static_cast<unsigned>(std::max(newSize.width, 1)),
                          static_cast<unsigned>(std::max(newSize.height, 1)));
        if (trap.hasFailed())
            markGone();
    }
    setSizeFromServer(newOrigin, newSize);
}

void X11WindowPeer::setVisible(bool visible)
{
    if (!alive)
        return;
    // The host may have destroyed its window (and ours with it) already: caught.
    X11ErrorTrap trap(display);
    if (visible)
        XMapWindow(display, xWindow);
    else
        XUnmapWindow(display, xWindow);
    if (trap.hasFailed())
        markGone();
}

void X11WindowPeer::setSizeFromServer(Point<int> newOrigin, Size<int> newSize)
{
    origin = newOrigin;
    if (newSize.width == size.width && newSize.height == size.height)
        return;
    size = newSize;
    if (glContext != nullptr)
        glContext->setSize(size.width, size.height);
    owner.resized(size);
}

Rectangle<int> X11WindowPeer::getFrame() const
{
    return { origin.x, origin.y, size.width, size.height };
}

Rectangle<int> X11WindowPeer::getScreenBounds() const
{
    int x = origin.x;
    int y = origin.y;
    if (alive)
    {
        X11ErrorTrap trap(display);
        ::Window child = 0;
        int rootX = 0;
        int rootY = 0;
        if (XTranslateCoordinates(display, xWindow, rootXWindow, 0, 0, &rootX, &rootY, &child) != 0 && !trap.hasFailed())
        {
            x = rootX;
            y = rootY;
        }
    }
    return { x, y, size.width, size.height };
}

void X11WindowPeer::setTitle(const String& newTitle)
{
    if (kind != 1)
        return; // a child window has no title
    title = newTitle;
    if (!alive)
        return;
    const X11ErrorTrap trap(display);
    XStoreName(display, xWindow, title.toUTF8());
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    XChangeProperty(display, xWindow, netName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.toUTF8()), title.getNumBytes());
}

String X11WindowPeer::getTitle() const
{
    return kind == 1 ? title : String();
}

bool X11WindowPeer::isMinimised() const
{
    if (kind != 1 || !alive)
        return false;
    X11ErrorTrap trap(display);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes(display, xWindow, &attributes) == 0 || trap.hasFailed())
        return false;
    return attributes.map_state != IsViewable;
}

void X11WindowPeer::setWantsKeyboardFocus(bool wanted)
{
    if (wanted == wantsKeys)
        return;
    wantsKeys = wanted;
    if (translator != nullptr)
        translator->setWantsKeys(wanted);
    if (!alive)
        return;
    const X11ErrorTrap trap(display);
    XSelectInput(display, xWindow, static_cast<long>(eventMask()));
    if (wanted)
        XSetInputFocus(display, xWindow, RevertToParent, CurrentTime);
    else if (kind == 2)
    {
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == xWindow)
            XSetInputFocus(display, parentXWindow, RevertToParent, CurrentTime);
    }
}

Point<int> X11WindowPeer::getPointerScreenPosition() const
{
    return Mouse::getScreenPosition();
}

void X11WindowPeer::setPointerScreenPosition(Point<int> position)
{
    Mouse::setScreenPosition(position);
}

void X11WindowPeer::setPointerHidden(bool hidden)
{
    Mouse::setCursorVisible(!hidden);
}

void X11WindowPeer::dispatchPendingEvents()
{
    if (!Window::isWindowThread())
        return;
    if (X11Display::isLost())
    {
        markAllGone();
        return;
    }
    if (X11Display::get() == nullptr)
        return;
    // Held for the whole pass: a handler that closes the last window must not close the
    // connection under us.
    const ScopedDisplayUser connection;
    _XDisplay* const display = connection.display;
    if (display == nullptr)
        return;
    // Most pumps find nothing queued: they cost no round trip to the server (the error trap
    // below syncs twice). XPending flushes and reads without waiting.
    if (XPending(display) == 0 && eventsForOtherThreads().count(std::this_thread::get_id()) == 0)
        return;
    {
        X11ErrorTrap trap(display);
        deliverEventsForThisThread();
        // Only what is queued now: a stream of new events cannot hold the host's thread.
        for (int budget = XPending(display); budget > 0 && XPending(display) > 0; --budget)
        {
            XEvent event {};
            XNextEvent(display, &event);
            if (event.type == MotionNotify)
            {
                // Motion is coalesced: only the newest position of a run counts.
                XEvent next {};
                while (XEventsQueued(display, QueuedAlready) > 0)
                {
                    XPeekEvent(display, &next);
                    if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window
                        || next.xmotion.state != event.xmotion.state)
                        break;
                    XNextEvent(display, &event);
                }
            }
            deliver(event);
        }
    }
    if (X11Display::isLost())
        markAllGone();
}

void X11WindowPeer::deliverEventsForThisThread()
{
    auto& waiting = eventsForOtherThreads();
    const auto mine = waiting.find(std::this_thread::get_id());
    if (mine == waiting.end())
        return;
    std::deque<XEvent> events;
    events.swap(mine->second);
    waiting.erase(mine);
    for (XEvent& event : events)
        deliver(event); // a window gone meanwhile gets nothing
}

void X11WindowPeer::deliver(XEvent& event)
{
    const auto found = peersById().find(event.xany.window);
    if (found == peersById().end())
        return;
    X11WindowPeer* const peer = found->second;
    if (peer->owner.isOnThisThread())
        peer->handleEvent(event);
    else
        eventsForOtherThreads()[peer->owner.getThread()].push_back(event);
}

void X11WindowPeer::markAllGone()
{
    // The server is gone, and every window of ours with it: nothing more is drawn or asked.
    std::vector<X11WindowPeer*> peers;
    for (const auto& entry : peersById())
        peers.push_back(entry.second);
    for (X11WindowPeer* peer : peers)
        peer->markGone();
}

unsigned long X11WindowPeer::lookUpKey(XEvent& keyEvent, char* text, int textSize)
{
    KeySym symbol = NoSymbol;
    XLookupString(&keyEvent.xkey, text, textSize - 1, &symbol, nullptr);
    return symbol;
}

bool X11WindowPeer::isViewable()
{
    if (!alive)
        return false;
    const X11ErrorTrap trap(display);
    XWindowAttributes attributes {};
    return XGetWindowAttributes(display, xWindow, &attributes) != 0 && attributes.map_state == IsViewable;
}

void X11WindowPeer::handleEvent(XEvent& event)
{
    using Kind = X11EventTranslator::Call::Kind;
    // Files dragged over the window; a drop may delete the window, and nothing follows it.
    if (dropTarget != nullptr && dropTarget->handleEvent(event))
        return;
    // A call may delete the window (and this peer with it): nothing is touched after that.
    DeletionWatch watch(owner);
    // A copy: a call may pump the main loop (a host idling inside a gesture's call), and the
    // events read then are translated into the translator's list while this one is delivered.
    const std::vector<X11EventTranslator::Call> calls = translator->translate(event, *this);
    for (const X11EventTranslator::Call& call : calls)
    {
        switch (call.kind)
        {
            case Kind::mouse:
            {
                Point<int> position = call.position;
                if (call.isPointerPosition)
                    Window::setLastMousePosition(position);
                if (call.adjustsDrag)
                {
                    owner.adjustDragPosition(call.pressPosition, position);
                    if (watch.deleted)
                        return;
                    translator->noteDeliveredPosition(position);
                }
                owner.mouseEvent(0, call.mouseKind, position, call.button, call.clicks, call.wheelX, call.wheelY,
                                 call.modifiers);
                break;
            }
            case Kind::keyDown:
                owner.keyDown(call.key, call.nativeKey);
                break;
            case Kind::keyUp:
                owner.keyUp(call.key, call.nativeKey);
                break;
            case Kind::mouseModifiers:
                Window::setCurrentMouseModifiers(call.modifiers);
                break;
            case Kind::moveAtLastPosition:
                owner.sendMouseMoveAtLastPosition();
                break;
            case Kind::unlockMouse:
                owner.setMouseLocked(false);
                break;
            case Kind::arrowCursor:
                Mouse::setCurrentCursor(Mouse::Cursor::fromStandardType(0));
                break;
            case Kind::focusLost:
                owner.focusLost(0);
                break;
            case Kind::mouseExited:
                owner.mouseExited(call.position);
                break;
            case Kind::configured:
                setSizeFromServer({ call.area.x, call.area.y }, { call.area.width, call.area.height });
                break;
            case Kind::exposed:
                owner.exposed(call.area.width < 0 ? Rectangle<int> { 0, 0, size.width, size.height } : call.area);
                break;
            case Kind::gone:
                markGone();
                break;
            case Kind::closeRequested:
                if (kind == 1)
                    owner.handleCloseButton();
                break;
        }
        if (watch.deleted)
            return;
    }
}
} // namespace d1framework
