#include "framework/gui/ScrollBar.h"

#include "framework/graphics/Image.h"
#include "framework/gui/WidgetTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace d1framework
{
namespace
{
using test::WidgetTree;

class MoveCounter final : public ScrollBar::Listener
{
public:
    void scrollBarPressed(ScrollBar&, int32_t part) override { pressedParts.push_back(part); }
    void scrollBarMoved(ScrollBar&, int32_t part) override { movedParts.push_back(part); }
    void scrollBarReleased(ScrollBar&, int32_t part) override { releasedParts.push_back(part); }

    std::vector<int32_t> pressedParts;
    std::vector<int32_t> movedParts;
    std::vector<int32_t> releasedParts;
};

// A horizontal bar 200 x 20 at the tree's top left: buttons of 20, a track of 160.
struct BarFixture
{
    BarFixture()
    {
        bar = tree.add(new ScrollBar(), 0, 0, 200, 20);
        bar->addListener(&listener);
    }

    static MouseEvent at(int32_t x, int32_t clicks)
    {
        MouseEvent event;
        event.x = event.mouseDownX = x;
        event.y = event.mouseDownY = 10;
        event.clickCount = clicks;
        event.button = event.buttons = 1;
        return event;
    }

    WidgetTree tree;
    MoveCounter listener;
    ScrollBar* bar = nullptr;
};

struct RangeCase
{
    double start;
    double size;
    bool overscroll;
    double expectedStart;
    double expectedSize;
};

constexpr RangeCase rangeCases[] = {
    { 0.9, 0.2, false, 0.8, 0.2 },  // pushed back inside the total
    { 0.5, 1.5, false, 0.0, 1.0 },  // larger than the total: all of it
    { -0.3, 0.2, false, 0.0, 0.2 }, // never before 0
    { 0.9, 0.2, true, 0.9, 0.2 },   // overscrolling may pass the end...
    { -0.3, 0.2, true, 0.0, 0.2 },  // ...but not the start
};
} // namespace

TEST(ScrollBar, RangeStaysInsideTheTotal)
{
    for (const RangeCase& c : rangeCases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.size << (c.overscroll ? " overscroll" : ""));
        ScrollBar bar;
        bar.setAllowOverscroll(c.overscroll);
        bar.setRange(c.start, c.size, true, false);
        EXPECT_DOUBLE_EQ(bar.getRange(false).start, c.expectedStart);
        EXPECT_DOUBLE_EQ(bar.getRange(false).size, c.expectedSize);
        EXPECT_DOUBLE_EQ(bar.getRange(true).start, c.expectedStart);
    }
}

TEST(ScrollBar, TrackClickCentresTheThumbAndGoesOnAsAThumbDrag)
{
    struct Case
    {
        int32_t x;
        double expectedStart;
    };
    // The track runs from 20 to 180; the thumb covers 0.2 and centres on the click.
    const Case cases[] = {
        { 100, 0.4 }, // the middle of the track
        { 200, 0.8 }, // the very end: the whole total, held inside
        { 0, 0.0 },   // before the track: its start
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        BarFixture f;
        f.bar->setRange(0.0, 0.2, true, false);
        f.bar->mouseDown(BarFixture::at(c.x, 1));
        EXPECT_NEAR(f.bar->getRange(false).start, c.expectedStart, 1e-12);
        EXPECT_EQ(f.bar->getDragPart(), ScrollBar::thumbPart);
        ASSERT_EQ(f.listener.pressedParts.size(), 1u);
        EXPECT_EQ(f.listener.pressedParts[0], ScrollBar::trackPart);
    }
}

TEST(ScrollBar, DoubleClickOnTheTrackNeitherJumpsNorDrags)
{
    BarFixture f;
    f.bar->setRange(0.0, 0.2, true, false);
    f.tree.press(150, 10, 0, 1);
    f.tree.release(150, 10);
    const double afterFirstClick = f.bar->getRange(false).start;
    f.tree.press(150, 10, 0, 2);
    EXPECT_EQ(f.bar->getDragPart(), ScrollBar::noPart);
    f.tree.move(60, 10); // a drag back towards the start
    EXPECT_DOUBLE_EQ(f.bar->getRange(false).start, afterFirstClick);
    f.tree.release(60, 10);
    EXPECT_EQ(f.listener.releasedParts.back(), ScrollBar::noPart);
}

TEST(ScrollBar, ThumbDragMovesByTheTrackFraction)
{
    BarFixture f;
    f.bar->setRange(0.2, 0.2, true, false); // thumb from 52 to 84
    f.tree.press(60, 10);
    EXPECT_EQ(f.bar->getDragPart(), ScrollBar::thumbPart);
    f.tree.move(100, 10); // 40 of 160 pixels: a quarter of the total
    EXPECT_NEAR(f.bar->getRange(false).start, 0.45, 1e-12);
    f.tree.move(400, 10); // far beyond the end: held inside
    EXPECT_NEAR(f.bar->getRange(false).start, 0.8, 1e-12);
    f.tree.release(400, 10);
}

TEST(ScrollBar, ResizableThumbFindsItsEdges)
{
    struct Case
    {
        int32_t x;
        int32_t part;
    };
    // Range (0.25, 0.5) on the 160-pixel track: edges at 60 and 140, grabbed within 8 pixels.
    const Case cases[] = {
        { 51, ScrollBar::trackPart },   { 55, ScrollBar::startEdgePart }, { 66, ScrollBar::startEdgePart },
        { 100, ScrollBar::thumbPart },  { 136, ScrollBar::endEdgePart },  { 148, ScrollBar::endEdgePart },
        { 149, ScrollBar::trackPart },
    };
    BarFixture f;
    f.bar->setResizableThumb(true);
    f.bar->setRange(0.25, 0.5, true, false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.x);
        f.bar->mouseMove(BarFixture::at(c.x, 0));
        EXPECT_EQ(f.bar->getHoverPart(), c.part);
    }
    // Dragging the end edge 32 pixels (0.2) to the right widens the range, its start stays.
    f.tree.press(140, 10);
    f.tree.move(172, 10);
    f.tree.release(172, 10);
    EXPECT_NEAR(f.bar->getRange(false).start, 0.25, 1e-12);
    EXPECT_NEAR(f.bar->getRange(false).size, 0.7, 1e-12);
}

TEST(ScrollBar, SmoothBarFollowsTheTargetFrameByFrame)
{
    BarFixture f;
    f.bar->setSmooth(true);
    f.bar->setRange(0.0, 0.2, true, false);
    f.bar->setRange(0.5, 0.2, false, true);
    EXPECT_DOUBLE_EQ(f.bar->getRange(true).start, 0.0); // not moved yet
    f.tree.container.updateTree();
    EXPECT_NEAR(f.bar->getRange(true).start, 0.1, 1e-12); // a fifth of the way
    f.tree.container.updateTree();
    EXPECT_NEAR(f.bar->getRange(true).start, 0.18, 1e-12);
    int frames = 2;
    while (f.bar->getRange(true).start != 0.5 && frames < 100)
    {
        const double before = f.bar->getRange(true).start;
        f.tree.container.updateTree();
        ++frames;
        if (f.bar->getRange(true).start != 0.5)
        {
            EXPECT_GT(f.bar->getRange(true).start, before);
        }
    }
    // Snapped once within 0.1 % of the size: 0.5 * 0.8^n < 0.0002 from frame 36 on.
    EXPECT_EQ(frames, 36);
    EXPECT_EQ(f.listener.movedParts.size(), 36u);
    const size_t heard = f.listener.movedParts.size();
    f.tree.container.updateTree();
    EXPECT_EQ(f.listener.movedParts.size(), heard); // still: nothing more to tell
}

TEST(ScrollBar, HeldArrowMovesASixHundredthPerFrame)
{
    BarFixture f;
    f.bar->setRange(0.3, 0.2, true, false);
    f.tree.press(190, 10); // the second button
    EXPECT_EQ(f.bar->getHeldArrow(), 1);
    for (int frame = 1; frame <= 6; ++frame)
    {
        f.tree.container.updateTree();
        EXPECT_NEAR(f.bar->getRange(false).start, 0.3 + frame / 600.0, 1e-12);
    }
    f.tree.release(190, 10);
    EXPECT_EQ(f.bar->getHeldArrow(), 0);
    f.tree.press(10, 10); // the first button goes back
    f.tree.container.updateTree();
    EXPECT_NEAR(f.bar->getRange(false).start, 0.3 + 5 / 600.0, 1e-12);
    f.tree.release(10, 10);
}

TEST(ScrollBar, WheelStepsAlongTheAxis)
{
    WidgetTree tree;
    ScrollBar* horizontal = tree.add(new ScrollBar(), 0, 0, 200, 20);
    ScrollBar* vertical = tree.add(new ScrollBar(), 300, 0, 20, 200);
    for (ScrollBar* bar : { horizontal, vertical })
        bar->setRange(0.4, 0.2, true, false);
    tree.wheel(100, 10, 1.0f);
    tree.wheel(310, 100, 1.0f);
    EXPECT_NEAR(horizontal->getRange(false).start, 0.45, 1e-12);
    EXPECT_NEAR(vertical->getRange(false).start, 0.35, 1e-12); // wheel up scrolls towards the top
}

// A viewport without content gives its bars a total of 0, and a short bar has no track: the
// thumb's pixels and the drags must come out as plain numbers, not a division by zero.
TEST(ScrollBar, EmptyTotalOrTrackNeverDividesByZero)
{
    BarFixture f;
    f.bar->setRange(0.0, 1.0, true, false);
    f.bar->setTotal(0.0);
    EXPECT_EQ(f.bar->getThumbEdge(true), 20);
    EXPECT_EQ(f.bar->getThumbEdge(false), 20);
    f.tree.press(100, 10);
    f.tree.move(150, 10);
    f.tree.release(150, 10);
    EXPECT_TRUE(std::isfinite(f.bar->getRange(false).start));
    EXPECT_EQ(f.bar->getRange(false).start, 0.0);
    EXPECT_FALSE(f.bar->renderToImage().isNull());

    WidgetTree tree;
    ScrollBar* shortBar = tree.add(new ScrollBar(), 0, 0, 40, 20); // two buttons, no track
    shortBar->setRange(0.2, 0.2, true, false);
    EXPECT_EQ(shortBar->getTrackLength(), 0);
    shortBar->mouseDown(BarFixture::at(20, 1));
    MouseEvent drag = BarFixture::at(20, 1);
    drag.x = 35;
    shortBar->mouseDrag(drag);
    EXPECT_DOUBLE_EQ(shortBar->getRange(false).start, 0.2); // no track: nowhere to drag to
}
} // namespace d1framework

namespace d1framework
{
TEST(ScrollBar, AListenerThatRemovesItselfLeavesTheNextOneItsCall)
{
    BarFixture f;
    struct Once final : ScrollBar::Listener
    {
        void scrollBarMoved(ScrollBar& bar, int32_t) override { bar.removeListener(this); }
    } once;
    f.bar->removeListener(&f.listener);
    f.bar->addListener(&once);
    f.bar->addListener(&f.listener);
    f.bar->setRange(0.5, 0.2, true, true);
    EXPECT_EQ(f.listener.movedParts.size(), 1u);
}
} // namespace d1framework

namespace d1framework
{
TEST(ScrollBar, ASmoothBarSettlesOnAnEmptyRangeAndFallsSilent)
{
    const struct
    {
        const char* what;
        double total;
        double target;
    } cases[] = { { "an empty range in a total of 1", 1.0, 0.5 }, { "nothing at all", 0.0, 0.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BarFixture f;
        f.bar->setSmooth(true);
        f.bar->setRange(0.0, 0.2, true, false);
        f.bar->setTotal(c.total);
        f.bar->setRangeAnimated(c.target, 0.0);
        int frames = 0;
        size_t heard = f.listener.movedParts.size();
        for (; frames < 200; ++frames)
        {
            f.tree.container.updateTree();
            if (f.listener.movedParts.size() == heard)
                break; // a frame with nothing to tell
            heard = f.listener.movedParts.size();
        }
        EXPECT_LT(frames, 100);
        EXPECT_EQ(f.bar->getRange(true).start, f.bar->getRange(false).start);
        EXPECT_EQ(f.bar->getRange(true).size, 0.0);
    }
}

// Without animated ends only the start glides: a new size is shown from the next frame on,
// and the bar settles and falls silent like any other.
TEST(ScrollBar, ASmoothBarWithoutAnimatedEndsShowsANewSizeAtTheNextFrameAndSettles)
{
    for (const double newSize : { 0.0, 0.5 })
    {
        SCOPED_TRACE(newSize);
        BarFixture f;
        f.bar->setSmooth(true);
        f.bar->setRange(0.3, newSize, false, true);
        f.tree.container.updateTree();
        EXPECT_EQ(f.bar->getRange(true).size, newSize);
        int frames = 1;
        size_t heard = f.listener.movedParts.size();
        for (; frames < 200; ++frames)
        {
            f.tree.container.updateTree();
            if (f.listener.movedParts.size() == heard)
                break;
            heard = f.listener.movedParts.size();
        }
        EXPECT_LT(frames, 100);
        EXPECT_EQ(f.bar->getRange(true).start, f.bar->getRange(false).start);
        EXPECT_EQ(f.bar->getRange(true).size, newSize);
    }
}
} // namespace d1framework
