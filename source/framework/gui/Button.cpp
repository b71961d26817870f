#include "framework/gui/Button.h"

#include "framework/foundation/ListenerCalls.h"
#include "framework/graphics/FallbackFont.h"
#include "framework/gui/LookAndFeel.h"
#include "framework/gui/MouseCursor.h"

namespace d1framework
{
ButtonNotificationMessage::ButtonNotificationMessage(Button& newButton,
                                                     const GrowableArray<Button::Listener*>& currentListeners)
    : Message(0), button(newButton)
{
    if (listeners.reserve(currentListeners.size()))
        for (Button::Listener* listener : currentListeners)
            (void) listeners.add(listener);
}

Button::Button(const String& newText) : MessagePoster(this), text(newText), font(FallbackFont::getInstance())
{
    setMouseCursor(Mouse::Cursor::fromStandardType(1));
    setRepaintOnMouseActivity(true, false, true);
}

Button::~Button()
{
    // A click still waiting in the main loop must never reach this button once it is gone:
    // closing drops it under the poster's lock before any member goes.
    close();
}

void Button::setText(const String& newText)
{
    text = newText;
    repaint();
}

void Button::addListener(Listener* listener)
{
    if (listener != nullptr)
        (void) buttonListeners.add(listener);
}

void Button::removeListener(Listener* listener)
{
    (void) buttonListeners.removeFirst(listener);
}

Component::Rect Button::getPaintBounds() const
{
    return LookAndFeel::getFor(*this).getButtonPaintBounds(getBounds());
}

void Button::paint(PaintContext& context)
{
    LookAndFeel& lookAndFeel = LookAndFeel::getFor(*this);
    const Rect local { 0, 0, getWidth(), getHeight() };
    lookAndFeel.drawButtonBackground(context, local, isEnabled(), isMouseOver(), pressed);
    lookAndFeel.drawButtonText(context, local, text, isEnabled(), isMouseOver(), pressed);
}

// A listener may delete the button (a dialog's close button): every step after a call out
// runs only while it lives.
bool Button::callButtonListeners(void (Listener::*operation)(Button&))
{
    const WeakReference<Component> self(this);
    return callListeners(
        buttonListeners, [this, operation](Listener& l) { (l.*operation)(*this); },
        [&self] { return !self.wasDeleted(); });
}

void Button::mouseDown(const MouseEvent&)
{
    if (!isEnabled())
        return;
    pressed = true;
    if (!callButtonListeners(&Listener::buttonPressed))
        return;
    if (notifyOnDown && !reportClick())
        return;
    repaint();
}

void Button::mouseUp(const MouseEvent& event)
{
    if (!isEnabled())
        return;
    repaint();
    pressed = false;
    // The container keeps the pointer over the button that captured it, so whether it is
    // still over the button is a question of the release position.
    const bool inside = event.x >= 0 && event.y >= 0 && event.x < getWidth() && event.y < getHeight();
    if (!notifyOnDown && inside)
    {
        if (!reportClick())
            return;
        const WeakReference<Component> self(this);
        if (Component* parent = getParentComponent())
            parent->childClicked(this, 0);
        if (self.wasDeleted())
            return;
    }
    (void) callButtonListeners(&Listener::buttonReleased);
}

bool Button::reportClick()
{
    if (asynchronous)
    {
        postMessage(new ButtonNotificationMessage(*this, buttonListeners));
        return true;
    }
    return callButtonListeners(&Listener::buttonClicked);
}

void Button::handleMessage(Message* message)
{
    auto* notification = dynamic_cast<ButtonNotificationMessage*>(message);
    if (notification == nullptr || &notification->button != this)
        return;
    // The listeners of the click's time hear it, except those removed since: a listener
    // removes itself before it dies, and must then not be called.
    const WeakReference<Component> self(this);
    for (Listener* listener : notification->listeners)
    {
        if (self.wasDeleted())
            return;
        if (buttonListeners.contains(listener))
            listener->buttonClicked(*this);
    }
}
} // namespace d1framework
