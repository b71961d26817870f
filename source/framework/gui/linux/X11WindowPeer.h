#pragma once

#include "framework/gui/WindowPeer.h"
#include "framework/gui/linux/PresentationChoice.h"
#include "framework/gui/linux/X11DropTarget.h"
#include "framework/gui/linux/X11EventTranslator.h"

#include <memory>

struct _XDisplay;
union _XEvent;

namespace d1framework
{
class OpenGLContext;

/** A Window's peer on X11: a window of ours on the framework's own connection, either a
    child of the host's window (the id effEditOpen gives) or a top-level window. Drawn through
    GLX when its visual allows and the presentation chosen (getChosenPresentation) takes GL,
    otherwise through the X11 software surface. Its X events are read in the main loop's
    pump; an X11EventTranslator turns each into the window's calls. X errors are caught: one
    that hits this window (its host destroyed it first) ends only this peer's drawing. Owned
    by its Window; main thread only. */
class X11WindowPeer final : public WindowPeer, private X11EventTranslator::Environment
{
public:
    /** Null when there is no display or the server refuses the window (the host's window may
        already be gone); nothing is left behind then. */
    static std::unique_ptr<X11WindowPeer> create(Window& window, const Options& options);
    ~X11WindowPeer() override;

    X11WindowPeer(const X11WindowPeer&) = delete;
    X11WindowPeer& operator=(const X11WindowPeer&) = delete;

    int getKind() const override { return kind; }
    std::unique_ptr<RenderingContext> createRenderingContext() override;
    void destroyRenderingContext(std::unique_ptr<RenderingContext> context) override;
    std::unique_ptr<Surface> createSoftwareSurface(Size<int> size) override;
    /** Nothing when the window needs no frame (Window::isFrameNeeded): its picture stays. */
    void drawFrame() override;

    void* getNativeView() const override;
    void setBounds(Point<int> origin, Size<int> size) override;
    Rectangle<int> getFrame() const override;
    Rectangle<int> getScreenBounds() const override;
    Size<int> getSizeInPixels() const override { return size; }
    void setTitle(const String& newTitle) override;
    String getTitle() const override;
    bool isZoomed() const override { return false; }
    bool isMinimised() const override;
    bool isAlive() const override { return alive; }
    void setWantsKeyboardFocus(bool wanted) override;

    Point<int> getPointerScreenPosition() const override;
    void setPointerScreenPosition(Point<int> position) override;
    void setPointerHidden(bool hidden) override;
    /** Maps or unmaps the window; the server has it when this returns. */
    void setVisible(bool visible) override;

    /** The X id of our window; 0 once the server has destroyed it. */
    unsigned long getXWindow() const noexcept { return alive ? xWindow : 0; }

    /** Reads the pending events of the framework's connection and hands each to the peer of
        its window; events of unknown windows are dropped. A window is run by the thread that
        made it: its events wait for that thread's pump. Does nothing on a thread without
        windows. Run by every main-loop pump while a peer exists, under the UI lock. */
    static void dispatchPendingEvents();

    /** Windows made from now on present through OpenGL even where it is a software
        rasteriser, as D1_PRESENTATION=gl asks (false: as the user chose, by default in
        software there, through the X11 software surface). For tests of the GL path on
        servers without a GPU. */
    static void setGLOnSoftwareRasterisers(bool used);

private:
    X11WindowPeer(Window& window, _XDisplay* display);
    bool open(const Options& options);
    // Makes the window's calls that the translator gives for one event.
    void handleEvent(_XEvent& event);
    bool isViewable() override;
    unsigned long lookUpKey(_XEvent& keyEvent, char* text, int textSize) override;
    void setSizeFromServer(Point<int> newOrigin, Size<int> newSize);
    void markGone();
    // Every peer's window counts as gone (the connection to the server is lost).
    static void markAllGone();
    // Hands event to the peer of its window when this thread made the window, else keeps
    // it for that thread's next pump.
    static void deliver(_XEvent& event);
    static void deliverEventsForThisThread();
    unsigned long eventMask() const;
    static bool& glOnSoftwareRasterisers();

    Window& owner;
    _XDisplay* display;
    unsigned long xWindow = 0;
    unsigned long parentXWindow = 0;
    unsigned long rootXWindow = 0;
    unsigned long colormap = 0;
    unsigned long deleteWindowAtom = 0;
    int kind = 2;
    uint32_t style = 0;
    Point<int> origin;
    Size<int> size;
    String title;
    bool alive = false;
    bool wantsKeys = false;
    // The presentation chosen when the window was made.
    Presentation presentation = Presentation::automatic;
    // No GL for this window (not asked for, the user chose software, or only a software
    // rasteriser there and the choice is automatic).
    bool presentsInSoftware = true;
    OpenGLContext* glContext = nullptr; // owned by the Window

    std::unique_ptr<X11EventTranslator> translator; // made with the X window
    std::unique_ptr<X11DropTarget> dropTarget;      // likewise
};
} // namespace d1framework
