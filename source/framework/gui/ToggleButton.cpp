/*
 * ToggleButton.cpp: An on/off button whose state is flipped by clicks or set through the 0..1
 * value interface. When a button of a radio group turns on, it silently turns off the other
 * buttons of that group among its parent's children. Its own change is reported to its listeners
 * and then its parent. The animation value then follows the new state. Painting uses the filmstrip
 * when one is set, and the look and feel otherwise.
 */
#include "framework/gui/ToggleButton.h"

#include "framework/foundation/ListenerCalls.h"
#include "framework/gui/LookAndFeel.h"
#include "framework/gui/MouseCursor.h"

namespace d1framework
{
ToggleButton::ToggleButton(const String& newText) : text(newText)
{
    setMouseCursor(Mouse::Cursor::fromStandardType(1));
    setRepaintOnMouseActivity(true, false, false);
}

void ToggleButton::setToggleState(bool shouldBeOn, bool notify)
{
    // Returning on an unchanged state means repeated calls neither notify nor restart the
    // animation.
    if (shouldBeOn == on)
        return;
    on = shouldBeOn;
    Component* parent = getParentComponent();
    // Only a change to on, inside a group, enforces the group. Turning a button off leaves the
    // whole group off.
    if (on && parent != nullptr && radioGroup >= 0)
    {
        for (int32_t i = 0; i < parent->getNumChildComponents(); ++i)
        {
            // Siblings that are not toggle buttons are skipped by the cast.
            auto* other = dynamic_cast<ToggleButton*>(parent->getChildComponent(i));
            if (other == nullptr || other == this || other->radioGroup != radioGroup || !other->on)
                continue;
            // Switched off directly: neither its listeners nor the parent hear of it.
            other->on = false;
            other->setAnimationValue(true, 0.0f);
        }
    }
    if (notify)
    {
        const WeakReference<Component> self(this);
        // A false result means a listener deleted the button, so nothing further may touch it.
        if (!callListeners(
                toggleListeners, [this](Listener& l) { l.toggleStateChanged(*this); },
                [&self] { return !self.wasDeleted(); }))
            return;
        if (Component* currentParent = getParentComponent())
            currentParent->childClicked(this, 0);
        // The parent may also have deleted the button inside childClicked.
        if (self.wasDeleted())
            return;
    }
    // The animation runs after the notifications, and also when notify is false.
    setAnimationValue(true, on ? 1.0f : 0.0f);
}

void ToggleButton::setStyle(int32_t newStyle)
{
    // Repaints only on an actual change.
    if (newStyle == style)
        return;
    style = newStyle;
    repaint();
}

void ToggleButton::addListener(Listener* listener)
{
    if (listener != nullptr)
        (void) toggleListeners.addIfAbsent(listener);
}

void ToggleButton::removeListener(Listener* listener)
{
    (void) toggleListeners.removeFirst(listener);
}

void ToggleButton::setValue(double value, bool notify)
{
    // For example, 0.5 turns the button on and 0.49 turns it off.
    setToggleState(value >= 0.5, notify);
}

double ToggleButton::getValue()
{
    return on ? 1.0 : 0.0;
}

Component::Rect ToggleButton::getPaintBounds() const
{
    return LookAndFeel::getFor(*this).getButtonPaintBounds(getBounds());
}

void ToggleButton::mouseDown(const MouseEvent&)
{
    // Disabled buttons ignore clicks.
    if (!isEnabled())
        return;
    // A selected radio button cannot be switched off by a click.
    if (on && radioGroup >= 0)
        return;
    setToggleState(!on, true);
}

void ToggleButton::update(Component*, int32_t) {}

void ToggleButton::paint(PaintContext& context)
{
    if (hasFilmstrip())
    {
        AnimatableComponent::paint(context);
        return;
    }
    LookAndFeel::getFor(*this).drawToggleButton(context, { 0, 0, getWidth(), getHeight() }, isEnabled(),
                                                isMouseOver(), on, text, style);
}
} // namespace d1framework
