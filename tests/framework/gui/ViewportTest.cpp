#include "framework/gui/Viewport.h"

#include "framework/gui/HolderComponent.h"
#include "framework/gui/WidgetTree.h"

#include <gtest/gtest.h>

namespace d1framework
{
namespace
{
using test::WidgetTree;

// A viewport of 100 x 100 at the tree's top left, with the bars asked for.
struct ViewportFixture
{
    ViewportFixture(bool horizontal, bool vertical)
    {
        viewport = tree.add(new Viewport(horizontal, vertical, false), 0, 0, 100, 100);
    }

    Component* setContent(int32_t width, int32_t height)
    {
        auto* content = new Component();
        content->setBounds(0, 0, width, height, false);
        viewport->setContent(content);
        return content;
    }

    WidgetTree tree;
    Viewport* viewport = nullptr;
};
} // namespace

TEST(Viewport, WithoutContentTheBarsHaveNothingToShow)
{
    ViewportFixture f(true, true);
    for (ScrollBar* bar : { f.viewport->getHorizontalScrollBar(), f.viewport->getVerticalScrollBar() })
    {
        EXPECT_EQ(bar->getTotal(), 0.0);
        EXPECT_EQ(bar->getRange(false).start, 0.0);
        EXPECT_EQ(bar->getRange(false).size, 1.0);
    }
    // The wheel still reaches the bars, and the bars paint and follow without dividing by 0.
    f.tree.wheel(50, 50, -1.0f);
    f.tree.container.updateTree();
    EXPECT_FALSE(f.viewport->renderToImage().isNull());
}

TEST(Viewport, LaysOutTheHolderBesideTheVisibleBars)
{
    ViewportFixture f(true, true);
    EXPECT_EQ(f.viewport->getHolder()->getBounds(), (Component::Rect { 0, 0, 80, 80 }));
    EXPECT_EQ(f.viewport->getHorizontalScrollBar()->getBounds(), (Component::Rect { 0, 80, 80, 20 }));
    EXPECT_EQ(f.viewport->getVerticalScrollBar()->getBounds(), (Component::Rect { 80, 0, 20, 80 }));
    f.viewport->getHorizontalScrollBar()->setVisible(false);
    EXPECT_EQ(f.viewport->getHolder()->getBounds(), (Component::Rect { 0, 0, 80, 100 }));
    f.viewport->setScrollBarThickness(10);
    EXPECT_EQ(f.viewport->getHolder()->getBounds(), (Component::Rect { 0, 0, 90, 100 }));
}

TEST(Viewport, BarsFollowTheContentAndMoveIt)
{
    ViewportFixture f(false, true);
    Component* content = f.setContent(80, 400);
    ScrollBar* bar = f.viewport->getVerticalScrollBar();
    EXPECT_EQ(bar->getTotal(), 400.0);
    EXPECT_EQ(bar->getRange(false).start, 0.0);
    EXPECT_EQ(bar->getRange(false).size, 100.0);

    content->setTopLeftPosition(0, -50, true); // moved by someone else: the bar follows
    EXPECT_EQ(bar->getRange(false).start, 50.0);

    // The bar moves smoothly; the content follows it frame by frame to y -200.
    bar->setStart(200.0, false, true);
    for (int frame = 0; frame < 100 && bar->getRange(true).start != 200.0; ++frame)
        f.tree.container.updateTree();
    EXPECT_EQ(content->getY(), -200);
    EXPECT_EQ(bar->getRange(true).start, 200.0);
}

TEST(Viewport, BackgroundDragScrollsVerticallyWithinTheContent)
{
    struct Case
    {
        int32_t dy;
        int32_t expectedY;
    };
    // Content 80 x 300 in a view of 100 x 100 without bars; the background right of it is
    // the viewport's own.
    const Case cases[] = {
        { 30, 0 },       // beyond the top: held at 0
        { -50, -50 },    //
        { -400, -200 },  // beyond the bottom: view height - content height
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.dy);
        ViewportFixture f(false, false);
        Component* content = f.setContent(80, 300);
        f.tree.press(90, 50);
        f.tree.move(90, 50 + c.dy);
        f.tree.release(90, 50 + c.dy);
        EXPECT_EQ(content->getY(), c.expectedY);
        EXPECT_EQ(content->getX(), 0);
    }
}

TEST(Viewport, SmallContentStaysPut)
{
    ViewportFixture f(false, false);
    Component* content = f.setContent(50, 50);
    f.tree.press(90, 90);
    f.tree.move(90, 10);
    f.tree.release(90, 10);
    EXPECT_EQ(content->getY(), 0);

    // Auto-scroll while the content is held keeps it where it is too.
    f.viewport->setAutoScroll(true);
    f.tree.press(10, 10);
    f.tree.move(10, 300);
    for (int frame = 0; frame < 5; ++frame)
        f.tree.container.updateTree();
    f.tree.release(10, 300);
    EXPECT_EQ(content->getX(), 0);
    EXPECT_EQ(content->getY(), 0);
}

TEST(Viewport, NewContentReplacesAndDeletesTheOld)
{
    struct Tracked final : Component
    {
        explicit Tracked(bool& newGone) : gone(newGone) {}
        ~Tracked() override { gone = true; }
        bool& gone;
    };
    bool firstGone = false;
    bool secondGone = false;
    {
        ViewportFixture f(true, true);
        f.viewport->setContent(new Tracked(firstGone));
        f.viewport->setContent(new Tracked(secondGone));
        EXPECT_TRUE(firstGone);
        EXPECT_FALSE(secondGone);
    }
    EXPECT_TRUE(secondGone);
}
} // namespace d1framework
