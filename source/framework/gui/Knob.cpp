/*
 * Turns vertical mouse drags into Slider value changes measured from an anchor set at the press.
 * The knob is painted at a step-quantised position without changing the stored value. mouseDown
 * sets the anchor and may first restore the default. mouseDrag adds (anchorDelta - dy) times the
 * sensitivity to anchorValue. paint swaps in the quantised value and animation value just for the
 * drawing and puts both back afterwards.
 */
#include "framework/gui/Knob.h"

#include "framework/foundation/MathHelpers.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/LookAndFeel.h"
#include "framework/gui/MouseCursor.h"

namespace d1framework
{
Knob::Knob()
{
    setMouseCursor(Mouse::Cursor::fromStandardType(1));
}

Component::Rect Knob::getPaintBounds() const
{
    return LookAndFeel::getFor(*this).getKnobPaintBounds(getBounds());
}

void Knob::mouseMove(const MouseEvent&) {}

void Knob::mouseDown(const MouseEvent& event)
{
    if (!isEnabled())
        return;
    // A zero anchorDelta means the drag delta is measured from this press.
    anchorDelta = 0;
    shiftAtAnchor = (event.modifiers & ComponentsContainer::modifierShift) != 0;
    const bool control = (event.modifiers & ComponentsContainer::modifierControl) != 0;
    if (((resetMode & resetOnDoubleClick) != 0 && event.clickCount == 2)
        || ((resetMode & resetOnControlClick) != 0 && event.clickCount == 1 && control))
        setValue(getDefaultValue(), true);
    if (lockMouseOnPress)
        lockMouse();
    // Read after the possible reset above, so a drag after a double click starts from the default
    // value.
    anchorValue = getValue();
}

void Knob::mouseDrag(const MouseEvent& event)
{
    if (!isEnabled())
        return;
    const int32_t dy = event.getDragDeltaY();
    const bool shift = (event.modifiers & ComponentsContainer::modifierShift) != 0;
    if (shift != shiftAtAnchor)
    {
        // A change of rate starts again from where the value is, so it never jumps.
        shiftAtAnchor = shift;
        anchorValue = getValue();
        anchorDelta = dy;
        return;
    }
    // Example: sensitivity 0.01, anchorDelta 0 and dy -30 give +0.3; with Shift held the same drag
    // gives +0.03.
    double change = (anchorDelta - dy) * dragSensitivity;
    if (shift)
        change *= 0.1;
    setValueInternal(!isNotifyOnRelease(), anchorValue + change);
}

void Knob::mouseUp(const MouseEvent&) {}

double Knob::getDrawnProportion() const noexcept
{
    const double proportion = getProportion();
    if (steps <= 0)
        return proportion;
    // A single step has one position only: index 0 of 0, drawn at the start.
    if (steps == 1)
        return 0.0;
    // An index i maps to i / (steps - 1): with 5 steps, index 2 is drawn at 2 / 4 = 0.5.
    return static_cast<double>(proportionToIndex(steps, proportion)) / (steps - 1);
}

void Knob::paint(PaintContext& context)
{
    // Colour id 0, when the component has it, is handed to drawKnob; otherwise a fixed colour is
    // used.
    const Colour colour = hasColour(0) ? findColour(0) : Colour(128, 245, 255, 255);
    const double storedValue = getValue();
    const float storedAnimation = getAnimationValue();
    const double drawn = getDrawnProportion();
    const bool quantised = steps > 0;
    if (quantised)
    {
        // Drawn at the step for this paint only; whoever reads the value afterwards gets it
        // back unchanged. Set quietly: no repaint, no listener.
        setValueQuietly(getMinimum() + drawn * (getMaximum() - getMinimum()));
        setAnimationValue(false, static_cast<float>(drawn));
    }
    if (hasFilmstrip())
        AnimatableComponent::paint(context);
    else
        LookAndFeel::getFor(*this).drawKnob(context, *this, { 0, 0, getWidth(), getHeight() }, isEnabled(), colour);
    if (quantised)
    {
        // Both are restored after drawing, so the quantisation never reaches the stored value or
        // the animation value.
        setValueQuietly(storedValue);
        setAnimationValue(false, storedAnimation);
    }
}
} // namespace d1framework
