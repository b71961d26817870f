#pragma once

#include "framework/foundation/Point.h"
#include "framework/foundation/Rectangle.h"
#include "framework/foundation/Size.h"

#include <vector>

union _XEvent;

namespace d1framework
{
/** Turns the X events of one window into the calls its Window hears, in order: mouse events
    with click counts and wheel steps, modifier keys, crossings, focus loss, sizes and
    exposures. It keeps the input state that needs (buttons pressed, the last position, the
    modifiers held, the last size we asked for) and asks its Environment for the little only
    the server knows; it makes no call itself, so it runs without an X server. Ends a press
    whose release the window will never see: when the window is hidden or loses the
    keyboard, when a grab takes the pointer away, or when an event shows the button up
    already. Main thread only. */
class X11EventTranslator
{
public:
    /** One call of the Window, made by the peer. */
    struct Call
    {
        enum class Kind
        {
            /** Window::mouseEvent with the fields below. */
            mouse,
            /** Window::keyDown / keyUp (key, nativeKey). */
            keyDown,
            keyUp,
            /** The mouse modifier bits (1 Control, 2 Shift) of the event, stored for every window. */
            mouseModifiers,
            /** Window::sendMouseMoveAtLastPosition, after a change of modifiers. */
            moveAtLastPosition,
            /** Window::setMouseLocked (false): a press ended. */
            unlockMouse,
            /** The pointer left: the arrow is the cursor again. */
            arrowCursor,
            /** Window::focusLost (0). */
            focusLost,
            /** Window::mouseExited (position): the pointer has left and no press goes on; it
                comes before the exit event. */
            mouseExited,
            /** The server reports the window at area (its origin and size). */
            configured,
            /** Window::exposed (area); a negative width means the whole window. */
            exposed,
            /** The server destroyed the window. */
            gone,
            /** The user closed a window of its own. */
            closeRequested
        };

        Kind kind = Kind::mouse;
        int mouseKind = 0;
        Point<int> position;
        int button = 0;
        int clicks = 0;
        float wheelX = 0.0f;
        float wheelY = 0.0f;
        int modifiers = 0;
        /** A drag: the Window's mouse lock turns position into pressPosition plus its motion. */
        bool adjustsDrag = false;
        Point<int> pressPosition;
        /** A move that is the pointer's own new position (Window::setLastMousePosition). */
        bool isPointerPosition = false;
        int key = 0;
        int nativeKey = 0;
        Rectangle<int> area;
    };

    /** What only the server knows. */
    class Environment
    {
    public:
        virtual ~Environment() = default;
        /** Whether the window and all its ancestors are mapped now. */
        virtual bool isViewable() = 0;
        /** The key symbol and the text (at most textSize - 1 bytes, NUL-ended) of a key event. */
        virtual unsigned long lookUpKey(_XEvent& keyEvent, char* text, int textSize) = 0;
    };

    /** xWindow: the window whose structure events count; deleteWindowAtom: the close
        protocol's atom of a window of its own (0 for a child window). */
    X11EventTranslator(unsigned long xWindow, unsigned long deleteWindowAtom) noexcept;

    /** The calls for one event; the list is valid until the next translate. */
    const std::vector<Call>& translate(_XEvent& event, Environment& environment);

    /** Key events are translated only while the window asks for the keyboard. */
    void setWantsKeys(bool wanted) noexcept { wantsKeys = wanted; }
    /** The request serial of our own latest resize: reports the server made before it
        describe an older size and are ignored. */
    void noteOwnResize(unsigned long requestSerial) noexcept;
    /** The position a mouse call finally went out with (the mouse lock may move a drag's). */
    void noteDeliveredPosition(Point<int> position) noexcept { lastPosition = position; }
    /** Framework bits (1 left, 2 other, 4 right) of the buttons pressed and not yet released. */
    int getHeldButtons() const noexcept { return heldButtons; }

private:
    void updateModifiers(unsigned int state);
    // Ends the presses of buttons whose release went elsewhere: the mouse is unlocked and
    // each goes up where the pointer was last seen.
    void endPresses(int buttons);
    void endPressesReleasedIn(unsigned int state);
    void addMouse(int kind, Point<int> position, int button, int clicks, float wheelX = 0.0f, float wheelY = 0.0f);
    void addSimple(Call::Kind kind);
    void addArea(Call::Kind kind, Rectangle<int> area);
    void buttonPressed(_XEvent& event);
    void buttonReleased(_XEvent& event);
    void pointerMoved(_XEvent& event);
    void pointerEntered(_XEvent& event);
    void pointerLeft(_XEvent& event, Environment& environment);
    void focusLeft(_XEvent& event);
    void keyChanged(_XEvent& event, Environment& environment);

    std::vector<Call> calls;
    const unsigned long xWindow;
    const unsigned long deleteWindowAtom;
    bool wantsKeys = false;
    bool hasOwnResize = false;
    unsigned long ownResizeSerial = 0;
    unsigned int modifierState = 0; // X modifier bits last delivered
    int mouseModifiers = 0;
    int heldButtons = 0;
    Point<int> lastPosition;
    Point<int> pressPosition;
    int lastClickButton = 0;
    unsigned long lastClickTime = 0;
    Point<int> lastClickPosition;
    int clickCount = 0;
};
} // namespace d1framework
