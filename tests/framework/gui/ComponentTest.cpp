/*
 * Tests Component's notifications, hit testing, child access, invalidation and painting, plus how
 * the tree walks hold up under deep nesting and under components or listeners that delete or
 * unregister during a call. Every recorder appends to the one global calls log, and each test
 * clears it just before the step it checks. Tree holds a 200 x 100 root in a ComponentsContainer
 * whose RepaintLog keeps each area the container is asked to repaint. paintWhole paints the full
 * area into a fresh Image, so both the paint order in calls and the resulting pixels can be
 * checked.
 */
#include "framework/gui/Component.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/PaintContext.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/RectangleRegion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
using Rect = Component::Rect;

// Shared by every recorder and listener in this file; the tests and paintWhole clear it before the
// step they check.
std::vector<std::string> calls;

// Logs its own notifications and those of its children, and fills its bounds when painted.
class Recorder : public Component
{
public:
    explicit Recorder(std::string newLabel, Colour newFill = Colour(0xFF000000u)) : label(std::move(newLabel)), fill(newFill) {}
    void moved() override { calls.push_back(label + ".moved"); }
    void resized() override { calls.push_back(label + ".resized"); }
    void childMoved() override { calls.push_back(label + ".childMoved"); }
    void childResized() override { calls.push_back(label + ".childResized"); }
    void paint(PaintContext& context) override
    {
        calls.push_back(label + ".paint");
        // Fills in local coordinates from 0, 0 to its own width and height, so it covers exactly
        // its bounds.
        context.fillRect({ 0, 0, getWidth(), getHeight() }, fill, false);
    }

    std::string label;
    Colour fill;
};

class RecordingListener final : public Component::Listener
{
public:
    void componentBeingDeleted(Component&) override { calls.push_back("listener.deleted"); }
    void componentFocusLost(Component&, Component*) override { calls.push_back("listener.focusLost"); }
    void componentResized(Component&) override { calls.push_back("listener.resized"); }
    void componentMoved(Component&) override { calls.push_back("listener.moved"); }
    void componentVisibilityChanged(Component&) override { calls.push_back("listener.visibility"); }
    // The mouse callbacks log nothing; only MeddlingListener below records mouse steps.
    void componentMouseDown(Component&, const MouseEvent&) override {}
    void componentMouseUp(Component&, const MouseEvent&) override {}
};

// Reads four bytes through memcpy, which copies from the image's pixel pointer whatever its
// pointer type, instead of casting it.
uint32_t pixelAt(const Image& image, int32_t x, int32_t y)
{
    uint32_t pixel = 0;
    std::memcpy(&pixel, image.getPixelPointer(x, y), sizeof(pixel));
    return pixel;
}

// Records the areas the container is asked to repaint.
class RepaintLog final : public ComponentsContainer::Listener
{
public:
    void repaintRequested(Rect area) override { repaints.push_back(area); }
    void areaScrolled(Rect, Rect) override {}
    void blitRequested(Rect, Rect) override {}

    std::vector<Rect> repaints;
};

// A visible root of 200 x 100 held by a container.
struct Tree
{
    Tree()
    {
        root.setBounds(0, 0, 200, 100, false);
        container.setRootComponent(&root, true, false);
        container.setSize({ 200, 100 });
        container.addListener(&log);
    }
    // Detaches the log and the root before the members are destroyed in reverse order (log, then
    // root, then container), so the container is not left pointing at them.
    ~Tree()
    {
        container.removeListener(&log);
        container.setRootComponent(nullptr, false, false);
    }

    ComponentsContainer container { nullptr };
    Recorder root { "root" };
    RepaintLog log;
};

// The whole of a 200 x 100 tree painted into a new picture.
Image paintWhole(Component& root)
{
    // The dirty region covers the whole picture, so the full tree is painted; calls is cleared
    // just before, so it holds only this pass.
    Image picture(200, 100);
    PaintContext context(picture);
    RectangleRegion dirty(10);
    RectangleRegion work(10);
    dirty.add({ 0, 0, 200, 100 });
    Component::PaintRecord record(context, dirty, work);
    calls.clear();
    root.paintTree(record, { 0, 0, 200, 100 });
    return picture;
}
} // namespace

// A move logs moved on the child, childMoved on the parent, then the listener. A resize does the
// same with resized. Without notification no moved calls come, but the child's own resized still
// does. Any change gives two repaints, the old bounds and then the new; unchanged bounds give
// none.
TEST(Component, SetBoundsNotifiesByWhatChanged)
{
    struct Case
    {
        const char* name;
        Rect to;
        bool notify;
        std::vector<std::string> calls;
        size_t numRepaints;
    };
    const Rect from { 10, 10, 50, 40 };
    const Case cases[] = {
        { "same bounds", from, true, {}, 0 },
        { "move with notification", { 20, 15, 50, 40 }, true, { "child.moved", "root.childMoved", "listener.moved" }, 2 },
        { "move without", { 20, 15, 50, 40 }, false, {}, 2 },
        { "resize with notification", { 10, 10, 60, 40 }, true, { "child.resized", "root.childResized", "listener.resized" }, 2 },
        { "resize without", { 10, 10, 60, 40 }, false, { "child.resized" }, 2 },
        { "both with notification",
          { 0, 0, 20, 20 },
          true,
          { "child.moved", "root.childMoved", "child.resized", "root.childResized", "listener.resized", "listener.moved" },
          2 },
        { "both without", { 0, 0, 20, 20 }, false, { "child.resized" }, 2 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Tree tree;
        auto* child = new Recorder("child");
        child->setBounds(from.x, from.y, from.width, from.height, false);
        tree.root.addAndMakeVisible(child);
        RecordingListener listener;
        child->addListener(&listener);
        calls.clear();
        tree.log.repaints.clear();

        child->setBoundsRectangle(c.to, c.notify);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(tree.log.repaints.size(), c.numRepaints);
        // The root sits at 0, 0, so the child's bounds in root coordinates match the repainted
        // window areas.
        if (c.numRepaints == 2)
        {
            EXPECT_EQ(tree.log.repaints[0], from);
            EXPECT_EQ(tree.log.repaints[1], c.to);
        }
        child->removeListener(&listener);
    }
}

// glass does not intercept the mouse, but its child button does. A point over glass alone goes to
// below, the component beneath it. button covers 10..29, so (30, 30) misses it and (29, 29) hits
// it. Points outside the root give nullptr.
TEST(Component, HitTestingPassesThroughComponentsThatDoNotIntercept)
{
    Tree tree;
    auto* below = new Recorder("below");
    below->setBounds(0, 0, 200, 100, false);
    auto* glass = new Recorder("glass"); // covers the left half, lets clicks through
    glass->setBounds(0, 0, 100, 100, false);
    glass->setInterceptsMouse(false);
    auto* button = new Recorder("button");
    button->setBounds(10, 10, 20, 20, false);
    tree.root.addAndMakeVisible(below);
    tree.root.addAndMakeVisible(glass);
    glass->addAndMakeVisible(button);

    struct Case
    {
        Point<int32_t> point;
        Component* expected;
    };
    const Case cases[] = {
        { { 15, 15 }, button },       // inside the glass's child
        { { 50, 50 }, below },        // the glass alone: the component beneath it
        { { 150, 50 }, below },       // outside the glass
        { { 30, 30 }, below },        // the button's right and bottom edges lie outside it
        { { 29, 29 }, button },
        { { -1, 5 }, nullptr },       // negative
        { { 200, 5 }, nullptr },      // right of the root
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.point.x) + ", " + std::to_string(c.point.y));
        EXPECT_EQ(tree.root.getComponentAt(c.point), c.expected);
    }

    // A hidden child is no longer hit; the point goes to what lies beneath it.
    button->setVisible(false);
    EXPECT_EQ(tree.root.getComponentAt({ 15, 15 }), below);
}

// Indexes past either end answer nullptr instead of failing, and removing at an out-of-range index
// changes nothing.
TEST(Component, ChildIndexOutOfRangeAnswersNull)
{
    Recorder parent("parent");
    parent.addChildComponent(new Recorder("only"));
    EXPECT_NE(parent.getChildComponent(0), nullptr);
    EXPECT_EQ(parent.getChildComponent(1), nullptr);
    EXPECT_EQ(parent.getChildComponent(-1), nullptr);
    parent.removeChildComponentAt(5, true); // nothing
    EXPECT_EQ(parent.getNumChildComponents(), 1);
}

// The paint margin widens the invalidated area on every side: 30 - 2 = 28, 20 - 2 = 18, 40 + 4 =
// 44 and 10 + 4 = 14 give (28, 18, 44, 14).
TEST(Component, HidingInvalidatesTheAreaLeft)
{
    Tree tree;
    auto* child = new Recorder("child");
    child->setBounds(30, 20, 40, 10, false);
    child->setPaintMargin(2);
    tree.root.addAndMakeVisible(child);
    tree.log.repaints.clear();

    child->setVisible(false);
    ASSERT_EQ(tree.log.repaints.size(), 1u);
    EXPECT_EQ(tree.log.repaints[0], (Rect { 28, 18, 44, 14 }));
    EXPECT_FALSE(child->isVisible());

    // A hidden component's repaint asks for nothing.
    child->repaint(); // hidden: nothing more
    EXPECT_EQ(tree.log.repaints.size(), 1u);
}

// early is added first but is always on top, so it is painted after late. At x 75, where early
// (0..99) and late (50..149) overlap, early's fill shows; at x 125 only late covers.
TEST(Component, AlwaysOnTopChildrenArePaintedLast)
{
    Tree tree;
    auto* early = new Recorder("early", Colour(0xFFFF0000u));
    early->setBounds(0, 0, 100, 100, false);
    early->setAlwaysOnTop(true);
    auto* late = new Recorder("late", Colour(0xFF0000FFu));
    late->setBounds(50, 0, 100, 100, false);
    tree.root.addAndMakeVisible(early);
    tree.root.addAndMakeVisible(late);

    const Image picture = paintWhole(tree.root);

    EXPECT_EQ(calls, (std::vector<std::string> { "root.paint", "late.paint", "early.paint" }));
    EXPECT_EQ(pixelAt(picture, 75, 50), 0xFFFF0000u); // the early child's colour lies above
    EXPECT_EQ(pixelAt(picture, 125, 50), 0xFF0000FFu);
}

// The first pass fills the cached surface at 20 x 20. After the resize to 40 x 40 the second pass
// calls paint on it again, and (35, 35), outside the old size, shows its fill.
TEST(Component, CachedPictureIsRepaintedAfterAResize)
{
    Tree tree;
    auto* cached = new Recorder("cached", Colour(0xFF00FF00u));
    cached->setBounds(0, 0, 20, 20, false);
    cached->setCachedSurface(true);
    tree.root.addAndMakeVisible(cached);

    Image picture(200, 100);
    PaintContext context(picture);
    RectangleRegion dirty(10);
    RectangleRegion work(10);
    Component::PaintRecord record(context, dirty, work);
    dirty.add({ 0, 0, 200, 100 });
    tree.root.paintTree(record, { 0, 0, 200, 100 });
    cached->setSize(40, 40);
    calls.clear();
    tree.root.paintTree(record, { 0, 0, 200, 100 });

    EXPECT_EQ(calls, (std::vector<std::string> { "root.paint", "cached.paint" }));
    EXPECT_EQ(pixelAt(picture, 35, 35), 0xFF00FF00u); // the new part of the picture was painted
}

// Builds a chain 10,000 levels deep, each child at 0, 0, 10 x 10. Every walk over it must finish:
// collecting descendants (10,000, the root not counted), hit testing down to the leaf, searching
// by id, updating, painting and removal.
TEST(Component, DeepTreeWalksWithoutOverflow)
{
    constexpr int depth = 10000;
    Tree tree;
    Component* leaf = &tree.root;
    for (int k = 0; k < depth; ++k)
    {
        // Only the last level is a Recorder, so it alone adds leaf.paint; the plain Components
        // between add nothing to calls.
        auto* child = k + 1 < depth ? new Component() : new Recorder("leaf", Colour(0xFF00FF00u));
        child->setBounds(0, 0, 10, 10, false);
        leaf->addAndMakeVisible(child);
        leaf = child;
    }
    leaf->setId(7);
    GrowableArray<Component*> all;
    tree.root.collectDescendants(all);
    EXPECT_EQ(all.size(), depth);
    EXPECT_EQ(tree.root.getComponentAt({ 5, 5 }), leaf);
    EXPECT_EQ(tree.root.findChildWithId(7, true), leaf);

    // The update pass, the prepare pass and both paint passes walk all of it.
    tree.container.updateTree();
    // Clears the dirty state after the update, so the only repaint logged is the leaf's own 10 x
    // 10 area.
    tree.container.clearDirty();
    tree.log.repaints.clear();
    leaf->repaint();
    EXPECT_EQ(tree.log.repaints, (std::vector<Rect> { { 0, 0, 10, 10 } }));
    Image picture(200, 100);
    calls.clear();
    // Paints straight into the image's pixel buffer with its stride; the call answers true here,
    // and the leaf's fill reaches (5, 5).
    EXPECT_TRUE(tree.container.paint(reinterpret_cast<uint32_t*>(picture.getPixelPointer(0, 0)), { 200, 100 },
                                     picture.getStride(), true));
    EXPECT_EQ(calls, (std::vector<std::string> { "root.paint", "leaf.paint" }));
    EXPECT_EQ(pixelAt(picture, 5, 5), 0xFF00FF00u);

    // Every level is told to leave the container: the leaf stops being its focus.
    leaf->setWantsKeyboardFocus(true);
    leaf->grabKeyboardFocus();
    ASSERT_EQ(tree.container.getFocus(), leaf);
    Component* top = tree.root.getChildComponent(0);
    // Removes the top of the chain without deleting it; the focused leaf ten thousand levels down
    // must still stop being the container's focus.
    tree.root.removeChildComponent(top, false);
    EXPECT_EQ(tree.container.getFocus(), nullptr);
    delete top; // the whole chain, without nesting a destructor per level
}
} // namespace d1framework

namespace d1framework
{
namespace
{
// Deletes itself in the update pass, or counts its updates.
class Transient final : public Component
{
public:
    // updates is optional: when null, nothing is counted.
    explicit Transient(bool newDeletesItself, int* newUpdates = nullptr)
        : deletesItself(newDeletesItself), updates(newUpdates)
    {
    }
    void update(Component*, int32_t) override
    {
        if (updates != nullptr)
            ++*updates;
        if (deletesItself && armed)
            delete this;
    }

    bool armed = false; // not while being added, which runs an update too

private:
    bool deletesItself;
    int* updates;
};

// A component listener that removes itself or deletes the component when told of a step.
class MeddlingListener final : public Component::Listener
{
public:
    enum Act
    {
        removeSelf,
        deleteComponent
    };
    // step starts empty and is set by the test; only a callback whose name equals step acts.
    MeddlingListener(Act newAct, std::string newName) : act(newAct), name(std::move(newName)) {}
    void componentBeingDeleted(Component&) override {}
    void componentFocusLost(Component&, Component*) override {}
    void componentResized(Component&) override {}
    void componentMoved(Component& c) override { told(c, "moved"); }
    void componentVisibilityChanged(Component&) override {}
    void componentMouseDown(Component& c, const MouseEvent&) override { told(c, "down"); }
    void componentMouseUp(Component& c, const MouseEvent&) override { told(c, "up"); }

    std::string step;

private:
    void told(Component& c, const char* what)
    {
        calls.push_back(name + "." + what);
        // Comparing the const char* with std::string compares contents, not pointers.
        if (what != step)
            return;
        if (act == removeSelf)
            c.removeListener(this);
        else
            delete &c;
    }

    Act act;
    std::string name;
};

// Logs the mouse calls that reach it, and those of its children.
class MouseLog final : public Component
{
public:
    explicit MouseLog(std::string newLabel) : label(std::move(newLabel)) {}
    void mouseDown(const MouseEvent&) override { calls.push_back(label + ".mouseDown"); }
    void mouseUp(const MouseEvent&) override { calls.push_back(label + ".mouseUp"); }
    void childMouseDown(Component*, const MouseEvent&) override { calls.push_back(label + ".childMouseDown"); }
    void childMouseUp(Component*, const MouseEvent&) override { calls.push_back(label + ".childMouseUp"); }

    std::string label;
};
} // namespace

// The doomed child and its own child go away during the walk, and the sibling moves into their
// index. It must still be updated once in that same pass, and again in the next.
TEST(Component, AComponentThatDeletesItselfInUpdateLeavesTheWalkOnLiveComponents)
{
    Tree tree;
    int siblingUpdates = 0;
    auto* doomed = new Transient(true);
    doomed->addAndMakeVisible(new Transient(false)); // its child goes with it
    tree.root.addAndMakeVisible(doomed);
    tree.root.addAndMakeVisible(new Transient(false, &siblingUpdates));
    doomed->armed = true;
    // Reset after the adds, because adding a component runs an update too.
    siblingUpdates = 0;
    tree.container.updateTree();
    EXPECT_EQ(tree.root.getNumChildComponents(), 1);
    EXPECT_EQ(siblingUpdates, 1); // it moved into the deleted one's place and was still updated
    tree.container.updateTree();
    EXPECT_EQ(siblingUpdates, 2);
}

// Removing itself on moved or down still lets second hear that step, and after removal on down
// first misses up. Deleting the component on down ends the sequence at first.down, with no further
// listener or parent call. Deleting on up ends at first.up, so second.up and the parent's
// childMouseUp never come.
TEST(Component, ListenersThatRemoveThemselvesOrDeleteTheComponentNeverCostAnotherItsCall)
{
    const struct
    {
        MeddlingListener::Act act;
        const char* step;
        std::vector<std::string> expected;
    } cases[] = {
        { MeddlingListener::removeSelf, "moved", { "first.moved", "second.moved" } },
        { MeddlingListener::removeSelf,
          "down",
          { "parent.childMouseDown", "first.down", "second.down", "second.up", "parent.childMouseUp" } },
        { MeddlingListener::deleteComponent, "down", { "parent.childMouseDown", "first.down" } },
        { MeddlingListener::deleteComponent,
          "up",
          { "parent.childMouseDown", "first.down", "second.down", "first.up" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.step) + (c.act == MeddlingListener::removeSelf ? " removes" : " deletes"));
        MeddlingListener first(c.act, "first");
        // second's step is never set, so it only logs and never acts.
        MeddlingListener second(MeddlingListener::removeSelf, "second");
        Tree tree;
        auto* parent = new MouseLog("parent");
        parent->setBounds(0, 0, 200, 100, false);
        tree.root.addAndMakeVisible(parent);
        auto* child = new Component();
        child->setBounds(10, 10, 50, 50, false);
        parent->addAndMakeVisible(child);
        first.step = c.step;
        child->addListener(&first);
        child->addListener(&second);
        calls.clear();
        if (std::string(c.step) == "moved")
        {
            child->setTopLeftPosition(20, 20, true);
        }
        else
        {
            // The press and release at (20, 20) fall inside child, which spans 10..59 in the
            // parent at 0, 0.
            tree.container.handleMouseEvent(0, ComponentsContainer::mouseDown, { 20, 20 }, 1, 1, 0, 0, 0);
            tree.container.handleMouseEvent(0, ComponentsContainer::mouseUp, { 20, 20 }, 1, 1, 0, 0, 0);
        }
        EXPECT_EQ(calls, c.expected);
    }
}
} // namespace d1framework

namespace d1framework
{
namespace
{
// Fills its bounds and logs each piece it is asked to paint, in window coordinates.
class ClipLog final : public Component
{
public:
    ClipLog(std::string newLabel, Colour newFill) : label(std::move(newLabel)), fill(newFill) {}
    void paint(PaintContext& context) override
    {
        // Logs the clip it is given in window coordinates, the piece of itself it is actually
        // asked to paint.
        const Rect clip = context.getClipRect(false);
        calls.push_back(label + " " + std::to_string(clip.x) + "," + std::to_string(clip.y) + " "
                        + std::to_string(clip.width) + "x" + std::to_string(clip.height));
        context.fillRect({ 0, 0, getWidth(), getHeight() }, fill, false);
    }

    std::string label;
    Colour fill;
};
} // namespace

// cover (60..199) is opaque and on top, so root and under are clipped to 0, 0, 60 x 100 and cover
// paints its full 140 x 100.
TEST(Component, AnOpaqueComponentIsPaintedAndWhatItCoversIsNot)
{
    ClipLog root("root", Colour(0xFF000000u));
    root.setBounds(0, 0, 200, 100, false);
    root.setVisible(true);
    auto* under = new ClipLog("under", Colour(0xFFFF0000u));
    under->setBounds(0, 0, 120, 100, false);
    auto* cover = new ClipLog("cover", Colour(0xFF0000FFu));
    cover->setBounds(60, 0, 140, 100, false);
    cover->setOpaque(true);
    root.addAndMakeVisible(under);
    root.addAndMakeVisible(cover);

    const Image picture = paintWhole(root);
    EXPECT_EQ(calls, (std::vector<std::string> { "root 0,0 60x100", "under 0,0 60x100", "cover 60,0 140x100" }));
    EXPECT_EQ(pixelAt(picture, 30, 50), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(picture, 100, 50), 0xFF0000FFu);

    // An opaque component below others covers nothing of theirs.
    cover->moveInZOrder(-1);
    const Image reordered = paintWhole(root);
    EXPECT_EQ(calls, (std::vector<std::string> { "root 0,0 60x100", "cover 60,0 140x100", "under 0,0 120x100" }));
    EXPECT_EQ(pixelAt(reordered, 100, 50), 0xFFFF0000u);
}

// box spans window 50..109, 20..59. big, at (-20, -10) inside it, reaches window (30, 10). With
// clipping its clip is box's 50,20 60x40. Without, it is cut only by the root: 200 - 30 = 170 by
// 100 - 10 = 90. So (40, 15) and (150, 80) show the root's fill when box clips and big's fill when
// it does not.
TEST(Component, AComponentThatClipsItsChildrenKeepsThemInsideItsBounds)
{
    // An opaque child covers only what it shows: outside its clipping parent the tree below
    // still paints.
    const struct
    {
        bool clips;
        bool opaqueChild;
        std::string bigPainted; // empty: not checked
        uint32_t outside;
    } cases[] = {
        { true, false, "big 50,20 60x40", 0xFF000000u },
        { true, true, "", 0xFF000000u },
        { false, false, "big 30,10 170x90", 0xFF00FF00u },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.clips ? "clips" : "does not clip") + (c.opaqueChild ? ", opaque child" : ""));
        ClipLog root("root", Colour(0xFF000000u));
        root.setBounds(0, 0, 200, 100, false);
        root.setVisible(true);
        auto* box = new ClipLog("box", Colour(0xFF808080u));
        box->setBounds(50, 20, 60, 40, false);
        box->setClipsChildren(c.clips);
        auto* big = new ClipLog("big", Colour(0xFF00FF00u));
        big->setBounds(-20, -10, 200, 100, false);
        big->setOpaque(c.opaqueChild);
        box->addAndMakeVisible(big);
        root.addAndMakeVisible(box);

        const Image picture = paintWhole(root);
        // In the opaque-child case only the pixels are checked.
        if (!c.bigPainted.empty())
        {
            EXPECT_EQ(calls, (std::vector<std::string> { "root 0,0 200x100", "box 50,20 60x40", c.bigPainted }));
        }
        EXPECT_EQ(pixelAt(picture, 70, 30), 0xFF00FF00u);
        EXPECT_EQ(pixelAt(picture, 40, 15), c.outside);
        EXPECT_EQ(pixelAt(picture, 150, 80), c.outside);
        // The children are removed before the next round builds a new root.
        root.removeAllChildren(true);
    }
}
} // namespace d1framework
