#pragma once

#include "framework/foundation/Colour.h"
#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"
#include "framework/foundation/String.h"
#include "framework/foundation/Var.h"
#include "framework/foundation/WeakReference.h"
#include "framework/graphics/Image.h"
#include "framework/gui/KeyPress.h"
#include "framework/gui/Mouse.h"
#include "framework/gui/MouseCursor.h"
#include "framework/gui/MouseEvent.h"
#include "framework/gui/SortedMap.h"

#include <cstdint>

namespace d1framework
{
class ComponentsContainer;
class LookAndFeel;
class PaintContext;
class RectangleRegion;
class Window;

/** The base of every widget: a rectangle inside its parent with owned children, flag bits, a
    name, an id, a cursor, listeners, colours and free properties. A tree hangs from a root that
    a ComponentsContainer holds; the container feeds it events and the window paints it every
    frame. Main thread only. */
class Component
{
public:
    using Rect = Rectangle<int32_t>;

    enum Flags : uint32_t
    {
        alwaysOnTopFlag = 0x1,
        opaqueFlag = 0x2,
        enabledFlag = 0x4,
        interceptsMouseFlag = 0x8,
        visibleFlag = 0x10,
        wantsKeyboardFocusFlag = 0x20,
        clipsChildrenFlag = 0x80,
        cachedSurfaceFlag = 0x200,
    };

    /** Hears about one component's life, focus, geometry, visibility and clicks. Not owned; a
        listener removes itself before it dies. */
    class Listener
    {
    public:
        virtual void componentBeingDeleted(Component& component) = 0;
        virtual void componentFocusLost(Component& component, Component* newFocus) = 0;
        virtual void componentResized(Component& component) = 0;
        virtual void componentMoved(Component& component) = 0;
        virtual void componentVisibilityChanged(Component& component) = 0;
        virtual void componentMouseDown(Component& component, const MouseEvent& event) = 0;
        virtual void componentMouseUp(Component& component, const MouseEvent& event) = 0;

    protected:
        ~Listener() = default;
    };

    /** What the paint passes work with; the container keeps one for its life, so a steady
        frame allocates nothing. */
    struct PaintRecord
    {
        PaintRecord() = default;
        PaintRecord(PaintContext& newContext, const RectangleRegion& newDirty, RectangleRegion& newWork) noexcept
            : context(&newContext), dirty(&newDirty), work(&newWork)
        {
        }

        /** Where to paint, what to paint, and a scratch region; none owned. */
        PaintContext* context = nullptr;
        const RectangleRegion* dirty = nullptr;
        RectangleRegion* work = nullptr;
        double displayScale = 1.0;
        GrowableArray<Component*> opaqueComponents;
        GrowableArray<Rect> rectangles;

        // The passes walk the tree on these stacks, kept here so that a steady frame allocates nothing.
        struct PrepareLevel
        {
            Component* component;
            int32_t nextChild;
            int32_t originX;
            int32_t originY;
            Rect clip;
        };
        struct PaintLevel
        {
            Component* component;
            int32_t nextChild;
            Rect childClip;
            int32_t childPass;
        };
        GrowableArray<PrepareLevel> prepareStack;
        GrowableArray<PaintLevel> paintStack;
    };

    /** One level of a depth-first walk kept on a growable stack (trees of any depth). */
    struct WalkLevel
    {
        Component* component;
        int32_t nextChild;
    };

    Component();
    /** Tells the listeners, leaves the parent (or tells the container that the subtree
        leaves), then deletes the children, the last one first. */
    virtual ~Component();

    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    virtual void setValue(double value, bool notify);
    virtual double getValue();
    /** Called on a child right after it was added, with its new parent and index. */
    virtual void updateAndRepaint(Component* parent, int32_t index);
    virtual void setBounds(int32_t x, int32_t y, int32_t width, int32_t height, bool notify);
    virtual void setBoundsRectangle(Rect newBounds, bool notify);
    /** Bounds grown by the paint margin on every side, parent coordinates. */
    virtual Rect getPaintBounds() const;
    virtual String getName() const;
    virtual bool isMouseButtonDown() const;
    virtual Mouse::Cursor getMouseCursor() const;
    virtual void mouseMove(const MouseEvent& event);
    virtual void mouseDrag(const MouseEvent& event);
    virtual void mouseDown(const MouseEvent& event);
    /** Told, as the container's pop-up watcher, which component a mouse press hit. */
    virtual void mousePressedElsewhere(Component* component);
    virtual void mouseUp(const MouseEvent& event);
    virtual void mouseEnter(const MouseEvent& event);
    virtual void mouseExit(const MouseEvent& event);
    virtual bool handleMouseWheel(const MouseEvent& event);
    virtual void startDrag(int64_t value, const Mouse::Cursor& cursor);
    virtual void itemDropped(Component* source, Component* hit, int64_t value, Point<int32_t> localPoint);
    virtual bool isInterestedInDragItem(Component* source, Component* hit, int64_t value, Point<int32_t> localPoint);
    virtual bool filesDropped(Point<int32_t> localPoint, const GrowableArray<const String*>& files);
    virtual bool isInterestedInFileDrag(Point<int32_t> localPoint, const GrowableArray<const String*>& files);
    virtual bool isDragTarget();
    /** Tab moves the keyboard focus to the next component that wants it. */
    virtual bool keyPressed(const KeyPress& key);
    virtual bool keyReleased(const KeyPress& key);
    virtual bool focusedKeyDown(const KeyPress& key);
    virtual bool focusedKeyUp(const KeyPress& key);
    virtual void grabKeyboardFocus();
    virtual void focusGained();
    virtual void focusLost();
    virtual bool isPopup() const;
    virtual void setVisible(bool shouldBeVisible);
    virtual void setAlwaysOnTop(bool shouldBeOnTop);
    virtual bool isAlwaysOnTop() const;
    virtual void repaint();
    /** Marks the part of a local rectangle that can show as dirty in the container. */
    virtual void repaintArea(Rect local);
    /** The per-frame hook, run by the container's update pass. */
    virtual void update(Component* parent, int32_t index);
    virtual void paint(PaintContext& context);
    virtual void moved();
    virtual void resized();
    virtual void childClicked(Component* child, int32_t reason);
    virtual void childMouseDown(Component* child, const MouseEvent& event);
    virtual void childMouseMove(Component* child, const MouseEvent& event);
    virtual void childMouseDrag(Component* child, const MouseEvent& event);
    virtual void childMouseUp(Component* child, const MouseEvent& event);
    virtual void childMoved();
    virtual void childResized();
    virtual void childBeingRemoved(Component* child);
    virtual String getTypeName() const;
    virtual void displayScaleChanged(double newScale, double oldScale);
    /** Called on the root just before and just after a frame is drawn through the GPU. */
    virtual void beforeRender();
    virtual void afterRender();

    //==========================================================================
    int32_t getNumChildComponents() const noexcept { return children.size(); }
    /** The child at index, or null when index is out of range. */
    Component* getChildComponent(int32_t index) const noexcept;
    Component* getParentComponent() const noexcept { return parent; }
    /** An index outside 0 .. count - 1 appends. The child leaves its old parent first. */
    void addChildComponent(Component* child, int32_t index = -1);
    void addAndMakeVisible(Component* child, int32_t index = -1);
    void removeChildComponent(Component* child, bool deleteIt);
    void removeChildComponentAt(int32_t index, bool deleteIt);
    void removeFromParent();
    void removeAllChildren(bool deleteThem);
    void moveInZOrder(int32_t delta);
    Component* findChildWithId(int64_t childId, bool recursive);
    bool isDescendantOf(const Component* other) const noexcept;
    /** Appends every descendant, parents before their children. */
    void collectDescendants(GrowableArray<Component*>& list);
    /** The deepest visible component under a window point, or null. */
    Component* getComponentAt(Point<int32_t> point);
    Component* getDragTargetAt(Point<int32_t> point);
    Component* getTopLevelComponent() noexcept;
    ComponentsContainer* getContainer() const noexcept;
    /** Only meaningful on the root. */
    void setContainer(ComponentsContainer* newContainer) noexcept { container = newContainer; }
    Window* getWindow() const noexcept;
    Rect getBoundsInWindow(bool clip) const noexcept;
    Rect getPaintBoundsInWindow(bool clip) const;
    Point<int32_t> localPointToScreen(Point<int32_t> point) const;
    Point<int32_t> screenToLocal(Point<int32_t> point) const;
    Rect localRectToScreen(Rect rect) const;
    double getDisplayScale() const noexcept;
    bool isKeyDown(int32_t keyCode) const;
    bool isAnyModifierKeyDown() const;
    bool hasKeyboardFocus() const noexcept;
    void giveAwayKeyboardFocus();
    void notifyFocusLost(Component* newFocus);
    void lockMouse();

    int32_t getX() const noexcept { return bounds.x; }
    int32_t getY() const noexcept { return bounds.y; }
    int32_t getWidth() const noexcept { return bounds.width; }
    int32_t getHeight() const noexcept { return bounds.height; }
    int32_t getRight() const noexcept { return bounds.x + bounds.width; }
    int32_t getBottom() const noexcept { return bounds.y + bounds.height; }
    Rect getBounds() const noexcept { return bounds; }
    Size<int32_t> getSize() const noexcept { return { bounds.width, bounds.height }; }
    void setX(int32_t x) { setBounds(x, bounds.y, bounds.width, bounds.height, true); }
    void setY(int32_t y) { setBounds(bounds.x, y, bounds.width, bounds.height, true); }
    void setWidth(int32_t width) { setBounds(bounds.x, bounds.y, width, bounds.height, true); }
    void setHeight(int32_t height) { setBounds(bounds.x, bounds.y, bounds.width, height, true); }
    void setSize(int32_t width, int32_t height) { setBounds(bounds.x, bounds.y, width, height, true); }
    void setSize(Size<int32_t> size) { setSize(size.width, size.height); }
    void setTopLeftPosition(int32_t x, int32_t y, bool notify) { setBounds(x, y, bounds.width, bounds.height, notify); }
    /** Moves without repainting; the painted pixels are shifted once a frame instead. */
    void setScrollPosition(Point<int32_t> position);
    /** Shifts the painted pixels of every visible component with a pending offset; stack is
        the caller's scratch, kept so that a steady frame allocates nothing. */
    void flushPendingOffsets(GrowableArray<WalkLevel>& stack);
    /** The per-frame update of this component and every visible one below it (children only
        below visible ones), with the caller's scratch stack. */
    void updateVisibleTree(GrowableArray<WalkLevel>& stack);

    void setPaintMargin(int32_t margin) noexcept { paintMargin = margin; }
    void setId(int64_t newId) noexcept { id = newId; }
    int64_t getId() const noexcept { return id; }
    void setName(const String& newName) { name = newName; }
    void setLookAndFeel(LookAndFeel* newLookAndFeel) noexcept { lookAndFeel = newLookAndFeel; }
    /** The one set, or null for the process default. */
    LookAndFeel* getLookAndFeel() const noexcept { return lookAndFeel; }
    void setMouseCursor(const Mouse::Cursor& newCursor);
    void setRepaintOnMouseActivity(bool enterExit, bool moveDrag, bool downUp) noexcept;
    void setEnabled(bool shouldBeEnabled, bool repaintNow);
    bool isEnabled() const noexcept { return hasFlag(enabledFlag); }
    void setWantsKeyboardFocus(bool wants) noexcept { setFlag(wantsKeyboardFocusFlag, wants); }
    bool wantsKeyboardFocus() const noexcept { return hasFlag(wantsKeyboardFocusFlag); }
    void setOpaque(bool opaque) noexcept { setFlag(opaqueFlag, opaque); }
    bool isOpaque() const noexcept { return hasFlag(opaqueFlag); }
    void setInterceptsMouse(bool intercepts) noexcept { setFlag(interceptsMouseFlag, intercepts); }
    bool interceptsMouse() const noexcept { return hasFlag(interceptsMouseFlag); }
    void setClipsChildren(bool clips) noexcept { setFlag(clipsChildrenFlag, clips); }
    bool clipsChildren() const noexcept { return hasFlag(clipsChildrenFlag); }
    void setCachedSurface(bool cached) noexcept { setFlag(cachedSurfaceFlag, cached); }
    bool isCachedSurface() const noexcept { return hasFlag(cachedSurfaceFlag); }
    bool isVisible() const noexcept { return hasFlag(visibleFlag); }
    bool isMouseOver() const noexcept { return mouseOver; }
    bool isShowing() const noexcept;
    uint32_t getFlags() const noexcept { return flags; }

    void addListener(Listener* listener);
    void removeListener(Listener* listener);

    /** For WeakReference<Component>: a caller whose call out may delete the component. */
    WeakReferenceMaster& getWeakReferenceMaster() noexcept { return weakReferenceMaster; }

    void setColour(int32_t colourId, Colour colour);
    bool hasColour(int32_t colourId) const noexcept;
    /** Opaque black for an id without a colour. */
    Colour findColour(int32_t colourId) const noexcept;
    void setProperty(int32_t key, const Var& value);
    /** Null for a missing key. */
    Var* getProperty(int32_t key) noexcept;
    bool removeProperty(int32_t key);

    /** A new picture of the component's size with the component painted into it. */
    Image renderToImage();
    /** Process-wide: non-zero tints every painted dirty rectangle. */
    static void setDebugRepaintOverlay(int32_t value) noexcept;
    static int32_t getDebugRepaintOverlay() noexcept;

    // Mouse entries, called by the container with the event in this component's coordinates.
    void handleMouseEnter(const MouseEvent& event);
    void handleMouseExit(const MouseEvent& event);
    void handleMouseMove(const MouseEvent& event);
    void handleMouseDrag(const MouseEvent& event);
    void handleMouseDown(const MouseEvent& event);
    void handleMouseUp(const MouseEvent& event);

    /** Paints the dirty part of the tree below this root: a prepare pass, then the normal and
        the always-on-top passes. Nothing when the dirty region is empty. */
    void paintTree(PaintRecord& record, Rect clip);

    /** Window area this component may paint in the current frame (written by the prepare pass). */
    Rect getPaintRectangle() const noexcept { return paintRectangle; }
    int32_t getPaintOrder() const noexcept { return paintOrder; }

private:
    bool hasFlag(uint32_t flag) const noexcept { return (flags & flag) != 0; }
    void setFlag(uint32_t flag, bool on) noexcept { flags = on ? (flags | flag) : (flags & ~flag); }
    void notifySubtreeLeaving(Component* top);
    // Calls every listener (see callListeners); false when a listener deleted this component.
    template <typename Call>
    bool callComponentListeners(Call&& call);
    void prepareForPaint(PaintRecord& record, Rect clip);
    void paintComponent(PaintContext& context);

    bool mouseOver = false;
    int32_t paintMargin = 0;
    Rect bounds;
    Component* parent = nullptr;
    bool repaintOnEnterExit = false;
    bool repaintOnMoveDrag = false;
    bool repaintOnDownUp = false;
    Mouse::Cursor cursor;
    uint32_t flags = enabledFlag | interceptsMouseFlag;
    int32_t buttonsDown = 0;
    LookAndFeel* lookAndFeel = nullptr;
    int64_t id = -1;
    GrowableArray<Component*> children; // owned
    String name;
    SortedMap<int32_t, Colour> colours;
    Rect paintRectangle;
    int32_t paintOrder = 0;
    int32_t pendingDx = 0;
    int32_t pendingDy = 0;
    GrowableArray<Listener*> listeners;
    SortedMap<int32_t, Var> properties;
    bool cacheDirty = true;
    Image cachedPicture;
    ComponentsContainer* container = nullptr;
    WeakReferenceMaster weakReferenceMaster;
};
} // namespace d1framework
