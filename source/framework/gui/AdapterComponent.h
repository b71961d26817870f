#pragma once

#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/graphics/Image.h"
#include "framework/gui/Component.h"
#include "framework/gui/ComponentsContainer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace d1framework
{
/** Shows a component tree of a fixed design size scaled to its own size: the content is
    painted at its own size into a picture of its own container, which is resampled to the
    adapter's size, and mouse positions are scaled back into content coordinates. With a
    content or an own size of zero it neither paints nor passes the mouse on. Owns its inner
    container (and through it the content); owned by its parent; main thread only. */
class AdapterComponent : public Component, public ComponentsContainer::Listener, public Component::Listener
{
public:
    /** A content whose own paint draws one picture of the content's size copied (not blended)
        at its top-left corner and nothing else, its children painting over it. An adapter
        showing such a content keeps that picture resampled to its own size, shared with every
        adapter of the process that shows the same picture at the same size: a frame that
        repaints the whole content then copies the scaled picture and resamples only around the
        children, which gives the very pixels a resampling of the whole content gives. */
    class Backdrop
    {
    public:
        virtual ~Backdrop() = default;
        /** The picture the content's paint copies now; null while it paints anything else. */
        virtual Image getBackdrop() const = 0;
    };

    AdapterComponent();
    ~AdapterComponent() override;

    /** The inner container takes the content as its root (made visible; a previous one
        deleted) at the content's size. Owned from now on; may be null. */
    void setComponent(Component* newContent);
    Component* getContent() const noexcept { return content; }
    ComponentsContainer& getInnerContainer() noexcept { return *container; }
    /** The last mouse position in adapter coordinates; (-1, -1) while the mouse is outside. */
    Point<int32_t> getMousePosition() const noexcept { return mousePosition; }

    /** Adapter to content coordinates, truncated; the point unchanged while either size is 0. */
    Point<int32_t> toContent(Point<int32_t> p) const noexcept;
    /** Content to adapter coordinates, truncated; the point unchanged while either size is 0. */
    Point<int32_t> fromContent(Point<int32_t> p) const noexcept;
    /** Adapter size / content size per axis; false (and 1, 1) while either size is 0. */
    bool getScale(double& sx, double& sy) const noexcept;
    Rectangle<double> contentRectToLocal(Rectangle<int32_t> r) const noexcept;
    /** The picture the content was resampled into at the last paint; null until a paint
        needed one (never while the sizes are equal, nor while the content is resampled
        straight into the pixels painted, as it is wherever the adapter lies wholly inside
        them). */
    const Image& getScaledPicture() const noexcept { return scaledPicture; }
    /** Backdrops resampled to this adapter's size that it holds (the last two it showed; one
        is made once the whole content is repainted a second time at one size). */
    int32_t getNumHeldBackdrops() const noexcept { return static_cast<int32_t>(heldBackdrops.size()); }
    /** Scaled backdrops alive in the process: each is freed with the last adapter holding it. */
    static int32_t getNumSharedBackdrops();

    /** The content's size changed: the inner container and the content picture follow. */
    virtual void contentResized(Component& component);

    // ComponentsContainer::Listener: content repaints become repaints of the scaled area.
    void repaintRequested(Rect area) override;
    /** Moved content pixels are painted again where they went (the picture is not shifted). */
    void areaScrolled(Rect source, Rect destination) override;
    void blitRequested(Rect source, Rect destination) override;

    // Component::Listener of the content.
    void componentBeingDeleted(Component& component) override;
    void componentFocusLost(Component& component, Component* newFocus) override;
    void componentResized(Component& component) override;
    void componentMoved(Component& component) override;
    void componentVisibilityChanged(Component& component) override;
    void componentMouseDown(Component& component, const MouseEvent& event) override;
    void componentMouseUp(Component& component, const MouseEvent& event) override;

    Mouse::Cursor getMouseCursor() const override;
    void mouseMove(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    void mouseEnter(const MouseEvent& event) override;
    void mouseExit(const MouseEvent& event) override;
    bool handleMouseWheel(const MouseEvent& event) override;
    /** Lends the inner container this tree's window and runs the content's update pass. */
    void update(Component* parent, int32_t index) override;
    void paint(PaintContext& context) override;

    using Component::addListener;
    using Component::removeListener;

private:
    bool hasScale() const noexcept;
    void sendToContent(const MouseEvent& event, int32_t kind, int32_t button, bool passWheel);
    // Resamples the content into the context's own pixels within the clip; false when the
    // adapter does not lie wholly inside a top-down buffer.
    bool resampleIntoContext(PaintContext& context, Rect clip);
    // Resamples the content into the context within the area, through the scaled picture
    // where the adapter does not lie wholly inside the context's pixels.
    void resampleArea(PaintContext& context, Rect area);
    // Whether the content's dirty region covers all of it (all of it is painted this frame).
    bool isWholeContentDirty() const;
    // The whole content was just painted: the scaled backdrop copied, the areas its
    // descendants may have painted resampled. False when the content has no backdrop.
    bool paintFromBackdrop(PaintContext& context, Rect clip);
    // The adapter pixels whose resampling kernels read content pixels of the area.
    Rect getResamplingReach(Rect contentArea) const noexcept;
    // The backdrop resampled to this adapter's size: held, else shared by another adapter,
    // else made when mayMake (null otherwise, or when it cannot be made).
    Image getScaledBackdrop(const Image& backdrop, bool mayMake);

    struct ScaledBackdrop;
    // Every scaled backdrop alive in the process, to find; guarded by a lock of the source file.
    static std::vector<std::weak_ptr<const ScaledBackdrop>>& getSharedBackdrops();
    std::vector<std::shared_ptr<const ScaledBackdrop>> heldBackdrops;
    GrowableArray<Component*> descendantsScratch;
    Size<int32_t> lastWholeRepaintSize;
    Image scaledPicture;
    Point<int32_t> mousePosition { -1, -1 };
    Point<int32_t> contentMousePosition { -1, -1 };
    Image contentPicture;
    Component* content = nullptr; // owned by the container
    std::unique_ptr<ComponentsContainer> container;
};
} // namespace d1framework
