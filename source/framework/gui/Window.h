#pragma once

#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"
#include "framework/foundation/String.h"
#include "framework/gui/WindowPeer.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace d1framework
{
class RenderingContext;
class Surface;

/** The framework's top-level drawing target: an abstract window with a native peer, either a
    child of a host's view (the plug-in's editor) or a window of its own (tools and tests). The
    peer calls its virtual operations with mouse, key and size events; VSyncTimer ticks and
    draws it. Made and destroyed by its owner (or by destroy()); main thread only. */
class Window
{
public:
    enum StyleBits : uint32_t
    {
        styleOpenGL = 0x8,
        styleRecreateSurfaceOnResize = 0x10,
        stylePresentEveryFrame = 0x20,
        styleSoftware = 0x40,
        styleSurfaceKind3 = 0x80,
        styleHighResolution = 0x100,
        styleNoSwapWait = 0x200,
        styleScaleContent = 0x400,
        styleEditorWindow = 0x1000,
        styleContainerCanBlit = 0x8000,
        styleOpenGLAlias = 0x10000
    };

    /** Mouse event kinds and buttons given to mouseEvent; modifier bits 1 Control, 2 Shift. */
    enum MouseKind
    {
        mouseWheel = 0,
        mouseDown = 1,
        mouseMove = 2,
        mouseUp = 3,
        mouseEnter = 4,
        mouseExit = 5
    };
    enum MouseButton
    {
        buttonLeft = 1,
        buttonOther = 2,
        buttonRight = 4
    };
    enum ModifierBits
    {
        modifierControl = 1,
        modifierShift = 2
    };

    /** Told when the user closes a window of its own. */
    class CloseHandler
    {
    public:
        virtual ~CloseHandler() = default;
        virtual void windowCloseRequested(Window& window) = 0;
    };

    /** A style with 0x10000 becomes an OpenGL one (0x8). parentView is the host's view (an
        X11 window id), null for a window of its own. Without a display the window exists but
        has no peer: it is never ticked and reports empty sizes. */
    Window(Rectangle<int> bounds, uint32_t style, const String& title, void* parentView);
    /** Destroys the peer and sets the deletion flag, when one is given. */
    virtual ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    virtual void backingScaleChanged(double newScale, double oldScale);
    /** With a close handler, tells it; otherwise deletes the rendering context and the window. */
    virtual void closeButtonPressed();
    virtual bool isInterestedInFileDrag(Point<int> position, const std::vector<String>& files);
    /** True when the files were taken (false by default). */
    virtual bool filesDropped(Point<int> position, const std::vector<String>& files);
    /** Source is always 0; kind, button and modifiers as above; wheel deltas in lines. */
    virtual void mouseEvent(int source, int kind, Point<int> position, int button, int numClicks, float wheelX,
                            float wheelY, int modifiers);
    /** The new size in pixels. */
    virtual void resized(Size<int> newSize);
    /** Called every VSyncTimer tick before the window is drawn. */
    virtual void tick();
    /** Draws a frame; for an OpenGL window its context is current. */
    virtual void render();
    /** Whether a frame now would show anything the screen does not show already. The peer
        skips a frame (and all its GL work) when it is false: the platform keeps the window's
        last picture. True by default. */
    virtual bool isFrameNeeded();
    /** The platform lost the window's pixels in area (window pixels), or never showed them:
        the next frame shows them again. Empty by default. */
    virtual void exposed(Rectangle<int> area);
    /** Key codes: characters as themselves, 0x10000000 and up for backspace, arrows and
        modifiers. True when the key was used. */
    virtual bool keyDown(int key, int nativeKey);
    virtual bool keyUp(int key, int nativeKey);
    virtual void focusLost(int flag);
    virtual void mouseExited(Point<int> position);

    /** Deletes the rendering context, then the window. */
    void destroy();

    void setCloseHandler(CloseHandler* handler) noexcept { closeHandler = handler; } // not owned
    uint32_t getStyle() const noexcept { return style; }
    RenderingContext* getRenderingContext() const noexcept { return renderingContext.get(); }
    /** 1 = own window, 2 = child view, 0 = no peer. */
    int getPeerKind() const noexcept { return peerKind; }
    double getDisplayScale() const noexcept { return displayScale; }
    void setDisplayScale(double newScale);

    /** The byte the destructor sets to true (not owned; null for none). Gives the previous one. */
    bool* setDeletionFlag(bool* flag) noexcept;
    bool* getDeletionFlag() const noexcept { return deletionFlag; }

    void setDestroying(bool isDestroying) noexcept { destroying = isDestroying; }
    bool isDestroying() const noexcept { return destroying; }
    void setPaintSuspended(bool suspended) noexcept { paintSuspended = suspended; }
    bool isPaintSuspended() const noexcept { return paintSuspended; }

    /** The native view: the peer's platform window (an X11 window id); null without a peer. */
    void* getNativeView() const;
    /** Moves and resizes the peer; resized() follows at once when the size changed. */
    void setBounds(Point<int> origin, Size<int> size);
    /** The peer's frame in its parent's coordinates; empty without a peer. */
    Rectangle<int> getPeerFrame() const;
    /** The window's area in screen coordinates (top-left origin). */
    Rectangle<int> getScreenBounds() const;
    Size<int> getSizeInPixels() const;
    void setTitle(const String& newTitle);
    String getTitle() const;
    /** Shows or hides the peer's platform window at once; nothing without a peer. */
    void setPeerVisible(bool visible);
    bool isZoomed() const;
    bool isMinimised() const;
    /** Pumps the main loop until the window is closed or deleted. */
    void runModal();
    /** Nothing: frames are drawn by VSyncTimer alone. */
    void invalidate() {}
    /** A surface that presents without OpenGL on this window (the fallback when OpenGL is
        missing), or null without a peer. */
    std::unique_ptr<Surface> createSoftwareSurface(Size<int> size);
    /** Asks for the keyboard (key events then come here) or gives it back to the host. */
    void setWantsKeyboardFocus(bool wanted);

    /** Locks the pointer for unbounded dragging: hidden and held in place while drags
        report the accumulated motion; unlocking puts it back where it was. */
    void setMouseLocked(bool shouldLock);
    bool isMouseLocked() const noexcept { return mouseLocked; }
    /** While locked: accumulates the pointer's motion away from the lock position, moves it
        back, and turns position into mouseDownPosition plus the accumulated motion. */
    void adjustDragPosition(Point<int> mouseDownPosition, Point<int>& position);
    /** A move at the last mouse position with the current modifiers. */
    void sendMouseMoveAtLastPosition();

    /** The peer, for the platform layer; null without one. */
    WindowPeer* getPeer() const noexcept { return peer.get(); }
    /** Called by the peer when the user closes a window of its own. Never ends the program. */
    void handleCloseButton();

    static std::vector<Window*> getAllWindows();
    /** Windows with a peer, in the order they opened; VSyncTimer walks this. */
    static const std::vector<Window*>& getOpenWindows();
    static Window* findWindowForPeer(const void* nativeView);
    static bool isAnyWindowModal() { return false; }
    static int getOwnWindowCount();
    /** True on a thread that made a window still there: its pumps tick, draw and read the
        events of the windows it made (a host may run one user-interface thread per window). */
    static bool isWindowThread();
    /** True on the thread that made this window, the only one that runs it. */
    bool isOnThisThread() const noexcept { return thread == std::this_thread::get_id(); }
    std::thread::id getThread() const noexcept { return thread; }

    /** Mouse state shared by every window, kept by the peers. */
    static Point<int> getLastMousePosition();
    static void setLastMousePosition(Point<int> position);
    static int getCurrentMouseModifiers();
    static void setCurrentMouseModifiers(int modifiers);

protected:
    virtual void createPeer(Rectangle<int> bounds, uint32_t newStyle, const String& title, void* parentView);
    virtual void destroyPeer();

private:
    void deleteRenderingContext();

    bool mouseLocked = false;
    Point<int> savedMousePosition;
    Point<int> dragOffset;
    Point<int> lockPosition;
    CloseHandler* closeHandler = nullptr;
    bool destroying = false;
    bool paintSuspended = false;
    uint32_t style = 0;
    std::unique_ptr<RenderingContext> renderingContext;
    std::unique_ptr<WindowPeer> peer;
    int peerKind = 0;
    bool countedAsOwnWindow = false;
    bool* deletionFlag = nullptr;
    double displayScale = 1.0;
    bool modalRunning = false;
    const std::thread::id thread = std::this_thread::get_id();
};
} // namespace d1framework
