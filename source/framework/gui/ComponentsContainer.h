#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"
#include "framework/foundation/String.h"
#include "framework/foundation/WeakReference.h"
#include "framework/gui/Component.h"
#include "framework/gui/MouseCursor.h"
#include "framework/gui/MouseEvent.h"
#include "framework/gui/RectangleRegion.h"

#include <cstdint>
#include <memory>

namespace d1framework
{
class PaintContext;
class Window;

/** The root of one component tree: it owns the root component, turns window events into
    component calls, keeps the keyboard focus and the held keys, and collects the areas to
    paint in regions that it paints on request. Owned by a ComponentsWindow (or a component
    that shows a second tree); main thread only. */
class ComponentsContainer
{
public:
    using Rect = Rectangle<int32_t>;

    /** Pointer sources; the platform's view uses source 0. */
    static constexpr int32_t numMouseSources = 11;
    /** Mouse event kinds of handleMouseEvent. */
    enum MouseKind
    {
        mouseWheel = 0,
        mouseDown = 1,
        mouseMove = 2,
        mouseUp = 3,
        mouseEnter = 4,
        mouseExit = 5
    };
    /** Keyboard modifier bits of getModifiers. */
    enum ModifierBits
    {
        modifierControl = 1,
        modifierShift = 2,
        modifierOption = 4
    };
    /** Standard cursors shown over a drag: refused, accepted. */
    static constexpr int refusedCursorType = 13;
    static constexpr int acceptedCursorType = 14;

    /** Hears about repaints, moved pixels and focus changes. Not owned; a listener removes
        itself before it dies. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** Any repaint request, even of an area outside the container. */
        virtual void repaintRequested(Rect area) = 0;
        /** Painted pixels moved from source to destination (sent when the container may
            not blit); the whole scrolled area is presented again with the next frame. */
        virtual void areaScrolled(Rect source, Rect destination) = 0;
        /** Painted pixels to be copied from source to destination (when it may blit). */
        virtual void blitRequested(Rect source, Rect destination) = 0;
        virtual void focusChanged(Component* /*newFocus*/) {}
    };

    /** window: the owner, not owned (may be null). */
    explicit ComponentsContainer(Window* window);
    /** Detaches and deletes the root. */
    virtual ~ComponentsContainer();

    ComponentsContainer(const ComponentsContainer&) = delete;
    ComponentsContainer& operator=(const ComponentsContainer&) = delete;

    /** Takes ownership of component (may be null). The old root is detached, and deleted
        with deleteOld; its components are forgotten as focus, mouse and drag targets. */
    void setRootComponent(Component* component, bool makeVisible, bool deleteOld);
    Component* getRootComponent() const noexcept { return root; }

    /** The root's size, (0, 0) without a root. */
    Size<int32_t> getSize() const noexcept;
    /** Sizes the root and repaints everything; nothing when equal to the last size set. */
    void setSize(Size<int32_t> newSize);
    void repaintAll();
    void setDisplayScale(double newScale);
    double getDisplayScale() const noexcept { return displayScale; }

    /** Marks the part inside the container dirty; every listener hears of the whole area. */
    void repaintArea(Rect area);
    /** Paints the dirty areas of the tree into the pixels (premultiplied, stride in bytes)
        through the shared paint context. False, and nothing drawn, when nothing is dirty. */
    bool paint(uint32_t* pixels, Size<int32_t> size, int32_t stride, bool clearAfter);
    /** Clears the dirty and the pending regions. */
    void clearDirty() noexcept;
    const RectangleRegion& getDirtyRegion() const noexcept { return dirty; }
    /** The areas changed since the last presentation, cut to the root's size. */
    const RectangleRegion& getPendingRegion();

    /** The per-frame pass: update on every visible component, then pending scroll offsets. */
    void updateTree();
    /** Around a frame drawn through the GPU: the root's hooks. */
    void beforeRender();
    void afterRender();
    /** Moves the painted pixels of area by (dx, dy): the regions follow, the uncovered
        strips are repainted, and the listeners move the pixels. */
    void scrollArea(Rect area, int32_t dx, int32_t dy);

    /** The deepest component under a window point; null for a negative point or without a root. */
    Component* getComponentAt(Point<int32_t> position) const;
    /** Feeds one pointer event into the tree. Kinds as above; buttons 1 left, 2 other, 4
        right; modifiers 1 Control, 2 Shift. A source outside 0..numMouseSources - 1 is
        ignored. A press of a button still down ends the earlier press first (its release
        was lost): the window's pointer lock ends and the held component gets its up at the
        last position. */
    void handleMouseEvent(int32_t source, int32_t kind, Point<int32_t> position, int32_t button, int32_t numClicks,
                          float wheelX, float wheelY, int32_t modifiers);
    /** Source 0: with captured, the component that took the pointer at its first button
        down (null when no button is down); else the component under the pointer. */
    Component* getComponentUnderMouse(bool captured) const noexcept;
    /** The record of a source (null for a source out of range). */
    const MouseEvent* getMouseEvent(int32_t source) const noexcept;
    /** Where the source's pointer was last seen, in the container's coordinates (0, 0 for a
        source out of range). */
    Point<int32_t> getLastMousePosition(int32_t source) const noexcept;

    /** Starts a drag of (source, value) showing the cursor, unless one already runs; it
        ends when the buttons are released. */
    void startDrag(Component* source, int64_t value, const Mouse::Cursor& cursor);
    Component* getDragSource() const noexcept { return dragSource; }

    /** Key codes as Window::keyDown gives them. True when a component used the key. */
    bool keyDown(int32_t key, int32_t nativeKey);
    bool keyUp(int32_t key, int32_t nativeKey);
    /** Held keys are shared by every container. */
    bool isKeyDown(int32_t key) const noexcept;
    int32_t getModifiers() const noexcept { return modifiers; }

    /** Gives the keyboard focus to a component (null: none). */
    void setFocus(Component* component);
    Component* getFocus() const noexcept { return focusedComponent; }
    /** Tab: the next component after the focused one (in tree order, wrapping round; from
        the first when none has the focus) that wants the focus and shows gets it; null when
        none does. */
    Component* moveFocusToNext();
    /** Told about the next mouse press (with the component hit) and then forgotten. */
    void setPopupWatcher(Component* component) noexcept { popupWatcher = component; }
    /** While any component is modal, only modal components receive the mouse. */
    void addModalComponent(Component* component);
    void removeModalComponent(Component* component);

    bool isInterestedInFileDrag(Point<int32_t> position, const GrowableArray<const String*>& files);
    bool filesDropped(Point<int32_t> position, const GrowableArray<const String*>& files);

    /** Forgets a component that leaves the tree as focus, pop-up watcher, mouse or drag
        target; when it had the focus, the window gives the keyboard back to the host. */
    void componentRemoved(Component* component);

    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    Window* getWindow() const noexcept { return window; }
    void setWindow(Window* newWindow) noexcept { window = newWindow; }
    /** When set, scrolled pixels are copied by the listeners (blitRequested) instead of moved
        and presented again. */
    void setCanBlit(bool shouldBlit) noexcept { canBlit = shouldBlit; }

    /** For WeakReference<ComponentsContainer>: a component's mouse call may delete the window,
        and the container with it. */
    WeakReferenceMaster& getWeakReferenceMaster() noexcept { return weakReferenceMaster; }

private:
    void setHover(MouseEvent& record, Component* component);
    void endLostPress(int32_t source, int32_t button);
    void forgetSubtree(Component* top);
    void updateModifiers();
    Component* findDragTarget(Component* start) const;
    static Point<int32_t> positionIn(const Component* component, Point<int32_t> windowPoint) noexcept;

    int32_t modifiers = 0;
    bool canBlit = false;
    double displayScale = 1.0;
    GrowableArray<Component*> modalComponents;
    Component* popupWatcher = nullptr;
    Component* focusedComponent = nullptr;
    Window* window = nullptr;
    GrowableArray<Listener*> listeners;
    MouseEvent mouse[numMouseSources];
    Size<int32_t> size;
    Component* root = nullptr; // owned
    RectangleRegion dirty { 10 };
    RectangleRegion paintScratch { 10 };
    RectangleRegion pending { 10 };
    RectangleRegion exposed { 10 };
    GrowableArray<Rect> exposedRects;
    Component* dragSource = nullptr;
    int64_t dragValue = 0;
    Mouse::Cursor dragCursor;
    // Kept for the container's life, so that a steady frame allocates nothing.
    Component::PaintRecord paintRecord;
    GrowableArray<Component::WalkLevel> walkStack;
    // Paints when the framework's shared context does not exist (outside its start-up).
    std::unique_ptr<PaintContext> ownPaintContext;
    WeakReferenceMaster weakReferenceMaster;
};
} // namespace d1framework
