#pragma once

#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"
#include "framework/foundation/String.h"

#include <cstdint>
#include <memory>

namespace d1framework
{
class RenderingContext;
class Surface;
class Window;

/** The platform's side of one Window: a child window inside a host's window, or a window
    of its own. It turns the platform's input into calls of the window's virtual operations
    and owns nothing of the window's. Owned by its Window; main thread only. */
class WindowPeer
{
public:
    /** What a peer is made from. parentView is the platform's handle of the host's view
        (an X11 window id on Linux), null for a window of its own. */
    struct Options
    {
        Rectangle<int> bounds;
        uint32_t style = 0;
        String title;
        void* parentView = nullptr;
    };

    /** Makes the platform's peer; null when the platform cannot give one (no display). */
    using Factory = std::unique_ptr<WindowPeer> (*)(Window& window, const Options& options);
    /** The factory every new window uses; a test may put its own in place and gets the
        previous one back. Null restores the platform's. */
    static Factory setFactory(Factory newFactory);
    static Factory getFactory();

    virtual ~WindowPeer() = default;

    /** 1 = a window of its own, 2 = a child of a host's view. */
    virtual int getKind() const = 0;
    /** The OpenGL context for the window (style 0x8), or null when it cannot have one. */
    virtual std::unique_ptr<RenderingContext> createRenderingContext() = 0;
    /** Releases a context made by createRenderingContext while the platform window still exists. */
    virtual void destroyRenderingContext(std::unique_ptr<RenderingContext> context) = 0;
    /** A surface that presents without OpenGL, or null. */
    virtual std::unique_ptr<Surface> createSoftwareSurface(Size<int> size) = 0;

    /** One frame: the window's render with its context current, the caller's context back
        afterwards. Nothing once the platform window is gone. */
    virtual void drawFrame() = 0;

    virtual void* getNativeView() const = 0;
    virtual void setBounds(Point<int> origin, Size<int> size) = 0;
    virtual Rectangle<int> getFrame() const = 0;
    virtual Rectangle<int> getScreenBounds() const = 0;
    virtual Size<int> getSizeInPixels() const = 0;
    virtual void setTitle(const String& title) = 0;
    virtual String getTitle() const = 0;
    virtual bool isZoomed() const = 0;
    virtual bool isMinimised() const = 0;
    /** False once the platform window has gone (destroyed by its host). */
    virtual bool isAlive() const = 0;
    /** Asks for (or gives back) the keyboard: without it key events stay with the host. */
    virtual void setWantsKeyboardFocus(bool wanted) = 0;

    /** The pointer in screen coordinates, moving it, and hiding it over the window. */
    virtual Point<int> getPointerScreenPosition() const = 0;
    virtual void setPointerScreenPosition(Point<int> position) = 0;
    virtual void setPointerHidden(bool hidden) = 0;
    /** Shows or hides the platform window (a child window is mapped or unmapped) at once.
        Nothing by default. */
    virtual void setVisible(bool) {}
};

/** The platform's peer (an X11 window on Linux); null without a display. */
std::unique_ptr<WindowPeer> createPlatformWindowPeer(Window& window, const WindowPeer::Options& options);
} // namespace d1framework
