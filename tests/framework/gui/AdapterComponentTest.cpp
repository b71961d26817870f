#include "framework/gui/AdapterComponent.h"

#include "framework/graphics/PaintContext.h"
#include "framework/graphics/Resampler.h"
#include "framework/gui/FrameworkLifecycle.h"
#include "framework/gui/HolderComponent.h"

#include "framework/graphics/ImagePixels.h"
#include "framework/gui/WidgetTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d1framework
{
namespace
{
using test::WidgetTree;

// A content that paints vertical stripes of 7 pixels in changing colours with a horizontal
// gradient of alpha rows, and records the mouse calls it gets.
class StripedContent final : public Component
{
public:
    void paint(PaintContext& context) override
    {
        ++numPaints;
        for (int32_t x = 0; x < getWidth(); x += 7)
        {
            const auto k = static_cast<uint8_t>(x / 7);
            context.fillRect({ x, 0, 7, getHeight() / 2 }, Colour(static_cast<uint8_t>(k * 37), k, 255, 255), false);
            context.fillRect({ x, getHeight() / 2, 7, getHeight() - getHeight() / 2 },
                             Colour(255, static_cast<uint8_t>(k * 11), 0, 255), false);
        }
    }
    void mouseDown(const MouseEvent& event) override { calls.push_back("down " + at(event)); }
    void mouseMove(const MouseEvent& event) override { calls.push_back("move " + at(event)); }
    void mouseExit(const MouseEvent&) override { calls.push_back("exit"); }

    std::vector<std::string> calls;
    int numPaints = 0;

private:
    static std::string at(const MouseEvent& event) { return std::to_string(event.x) + "," + std::to_string(event.y); }
};

// An adapter at the outer tree's top-left corner showing a striped content.
struct AdapterFixture
{
    AdapterFixture(Size<int32_t> contentSize, Size<int32_t> adapterSize)
    {
        tree.container.setSize({ std::max(400, adapterSize.width), std::max(400, adapterSize.height) });
        adapter = tree.add(new AdapterComponent(), 0, 0, adapterSize.width, adapterSize.height);
        content = new StripedContent();
        content->setSize(contentSize);
        adapter->setComponent(content);
    }

    /** The outer tree painted into a new picture of its size. */
    Image paintOuter()
    {
        const Size<int32_t> size = tree.container.getSize();
        Image picture(size);
        (void) tree.container.paint(reinterpret_cast<uint32_t*>(picture.getLinePointer(0)), size,
                                    picture.getStride(), true);
        return picture;
    }

    WidgetTree tree;
    AdapterComponent* adapter = nullptr;
    StripedContent* content = nullptr; // owned by the adapter's container
};

std::vector<Component::Rect> dirtyRectangles(const ComponentsContainer& container)
{
    GrowableArray<Component::Rect> list;
    container.getDirtyRegion().getRectangles(list);
    return { list.begin(), list.end() };
}
} // namespace

TEST(AdapterComponent, ContentOfTheAdaptersSizeIsDrawnOneToOneWithoutAScaledPicture)
{
    AdapterFixture f({ 200, 100 }, { 200, 100 });
    const Image outer = f.paintOuter();
    const Image alone = f.content->renderToImage();
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 200; x += 3)
            ASSERT_EQ(pixelAt(outer, x, y), pixelAt(alone, x, y)) << x << "," << y;
    EXPECT_TRUE(f.adapter->getScaledPicture().isNull());
}

TEST(AdapterComponent, HalfSizeShowsTheResampledContentExactly)
{
    AdapterFixture f({ 1800, 1000 }, { 900, 500 });
    const Image outer = f.paintOuter();

    const Image alone = f.content->renderToImage();
    const Rectangle<int32_t> whole { 0, 0, 900, 500 };
    const Image expected = resampleImage(alone, Image(900, 500), &whole, 1, 1);
    ASSERT_FALSE(expected.isNull());
    int numDifferences = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 900; ++x)
            numDifferences += pixelAt(outer, x, y) != pixelAt(expected, x, y) ? 1 : 0;
    EXPECT_EQ(numDifferences, 0);
    // Resampled straight into the pixels painted: no picture of the adapter's size is kept.
    EXPECT_TRUE(f.adapter->getScaledPicture().isNull());

    // Only the dirty part is painted again, from the same content picture.
    f.content->repaintArea({ 100, 100, 50, 50 });
    const int paintsBefore = f.content->numPaints;
    const Image again = f.paintOuter();
    EXPECT_EQ(f.content->numPaints, paintsBefore + 1);
    EXPECT_EQ(pixelAt(again, 60, 60), pixelAt(expected, 60, 60));

    // Partly outside the pixels painted, the adapter resamples into a picture of its own and
    // shows the same pixels.
    f.adapter->setBounds(-10, 0, 900, 500, false);
    const Image shifted = f.paintOuter();
    EXPECT_EQ(f.adapter->getScaledPicture().getSize(), (Size<int32_t> { 900, 500 }));
    numDifferences = 0;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 890; ++x)
            numDifferences += pixelAt(shifted, x, y) != pixelAt(expected, x + 10, y) ? 1 : 0;
    EXPECT_EQ(numDifferences, 0);
}

TEST(AdapterComponent, MousePositionsAreScaledIntoTheContent)
{
    AdapterFixture f({ 400, 100 }, { 200, 100 });
    f.tree.press(100, 30);
    f.tree.release(100, 30);
    f.tree.move(150, 60);
    EXPECT_EQ(f.content->calls, (std::vector<std::string> { "move 200,30", "down 200,30", "move 300,60" }));
    EXPECT_EQ(f.adapter->getMousePosition(), (Point<int32_t> { 150, 60 }));
    EXPECT_EQ(f.adapter->toContent({ 100, 30 }), (Point<int32_t> { 200, 30 }));
    EXPECT_EQ(f.adapter->fromContent({ 200, 30 }), (Point<int32_t> { 100, 30 }));

    f.content->calls.clear();
    f.tree.move(300, 300); // leaves the adapter
    EXPECT_EQ(f.adapter->getMousePosition(), (Point<int32_t> { -1, -1 }));
    EXPECT_EQ(f.content->calls, std::vector<std::string> { "exit" });
}

TEST(AdapterComponent, ContentRepaintMarksTheEnclosingScaledArea)
{
    AdapterFixture f({ 400, 200 }, { 200, 100 });
    (void) f.paintOuter();
    ASSERT_TRUE(f.tree.container.getDirtyRegion().isEmpty());

    f.content->repaintArea({ 10, 10, 5, 5 });
    EXPECT_EQ(dirtyRectangles(f.tree.container), std::vector<Component::Rect> { Component::Rect(5, 5, 3, 3) });
}

TEST(AdapterComponent, ContentResizeMakesANewPictureAndRepaintsEverything)
{
    AdapterFixture f({ 400, 200 }, { 200, 100 });
    (void) f.paintOuter();
    f.content->setSize(200, 100);
    EXPECT_EQ(f.adapter->getInnerContainer().getSize(), (Size<int32_t> { 200, 100 }));
    const Image outer = f.paintOuter();
    const Image alone = f.content->renderToImage();
    EXPECT_EQ(pixelAt(outer, 150, 80), pixelAt(alone, 150, 80));
}

TEST(AdapterComponent, ZeroContentOrOwnSizeNeitherPaintsNorMapsTheMouse)
{
    const struct
    {
        Size<int32_t> content;
        Size<int32_t> adapter;
    } cases[] = { { { 0, 0 }, { 200, 100 } }, { { 400, 0 }, { 200, 100 } }, { { 400, 200 }, { 0, 100 } },
                  { { 400, 200 }, { 0, 0 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.content.width << "x" << c.content.height << " in " << c.adapter.width
                                        << "x" << c.adapter.height);
        AdapterFixture f(c.content, c.adapter);
        const Image outer = f.paintOuter();
        Image direct(10, 10);
        PaintContext context(direct);
        f.adapter->paint(context);
        EXPECT_EQ(f.content->numPaints, 0);
        EXPECT_EQ(pixelAt(outer, 5, 5), 0u);

        // Straight into the adapter, as a container would call it were the adapter hit.
        MouseEvent event;
        event.x = 100;
        event.y = 30;
        event.clickCount = 1;
        f.adapter->mouseMove(event);
        f.adapter->mouseDown(event);
        f.adapter->mouseUp(event);
        EXPECT_TRUE(f.adapter->handleMouseWheel(event));
        EXPECT_TRUE(f.content->calls.empty());
        EXPECT_EQ(f.adapter->toContent({ 100, 30 }), (Point<int32_t> { 100, 30 }));

        f.content->repaintArea({ 0, 0, 10, 10 });
        f.adapter->repaintRequested({ 0, 0, 10, 10 });
        EXPECT_TRUE(f.tree.container.getDirtyRegion().isEmpty());
    }
}

TEST(AdapterComponent, NewContentReplacesAndDeletesTheOldOne)
{
    AdapterFixture f({ 200, 100 }, { 200, 100 });
    auto* second = new StripedContent();
    second->setSize(200, 100);
    f.adapter->setComponent(second);
    EXPECT_EQ(f.adapter->getContent(), second);
    EXPECT_EQ(f.adapter->getInnerContainer().getRootComponent(), second);
    (void) f.paintOuter();
    EXPECT_EQ(second->numPaints, 1);

    f.adapter->setComponent(nullptr);
    EXPECT_EQ(f.adapter->getContent(), nullptr);
    (void) f.paintOuter();
}

TEST(AdapterComponent, PaintingThroughTheSharedContextLeavesItToTheComponentsAfter)
{
    // The framework's one paint context serves the outer tree and the inner one alike.
    class Filler final : public Component
    {
    public:
        void paint(PaintContext& context) override { context.fillAll(Colour(255, 0, 0, 255), false); }
    };
    initialiseFramework();
    {
        AdapterFixture f({ 400, 200 }, { 200, 100 });
        f.tree.add(new Filler(), 250, 0, 50, 50);
        const Image outer = f.paintOuter();
        EXPECT_EQ(pixelAt(outer, 260, 10), 0xffff0000u);
        EXPECT_EQ(f.content->numPaints, 1);
        EXPECT_NE(pixelAt(outer, 100, 20), 0u);
    }
    shutdownFramework();
}

TEST(AdapterComponent, UpdatePassReachesTheContentTreeWithTheOuterWindow)
{
    class Counter final : public Component
    {
    public:
        void update(Component*, int32_t) override { ++updates; }
        int updates = 0;
    };
    WidgetTree tree;
    auto* adapter = tree.add(new AdapterComponent(), 0, 0, 100, 100);
    auto* content = new Counter();
    content->setSize(200, 200);
    adapter->setComponent(content);
    auto* child = new Counter();
    content->addAndMakeVisible(child);
    const int before = child->updates;

    tree.container.updateTree();
    EXPECT_EQ(content->updates, 1);
    EXPECT_EQ(child->updates, before + 1);
    EXPECT_EQ(adapter->getInnerContainer().getWindow(), tree.container.getWindow());
}

TEST(HolderComponent, ClipsItsChildrenLetsClicksPassAndTellsTheViewport)
{
    class Viewport final : public Component
    {
    public:
        void childMoved() override { ++moves; }
        void childResized() override { ++resizes; }
        int moves = 0;
        int resizes = 0;
    };
    WidgetTree tree;
    auto* viewport = tree.add(new Viewport(), 0, 0, 100, 100);
    auto* holder = new HolderComponent(viewport);
    viewport->addAndMakeVisible(holder);
    EXPECT_TRUE(holder->clipsChildren());
    EXPECT_FALSE(holder->interceptsMouse());
    viewport->moves = viewport->resizes = 0;

    auto* child = new Component();
    holder->addAndMakeVisible(child);
    child->setBounds(0, 0, 300, 300, true);
    child->setBounds(-10, 0, 300, 300, true);
    EXPECT_EQ(viewport->moves, 1);
    EXPECT_EQ(viewport->resizes, 1);
}
} // namespace d1framework

namespace d1framework
{
TEST(AdapterComponent, ScrolledContentShowsWhereItMovedNotWhereItWas)
{
    // A striped panel inside the content scrolls 7 pixels left (one stripe) after a frame
    // showed it; the next frame must look as if it had been there all along.
    struct Scene
    {
        explicit Scene(int32_t panelX)
        {
            panel = new StripedContent();
            panel->setBounds(panelX, 10, 140, 60, false);
            fixture.content->addAndMakeVisible(panel);
        }
        AdapterFixture fixture { { 120, 80 }, { 120, 80 } };
        StripedContent* panel = nullptr;
    };
    Scene scrolled(0);
    // One picture for both frames, as a window's surface keeps what it showed.
    ComponentsContainer& outer = scrolled.fixture.tree.container;
    const Image shown(outer.getSize());
    const auto frame = [&] {
        outer.updateTree();
        (void) outer.paint(reinterpret_cast<uint32_t*>(shown.getLinePointer(0)), outer.getSize(), shown.getStride(),
                           true);
    };
    frame();
    scrolled.panel->setScrollPosition({ -7, 10 });
    frame();

    Scene placed(-7);
    placed.fixture.tree.container.updateTree();
    const Image expected = placed.fixture.paintOuter();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(pixelAt(shown, x, y), pixelAt(expected, x, y)) << x << "," << y;
}
} // namespace d1framework
