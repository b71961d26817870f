/*
 * Slider.cpp: A linear slider whose value is clamped to a min..max range and whose fraction of
 * that range drives the drawing, the thumb's hit area and the animation value. Mouse presses,
 * drags and the wheel turn pointer input into values through setValueInternal. setValueInternal
 * clamps the value, updates the animation, and tells the listeners and then the parent. Listeners
 * hear dragStarted on each press and dragEnded on the release that ends a drag. With
 * notify-on-release set, a drag changes the value silently, and one valueChanged follows on
 * release.
 */
#include "framework/gui/Slider.h"

#include "framework/foundation/ListenerCalls.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/LookAndFeel.h"
#include "framework/gui/MouseCursor.h"

#include <algorithm>

namespace d1framework
{
Slider::Slider()
{
    // Needed so keyPressed receives Shift and Control.
    setWantsKeyboardFocus(true);
}

void Slider::setValue(double newValue, bool notify)
{
    setValueInternal(notify, newValue);
}

double Slider::getProportion() const noexcept
{
    // An empty range holds one fixed value: its place is the start, never 0 / 0.
    const double span = maximum - minimum;
    // For example, range 0..10 with value 2.5 gives 0.25.
    return span != 0.0 ? (value - minimum) / span : 0.0;
}

void Slider::setValueInternal(bool notify, double v)
{
    // With range 0..1, a value of 1.5 becomes 1 and -0.2 becomes 0.
    v = v < minimum ? minimum : std::min(maximum, v);
    // An unchanged value stops here, so repeated calls neither repaint nor notify.
    if (v == value)
        return;
    value = v;
    setAnimationValue(true, static_cast<float>(getProportion()));
    if (notify)
    {
        // A listener or the parent may delete the slider, and the weak reference detects that
        // before the slider is used again.
        const WeakReference<Component> self(this);
        notifyListeners(valueChanged);
        if (self.wasDeleted())
            return;
        if (Component* parent = getParentComponent())
            parent->childClicked(this, 0);
    }
}

void Slider::setRange(double newMinimum, double newMaximum, bool notify)
{
    minimum = newMinimum;
    maximum = newMaximum;
    // setValue clamps the old value into the new range and only notifies if clamping moved it.
    setValue(getValue(), notify);
    // A value that stays put still sits elsewhere in the new range.
    setAnimationValue(true, static_cast<float>(getProportion()));
}

Component::Rect Slider::getPaintBounds() const
{
    return LookAndFeel::getFor(*this).getSliderPaintBounds(getBounds());
}

bool Slider::hitTest() const
{
    const double t = getProportion();
    const int32_t w = getWidth();
    const int32_t h = getHeight();
    Rectangle<double> thumb;
    // The thumb is a square as wide as the cross axis. Vertical sliders put proportion 1 at the
    // top.
    if (isVertical())
        thumb = { 0.0, (1.0 - t) * (h - w), static_cast<double>(w), static_cast<double>(w) };
    else
        thumb = { (w - h) * t, 0.0, static_cast<double>(h), static_cast<double>(h) };
    const double x = mousePosition.x;
    const double y = mousePosition.y;
    return x >= thumb.x && y >= thumb.y && x < thumb.x + thumb.width && y < thumb.y + thumb.height;
}

void Slider::mouseMove(const MouseEvent& event)
{
    // The hit test is taken before and after the move so the slider repaints only when the pointer
    // enters or leaves the thumb.
    const bool wasHit = hitTest();
    mousePosition = { event.x, event.y };
    const bool isHit = hitTest();
    setMouseCursor(Mouse::Cursor::fromStandardType(isHit ? 1 : 0));
    if (isHit != wasHit)
        repaint();
}

void Slider::mouseDown(const MouseEvent& event)
{
    // Control-click restores the default value instead of starting a drag.
    if ((event.modifiers & ComponentsContainer::modifierControl) != 0)
    {
        setValue(defaultValue, true);
        return;
    }
    // The press is tested where it happened, not where the last move left the pointer.
    mousePosition = { event.x, event.y };
    dragging = hitTest();
    if (!dragging)
    {
        // The thumb's centre travels over the length minus the thumb, along the slider's own
        // axis; a square slider's thumb covers it all, so there is nowhere to jump to.
        const bool vertical = isVertical();
        const double thumb = vertical ? getWidth() : getHeight();
        const double travel = (vertical ? getHeight() : getWidth()) - thumb;
        if (travel > 0.0)
        {
            // Width 100 and height 20 give travel 80. A click at x 50 gives t = (50 - 10) / 80 =
            // 0.5. Clicks near the ends give t outside 0..1, and setValueInternal clamps that.
            const double t = vertical ? 1.0 - (event.y - thumb * 0.5) / travel : (event.x - thumb * 0.5) / travel;
            setValue(minimum + t * (maximum - minimum), true);
        }
        dragging = true;
    }
    // Drags are measured from here, so a jump made by the click becomes the starting point.
    dragStartValue = value;
    notifyListeners(dragStarted);
    repaint();
}

void Slider::mouseDrag(const MouseEvent& event)
{
    if (!dragging)
        return;
    const bool vertical = isVertical();
    const double length = vertical ? getHeight() : getWidth();
    if (length <= 0.0)
        return;
    // The delta is a fraction of the whole length. With width 100 and range 0..1, 50 pixels add
    // 0.5, or 0.05 with Shift. Upward motion raises a vertical slider.
    double delta = vertical ? -event.getDragDeltaY() / length : event.getDragDeltaX() / length;
    if ((event.modifiers & ComponentsContainer::modifierShift) != 0)
        delta *= 0.1;
    // The delta is added to the value at the press, not to the current value.
    setValueInternal(!notifyOnRelease, dragStartValue + delta * (maximum - minimum));
}

void Slider::mouseUp(const MouseEvent&)
{
    if (dragging)
    {
        dragging = false;
        // valueChanged is sent on release even when the drag left the value unchanged.
        if (notifyOnRelease)
            notifyListeners(valueChanged);
        notifyListeners(dragEnded);
    }
    repaint();
}

void Slider::mouseExit(const MouseEvent&)
{
    // These coordinates lie outside the component, so hitTest reports no thumb until the next
    // move.
    mousePosition = { -1, -1 };
    repaint();
}

bool Slider::handleMouseWheel(const MouseEvent& event)
{
    double step = interval;
    if ((event.modifiers & ComponentsContainer::modifierShift) != 0)
        step *= 0.1;
    // Only the sign of wheelY counts. Each notch moves by one step, 0.001 by default, whatever the
    // wheel distance.
    if (event.wheelY > 0.0f)
        setValueInternal(true, value + step);
    else if (event.wheelY < 0.0f)
        setValueInternal(true, value - step);
    // The wheel is reported as consumed even at a range end or with zero motion.
    return true;
}

bool Slider::keyPressed(const KeyPress& key)
{
    // Shift is claimed here and then read from the event modifiers in mouseDrag and
    // handleMouseWheel.
    if (key.keyCode == KeyPress::shiftKey)
        return true;
    if (key.keyCode == KeyPress::controlKey)
    {
        if (isMouseButtonDown())
            setValue(defaultValue, true);
        return true;
    }
    return false;
}

void Slider::paint(PaintContext& context)
{
    LookAndFeel::getFor(*this).drawSlider(context, { 0, 0, getWidth(), getHeight() }, getProportion());
}

void Slider::addListener(Listener* listener)
{
    // Null pointers are ignored, and a listener already present is not added twice.
    if (listener != nullptr)
        (void) sliderListeners.addIfAbsent(listener);
}

void Slider::removeListener(Listener* listener)
{
    (void) sliderListeners.removeFirst(listener);
}

void Slider::notifyListeners(int32_t kind)
{
    // Any kind outside the three values maps to null and does nothing.
    void (Listener::*operation)(Slider&) = kind == dragStarted    ? &Listener::sliderDragStarted
                                           : kind == valueChanged ? &Listener::sliderValueChanged
                                           : kind == dragEnded    ? &Listener::sliderDragEnded
                                                                  : nullptr;
    if (operation == nullptr)
        return;
    // A listener may delete the slider: the walk stops there.
    const WeakReference<Component> self(this);
    callListeners(
        sliderListeners, [this, operation](Listener& l) { (l.*operation)(*this); },
        [&self] { return !self.wasDeleted(); });
}
} // namespace d1framework
