#include "framework/gui/linux/X11EventTranslator.h"

#include "framework/gui/Window.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace d1framework
{
namespace
{
constexpr unsigned long clickIntervalMs = 400;
constexpr int clickDistance = 4;

constexpr int keyBackspace = 0x10000000;
constexpr int keyLeft = 0x10000001;
constexpr int keyRight = 0x10000002;
constexpr int keyUp = 0x10000003;
constexpr int keyDown = 0x10000004;
constexpr int keyControl = 0x10000005;
constexpr int keyOption = 0x10000006;
constexpr int keyShift = 0x10000007;
constexpr int keyCommand = 0x10000008;

constexpr unsigned int modifierMask = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// The framework's buttons with their X state bits, in the order lost presses are ended.
struct ButtonBits
{
    int button;
    unsigned int stateMask;
};
constexpr ButtonBits buttonBits[] = { { Window::buttonLeft, Button1Mask },
                                      { Window::buttonOther, Button2Mask },
                                      { Window::buttonRight, Button3Mask } };

int buttonsIn(unsigned int state)
{
    int buttons = 0;
    for (const ButtonBits& bits : buttonBits)
        if ((state & bits.stateMask) != 0)
            buttons |= bits.button;
    return buttons;
}

int frameworkButton(unsigned int xButton)
{
    switch (xButton)
    {
        case 1:
            return Window::buttonLeft;
        case 2:
            return Window::buttonOther;
        case 3:
            return Window::buttonRight;
        default:
            return 0;
    }
}

int mouseModifiersFrom(unsigned int state)
{
    return ((state & ControlMask) != 0 ? Window::modifierControl : 0)
           | ((state & ShiftMask) != 0 ? Window::modifierShift : 0);
}

// The framework's key code of an X key symbol, 0 when it has none.
int keyCodeFor(unsigned long symbol)
{
    switch (symbol)
    {
        case XK_Return:
        case XK_KP_Enter:
            return 13;
        case XK_BackSpace:
            return keyBackspace;
        case XK_Delete:
        case XK_KP_Delete:
            return 127;
        case XK_Tab:
        case XK_ISO_Left_Tab:
            return 9;
        case XK_Left:
        case XK_KP_Left:
            return keyLeft;
        case XK_Right:
        case XK_KP_Right:
            return keyRight;
        case XK_Up:
        case XK_KP_Up:
            return keyUp;
        case XK_Down:
        case XK_KP_Down:
            return keyDown;
        case XK_Escape:
            return 27;
        default:
            break;
    }
    if (symbol >= 0x20 && symbol <= 0x7E)
        return static_cast<int>(symbol);
    if (symbol >= XK_KP_0 && symbol <= XK_KP_9)
        return '0' + static_cast<int>(symbol - XK_KP_0);
    return 0;
}

// The X modifier mask a modifier key symbol changes, 0 for any other key.
unsigned int modifierMaskFor(unsigned long symbol)
{
    switch (symbol)
    {
        case XK_Control_L:
        case XK_Control_R:
            return ControlMask;
        case XK_Shift_L:
        case XK_Shift_R:
            return ShiftMask;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R:
            return Mod1Mask;
        case XK_Super_L:
        case XK_Super_R:
            return Mod4Mask;
        default:
            return 0;
    }
}
} // namespace

X11EventTranslator::X11EventTranslator(unsigned long window, unsigned long deleteAtom) noexcept
    : xWindow(window), deleteWindowAtom(deleteAtom)
{
}

void X11EventTranslator::noteOwnResize(unsigned long requestSerial) noexcept
{
    hasOwnResize = true;
    ownResizeSerial = requestSerial;
}

const std::vector<X11EventTranslator::Call>& X11EventTranslator::translate(XEvent& event, Environment& environment)
{
    calls.clear();
    switch (event.type)
    {
        case ButtonPress:
            buttonPressed(event);
            break;
        case ButtonRelease:
            buttonReleased(event);
            break;
        case MotionNotify:
            pointerMoved(event);
            break;
        case EnterNotify:
            pointerEntered(event);
            break;
        case LeaveNotify:
            pointerLeft(event, environment);
            break;
        case FocusOut:
            focusLeft(event);
            break;
        case KeyPress:
        case KeyRelease:
            if (wantsKeys)
                keyChanged(event, environment);
            break;
        case ConfigureNotify:
        {
            const XConfigureEvent& configure = event.xconfigure;
            // Serials count our own requests: a report made before the server read our last
            // resize describes a size we have left already.
            if (configure.window != xWindow
                || (hasOwnResize && static_cast<long>(configure.serial - ownResizeSerial) < 0))
                break;
            addArea(Call::Kind::configured, { configure.x, configure.y, configure.width, configure.height });
            break;
        }
        case Expose:
            // Part of the window lost its pixels (or shows for the first time).
            if (event.xexpose.window == xWindow)
                addArea(Call::Kind::exposed, { event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height });
            break;
        case MapNotify:
            if (event.xmap.window == xWindow)
                addArea(Call::Kind::exposed, { 0, 0, -1, -1 }); // the whole window
            break;
        case UnmapNotify:
            // Hidden: the press's release will go to whatever the pointer is over now.
            if (event.xunmap.window == xWindow)
                endPresses(heldButtons);
            break;
        case DestroyNotify:
            // The host destroyed its window and ours with it.
            if (event.xdestroywindow.window == xWindow)
            {
                endPresses(heldButtons);
                addSimple(Call::Kind::gone);
            }
            break;
        case ClientMessage:
            if (deleteWindowAtom != 0 && static_cast<unsigned long>(event.xclient.data.l[0]) == deleteWindowAtom)
                addSimple(Call::Kind::closeRequested);
            break;
        default:
            break;
    }
    return calls;
}

void X11EventTranslator::addSimple(Call::Kind kind)
{
    addArea(kind, {});
}

void X11EventTranslator::addArea(Call::Kind kind, Rectangle<int> area)
{
    Call call;
    call.kind = kind;
    call.area = area;
    calls.push_back(call);
}

void X11EventTranslator::addMouse(int kind, Point<int> position, int button, int clicks, float wheelX, float wheelY)
{
    Call call;
    call.kind = Call::Kind::mouse;
    call.mouseKind = kind;
    call.position = position;
    call.button = button;
    call.clicks = clicks;
    call.wheelX = wheelX;
    call.wheelY = wheelY;
    call.modifiers = mouseModifiers;
    if (kind != Window::mouseEnter && kind != Window::mouseExit)
        lastPosition = position;
    calls.push_back(call);
}

void X11EventTranslator::updateModifiers(unsigned int state)
{
    const unsigned int held = state & modifierMask;
    mouseModifiers = mouseModifiersFrom(held);
    Call modifiers;
    modifiers.kind = Call::Kind::mouseModifiers;
    modifiers.modifiers = mouseModifiers;
    calls.push_back(modifiers);
    if (held == modifierState)
        return;
    modifierState = held;
    struct Modifier
    {
        unsigned int mask;
        int key;
    };
    static constexpr Modifier order[] = {
        { Mod1Mask, keyOption }, { Mod4Mask, keyCommand }, { ShiftMask, keyShift }, { ControlMask, keyControl }
    };
    for (const Modifier& modifier : order)
    {
        Call call;
        call.kind = (held & modifier.mask) != 0 ? Call::Kind::keyDown : Call::Kind::keyUp;
        call.key = modifier.key;
        calls.push_back(call);
    }
    addSimple(Call::Kind::moveAtLastPosition);
}

void X11EventTranslator::endPresses(int buttons)
{
    buttons &= heldButtons;
    if (buttons == 0)
        return;
    addSimple(Call::Kind::unlockMouse);
    for (const ButtonBits& bits : buttonBits)
        if ((buttons & bits.button) != 0)
        {
            heldButtons &= ~bits.button;
            addMouse(Window::mouseUp, lastPosition, bits.button, 0);
        }
}

void X11EventTranslator::endPressesReleasedIn(unsigned int state)
{
    // The event's state lists the buttons down now: a press of ours missing there was
    // released where we could not see it.
    endPresses(heldButtons & ~buttonsIn(state));
}

void X11EventTranslator::buttonPressed(XEvent& event)
{
    const XButtonEvent& press = event.xbutton;
    updateModifiers(press.state);
    const Point<int> position { press.x, press.y };
    if (press.button >= 4 && press.button <= 7)
    {
        // Wheel buttons: 4 up, 5 down, 6 left, 7 right, one line each.
        const float wheelX = press.button == 6 ? 1.0f : press.button == 7 ? -1.0f : 0.0f;
        const float wheelY = press.button == 4 ? 1.0f : press.button == 5 ? -1.0f : 0.0f;
        addMouse(Window::mouseWheel, position, 0, 0, wheelX, wheelY);
        return;
    }
    const int which = frameworkButton(press.button);
    if (which == 0)
        return;
    endPressesReleasedIn(press.state);
    const bool repeated = which == lastClickButton && press.time - lastClickTime <= clickIntervalMs
                          && std::abs(position.x - lastClickPosition.x) <= clickDistance
                          && std::abs(position.y - lastClickPosition.y) <= clickDistance;
    clickCount = repeated ? clickCount + 1 : 1;
    lastClickButton = which;
    lastClickTime = press.time;
    lastClickPosition = position;
    pressPosition = position;
    heldButtons |= which;
    addMouse(Window::mouseDown, position, which, clickCount);
}

void X11EventTranslator::buttonReleased(XEvent& event)
{
    const XButtonEvent& release = event.xbutton;
    const int which = frameworkButton(release.button);
    if (which == 0)
        return;
    updateModifiers(release.state);
    // The state still holds the button being released.
    endPressesReleasedIn(release.state);
    if ((heldButtons & which) == 0)
        return; // its press was ended already
    heldButtons &= ~which;
    addSimple(Call::Kind::unlockMouse);
    addMouse(Window::mouseUp, { release.x, release.y }, which, 1);
}

void X11EventTranslator::pointerMoved(XEvent& event)
{
    const XMotionEvent& motion = event.xmotion;
    updateModifiers(motion.state);
    endPressesReleasedIn(motion.state);
    addMouse(Window::mouseMove, { motion.x, motion.y }, 0, 0);
    Call& move = calls.back();
    move.isPointerPosition = true;
    move.adjustsDrag = heldButtons != 0;
    move.pressPosition = pressPosition;
}

void X11EventTranslator::pointerEntered(XEvent& event)
{
    const XCrossingEvent& crossing = event.xcrossing;
    // A grab that starts moves the pointer to the grabbing window, which is not ours; and
    // the pointer coming back from a window inside ours never left.
    if (crossing.mode == NotifyGrab || crossing.detail == NotifyInferior)
        return;
    updateModifiers(crossing.state);
    endPressesReleasedIn(crossing.state);
    addMouse(Window::mouseEnter, { crossing.x, crossing.y }, 0, 0);
}

void X11EventTranslator::pointerLeft(XEvent& event, Environment& environment)
{
    const XCrossingEvent& crossing = event.xcrossing;
    if (crossing.detail == NotifyInferior)
        return; // into a window inside ours
    updateModifiers(crossing.state);
    endPressesReleasedIn(crossing.state);
    const Point<int> position { crossing.x, crossing.y };
    if (heldButtons != 0)
    {
        // A drag that leaves the window goes on while the button's grab holds. It ends
        // without a release when a grab ended or was taken (NotifyUngrab, NotifyGrab), or
        // when the window is no longer on screen (the server drops the grab then).
        if (crossing.mode == NotifyNormal && environment.isViewable())
        {
            addSimple(Call::Kind::arrowCursor);
            addMouse(Window::mouseExit, position, 0, 0);
            return;
        }
        endPresses(heldButtons);
    }
    // mouseExited first: its releases hover whatever lies under position (a grab leaves the
    // pointer over the window), and the exit after it ends that hover.
    Call exited;
    exited.kind = Call::Kind::mouseExited;
    exited.position = position;
    calls.push_back(exited);
    addSimple(Call::Kind::arrowCursor);
    addMouse(Window::mouseExit, position, 0, 0);
}

void X11EventTranslator::focusLeft(XEvent& event)
{
    const XFocusChangeEvent& focus = event.xfocus;
    // A keyboard grab lends the focus for a while and gives it back (NotifyUngrab then
    // brings a FocusIn); NotifyInferior and NotifyPointer are not our window losing it.
    if (focus.mode == NotifyGrab || focus.detail == NotifyInferior || focus.detail == NotifyPointer)
        return;
    endPresses(heldButtons);
    addSimple(Call::Kind::focusLost);
}

void X11EventTranslator::keyChanged(XEvent& event, Environment& environment)
{
    const bool down = event.type == KeyPress;
    char text[8] = {};
    const unsigned long symbol = environment.lookUpKey(event, text, static_cast<int>(sizeof(text)));
    if (const unsigned int mask = modifierMaskFor(symbol))
    {
        // The state is the one before this key: the change is delivered as it happens.
        updateModifiers(down ? (event.xkey.state | mask) : (event.xkey.state & ~mask));
        return;
    }
    updateModifiers(event.xkey.state);
    int key = keyCodeFor(symbol);
    if (key == 0)
    {
        const unsigned char first = static_cast<unsigned char>(text[0]);
        if (first >= 0x20 && first != 0x7F)
            key = first;
    }
    if (key == 0)
        return;
    Call call;
    call.kind = down ? Call::Kind::keyDown : Call::Kind::keyUp;
    call.key = key;
    call.nativeKey = static_cast<int>(event.xkey.keycode & 0xFFFF);
    calls.push_back(call);
}
} // namespace d1framework
