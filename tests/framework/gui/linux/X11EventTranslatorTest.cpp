/*
 * Tests X11EventTranslator without an X server. FakeServer answers isViewable from a flag the test
 * sets, hand-built XEvents go through translate, and describe turns the calls it returns into
 * short lines compared with an expected list. Pressed sets up a left-button drag, so cases can
 * check how a press whose release is never seen is ended: with an unlock and a release of 0 clicks
 * where the pointer was last seen. Other tests cover crossings and focus changes with no press
 * held, and ConfigureNotify reports older than the serial given to noteOwnResize.
 */
#include "framework/gui/linux/X11EventTranslator.h"

#include "framework/gui/Window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <climits>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// The window id the translator is built for; every test event names it.
constexpr unsigned long ourWindow = 0x400001;

// The server's answers, as a test sets them.
class FakeServer final : public X11EventTranslator::Environment
{
public:
    bool isViewable() override { return viewable; }
    // No key events are translated here, so the key lookup has nothing to give.
    unsigned long lookUpKey(XEvent&, char*, int) override { return 0; }

    bool viewable = true;
};

// time defaults to 1000; the another-press case passes 5000, and its expected clicks 1 shows that
// it counts as a fresh click.
XEvent button(int type, unsigned int which, int x, int y, unsigned int state, unsigned long time = 1000)
{
    XEvent event {};
    event.xbutton.type = type;
    event.xbutton.window = ourWindow;
    event.xbutton.button = which;
    event.xbutton.x = x;
    event.xbutton.y = y;
    event.xbutton.state = state;
    event.xbutton.time = time;
    return event;
}

XEvent motion(int x, int y, unsigned int state)
{
    XEvent event {};
    event.xmotion.type = MotionNotify;
    event.xmotion.window = ourWindow;
    event.xmotion.x = x;
    event.xmotion.y = y;
    event.xmotion.state = state;
    return event;
}

XEvent crossing(int type, int mode, int detail, int x, int y, unsigned int state)
{
    XEvent event {};
    event.xcrossing.type = type;
    event.xcrossing.window = ourWindow;
    event.xcrossing.mode = mode;
    event.xcrossing.detail = detail;
    event.xcrossing.x = x;
    event.xcrossing.y = y;
    event.xcrossing.state = state;
    return event;
}

XEvent focusOut(int mode, int detail)
{
    XEvent event {};
    event.xfocus.type = FocusOut;
    event.xfocus.window = ourWindow;
    event.xfocus.mode = mode;
    event.xfocus.detail = detail;
    return event;
}

XEvent unmapped()
{
    XEvent event {};
    event.xunmap.type = UnmapNotify;
    event.xunmap.window = ourWindow;
    event.xunmap.event = ourWindow;
    return event;
}

XEvent configured(unsigned long serial, int width, int height)
{
    XEvent event {};
    event.xconfigure.type = ConfigureNotify;
    event.xconfigure.serial = serial;
    event.xconfigure.window = ourWindow;
    event.xconfigure.event = ourWindow;
    event.xconfigure.width = width;
    event.xconfigure.height = height;
    return event;
}

// The calls as short lines; the modifier bits every event with a state carries are left out.
std::vector<std::string> describe(const std::vector<X11EventTranslator::Call>& calls)
{
    using Kind = X11EventTranslator::Call::Kind;
    // Indexed by call.mouseKind, so its order has to follow the numbering of Window's mouse kinds.
    static const char* const mouseKinds[] = { "wheel", "down", "move", "up", "enter", "exit" };
    std::vector<std::string> lines;
    for (const X11EventTranslator::Call& call : calls)
    {
        const std::string at = " at " + std::to_string(call.position.x) + "," + std::to_string(call.position.y);
        switch (call.kind)
        {
            case Kind::mouse:
            {
                std::string line = mouseKinds[call.mouseKind];
                // Only presses and releases carry a button and a click count.
                if (call.mouseKind == Window::mouseDown || call.mouseKind == Window::mouseUp)
                    line += " " + std::to_string(call.button) + " clicks " + std::to_string(call.clicks);
                lines.push_back(line + at);
                break;
            }
            case Kind::mouseModifiers:
                break;
            case Kind::unlockMouse:
                lines.push_back("unlock");
                break;
            case Kind::arrowCursor:
                lines.push_back("arrow");
                break;
            case Kind::focusLost:
                lines.push_back("focusLost");
                break;
            case Kind::mouseExited:
                lines.push_back("exited" + at);
                break;
            case Kind::configured:
                lines.push_back("configured " + std::to_string(call.area.width) + "x" + std::to_string(call.area.height));
                break;
            // Any other kind still shows up as a line, so an unexpected call fails the comparison
            // instead of vanishing.
            default:
                lines.push_back("other");
                break;
        }
    }
    return lines;
}

using Lines = std::vector<std::string>;

// A translator with the left button pressed at (30, 30) and dragged to (32, 37).
struct Pressed
{
    // The press has state 0 (nothing held before), the drag has Button1Mask, so the last position
    // seen is 32,37, where the lost-release cases end the press.
    Pressed()
    {
        XEvent press = button(ButtonPress, 1, 30, 30, 0);
        translator.translate(press, server);
        XEvent drag = motion(32, 37, Button1Mask);
        translator.translate(drag, server);
    }

    Lines translate(XEvent event) { return describe(translator.translate(event, server)); }

    FakeServer server;
    X11EventTranslator translator { ourWindow, 0 };
};
} // namespace

TEST(X11EventTranslator, APressWhoseReleaseTheWindowNeverSeesEndsWhereThePointerWasLastSeen)
{
    // An unlock, then button 1 released with 0 clicks at the last position seen.
    const Lines ended { "unlock", "up 1 clicks 0 at 32,37" };
    struct Case
    {
        const char* what;
        XEvent event;
        bool viewable;
        Lines expected;
    };
    const Case cases[] = {
        // Our window or one around it is hidden: the server drops the button's grab.
        { "unmapped", unmapped(), true, ended },
        { "left while hidden", crossing(LeaveNotify, NotifyNormal, NotifyAncestor, 32, 37, Button1Mask), false,
          { "unlock", "up 1 clicks 0 at 32,37", "exited at 32,37", "arrow", "exit at 32,37" } },
        { "grab ended with the button still down", crossing(LeaveNotify, NotifyUngrab, NotifyAncestor, 90, 10, Button1Mask),
          true, { "unlock", "up 1 clicks 0 at 32,37", "exited at 90,10", "arrow", "exit at 90,10" } },
        { "grab taken", crossing(LeaveNotify, NotifyGrab, NotifyAncestor, 32, 37, Button1Mask), true,
          { "unlock", "up 1 clicks 0 at 32,37", "exited at 32,37", "arrow", "exit at 32,37" } },
        { "keyboard focus lost", focusOut(NotifyNormal, NotifyNonlinear), true, { "unlock", "up 1 clicks 0 at 32,37", "focusLost" } },
        // Events whose state shows the button up already: it was released elsewhere.
        { "a move without the button", motion(50, 60, 0), true, { "unlock", "up 1 clicks 0 at 32,37", "move at 50,60" } },
        { "an enter without the button", crossing(EnterNotify, NotifyNormal, NotifyAncestor, 5, 6, 0), true,
          { "unlock", "up 1 clicks 0 at 32,37", "enter at 5,6" } },
        { "another press", button(ButtonPress, 1, 70, 20, 0, 5000), true,
          { "unlock", "up 1 clicks 0 at 32,37", "down 1 clicks 1 at 70,20" } },
        // Nothing was lost: the drag goes on outside the window, or the release is seen.
        { "dragged out", crossing(LeaveNotify, NotifyNormal, NotifyAncestor, 200, 37, Button1Mask), true,
          { "arrow", "exit at 200,37" } },
        { "released", button(ButtonRelease, 1, 33, 38, Button1Mask), true, { "unlock", "up 1 clicks 1 at 33,38" } },
        { "keyboard grabbed for a while", focusOut(NotifyGrab, NotifyNonlinear), true, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pressed pressed;
        // Set before the event, because the hidden-window case depends on what isViewable answers.
        pressed.server.viewable = c.viewable;
        EXPECT_EQ(pressed.translate(c.event), c.expected);
        // An empty result means the press is still held, so there is no late release to check.
        if (c.expected == Lines {})
            continue;
        // A release arriving after the press was ended says nothing more.
        if (pressed.translator.getHeldButtons() == 0)
        {
            // The button press has been ended, so a release arriving afterwards is swallowed.
            EXPECT_EQ(pressed.translate(button(ButtonRelease, 1, 40, 40, Button1Mask)), Lines {});
        }
    }
}

TEST(X11EventTranslator, TheMouseLockMovesTheLastPositionALostReleaseIsGivenAt)
{
    Pressed pressed;
    pressed.translator.noteDeliveredPosition({ 30, 120 }); // the lock turned the drag into this
    EXPECT_EQ(pressed.translate(unmapped()), (Lines { "unlock", "up 1 clicks 0 at 30,120" }));
}

TEST(X11EventTranslator, EveryHeldButtonEndsAndOnlyTheMissingOnesFromAState)
{
    FakeServer server;
    X11EventTranslator translator { ourWindow, 0 };
    XEvent left = button(ButtonPress, 1, 10, 10, 0);
    translator.translate(left, server);
    // The state shows the left button already down when the right one is pressed.
    XEvent right = button(ButtonPress, 3, 10, 10, Button1Mask);
    translator.translate(right, server);
    // The left button went up elsewhere; the right one is still down.
    XEvent drag = motion(12, 12, Button3Mask);
    // The move's state holds only the right button, so only the left one is ended, at 10,10 where
    // it was last seen, before the move itself.
    EXPECT_EQ(describe(translator.translate(drag, server)), (Lines { "unlock", "up 1 clicks 0 at 10,10", "move at 12,12" }));
    EXPECT_EQ(translator.getHeldButtons(), Window::buttonRight);
    XEvent hidden = unmapped();
    // The right button's release shows as 4, not X's button number 3, and at 12,12, the position
    // the move left.
    EXPECT_EQ(describe(translator.translate(hidden, server)), (Lines { "unlock", "up 4 clicks 0 at 12,12" }));
}

TEST(X11EventTranslator, CrossingsWithoutAPressAreEntersAndExitsWhereThePointerReallyMoved)
{
    struct Case
    {
        const char* what;
        XEvent event;
        Lines expected;
    };
    // A leave into a window inside ours, an enter that starts a grab elsewhere and a focus change
    // that follows the pointer give no calls.
    const Case cases[] = {
        { "left", crossing(LeaveNotify, NotifyNormal, NotifyAncestor, 5, 6, 0), { "exited at 5,6", "arrow", "exit at 5,6" } },
        // A grab elsewhere takes the pointer's events away from the window.
        { "grab taken", crossing(LeaveNotify, NotifyGrab, NotifyAncestor, 5, 6, 0), { "exited at 5,6", "arrow", "exit at 5,6" } },
        // The end of our own button grab, after a release outside the window.
        { "grab ended outside", crossing(LeaveNotify, NotifyUngrab, NotifyAncestor, 240, 6, 0),
          { "exited at 240,6", "arrow", "exit at 240,6" } },
        { "into a window inside ours", crossing(LeaveNotify, NotifyNormal, NotifyInferior, 5, 6, 0), {} },
        { "entered", crossing(EnterNotify, NotifyNormal, NotifyAncestor, 5, 6, 0), { "enter at 5,6" } },
        { "grab elsewhere ended", crossing(EnterNotify, NotifyUngrab, NotifyAncestor, 5, 6, 0), { "enter at 5,6" } },
        { "grab elsewhere started", crossing(EnterNotify, NotifyGrab, NotifyAncestor, 5, 6, 0), {} },
        { "focus went with the pointer", focusOut(NotifyNormal, NotifyPointer), {} },
        { "focus lost", focusOut(NotifyNormal, NotifyNonlinear), { "focusLost" } },
        { "focus lost when a grab ended", focusOut(NotifyUngrab, NotifyNonlinear), { "focusLost" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeServer server;
        X11EventTranslator translator { ourWindow, 0 };
        XEvent event = c.event;
        EXPECT_EQ(describe(translator.translate(event, server)), c.expected);
    }
}

TEST(X11EventTranslator, ConfigureReportsOlderThanOurLastResizeAreIgnored)
{
    struct Case
    {
        const char* what;
        unsigned long ownResize;
        unsigned long reportSerial;
        bool reported;
    };
    // The wrap cases need a comparison modulo the word size: 3 minus (ULONG_MAX - 1) is 5, so that
    // report is newer; ULONG_MAX minus 2 is -3, so that one is older.
    const Case cases[] = {
        { "made before our resize", 10, 9, false },
        { "the echo of our resize", 10, 10, true },
        { "a later change by the host", 10, 14, true },
        { "serials that wrapped round", ULONG_MAX - 1, 3, true },
        { "before a resize just below the wrap", 2, ULONG_MAX, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeServer server;
        X11EventTranslator translator { ourWindow, 0 };
        // Records the serial of the translator's own resize; reports with an older serial are
        // ignored.
        translator.noteOwnResize(c.ownResize);
        XEvent event = configured(c.reportSerial, 200, 100);
        EXPECT_EQ(describe(translator.translate(event, server)), c.reported ? Lines { "configured 200x100" } : Lines {});
    }
    // Without a resize of ours every report counts.
    FakeServer server;
    X11EventTranslator translator { ourWindow, 0 };
    XEvent event = configured(1, 90, 60);
    EXPECT_EQ(describe(translator.translate(event, server)), Lines { "configured 90x60" });
}
} // namespace d1framework
