#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/Window.h"

#include <memory>

namespace d1framework
{
class Component;
class Surface;

/** The window that shows a component tree: it owns a ComponentsContainer, hands it the
    window's events (mouse positions scaled from window pixels to container units), and once
    per frame paints the container's dirty areas in software into a surface of the window's
    pixel size and presents them (through OpenGL for style 0x8). Made and destroyed by its
    owner; main thread only. */
class ComponentsWindow : public Window, public ComponentsContainer::Listener
{
public:
    /** A window with an empty container; style bits as for Window, plus 0x10 (drop the
        surface on every resize), 0x20 (present every frame), 0x400 (the picture of the
        content's own size scaled to the window) and 0x8000 (scrolled pixels are copied). */
    ComponentsWindow(Rectangle<int> bounds, uint32_t style, const String& title, void* parentView);
    /** Deletes the surfaces, then the container with its tree. */
    ~ComponentsWindow() override;

    /** The container takes ownership of component and shows it. */
    void setContentComponent(Component* component, bool deleteOld);
    ComponentsContainer& getContainer() noexcept { return *container; }
    Component* getContentComponent() const noexcept { return container->getRootComponent(); }
    /** The surface the last frame presented through; null before the first frame. */
    Surface* getSurface() const noexcept { return surface.get(); }

    void backingScaleChanged(double newScale, double oldScale) override;
    bool isInterestedInFileDrag(Point<int> position, const std::vector<String>& files) override;
    bool filesDropped(Point<int> position, const std::vector<String>& files) override;
    /** Dropped while the window has no pixels (its size is 0). */
    void mouseEvent(int source, int kind, Point<int> position, int button, int numClicks, float wheelX, float wheelY,
                    int modifiers) override;
    void resized(Size<int> newSize) override;
    /** The tree's per-frame update pass. */
    void tick() override;
    /** One frame: OpenGL presentation for style 0x8 (software when the window has no
        OpenGL context), software presentation for 0x40, nothing otherwise. */
    void render() override;
    /** True when the tree has something to paint, the surface is missing, has another size
        or lost its texture, the picture has not been shown since it changed (a scroll, a
        resize, an exposure, the first frame), or the style asks for every frame. */
    bool isFrameNeeded() override;
    /** The next frame shows the whole picture again (a software surface puts all of it). */
    void exposed(Rectangle<int> area) override;
    bool keyDown(int key, int nativeKey) override;
    bool keyUp(int key, int nativeKey) override;
    /** Flag 0: every mouse button is released in the tree where the pointer was last seen,
        the pointer is unlocked, and the keyboard focus is cleared. */
    void focusLost(int flag) override;
    /** Every mouse button is released in the tree at position, and the pointer is unlocked. */
    void mouseExited(Point<int> position) override;

    /** Frames are drawn by the tick alone: nothing to do. */
    void repaintRequested(Rectangle<int32_t> area) override;
    void areaScrolled(Rectangle<int32_t> source, Rectangle<int32_t> destination) override;
    void blitRequested(Rectangle<int32_t> source, Rectangle<int32_t> destination) override;

    /** Paints the dirty areas into the surface (made or remade to the window's pixel size)
        and presents the changed ones; with nothing changed, shows the last picture again. */
    void paintAndPresent();

private:
    // Window pixels to container units; false while the window has no pixels.
    bool toContainer(Point<int> position, Point<int32_t>& out) const;
    std::unique_ptr<Surface> makeSurface(Size<int32_t> pixelSize);
    // Ends a press whose release the window will never see: the pointer is unlocked and
    // every button goes up at position (container units). False when an up deleted the window.
    bool releaseHeldButtons(Point<int32_t> position);
    void renderOpenGLFrame();
    void paintScaledContent(bool surfaceIsFresh);
    // Presentation that only puts flushed pixels (no GPU texture drawn whole): after an
    // exposure it must put the whole picture.
    bool mustPutWholePicture() const;
    // The picture is presented again over the next frame or two (see the .cpp).
    void presentAfterResize();
    // Counts a presented frame against presentsPending.
    void presented();
    void moveSurfacePixels(Rectangle<int32_t> source, Rectangle<int32_t> destination);

    std::unique_ptr<ComponentsContainer> container;
    std::unique_ptr<Surface> surface;
    std::unique_ptr<Surface> contentSurface;
    // Frames still to present whole even when nothing is dirty, because the screen may not
    // show the surface's picture. Nothing has been shown at the start.
    int presentsPending = 1;
    // Kept for the window's life, so that a steady frame allocates nothing.
    GrowableArray<Rectangle<int32_t>> presentRects;
    GrowableArray<Rectangle<int32_t>> targetRects;
};
} // namespace d1framework
