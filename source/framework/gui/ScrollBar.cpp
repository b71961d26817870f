/*
 * Keeps two ranges over a total length: the target (start, size) and the shown range that is
 * drawn. setRange clamps the target; when snapping, or when the bar is not smooth, it copies the
 * target to the shown range and can notify listeners at once. Otherwise update() moves the shown
 * range a fraction of the way towards the target on each call and notifies every step, until it is
 * close enough to land exactly. animateEnds chooses whether both ends glide or only the start. The
 * mouse handlers sort the pointer into parts, record the dragged part and its anchor range on
 * press, and turn pixel drags into range units through the track length; held arrow buttons step
 * the range from update().
 */
#include "framework/gui/ScrollBar.h"

#include "framework/foundation/ListenerCalls.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/LookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace d1framework
{
namespace
{
// Pixels from a computed position: truncated, a value that is not finite counts as 0, and
// anything beyond the int range is held at its end, so no conversion is ever undefined.
int32_t toPixels(double value) noexcept
{
    if (!std::isfinite(value))
        return 0;
    constexpr double highest = static_cast<double>(std::numeric_limits<int32_t>::max());
    constexpr double lowest = static_cast<double>(std::numeric_limits<int32_t>::min());
    return static_cast<int32_t>(std::clamp(value, lowest, highest));
}

// a * b / c, or 0 when c is 0 (an empty bar, or a viewport without content).
double scaled(double a, double b, double c) noexcept
{
    return c != 0.0 ? a * b / c : 0.0;
}

// Minimum thumb length in pixels for painting, so a tiny size stays visible and grabbable.
constexpr int32_t minThumbLength = 20;
// With a resizable thumb, how close in pixels the pointer must be to grab the thumb or one of its
// edges.
constexpr int32_t edgeGrabDistance = 8;
// Replaces distances beyond the grab distance, so they lose every comparison in mouseMove.
constexpr double farAway = 100000000.0;
} // namespace

//==============================================================================
ScrollBarButton::ScrollBarButton(ScrollBar& newBar, int32_t newDirection)
    : Button(String()), bar(newBar), direction(newDirection)
{
}

void ScrollBarButton::paint(PaintContext& context)
{
    // Direction 0 points up on a vertical bar and left on a horizontal one.
    int32_t arrow = 0;
    if (bar.isVertical())
        arrow = direction == 0 ? LookAndFeel::arrowUp : LookAndFeel::arrowDown;
    else
        arrow = direction == 0 ? LookAndFeel::arrowLeft : LookAndFeel::arrowRight;
    LookAndFeel::getFor(*this).drawScrollBarButton(context, { 0, 0, getWidth(), getHeight() }, arrow);
}

//==============================================================================
ScrollBar::ScrollBar()
{
    firstButton = new ScrollBarButton(*this, 0);
    secondButton = new ScrollBarButton(*this, 1);
    addAndMakeVisible(firstButton);
    addAndMakeVisible(secondButton);
}

ScrollBar::~ScrollBar() = default;

void ScrollBar::setRange(double newStart, double newSize, bool snap, bool notify)
{
    // An unchanged target returns here, so a snapping call with the same range neither pulls a
    // gliding shown range in nor notifies.
    if (newStart == start && newSize == size)
        return;
    // The start is never negative, even when overscrolling is allowed.
    start = std::max(0.0, newStart);
    size = newSize;
    // Example with total 1: size 0.3 at start 0.9 becomes start 0.7; size 1.5 gives start -0.5, so
    // start becomes 0 and size 1.
    if (!allowOverscroll && start + size > total)
    {
        start = total - size;
        if (start < 0.0)
        {
            start = 0.0;
            size = std::min(size, total);
        }
    }
    // With a smooth bar and no snap, the shown range stays put; update() glides it and does the
    // notifying.
    if (snap || !smooth)
    {
        shownStart = start;
        shownSize = size;
        if (notify)
            notifyMoved(dragPart);
    }
    repaint();
}

void ScrollBar::setRangeFromEnds(double first, double last, bool snap, bool notify)
{
    animateEnds = true;
    setRange(first, std::max(0.0, last - first), snap, notify);
}

void ScrollBar::setRangeAnimated(double newStart, double newSize)
{
    animateEnds = true;
    setRange(newStart, std::max(0.0, newSize), false, true);
}

void ScrollBar::setStart(double newStart, bool snap, bool notify)
{
    // A notifying setStart first ends any glide of both ends: the shown range jumps to the current
    // target and listeners hear thumbPart. From then on only the start glides.
    if (animateEnds && notify)
    {
        animateEnds = false;
        shownStart = start;
        shownSize = size;
        notifyMoved(thumbPart);
    }
    setRange(newStart, size, snap, notify);
}

ScrollBar::Range ScrollBar::getRange(bool shown) const noexcept
{
    return shown ? Range { shownStart, shownSize } : Range { start, size };
}

ScrollBar::Range ScrollBar::getEnds(bool shown) const noexcept
{
    return shown ? Range { shownStart, shownStart + shownSize } : Range { start, start + size };
}

void ScrollBar::setTotal(double newTotal)
{
    total = newTotal;
    repaint();
}

void ScrollBar::setButtonsVisible(bool shouldBeVisible)
{
    buttonsVisible = shouldBeVisible;
    firstButton->setVisible(shouldBeVisible);
    secondButton->setVisible(shouldBeVisible);
}

void ScrollBar::addListener(Listener* listener)
{
    if (listener != nullptr)
        (void) listeners.add(listener);
}

void ScrollBar::removeListener(Listener* listener)
{
    (void) listeners.removeFirst(listener);
}

void ScrollBar::notifyMoved(int32_t part)
{
    callListeners(listeners, [this, part](Listener& l) { l.scrollBarMoved(*this, part); });
}

//==============================================================================
int32_t ScrollBar::getButtonSize() const noexcept
{
    return std::min(getWidth(), getHeight());
}

int32_t ScrollBar::getTrackLength() const noexcept
{
    // Example: a 200x16 bar with buttons has a 200 - 2 * 16 = 168 pixel track.
    int32_t length = getLength();
    if (buttonsVisible)
        length -= 2 * getButtonSize();
    return std::max(0, length);
}

int32_t ScrollBar::getThumbEdge(bool first) const noexcept
{
    const double position = first ? start : start + size;
    // Track length * position / total, then past the first button: track 168, start 0.25, total 1
    // gives 42 + 16 = 58. A total of 0 gives the button edge.
    int32_t edge = toPixels(scaled(getTrackLength(), position, total));
    if (buttonsVisible)
        edge += getButtonSize();
    return edge;
}

//==============================================================================
void ScrollBar::mouseMove(const MouseEvent& event)
{
    const int32_t c = vertical ? event.y : event.x;
    const int32_t t0 = getThumbEdge(true);
    const int32_t t1 = getThumbEdge(false);
    int32_t cursorType = 1;
    if (!resizableThumb)
    {
        // A fixed-size thumb has no edges to grab: outside [t0, t1] is track, inside is thumb.
        hoverPart = c < t0 || c > t1 ? trackPart : thumbPart;
        cursorType = hoverPart == trackPart ? 0 : 1;
    }
    else if (c < t0 - edgeGrabDistance || c > t1 + edgeGrabDistance)
    {
        hoverPart = trackPart;
        cursorType = 0;
    }
    else
    {
        // Whichever of the middle, start edge or end edge is nearest wins, and an edge wins only
        // when it is strictly nearer than the middle. Thumb 100..110: at 102 the start edge (2 <
        // 3); at 105 the thumb. Thumb 100..300: at 104 the start edge; at 150 all three are far,
        // so the thumb.
        auto distance = [](double d) { return d > edgeGrabDistance ? farAway : d; };
        const double dm = distance(std::abs(c - (t0 + t1) / 2.0));
        const double d0 = distance(std::abs(static_cast<double>(c - t0)));
        const double d1 = distance(std::abs(static_cast<double>(c - t1)));
        if (d0 < dm || d1 < dm)
        {
            hoverPart = d0 < d1 ? startEdgePart : endEdgePart;
            cursorType = vertical ? 2 : 3;
        }
        else
        {
            hoverPart = thumbPart;
            cursorType = 1;
        }
    }
    setMouseCursor(Mouse::Cursor::fromStandardType(cursorType));
}

void ScrollBar::mouseDown(const MouseEvent& event)
{
    // Recomputes hoverPart from the press point so that dragPart matches it.
    mouseMove(event);
    dragPart = hoverPart;
    callListeners(listeners, [this](Listener& l) { l.scrollBarPressed(*this, dragPart); });
    // A single click on the track centres the thumb there. Track 168, pointer at 100 less a 16 px
    // button is 84, so p = 84 * 1 / 168 = 0.5; with size 0.2 the range becomes [0.4, 0.6).
    if (event.clickCount == 1 && dragPart == trackPart)
    {
        double c = vertical ? event.y : event.x;
        double length = getLength();
        if (buttonsVisible)
        {
            length -= 2 * getButtonSize();
            c -= getButtonSize();
        }
        // A bar without track has nowhere to jump to: its start.
        const double p = length > 0.0 ? std::clamp(c * total / length, 0.0, std::max(0.0, total)) : 0.0;
        animateEnds = true;
        // A drag that follows the jump moves the thumb from its new place, because the anchors
        // below are taken after the jump.
        dragPart = thumbPart;
        setRange(p - size / 2.0, std::max(0.0, size), false, true);
    }
    // A double or later click drags nothing, since mouseDrag acts on no part for noPart.
    if (event.clickCount != 1)
        dragPart = noPart;
    anchorStart = start;
    anchorSize = size;
    repaint();
}

void ScrollBar::mouseDrag(const MouseEvent& event)
{
    const double delta = vertical ? event.getDragDeltaY() : event.getDragDeltaX();
    // Pixels to range units: 42 px over a 168 px track of total 1 moves by 0.25. A track of 0 px
    // moves nothing.
    const double d = scaled(delta, total, getTrackLength());
    if (dragPart == thumbPart)
    {
        setStart(anchorStart + d, false, true);
    }
    else if (dragPart == startEdgePart)
    {
        const double end = anchorStart + anchorSize;
        // The start edge stops at the end, so the size never goes below 0.
        const double s = std::min(anchorStart + d, end);
        animateEnds = true;
        setRange(s, std::max(0.0, end - s), false, true);
    }
    else if (dragPart == endEdgePart)
    {
        const double s = anchorStart;
        // The end edge cannot go above the start edge.
        const double e = std::max(anchorStart, anchorStart + anchorSize + d);
        animateEnds = true;
        setRange(s, std::max(0.0, e - s), false, true);
    }
    repaint();
}

void ScrollBar::mouseUp(const MouseEvent&)
{
    callListeners(listeners, [this](Listener& l) { l.scrollBarReleased(*this, dragPart); });
    repaint();
}

void ScrollBar::mouseEnter(const MouseEvent&)
{
    repaint();
}

void ScrollBar::mouseExit(const MouseEvent&)
{
    repaint();
}

bool ScrollBar::handleMouseWheel(const MouseEvent& event)
{
    // Only vertical wheel motion counts, and each event moves by wheelStep of the total whatever
    // its magnitude. The event is always consumed.
    if (event.wheelY != 0.0f)
    {
        double step = event.wheelY < 0.0f ? -wheelStep : wheelStep;
        // On a vertical bar, a negative wheelY moves towards the end.
        if (vertical)
            step = -step;
        animateEnds = true;
        setRange(start + step * total, std::max(0.0, size), false, true);
    }
    return true;
}

void ScrollBar::update(Component*, int32_t)
{
    if (heldArrow != 0)
    {
        // Each update moves arrowSpeed / 60 of the total while an arrow is held; heldArrow 1 moves
        // towards the end.
        const double step = total * arrowSpeed / 60.0;
        animateEnds = true;
        setRange(heldArrow == 1 ? start + step : start - step, std::max(0.0, size), false, false);
    }
    // Nothing is glided or notified when the shown range already equals the target.
    if (shownStart == start && shownSize == size)
        return;
    // With smoothing 0.2, a shown start of 0 heading for 1 goes to 0.2, then 0.36, then 0.488, and
    // so on.
    if (!animateEnds)
    {
        // Only the start glides; the size is not animated and is shown as it is.
        shownStart += (start - shownStart) * smoothing;
        shownSize = size;
    }
    else
    {
        double shownEnd = shownStart + shownSize;
        shownStart += (start - shownStart) * smoothing;
        shownEnd += (start + size - shownEnd) * smoothing;
        shownSize = shownEnd - shownStart;
    }
    // Close enough is a thousandth of the range's size; an empty range measures against the
    // total, and with nothing at all to scroll the bar settles at once.
    const double tolerance = (size > 0.0 ? size : total) * 0.001;
    // The negated test also catches a tolerance of zero, a negative one or NaN, and lands at once.
    if (!(tolerance > 0.0)
        || (std::abs(shownStart - start) < tolerance && std::abs(shownSize - size) < tolerance))
    {
        shownStart = start;
        shownSize = size;
    }
    notifyMoved(dragPart);
    repaint();
}

void ScrollBar::paint(PaintContext& context)
{
    LookAndFeel& lookAndFeel = LookAndFeel::getFor(*this);
    const int32_t buttonLength = getButtonSize();
    const int32_t length = getLength();
    const int32_t cross = vertical ? getWidth() : getHeight();
    int32_t t0 = getThumbEdge(true);
    // The far edge is pushed out to the minimum thumb length.
    int32_t t1 = std::max(getThumbEdge(false), t0 + minThumbLength);
    if (!allowOverscroll)
    {
        // Keeps the thumb before the last button-sized stretch of the bar, whether or not the
        // buttons are visible.
        t0 = std::min(t0, length - buttonLength);
        t1 = std::min(t1, length - buttonLength);
    }
    lookAndFeel.drawScrollBarBackground(context);
    // A thumb pushed shut by the clamp draws only the background.
    if (t1 - t0 < 1)
        return;
    const Rect thumb = vertical ? Rect { 0, t0, cross, t1 - t0 } : Rect { t0, 0, t1 - t0, cross };
    lookAndFeel.drawScrollBarThumb(context, thumb, isMouseOver(), isMouseButtonDown());
}

void ScrollBar::resized()
{
    // The bar is vertical when it is taller than wide; a square bar is horizontal.
    vertical = getWidth() < getHeight();
    const int32_t b = getButtonSize();
    firstButton->setBounds(0, 0, b, b, true);
    if (vertical)
        secondButton->setBounds(0, getHeight() - b, b, b, true);
    else
        secondButton->setBounds(getWidth() - b, 0, b, b, true);
}

void ScrollBar::childMouseDown(Component* child, const MouseEvent&)
{
    // The first button moves towards the start (2), the second towards the end (1).
    if (child == firstButton)
        heldArrow = 2;
    else if (child == secondButton)
        heldArrow = 1;
}

void ScrollBar::childMouseUp(Component*, const MouseEvent&)
{
    // Releasing any child stops the arrow's repeat.
    heldArrow = 0;
}
} // namespace d1framework
