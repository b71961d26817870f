#pragma once

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/Message.h"
#include "framework/foundation/MessagePoster.h"
#include "framework/foundation/String.h"
#include "framework/graphics/Font.h"
#include "framework/gui/Component.h"

namespace d1framework
{
/** A push button that reports press, click and release to its listeners; a click is reported
    on release inside the button (or, with notify on down, on the press), at once or, when
    asynchronous, through a message posted to itself. Owned by its parent; main thread only. */
class Button : public Component, public MessagePoster
{
public:
    /** Hears a button's press, click and release; every operation does nothing by default.
        Not owned; a listener removes itself before it dies. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void buttonPressed(Button& /*button*/) {}
        virtual void buttonClicked(Button& /*button*/) {}
        virtual void buttonReleased(Button& /*button*/) {}
    };

    explicit Button(const String& newText);
    /** Pending click messages are dropped unhandled. */
    ~Button() override;

    void setText(const String& newText);
    const String& getText() const noexcept { return text; }
    bool isDown() const noexcept { return pressed; }
    void setNotifyOnDown(bool shouldNotifyOnDown) noexcept { notifyOnDown = shouldNotifyOnDown; }
    void setAsynchronous(bool shouldBeAsynchronous) noexcept { asynchronous = shouldBeAsynchronous; }
    /** Appends every time: a listener added twice hears everything twice. */
    void addListener(Listener* listener);
    /** Removes the first match. */
    void removeListener(Listener* listener);
    using Component::addListener;
    using Component::removeListener;

    Rect getPaintBounds() const override;
    void paint(PaintContext& context) override;
    void mouseDown(const MouseEvent& event) override;
    void mouseUp(const MouseEvent& event) override;
    /** Delivers a click posted by an asynchronous button. */
    void handleMessage(Message* message) override;

private:
    // False when a listener deleted the button.
    bool reportClick();
    bool callButtonListeners(void (Listener::*operation)(Button&));

    String text;
    bool notifyOnDown = false;
    bool pressed = false;
    bool asynchronous = false;
    GrowableArray<Listener*> buttonListeners;
    Font font;
};

/** A click on its way to a button's listeners: the listeners registered when it was made. */
class ButtonNotificationMessage final : public Message
{
public:
    ButtonNotificationMessage(Button& newButton, const GrowableArray<Button::Listener*>& currentListeners);

    Button& button;
    GrowableArray<Button::Listener*> listeners;
};
} // namespace d1framework
