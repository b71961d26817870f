#pragma once

#include "framework/gui/Component.h"
#include "framework/gui/ScrollBar.h"

#include <cstdint>

namespace d1framework
{
class HolderComponent;

/** A scrolled view of a larger content component: a clipping holder with the content, a
    horizontal bar along the bottom and a vertical one along the right. It moves the content
    when a bar moves, sets the bars from the content, scrolls on the wheel, when its
    background is dragged and, optionally, while the content is dragged beyond its edges.
    Owns the holder, the bars and the content (through the tree); main thread only. */
class Viewport : public ScrollBar::Listener, public Component, public Component::Listener
{
public:
    /** useScrollPosition: the content moves by shifting painted pixels rather than by
        being painted again at its new place. */
    Viewport(bool showHorizontal, bool showVertical, bool useScrollPosition);
    ~Viewport() override;

    /** Deletes the previous content; the viewport owns the new one (may be null). */
    void setContent(Component* newContent);
    Component* getContent() const noexcept { return content; }
    HolderComponent* getHolder() const noexcept { return holder; }
    ScrollBar* getHorizontalScrollBar() const noexcept { return horizontalBar; }
    ScrollBar* getVerticalScrollBar() const noexcept { return verticalBar; }
    /** The holder's size: the part of the content that shows. */
    Size<int32_t> getViewSize() const noexcept;
    /** Pixels; 0 means 20 at the display scale. */
    void setScrollBarThickness(int32_t thickness);
    int32_t getScrollBarThickness() const noexcept;
    void setAutoScroll(bool shouldAutoScroll) noexcept { autoScroll = shouldAutoScroll; }
    bool isAutoScroll() const noexcept { return autoScroll; }
    /** Pixels per frame. */
    void setAutoScrollSpeed(int32_t pixelsPerFrame) noexcept { autoScrollSpeed = pixelsPerFrame; }
    int32_t getAutoScrollSpeed() const noexcept { return autoScrollSpeed; }
    void setWheelEnabled(bool enabled) noexcept { wheelEnabled = enabled; }
    void setSmoothScrolling(bool smooth);
    /** The horizontal bar's last pressed part: 2 start edge, 3 end edge, 1 thumb, 0 none. */
    int32_t getBarDragState() const noexcept { return barDragState; }

    /** Sets both bars from the content's position and size. */
    void updateScrollBars();

    // ScrollBar::Listener
    void scrollBarPressed(ScrollBar& bar, int32_t part) override;
    void scrollBarMoved(ScrollBar& bar, int32_t part) override;

    // Component
    void mouseDown(const MouseEvent& event) override;
    void mouseDrag(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    bool handleMouseWheel(const MouseEvent& event) override;
    bool focusedKeyDown(const KeyPress& key) override;
    void update(Component* parent, int32_t index) override;
    void resized() override;
    void childMouseUp(Component* child, const MouseEvent& event) override;
    void childMoved() override;
    void childResized() override;

    // Component::Listener: a bar shown or hidden lays the viewport out again.
    void componentBeingDeleted(Component&) override {}
    void componentFocusLost(Component&, Component*) override {}
    void componentResized(Component&) override {}
    void componentMoved(Component&) override {}
    void componentVisibilityChanged(Component& component) override;
    void componentMouseDown(Component&, const MouseEvent&) override {}
    void componentMouseUp(Component&, const MouseEvent&) override {}

private:
    void layOut();

    int32_t barDragState = 0;
    ScrollBar* horizontalBar = nullptr; // child, owned through the tree
    ScrollBar* verticalBar = nullptr;   // child, owned through the tree
    HolderComponent* holder = nullptr;  // child, owned through the tree
    Component* content = nullptr;       // the holder's child, owned through the tree
    int32_t scrollBarThickness = 0;
    bool autoScroll = false;
    int32_t autoScrollSpeed = 8;
    int32_t dragAnchorY = 0;
    bool wheelEnabled = true;
    const bool useScrollPosition;
};
} // namespace d1framework
