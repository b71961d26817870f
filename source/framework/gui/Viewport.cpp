/*
 * Keeps a content component, a clipping holder and two scroll bars in step. layOut sizes the
 * holder to the space the visible bars leave. updateScrollBars sets each bar's total and visible
 * range from the content's size and offset. scrollBarMoved turns the bars' range starts back into
 * a negative content offset. Dragging the background, the wheel, two keys and auto-scroll (while
 * the content is pressed) also move the content. The holder, bars and content are children in the
 * component tree and are deleted through it; their fields are nulled first, so late callbacks stop
 * at the null checks.
 */
#include "framework/gui/Viewport.h"

#include "framework/gui/HolderComponent.h"
#include "framework/gui/Mouse.h"
#include "framework/gui/MouseCursor.h"

#include <algorithm>
#include <cmath>

namespace d1framework
{
namespace
{
constexpr int openHandCursor = 9;
constexpr int closedHandCursor = 10;
} // namespace

Viewport::Viewport(bool showHorizontal, bool showVertical, bool shouldUseScrollPosition)
    : useScrollPosition(shouldUseScrollPosition)
{
    horizontalBar = new ScrollBar();
    verticalBar = new ScrollBar();
    for (ScrollBar* bar : { horizontalBar, verticalBar })
    {
        // The bars start with the 0 .. 1 range, the same range updateScrollBars gives them when
        // there is nothing to scroll.
        bar->setRangeFromEnds(0.0, 1.0, true, false);
        bar->addListener(static_cast<ScrollBar::Listener*>(this));
        bar->setSmooth(true);
    }
    holder = new HolderComponent(this);
    addAndMakeVisible(holder);
    addAndMakeVisible(horizontalBar);
    addAndMakeVisible(verticalBar);
    // Visibility is set before the component listeners are added, so these two calls do not run
    // layOut.
    horizontalBar->setVisible(showHorizontal);
    verticalBar->setVisible(showVertical);
    horizontalBar->addListener(static_cast<Component::Listener*>(this));
    verticalBar->addListener(static_cast<Component::Listener*>(this));
    setMouseCursor(Mouse::Cursor::fromStandardType(openHandCursor));
}

Viewport::~Viewport()
{
    // The bars call back into this object while they go, so they go while it is whole.
    for (ScrollBar* bar : { horizontalBar, verticalBar })
    {
        bar->removeListener(static_cast<ScrollBar::Listener*>(this));
        bar->removeListener(static_cast<Component::Listener*>(this));
    }
    // Nulled before the children go, so any callback reached while they are deleted returns at the
    // null checks in layOut and updateScrollBars.
    content = nullptr;
    holder = nullptr;
    horizontalBar = nullptr;
    verticalBar = nullptr;
    removeAllChildren(true);
}

void Viewport::setContent(Component* newContent)
{
    // Passing the current content again would otherwise delete it and then keep the dangling
    // pointer.
    if (newContent == content)
        return;
    Component* old = content;
    // The field is cleared before the old content is deleted, so callbacks made during that
    // deletion see no content.
    content = nullptr;
    delete old;
    content = newContent;
    if (content != nullptr)
    {
        content->setTopLeftPosition(0, 0, true);
        holder->addAndMakeVisible(content);
    }
    updateScrollBars();
    holder->repaint();
}

Size<int32_t> Viewport::getViewSize() const noexcept
{
    return holder->getSize();
}

void Viewport::setScrollBarThickness(int32_t thickness)
{
    if (thickness == scrollBarThickness)
        return;
    scrollBarThickness = thickness;
    // The holder's and bars' bounds depend on the thickness, so they are laid out again.
    layOut();
}

int32_t Viewport::getScrollBarThickness() const noexcept
{
    if (scrollBarThickness != 0)
        return scrollBarThickness;
    // For example, a display scale of 1.5 gives 30 pixels.
    return static_cast<int32_t>(getDisplayScale() * 20.0);
}

void Viewport::setSmoothScrolling(bool smooth)
{
    horizontalBar->setSmooth(smooth);
    verticalBar->setSmooth(smooth);
}

void Viewport::layOut()
{
    if (holder == nullptr)
        return;
    // For example, with w 400, h 300 and t 20, and both bars showing, the holder gets 380 x 280,
    // the horizontal bar is placed at y 280 and is 380 wide, and the vertical bar is placed at x
    // 380 and is 280 high.
    const int32_t t = getScrollBarThickness();
    const int32_t w = getWidth();
    const int32_t h = getHeight();
    if (w <= 0 || h <= 0)
        return;
    holder->setBounds(0, 0, w - (verticalBar->isVisible() ? t : 0), h - (horizontalBar->isVisible() ? t : 0), true);
    // The bars take the holder's sides, so they need the holder's new bounds first; the corner
    // square where they would meet stays empty.
    horizontalBar->setBounds(0, h - t, holder->getWidth(), t, true);
    verticalBar->setBounds(w - t, 0, t, holder->getHeight(), true);
    updateScrollBars();
}

void Viewport::updateScrollBars()
{
    if (holder == nullptr || horizontalBar == nullptr || verticalBar == nullptr)
        return;
    const Size<int32_t> view = holder->getSize();
    // Any empty size, or no content, takes the fallback below instead.
    if (content != nullptr && content->getWidth() > 0 && content->getHeight() > 0 && view.width > 0
        && view.height > 0 && getWidth() > 0 && getHeight() > 0)
    {
        horizontalBar->setTotal(content->getWidth());
        // For example, content 1000 wide at x -200 in a 300-wide view gives a total of 1000 and a
        // range of 200 .. 500.
        horizontalBar->setRangeFromEnds(-content->getX(), view.width - content->getX(), true, false);
        verticalBar->setTotal(content->getHeight());
        verticalBar->setRangeFromEnds(-content->getY(), view.height - content->getY(), true, false);
        return;
    }
    // The range first: set after a total of 0 it would be cut to nothing.
    for (ScrollBar* bar : { horizontalBar, verticalBar })
    {
        bar->setRangeFromEnds(0.0, 1.0, true, false);
        bar->setTotal(0.0);
    }
}

void Viewport::scrollBarPressed(ScrollBar& bar, int32_t part)
{
    if (&bar != horizontalBar)
        return;
    // Only presses on the horizontal bar are recorded; childMouseUp clears the state.
    if (part == ScrollBar::startEdgePart)
        barDragState = 2;
    else if (part == ScrollBar::endEdgePart)
        barDragState = 3;
    else if (part == ScrollBar::thumbPart)
        barDragState = 1;
}

void Viewport::scrollBarMoved(ScrollBar&, int32_t part)
{
    if (part != ScrollBar::thumbPart || content == nullptr)
        return;
    // Range starts are rounded half up: a start of 200.4 gives x -200, and a start of 200.6 gives
    // x -201.
    const int32_t x = -static_cast<int32_t>(std::trunc(horizontalBar->getRange(true).start + 0.5));
    const int32_t y = -static_cast<int32_t>(std::trunc(verticalBar->getRange(true).start + 0.5));
    if (useScrollPosition)
        content->setScrollPosition({ x, y });
    else
        content->setTopLeftPosition(x, y, false);
}

//==============================================================================
void Viewport::mouseDown(const MouseEvent&)
{
    // Drags measure their delta from the content's y at the press.
    dragAnchorY = content != nullptr ? content->getY() : 0;
    setMouseCursor(Mouse::Cursor::fromStandardType(closedHandCursor));
}

void Viewport::mouseDrag(const MouseEvent& event)
{
    // Dragging works only when the content is taller than the viewport.
    if (content == nullptr || content->getHeight() <= getHeight())
        return;
    // The y is kept between getHeight() - content height and 0. For example, with a height of 300,
    // content 1000 high, an anchor of -100 and a delta of +250, the result is min(0, 150) = 0, so
    // the top edge stays put.
    const int32_t y = std::max(getHeight() - content->getHeight(), std::min(0, dragAnchorY + event.getDragDeltaY()));
    content->setBounds(content->getX(), y, content->getWidth(), content->getHeight(), true);
}

void Viewport::mouseUp(const MouseEvent&)
{
    setMouseCursor(Mouse::Cursor::fromStandardType(openHandCursor));
}

bool Viewport::handleMouseWheel(const MouseEvent& event)
{
    if (!wheelEnabled)
        return false;
    // Each axis goes to its own bar. The event counts as handled even when both axes are zero.
    if (event.wheelY != 0.0f)
        (void) verticalBar->handleMouseWheel(event);
    if (event.wheelX != 0.0f)
        (void) horizontalBar->handleMouseWheel(event);
    return true;
}

bool Viewport::focusedKeyDown(const KeyPress& key)
{
    // Any other key is left to other handlers. Each of the two keys gives the vertical bar two
    // wheel steps, one key in each direction.
    if (key.keyCode != 36 && key.keyCode != 21)
        return false;
    MouseEvent wheel;
    wheel.wheelY = key.keyCode == 36 ? -1.0f : 1.0f;
    (void) verticalBar->handleMouseWheel(wheel);
    (void) verticalBar->handleMouseWheel(wheel);
    return true;
}

void Viewport::update(Component*, int32_t)
{
    // Auto-scroll runs only while it is enabled and a mouse button is down on the content.
    if (!autoScroll || content == nullptr || !content->isMouseButtonDown())
        return;
    // Both in root-window coordinates: the pointer and where this viewport shows on the screen.
    const Point<int32_t> p = Mouse::getScreenPosition();
    const Rect r = localRectToScreen({ 0, 0, getWidth(), getHeight() });
    int32_t dx = 0;
    int32_t dy = 0;
    // A pointer above the view gives a positive dy, which moves the content down and reveals what
    // lies above. A pointer inside the view on an axis leaves that axis at 0.
    if (p.y < r.y)
        dy = autoScrollSpeed;
    else if (p.y >= r.y + r.height)
        dy = -autoScrollSpeed;
    if (p.x < r.x)
        dx = autoScrollSpeed;
    else if (p.x >= r.x + r.width)
        dx = -autoScrollSpeed;
    const Size<int32_t> view = holder->getSize();
    // Each offset is clamped between -(content - view) and 0. For example, content 1000 wide in a
    // 300-wide view at x -690 with dx -8 is held at -700.
    const int32_t x = std::max(-std::max(0, content->getWidth() - view.width), std::min(0, content->getX() + dx));
    const int32_t y = std::max(-std::max(0, content->getHeight() - view.height), std::min(0, content->getY() + dy));
    content->setScrollPosition({ x, y });
    updateScrollBars();
}

void Viewport::resized()
{
    layOut();
}

void Viewport::childMouseUp(Component*, const MouseEvent&)
{
    // A mouse-up on any child ends whatever horizontal-bar press was recorded.
    barDragState = 0;
}

void Viewport::childMoved()
{
    // A child moving or resizing changes the content's offset or size, so the bars are set again.
    updateScrollBars();
}

void Viewport::childResized()
{
    updateScrollBars();
}

void Viewport::componentVisibilityChanged(Component& component)
{
    // Showing or hiding a bar changes how much space the holder gets.
    if (holder != nullptr && (&component == horizontalBar || &component == verticalBar))
        layOut();
}
} // namespace d1framework
