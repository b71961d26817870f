/*
 * Keeps the registries of windows and the lifecycle of each window's platform peer. A window joins
 * allWindows for its whole lifetime. It is in openWindows while createPeer's peer exists and until
 * its close button is handled. Creating a window normalises the style, starts the calling thread's
 * frame clock and asks the peer factory for a peer, plus a rendering context when the window is
 * OpenGL-styled. Deletion flags let the frame clock's loop and runModal learn that a window was
 * deleted during a call. Mouse locking hides the pointer and warps it back after each move, adding
 * up the motion into a drag offset.
 */
#include "framework/gui/Window.h"

#include "framework/foundation/MainLoop.h"
#include "framework/foundation/Thread.h"
#include "framework/graphics/RenderingContext.h"
#include "framework/graphics/Surface.h"
#include "framework/gui/VSyncTimer.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace d1framework
{
namespace
{
// The registries live until exit and are used on the window thread only.
struct Registry
{
    // This list is searched by findWindowForPeer and isWindowThread, and getAllWindows returns a
    // copy of it.
    std::vector<Window*> allWindows;
    // The frame clock iterates this vector by reference while ticks may add or remove entries.
    std::vector<Window*> openWindows;
    // Counts peers whose kind is 1. Every change to it is guarded by countedAsOwnWindow, so each
    // window counts at most once.
    int ownWindowCount = 0;
    // Shared by all windows; sendMouseMoveAtLastPosition replays the position and modifiers.
    Point<int> lastMousePosition;
    int currentMouseModifiers = 0;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

void removeFrom(std::vector<Window*>& windows, Window* window)
{
    // Removes every occurrence; a window that is not in the list leaves it unchanged.
    windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}

uint32_t applyStyleRules(uint32_t style)
{
    // The older OpenGL bit means OpenGL.
    if ((style & Window::styleOpenGLAlias) != 0)
        style = (style & ~(Window::styleOpenGLAlias | Window::styleOpenGL)) | Window::styleOpenGL;
    return style;
}
} // namespace

Window::Window(Rectangle<int> bounds, uint32_t newStyle, const String& title, void* parentView)
{
    // The style is normalised before the peer is made, so the peer and the OpenGL check see the
    // same bits.
    style = applyStyleRules(newStyle);
    displayScale = 1.0;
    // The frame clock of this thread runs from its first window on.
    VSyncTimer::getInstance();
    Window::createPeer(bounds, style, title, parentView);
    // The window is registered even when no peer was made, so it can be in allWindows without
    // being in openWindows.
    registry().allWindows.push_back(this);
}

Window::~Window()
{
    removeFrom(registry().allWindows, this);
    Window::destroyPeer();
    // Tells the caller that installed the flag that the object is gone, so it stops using the
    // pointer.
    if (deletionFlag != nullptr)
        *deletionFlag = true;
}

void Window::createPeer(Rectangle<int> bounds, uint32_t newStyle, const String& title, void* parentView)
{
    displayScale = 1.0;
    WindowPeer::Options options;
    options.bounds = bounds;
    options.style = newStyle;
    options.title = title;
    options.parentView = parentView;
    peer = WindowPeer::getFactory()(*this, options);
    // When the factory returns null, the window has kind 0, is not counted and is not listed as
    // open.
    if (peer == nullptr)
    {
        peerKind = 0;
        return;
    }
    peerKind = peer->getKind();
    countedAsOwnWindow = peerKind == 1;
    if (countedAsOwnWindow)
        ++registry().ownWindowCount;

    renderingContext.reset();
    // Only OpenGL-styled windows get a context, sized to the initial bounds. If creation fails,
    // the window has no context.
    if ((newStyle & styleOpenGL) != 0)
    {
        renderingContext = peer->createRenderingContext();
        if (renderingContext != nullptr)
            renderingContext->setSize(bounds.width, bounds.height);
    }

    std::vector<Window*>& open = registry().openWindows;
    // The check keeps the window listed once if createPeer runs again.
    if (std::find(open.begin(), open.end(), this) == open.end())
        open.push_back(this);
}

void Window::destroyPeer()
{
    // This runs before the null check, so a window without a peer also leaves the open list.
    removeFrom(registry().openWindows, this);
    if (peer == nullptr)
        return;
    // Unlocking first warps back and shows the pointer while the peer can still do that.
    setMouseLocked(false);
    // GL goes first, while the platform window it draws into still exists.
    deleteRenderingContext();
    if (countedAsOwnWindow)
        --registry().ownWindowCount;
    countedAsOwnWindow = false;
    peer.reset();
    peerKind = 0;
}

void Window::deleteRenderingContext()
{
    if (renderingContext == nullptr)
        return;
    // With a peer, the peer is given the context to destroy it; otherwise it is only released.
    if (peer != nullptr)
        peer->destroyRenderingContext(std::move(renderingContext));
    renderingContext.reset();
}

void Window::destroy()
{
    deleteRenderingContext();
    // The context goes while the peer still exists. The destructor's destroyPeer then finds no
    // context.
    delete this;
}

void Window::backingScaleChanged(double, double) {}

void Window::closeButtonPressed()
{
    // A close handler decides what happens to the window; without one, the window deletes itself.
    if (closeHandler != nullptr)
    {
        closeHandler->windowCloseRequested(*this);
        return;
    }
    deleteRenderingContext();
    delete this;
}

bool Window::isInterestedInFileDrag(Point<int> /*position*/, const std::vector<String>& /*files*/)
{
    return false;
}

bool Window::filesDropped(Point<int> /*position*/, const std::vector<String>& /*files*/)
{
    return false;
}

void Window::mouseEvent(int /*source*/, int /*kind*/, Point<int> /*position*/, int /*button*/, int /*numClicks*/,
                        float /*wheelX*/, float /*wheelY*/, int /*modifiers*/)
{
}

void Window::resized(Size<int> /*newSize*/) {}
void Window::tick() {}
void Window::render() {}

bool Window::isFrameNeeded()
{
    return true;
}

void Window::exposed(Rectangle<int> /*area*/) {}

bool Window::keyDown(int /*key*/, int /*nativeKey*/)
{
    return false;
}

bool Window::keyUp(int /*key*/, int /*nativeKey*/)
{
    return false;
}

void Window::focusLost(int /*flag*/) {}
void Window::mouseExited(Point<int> /*position*/) {}

void Window::setDisplayScale(double newScale)
{
    // An unchanged scale returns early, so backingScaleChanged hears only real changes, given the
    // new scale and then the old one.
    if (newScale == displayScale)
        return;
    const double oldScale = displayScale;
    displayScale = newScale;
    backingScaleChanged(newScale, oldScale);
}

bool* Window::setDeletionFlag(bool* flag) noexcept
{
    // Returning the previous flag lets watchers nest: each caller restores it afterwards, or sets
    // it true if the window was deleted.
    bool* const previous = deletionFlag;
    deletionFlag = flag;
    return previous;
}

void* Window::getNativeView() const
{
    return peer != nullptr ? peer->getNativeView() : nullptr;
}

void Window::setBounds(Point<int> origin, Size<int> size)
{
    if (peer != nullptr)
        peer->setBounds(origin, size);
}

Rectangle<int> Window::getPeerFrame() const
{
    return peer != nullptr ? peer->getFrame() : Rectangle<int> {};
}

Rectangle<int> Window::getScreenBounds() const
{
    return peer != nullptr ? peer->getScreenBounds() : Rectangle<int> {};
}

Size<int> Window::getSizeInPixels() const
{
    return peer != nullptr ? peer->getSizeInPixels() : Size<int> {};
}

void Window::setTitle(const String& newTitle)
{
    if (peer != nullptr)
        peer->setTitle(newTitle);
}

void Window::setPeerVisible(bool visible)
{
    if (peer != nullptr)
        peer->setVisible(visible);
}

String Window::getTitle() const
{
    return peer != nullptr ? peer->getTitle() : String();
}

bool Window::isZoomed() const
{
    return peer != nullptr && peer->isZoomed();
}

bool Window::isMinimised() const
{
    return peer != nullptr && peer->isMinimised();
}

void Window::runModal()
{
    // A window with no peer, or one already running modally, returns at once.
    if (peer == nullptr || modalRunning)
        return;
    modalRunning = true;
    bool deleted = false;
    bool* const outerFlag = setDeletionFlag(&deleted);
    const std::vector<Window*>& open = registry().openWindows;
    // Runs until the window closes (it leaves the open windows) or is deleted.
    while (!deleted && std::find(open.begin(), open.end(), this) != open.end() && peer->isAlive())
    {
        MainLoop::getInstance().pump();
        // After deletion 'this' is gone, so the loop neither sleeps nor touches members again.
        if (!deleted)
            sleepMilliseconds(5);
    }
    if (deleted)
    {
        if (outerFlag != nullptr)
            *outerFlag = true;
        return;
    }
    setDeletionFlag(outerFlag);
    // modalRunning is cleared only when the window still exists.
    modalRunning = false;
}

std::unique_ptr<Surface> Window::createSoftwareSurface(Size<int> size)
{
    return peer != nullptr ? peer->createSoftwareSurface(size) : nullptr;
}

void Window::setWantsKeyboardFocus(bool wanted)
{
    if (peer != nullptr)
        peer->setWantsKeyboardFocus(wanted);
}

void Window::setMouseLocked(bool shouldLock)
{
    if (shouldLock == mouseLocked)
        return;
    mouseLocked = shouldLock;
    if (peer == nullptr)
        return;
    if (shouldLock)
    {
        // savedMousePosition is where the pointer returns on unlock; lockPosition is where it is
        // held meanwhile.
        savedMousePosition = peer->getPointerScreenPosition();
        lockPosition = savedMousePosition;
        dragOffset = {};
        peer->setPointerHidden(true);
        peer->setPointerScreenPosition(lockPosition);
    }
    else
    {
        // Some servers drop a single warp made while the pointer still moves: repeat it.
        for (int i = 0; i < 10; ++i)
            peer->setPointerScreenPosition(savedMousePosition);
        peer->setPointerHidden(false);
    }
}

void Window::adjustDragPosition(Point<int> mouseDownPosition, Point<int>& position)
{
    if (!mouseLocked || peer == nullptr)
        return;
    const Point<int> now = peer->getPointerScreenPosition();
    // For example, locked at (500, 300) with the pointer now at (510, 295): the offset becomes
    // (10, -5) and the pointer is warped back. A mouse-down at (40, 60) then reports (50, 55).
    if (now.x != lockPosition.x || now.y != lockPosition.y)
    {
        dragOffset.x += now.x - lockPosition.x;
        dragOffset.y += now.y - lockPosition.y;
        peer->setPointerScreenPosition(lockPosition);
    }
    position = { mouseDownPosition.x + dragOffset.x, mouseDownPosition.y + dragOffset.y };
}

void Window::sendMouseMoveAtLastPosition()
{
    mouseEvent(0, mouseMove, registry().lastMousePosition, 0, 0, 0.0f, 0.0f, registry().currentMouseModifiers);
}

void Window::handleCloseButton()
{
    // The window is taken off the open list and uncounted now, because closeButtonPressed may
    // delete it or leave it alive under a handler. The cleared flag stops destroyPeer from
    // counting it down a second time.
    removeFrom(registry().openWindows, this);
    if (countedAsOwnWindow)
        --registry().ownWindowCount;
    countedAsOwnWindow = false;
    // A plug-in never ends its host's process, not even when its last window closes.
    closeButtonPressed();
}

std::vector<Window*> Window::getAllWindows()
{
    // Returns a copy, so callers can iterate it while windows are created or deleted.
    return registry().allWindows;
}

const std::vector<Window*>& Window::getOpenWindows()
{
    return registry().openWindows;
}

Window* Window::findWindowForPeer(const void* nativeView)
{
    // The first match wins; windows without a peer are skipped.
    for (Window* window : registry().allWindows)
        if (window->peer != nullptr && window->getNativeView() == nativeView)
            return window;
    return nullptr;
}

int Window::getOwnWindowCount()
{
    return registry().ownWindowCount;
}

bool Window::isWindowThread()
{
    const std::vector<Window*>& windows = registry().allWindows;
    // True when any registered window belongs to the calling thread; false when there are no
    // windows.
    return std::any_of(windows.begin(), windows.end(), [](const Window* window) { return window->isOnThisThread(); });
}

Point<int> Window::getLastMousePosition()
{
    return registry().lastMousePosition;
}

void Window::setLastMousePosition(Point<int> position)
{
    registry().lastMousePosition = position;
}

int Window::getCurrentMouseModifiers()
{
    return registry().currentMouseModifiers;
}

void Window::setCurrentMouseModifiers(int modifiers)
{
    registry().currentMouseModifiers = modifiers;
}
} // namespace d1framework
