/*
 * Tests how ComponentsContainer routes mouse, wheel, key, focus, drag-and-drop, repaint and scroll
 * traffic through a small component tree. Probe components record each callback they receive into
 * the shared events list, and ListenerLog records what the container reports to its listeners.
 * Scene builds a 200 x 100 root with two side-by-side children and attaches the listener. It then
 * clears the dirty state and the event list, so each test starts from an empty log. Tests drive
 * the container directly and compare the logs with exact expected sequences, so the order of
 * delivery matters. Tests that need a Window install a factory that makes no peer and restore the
 * previous factory afterwards.
 */
#include "framework/gui/ComponentsContainer.h"

#include "framework/graphics/PaintContext.h"
#include "framework/gui/Component.h"
#include "framework/gui/Window.h"
#include "framework/gui/WindowPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
using Rect = ComponentsContainer::Rect;

// Shared by every Probe and cleared by the Scene constructor. Tests compare the whole vector, so
// both the order of entries and any extra entry count.
std::vector<std::string> events;

// Logs what the container tells it, with the event position in its own coordinates.
class Probe : public Component
{
public:
    // The label starts every line this probe logs and names it in the messages other probes and
    // the listener write.
    explicit Probe(std::string newLabel) : label(std::move(newLabel)) {}

    void mouseEnter(const MouseEvent&) override { log("enter"); }
    void mouseExit(const MouseEvent&) override { log("exit"); }
    void mouseMove(const MouseEvent& e) override { log("move", e); }
    void mouseDrag(const MouseEvent& e) override { log("drag", e); }
    void mouseDown(const MouseEvent& e) override { log("down", e); }
    void mouseUp(const MouseEvent& e) override { log("up", e); }
    // Returning false sends the wheel on to the parent. Only a probe with takesWheel set stops it
    // there.
    bool handleMouseWheel(const MouseEvent& e) override
    {
        log("wheel", e);
        return takesWheel;
    }
    void focusGained() override { log("focusGained"); }
    void focusLost() override { log("focusLost"); }
    // The key is logged before the decision. It counts as taken only when it matches takesKey;
    // otherwise the base Component decides.
    bool keyPressed(const KeyPress& key) override
    {
        log("key " + std::to_string(key.keyCode));
        return key.keyCode == takesKey || Component::keyPressed(key);
    }
    // Nothing is logged here, so a key taken at this stage leaves the events list empty.
    bool focusedKeyDown(const KeyPress& key) override { return key.keyCode == takesFocusedKey; }
    void update(Component*, int32_t) override { log("update"); }
    bool isDragTarget() override { return dragTarget; }
    // Logs the offered value and the position in this probe's own coordinates, and accepts every
    // offer. Whether an offer is made depends on isDragTarget.
    bool isInterestedInDragItem(Component*, Component*, int64_t value, Point<int32_t> at) override
    {
        log("interested " + std::to_string(value) + " at " + std::to_string(at.x) + "," + std::to_string(at.y));
        return true;
    }
    void itemDropped(Component* source, Component*, int64_t value, Point<int32_t>) override
    {
        log("dropped " + std::to_string(value) + " from " + static_cast<Probe*>(source)->label);
    }
    void mousePressedElsewhere(Component* hit) override
    {
        // The hit component may be null, which is logged as "none".
        log(std::string("pressedElsewhere ") + (hit != nullptr ? static_cast<Probe*>(hit)->label : "none"));
    }

    std::string label;
    bool takesWheel = false;
    int32_t takesKey = -1;
    int32_t takesFocusedKey = -1;
    bool dragTarget = false;

private:
    void log(const std::string& what) { events.push_back(label + " " + what); }
    // Logs lines such as "a down 10,10", with the coordinates the event carries.
    void log(const std::string& what, const MouseEvent& e)
    {
        events.push_back(label + " " + what + " " + std::to_string(e.x) + "," + std::to_string(e.y));
    }
};

class ListenerLog final : public ComponentsContainer::Listener
{
public:
    // Kept as rectangles so tests can compare them with the requested areas directly.
    void repaintRequested(Rect area) override { repaints.push_back(area); }
    void areaScrolled(Rect source, Rect destination) override
    {
        calls.push_back("scrolled " + text(source) + " -> " + text(destination));
    }
    void blitRequested(Rect source, Rect destination) override
    {
        calls.push_back("blit " + text(source) + " -> " + text(destination));
    }
    void focusChanged(Component* newFocus) override
    {
        calls.push_back("focus " + (newFocus != nullptr ? static_cast<Probe*>(newFocus)->label : std::string("none")));
    }

    // Formats a rectangle as "x,y,width,height". It is used in the logged calls and as a trace
    // label.
    static std::string text(Rect r)
    {
        return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + ","
             + std::to_string(r.height);
    }

    std::vector<Rect> repaints;
    std::vector<std::string> calls;
};

// A 200 x 100 root with two side-by-side children: a (0, 0, 100, 100) and b (100, 0, 100, 100).
struct Scene
{
    // Bounds are set before the children are added, and the container gets its size before the
    // listener is attached. Clearing dirty state and events last keeps this setup out of every
    // test's expectations.
    Scene()
    {
        root->setBounds(0, 0, 200, 100, false);
        a->setBounds(0, 0, 100, 100, false);
        b->setBounds(100, 0, 100, 100, false);
        root->addAndMakeVisible(a);
        root->addAndMakeVisible(b);
        container.setRootComponent(root, true, false);
        container.setSize({ 200, 100 });
        container.addListener(&log);
        container.clearDirty();
        events.clear();
    }
    // log is destroyed before container, because members are destroyed in reverse order. Removing
    // it here keeps the container from calling a destroyed listener while it is torn down.
    ~Scene() { container.removeListener(&log); }

    // Wraps handleMouseEvent with both wheel amounts zero. Defaults are button 0, one click and
    // source 0.
    void send(int32_t kind, Point<int32_t> at, int32_t button = 0, int32_t clicks = 1, int32_t source = 0)
    {
        container.handleMouseEvent(source, kind, at, button, clicks, 0.0f, 0.0f, 0);
    }

    ComponentsContainer container { nullptr };
    Probe* root = new Probe("root");
    Probe* a = new Probe("a");
    Probe* b = new Probe("b");
    ListenerLog log;
};

using Events = std::vector<std::string>;
// Button values as passed to send; getMouseEvent reports the same value back in buttons.
constexpr int32_t left = 1;
constexpr int32_t right = 4;

// With no peer, a Window can be built and used for pointer locking and moves without a display.
std::unique_ptr<WindowPeer> makeNoPeer(Window&, const WindowPeer::Options&)
{
    return nullptr;
}

// A window without a peer that counts the moves sent to it.
class MoveCounter final : public Window
{
public:
    MoveCounter() : Window({ 0, 0, 10, 10 }, 0, String(), nullptr) {}
    // Counts only moves, which is what the container sends when the modifiers change.
    void mouseEvent(int, int kind, Point<int>, int, int, float, float, int) override
    {
        if (kind == mouseMove)
            ++numMoves;
    }
    int numMoves = 0;
};
} // namespace

// A second button pressed while a holds the pointer goes to a, even though the pointer is over b.
// Hover moves to b only when the last button goes up.
TEST(ComponentsContainer, SecondButtonKeepsTheCaptureAndHoverChangesOnlyAtTheLastUp)
{
    Scene scene;
    scene.send(ComponentsContainer::mouseMove, { 10, 10 });
    scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left);
    scene.send(ComponentsContainer::mouseMove, { 150, 20 });                // over b, but a holds the pointer
    scene.send(ComponentsContainer::mouseDown, { 150, 20 }, right);         // the second button
    EXPECT_EQ(scene.container.getComponentUnderMouse(true), scene.a);
    EXPECT_EQ(scene.container.getComponentUnderMouse(false), scene.a);
    scene.send(ComponentsContainer::mouseUp, { 150, 20 }, right);
    EXPECT_EQ(scene.container.getComponentUnderMouse(false), scene.a);
    scene.send(ComponentsContainer::mouseUp, { 150, 20 }, left);            // hover moves now
    EXPECT_EQ(scene.container.getComponentUnderMouse(false), scene.b);
    EXPECT_EQ(scene.container.getComponentUnderMouse(true), nullptr);

    // a sits at the origin, so its coordinates equal the container's. The move while a button is
    // held arrives as a drag.
    const Events expected { "a enter",      "a move 10,10",  "a down 10,10", "a drag 150,20", "a down 150,20",
                            "a up 150,20", "a up 150,20",   "a exit",       "b enter" };
    EXPECT_EQ(events, expected);
}

TEST(ComponentsContainer, APressOfAButtonStillDownEndsTheLostPressFirst)
{
    // The release of the first press never arrived (the host hid the window, a grab took
    // the pointer): the held component gets its up where the pointer was last seen, the
    // pointer lock ends, and the new press goes where it is aimed.
    struct Case
    {
        const char* what;
        Point<int32_t> secondAt;
        int32_t clicks;
        Events expected;
    };
    // In the first case b starts at x 100, so the press at 150,20 reaches b as 50,20. In the
    // others the new press stays with a.
    const Case cases[] = {
        { "a press elsewhere",
          { 150, 20 },
          1,
          { "a enter", "a down 10,10", "a drag 30,40", "a up 30,40", "a exit", "b enter", "b down 50,20" } },
        { "a press in the same place",
          { 30, 40 },
          1,
          { "a enter", "a down 10,10", "a drag 30,40", "a up 30,40", "a down 30,40" } },
        { "a double click",
          { 30, 40 },
          2,
          { "a enter", "a down 10,10", "a drag 30,40", "a up 30,40", "a down 30,40" } },
    };
    // Each case builds its own scene and window and installs the no-peer factory for that case
    // only.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const WindowPeer::Factory previous = WindowPeer::setFactory(&makeNoPeer);
        Scene scene;
        MoveCounter window;
        // The container needs the window so that the lost press can end the window's pointer lock.
        scene.container.setWindow(&window);
        scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left, 1);
        window.setMouseLocked(true); // as a knob does
        scene.send(ComponentsContainer::mouseMove, { 30, 40 });
        scene.send(ComponentsContainer::mouseDown, c.secondAt, left, c.clicks);
        EXPECT_EQ(events, c.expected);
        EXPECT_FALSE(window.isMouseLocked());
        // The record describes the new press: its click count and its button, not those of the
        // press that was lost.
        EXPECT_EQ(scene.container.getMouseEvent(0)->clickCount, c.clicks);
        EXPECT_EQ(scene.container.getMouseEvent(0)->buttons, left);
        // scene outlives window here, so the container is detached before window is destroyed at
        // the end of the iteration.
        scene.container.setWindow(nullptr);
        WindowPeer::setFactory(previous);
    }
}

TEST(ComponentsContainer, EventSourcesOutsideTheRecordsAreIgnored)
{
    Scene scene;
    // Values below zero and from numMouseSources up are dropped without any callback, and they
    // have no event record.
    for (int32_t source : { -1, ComponentsContainer::numMouseSources, 1000 })
    {
        SCOPED_TRACE(source);
        scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left, 1, source);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(scene.container.getMouseEvent(source), nullptr);
    }
    // The highest valid source works normally: 150 - 100 puts b's press at 50,10.
    scene.send(ComponentsContainer::mouseDown, { 150, 10 }, left, 1, ComponentsContainer::numMouseSources - 1);
    EXPECT_EQ(events, (Events { "b enter", "b down 50,10" }));
}

TEST(ComponentsContainer, WheelGoesUpUntilTakenWithPositionsOfTheComponentAsked)
{
    Scene scene;
    scene.root->takesWheel = true;
    // At 130,40 the pointer is over b, which sees 30,40 and declines. root, at the origin, sees
    // 130,40 and takes the wheel. The second float is the vertical amount.
    scene.container.handleMouseEvent(0, ComponentsContainer::mouseWheel, { 130, 40 }, 0, 0, 0.0f, 1.0f, 0);
    EXPECT_EQ(events, (Events { "b enter", "b wheel 30,40", "root wheel 130,40" }));
    EXPECT_EQ(scene.container.getMouseEvent(0)->wheelY, 1.0f);
}

TEST(ComponentsContainer, LeavingTheWindowEndsHoverUnlessAButtonHoldsIt)
{
    Scene scene;
    // While a button holds a, leaving the window keeps a hovered. After the up, the next exit ends
    // the hover and a gets its exit.
    scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left);
    scene.send(ComponentsContainer::mouseExit, { 0, 0 });
    EXPECT_EQ(scene.container.getComponentUnderMouse(false), scene.a);
    scene.send(ComponentsContainer::mouseUp, { 10, 10 }, left);
    scene.send(ComponentsContainer::mouseExit, { 0, 0 });
    EXPECT_EQ(scene.container.getComponentUnderMouse(false), nullptr);
    EXPECT_EQ(events.back(), "a exit");
}

TEST(ComponentsContainer, ModalComponentsTakeTheMouseAlone)
{
    Scene scene;
    // With b modal, the press over a produces no callback at all. The press at 110,10 reaches b at
    // 10,10.
    scene.container.addModalComponent(scene.b);
    scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left);
    EXPECT_TRUE(events.empty());
    scene.send(ComponentsContainer::mouseDown, { 110, 10 }, left);
    EXPECT_EQ(events, (Events { "b enter", "b down 10,10" }));
}

TEST(ComponentsContainer, PopupWatcherHearsOfTheNextPressOnly)
{
    Scene scene;
    scene.container.setPopupWatcher(scene.b);
    // The watcher hears of the first press only, before the pressed component gets its down, and
    // hears nothing of the second press.
    scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left);
    scene.send(ComponentsContainer::mouseUp, { 10, 10 }, left);
    scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left);
    EXPECT_EQ(events, (Events { "a enter", "b pressedElsewhere a", "a down 10,10", "a up 10,10", "a down 10,10" }));
}

TEST(ComponentsContainer, DragItemIsOfferedToTheDragTargetAndDroppedAtTheUp)
{
    Scene scene;
    // Only b accepts drops. a starts the drag while its button is held.
    scene.b->dragTarget = true;
    scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left);
    scene.a->startDrag(42, Mouse::Cursor());
    // A second drag start while one is active is ignored, so a stays the source.
    scene.b->startDrag(7, Mouse::Cursor()); // one drag at a time
    EXPECT_EQ(scene.container.getDragSource(), scene.a);
    // On the move, b is asked about the item at 50,30 before a gets its drag. At the up, a's
    // release and the hover change come first, then b is asked again and gets the drop.
    scene.send(ComponentsContainer::mouseMove, { 150, 30 });
    scene.send(ComponentsContainer::mouseUp, { 150, 30 }, left);
    EXPECT_EQ(scene.container.getDragSource(), nullptr);
    const Events expected { "a enter",           "a down 10,10",        "b interested 42 at 50,30", "a drag 150,30",
                            "a up 150,30",       "a exit",              "b enter",
                            "b interested 42 at 50,30", "b dropped 42 from a" };
    EXPECT_EQ(events, expected);
}

TEST(ComponentsContainer, RemovedComponentsAreForgotten)
{
    Scene scene;
    scene.a->setWantsKeyboardFocus(true);
    scene.a->grabKeyboardFocus();
    scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left);
    scene.a->startDrag(1, Mouse::Cursor());
    scene.container.setPopupWatcher(scene.a);
    // a holds the focus, the press, the drag and the watcher role, and is deleted here. The
    // container must clear each reference.
    scene.root->removeChildComponent(scene.a, true);
    EXPECT_EQ(scene.container.getFocus(), nullptr);
    EXPECT_EQ(scene.container.getComponentUnderMouse(true), nullptr);
    EXPECT_EQ(scene.container.getComponentUnderMouse(false), nullptr);
    EXPECT_EQ(scene.container.getDragSource(), nullptr);
    // Nothing reaches the deleted component (ASan would see it).
    scene.send(ComponentsContainer::mouseMove, { 20, 20 });
    scene.send(ComponentsContainer::mouseUp, { 20, 20 }, left);
    scene.send(ComponentsContainer::mouseDown, { 150, 20 }, left);
}

namespace
{
// root: a (with a child a1), b; a, a1 and b want the focus.
struct FocusScene
{
    // a1 lies inside a, so tree order is a, a1, b. root does not want the focus.
    FocusScene()
    {
        a1->setBounds(0, 0, 10, 10, false);
        scene.a->addAndMakeVisible(a1);
        for (Probe* p : { scene.a, a1, scene.b })
            p->setWantsKeyboardFocus(true);
    }

    Scene scene;
    Probe* a1 = new Probe("a1");
};
} // namespace

TEST(ComponentsContainer, FocusMovesWithTabInTreeOrder)
{
    FocusScene focus;
    Scene& scene = focus.scene;
    Probe* a1 = focus.a1;

    struct Step
    {
        Component* expected;
        const char* name;
    };
    // Grabbing the focus is reported as "focus b", the first entry of the expected calls.
    scene.b->grabKeyboardFocus();
    // From the last one round to the first.
    const Step steps[] = { { scene.a, "a" }, { a1, "a1" }, { scene.b, "b" }, { scene.a, "a again" } };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.name);
        // The tab is consumed by the container, so keyDown reports it as handled.
        EXPECT_TRUE(scene.container.keyDown(KeyPress::tabKey, 0));
        scene.container.keyUp(KeyPress::tabKey, 0);
        EXPECT_EQ(scene.container.getFocus(), step.expected);
    }
    EXPECT_EQ(scene.log.calls, (Events { "focus b", "focus a", "focus a1", "focus b", "focus a" }));
    EXPECT_NE(std::find(events.begin(), events.end(), "b focusLost"), events.end());
}

TEST(ComponentsContainer, TabSkipsComponentsThatDoNotShow)
{
    // a is hidden.
    FocusScene focus;
    Scene& scene = focus.scene;
    // Hiding a also hides a1, so no other entry shows and the focus stays on b.
    scene.a->setVisible(false);
    scene.b->grabKeyboardFocus();
    EXPECT_EQ(scene.container.moveFocusToNext(), nullptr); // nobody else shows
    EXPECT_EQ(scene.container.getFocus(), scene.b);
    scene.a->setVisible(true);
    EXPECT_EQ(scene.container.moveFocusToNext(), scene.a);
}

TEST(ComponentsContainer, TabWithoutFocusTriesTheFirstEntry)
{
    Scene scene;
    scene.a->setWantsKeyboardFocus(true); // the only one, and first in the list
    // With no focus the first entry is tried. A second tab finds no other entry, returns null and
    // leaves the focus where it is.
    EXPECT_EQ(scene.container.moveFocusToNext(), scene.a);
    EXPECT_EQ(scene.container.moveFocusToNext(), nullptr); // nobody else
    EXPECT_EQ(scene.container.getFocus(), scene.a);
}

TEST(ComponentsContainer, KeysGoToTheRootFirstThenFromTheFocusUp)
{
    Scene scene;
    scene.a->setWantsKeyboardFocus(true);
    scene.a->grabKeyboardFocus();
    scene.root->takesKey = 'x';
    events.clear();
    // 'x' is 120, as logged. a is asked first and declines, then root takes it; the call reports
    // the key as handled.
    EXPECT_TRUE(scene.container.keyDown('x', 53));
    EXPECT_EQ(events, (Events { "a key 120", "root key 120" }));
    EXPECT_TRUE(scene.container.isKeyDown('x'));
    // keyUp reports false here, yet the key is no longer recorded as down afterwards.
    EXPECT_FALSE(scene.container.keyUp('x', 53));
    EXPECT_FALSE(scene.container.isKeyDown('x'));

    // root takes 'y' at the focused-key stage, before any keyPressed call, so nothing is logged.
    scene.root->takesFocusedKey = 'y';
    events.clear();
    EXPECT_TRUE(scene.container.keyDown('y', 0));
    EXPECT_TRUE(events.empty());
    scene.container.keyUp('y', 0);

    // Without a focus, the unhandled 'z' reaches no component's keyPressed.
    scene.container.setFocus(nullptr);
    events.clear();
    EXPECT_FALSE(scene.container.keyDown('z', 0));
    scene.container.keyUp('z', 0);
    EXPECT_TRUE(events.empty());
}

TEST(ComponentsContainer, ModifierKeysChangeTheModifiersAndSendOneMoveEach)
{
    const WindowPeer::Factory previous = WindowPeer::setFactory(&makeNoPeer);
    {
        MoveCounter window;
        ComponentsContainer container(&window);
        struct Step
        {
            bool down;
            int32_t key;
            int32_t modifiers;
            int moves;
        };
        // Traced from the steps: shift alone gives 2 and adding control gives 3, so control is 1.
        // Releasing shift leaves 1, and adding option gives 5, so option is 4. Each change sends
        // exactly one move; a repeat press and a plain letter change nothing.
        const Step steps[] = {
            { true, KeyPress::shiftKey, 2, 1 },   { true, KeyPress::controlKey, 3, 2 },
            { true, KeyPress::controlKey, 3, 2 }, // held already: no change, no move
            { false, KeyPress::shiftKey, 1, 3 },  { true, KeyPress::optionKey, 5, 4 },
            { true, 'a', 5, 4 },                  { false, KeyPress::controlKey, 4, 5 },
            { false, KeyPress::optionKey, 0, 6 },
        };
        for (const Step& step : steps)
        {
            SCOPED_TRACE(std::to_string(step.key) + (step.down ? " down" : " up"));
            (void) (step.down ? container.keyDown(step.key, 0) : container.keyUp(step.key, 0));
            // The inner block destroys container before window, and both before the factory is
            // restored.
            EXPECT_EQ(container.getModifiers(), step.modifiers);
            EXPECT_EQ(window.numMoves, step.moves);
        }
        (void) container.keyUp('a', 0);
    }
    WindowPeer::setFactory(previous);
}

TEST(ComponentsContainer, RepaintsOutsideReachListenersButMarkNothing)
{
    Scene scene;
    struct Case
    {
        Rect area;
        bool marks;
    };
    // The first three areas lie outside the 200 x 100 container or have no width. The last
    // overlaps its bottom-right corner, so only it marks anything.
    const Case cases[] = {
        { { 300, 10, 20, 20 }, false }, { { -50, -50, 40, 40 }, false }, { { 10, 10, 0, 5 }, false },
        { { 190, 90, 40, 40 }, true },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(ListenerLog::text(c.area));
        scene.container.clearDirty();
        scene.log.repaints.clear();
        scene.container.repaintArea(c.area);
        // The listener hears each request unchanged, whether or not it marks anything.
        ASSERT_EQ(scene.log.repaints.size(), 1u);
        EXPECT_EQ(scene.log.repaints[0], c.area);
        EXPECT_EQ(!scene.container.getDirtyRegion().isEmpty(), c.marks);
        EXPECT_EQ(!scene.container.getPendingRegion().isEmpty(), c.marks);
    }
    // A component's repaint goes the same way.
    scene.log.repaints.clear();
    // b's repaint arrives in container coordinates, at b's bounds.
    scene.b->repaint();
    EXPECT_EQ(scene.log.repaints, (std::vector<Rect> { { 100, 0, 100, 100 } }));
}

TEST(ComponentsContainer, PaintWithNothingDirtyTouchesNoPixel)
{
    Scene scene;
    std::vector<uint32_t> pixels(200 * 100, 0x12345678u);
    // The stride is in bytes, four per pixel. With nothing dirty, paint returns false and every
    // pixel keeps the fill.
    EXPECT_FALSE(scene.container.paint(pixels.data(), { 200, 100 }, 200 * 4, true));
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 0x12345678u), 200 * 100);
}

TEST(ComponentsContainer, UpdatePassReachesVisibleComponentsAndFlushesScrolls)
{
    Scene scene;
    // Hidden b gets no update call; root and a do.
    scene.b->setVisible(false);
    scene.a->setScrollPosition({ 0, 10 }); // content moved down by 10
    events.clear();
    scene.log.calls.clear();
    scene.container.clearDirty();
    scene.container.updateTree();
    EXPECT_EQ(events, (Events { "root update", "a update" }));
    // The painted pixels of a (now at 0, 10) shift down; the strip they leave is repainted.
    EXPECT_EQ(scene.log.calls, (Events { "scrolled 0,10,100,80 -> 0,20,100,80" }));
    GrowableArray<Rect> dirty;
    scene.container.getDirtyRegion().getRectangles(dirty);
    ASSERT_EQ(dirty.size(), 1);
    EXPECT_EQ(dirty[0], (Rect { 0, 10, 100, 10 }));

    // Nothing pending on the next pass.
    scene.log.calls.clear();
    // The scroll was reported by the first pass, so the second pass has nothing to flush.
    scene.container.updateTree();
    EXPECT_TRUE(scene.log.calls.empty());
}

TEST(ComponentsContainer, ScrollingWithBlitCopiesInsteadOfPresentingAgain)
{
    for (bool canBlit : { false, true })
    {
        SCOPED_TRACE(canBlit);
        Scene scene;
        scene.container.setCanBlit(canBlit);
        // Marked dirty before the scroll so the test can check that dirty areas move with the
        // pixels.
        scene.container.repaintArea({ 10, 10, 10, 10 }); // dirty, and moves with the pixels
        scene.log.repaints.clear();
        // Shifting 0,0,100,100 right by 5 moves the first 95 columns to x 5. Columns 0..4 are
        // uncovered, and the dirty square at 10,10 moves to 15,10.
        scene.container.scrollArea({ 0, 0, 100, 100 }, 5, 0);
        const std::string moved = canBlit ? "blit 0,0,95,100 -> 5,0,95,100" : "scrolled 0,0,95,100 -> 5,0,95,100";
        EXPECT_EQ(scene.log.calls, (Events { moved }));

        GrowableArray<Rect> dirty;
        scene.container.getDirtyRegion().getRectangles(dirty);
        ASSERT_EQ(dirty.size(), 2);
        EXPECT_EQ(dirty[0], (Rect { 0, 0, 5, 100 }));   // the strip uncovered
        EXPECT_EQ(dirty[1], (Rect { 15, 10, 10, 10 })); // the old dirty area, moved

        // Without blitting the whole area is presented again.
        GrowableArray<Rect> pending;
        scene.container.getPendingRegion().getRectangles(pending);
        // With blitting the copy is made in place; without it the whole scrolled area is marked
        // for presenting again.
        EXPECT_EQ(pending.size() == 1 && pending[0] == (Rect { 0, 0, 100, 100 }), !canBlit);
    }
}

TEST(ComponentsContainer, NewRootForgetsTheOldTree)
{
    Scene scene;
    scene.send(ComponentsContainer::mouseDown, { 10, 10 }, left);
    auto* other = new Probe("other");
    other->setBounds(0, 0, 200, 100, false);
    // a held the pointer from the press before the switch. Hover is cleared, so the later up
    // reaches no component, and the move then enters other at 10,10.
    scene.container.setRootComponent(other, true, true); // the old tree is deleted
    EXPECT_EQ(scene.container.getRootComponent(), other);
    EXPECT_TRUE(other->isVisible());
    EXPECT_EQ(scene.container.getComponentUnderMouse(false), nullptr);
    events.clear();
    scene.send(ComponentsContainer::mouseUp, { 10, 10 }, left);
    scene.send(ComponentsContainer::mouseMove, { 10, 10 });
    EXPECT_EQ(events, (Events { "other enter", "other move 10,10" }));
}
} // namespace d1framework
