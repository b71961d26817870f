/*
 * Tests AdapterComponent, which shows a content component tree scaled into its own bounds. The
 * tests cover resampled painting, scaled backdrop pictures shared between adapters, mouse mapping,
 * dirty-area mapping, zero sizes, content replacement, the update pass and scrolling, and one test
 * covers HolderComponent. StripedContent counts paints and records mouse calls. AdapterFixtureOf
 * puts an adapter at the top-left of a WidgetTree. BackdropContent supplies a backdrop picture
 * with translucent child patches over it. Expected pixels usually come from rendering the content
 * alone and resampling it with resampleImage to the adapter's size.
 */
#include "framework/gui/AdapterComponent.h"

#include "framework/graphics/PaintContext.h"
#include "framework/graphics/Resampler.h"
#include "framework/gui/FrameworkLifecycle.h"
#include "framework/gui/HolderComponent.h"

#include "framework/graphics/ImagePixels.h"
#include "framework/gui/WidgetTree.h"

#include <gtest/gtest.h>

#include <memory>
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
    // Each call adds to numPaints, so tests can check whether a repaint reached the content.
    void paint(PaintContext& context) override
    {
        ++numPaints;
        for (int32_t x = 0; x < getWidth(); x += 7)
        {
            // The stripe index k sets the colours; e.g. the stripe at x 14 has k 2, giving (74, 2,
            // 255) on top and (255, 22, 0) below, with products wrapping at 256.
            const auto k = static_cast<uint8_t>(x / 7);
            context.fillRect({ x, 0, 7, getHeight() / 2 }, Colour(static_cast<uint8_t>(k * 37), k, 255, 255), false);
            // Height minus half height covers odd heights: with height 101 the top half is 50 rows
            // and the bottom 51.
            context.fillRect({ x, getHeight() / 2, 7, getHeight() - getHeight() / 2 },
                             Colour(255, static_cast<uint8_t>(k * 11), 0, 255), false);
        }
    }
    void mouseDown(const MouseEvent& event) override { calls.push_back("down " + at(event)); }
    void mouseMove(const MouseEvent& event) override { calls.push_back("move " + at(event)); }
    void mouseExit(const MouseEvent&) override { calls.push_back("exit"); }

    // Holds the calls in arrival order, with positions in content coordinates.
    std::vector<std::string> calls;
    int numPaints = 0;

private:
    static std::string at(const MouseEvent& event) { return std::to_string(event.x) + "," + std::to_string(event.y); }
};

// An adapter at the outer tree's top-left corner showing a content (striped unless given).
template <typename Content>
struct AdapterFixtureOf
{
    // A new default content is made for each fixture and is handed to the adapter through
    // setComponent.
    AdapterFixtureOf(Size<int32_t> contentSize, Size<int32_t> adapterSize, Content* newContent = new Content())
    {
        // Keeping the outer tree at least 400 by 400 leaves room to move the mouse outside the
        // adapter, e.g. to 300,300 past a 200 by 100 adapter.
        tree.container.setSize({ std::max(400, adapterSize.width), std::max(400, adapterSize.height) });
        adapter = tree.add(new AdapterComponent(), 0, 0, adapterSize.width, adapterSize.height);
        content = newContent;
        content->setSize(contentSize);
        adapter->setComponent(content);
    }

    /** The outer tree painted into a new picture of its size. */
    Image paintOuter()
    {
        const Size<int32_t> size = tree.container.getSize();
        // The picture matches the container's size, so every pixel the container paints lands in
        // it.
        Image picture(size);
        (void) tree.container.paint(reinterpret_cast<uint32_t*>(picture.getLinePointer(0)), size,
                                    picture.getStride(), true);
        return picture;
    }

    WidgetTree tree;
    AdapterComponent* adapter = nullptr;
    Content* content = nullptr; // owned by the adapter's container
};
using AdapterFixture = AdapterFixtureOf<StripedContent>;

// A picture of noise with translucent pixels (premultiplied), the same for the same seed.
Image makeNoisePicture(Size<int32_t> size, uint32_t seed)
{
    Image picture(size);
    // Mixing the seed first makes nearby seeds such as 1 and 2 start far apart.
    uint32_t state = seed * 2654435761u + 1u;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
        {
            state = state * 1664525u + 1013904223u;
            // A top byte below 40 gives about 40 in 256 pixels a translucent alpha taken from bits
            // 16 to 23; every other pixel is opaque.
            const uint32_t alpha = (state >> 24) < 40 ? (state >> 16 & 0xFF) : 255;
            // Premultiplies so each channel never exceeds alpha: alpha 128 with byte 200 gives
            // 100.
            const uint32_t colour = (state >> 8 & 0xFF) * alpha / 255;
            // Green follows x plus y and blue follows y, both premultiplied, so the picture has
            // gradients as well as noise.
            setPixel(picture, x, y, alpha << 24 | colour << 16 | ((x + y) & 0xFF) * alpha / 255 << 8 | (y & 0xFF) * alpha / 255);
        }
    return picture;
}

// A content that copies a backdrop picture beneath children that blend translucent patches
// over it, one at each corner, one in the middle and one hidden.
class BackdropContent final : public Component, public AdapterComponent::Backdrop
{
public:
    BackdropContent(Image first, Image second) : pictures { std::move(first), std::move(second) } {}

    // Paints the currently chosen backdrop at the origin at full opacity.
    void paint(PaintContext& context) override { context.drawImage(getBackdrop(), 0, 0, 0, 255); }
    Image getBackdrop() const override { return pictures[shown]; }
    void resized() override
    {
        // The six patches are created on the first resize only; later resizes just move them.
        // Their shades are 20, 60 and so on up to 220.
        if (getNumChildComponents() == 0)
            for (int i = 0; i < 6; ++i)
                addAndMakeVisible(new Patch(static_cast<uint8_t>(40 * i + 20)));
        // For 1800 by 1000, w is 257 and h is 200, so the middle patch sits at 897,499 with size
        // 258 by 203.
        const int w = getWidth() / 7;
        const int h = getHeight() / 5;
        const Rect places[] = { { 0, 0, w, h },
                                { getWidth() - w, 0, w, h },
                                { 0, getHeight() - h, w, h },
                                { getWidth() - w, getHeight() - h, w, h },
                                { getWidth() / 2 - 3, getHeight() / 2 - 1, w + 1, h + 3 },
                                { w * 2, h, w, h } };
        for (int i = 0; i < 6; ++i)
            getChildComponent(i)->setBoundsRectangle(places[i], false);
        // The sixth patch is hidden so that a hidden child can be checked to leave the output
        // unchanged.
        getChildComponent(5)->setVisible(false);
    }
    void showSecond(bool second)
    {
        // The repaint marks the content dirty, so the next paint shows the other picture.
        shown = second ? 1 : 0;
        repaint();
    }

private:
    class Patch final : public Component
    {
    public:
        explicit Patch(uint8_t shade) : shade(shade) {}
        void paint(PaintContext& context) override
        {
            // The translucent fill blends over the backdrop, and an opaque 2-pixel bar, inset 1
            // pixel, sits at a third of the height.
            context.fillRect({ 0, 0, getWidth(), getHeight() }, Colour(shade, 200, 30, 160), true);
            context.fillRect({ 1, getHeight() / 3, getWidth() - 2, 2 }, Colour(0, 0, shade, 255), false);
        }

    private:
        uint8_t shade;
    };

    // Two pictures let a test switch backdrops and see both scaled pictures held.
    Image pictures[2];
    int shown = 0;
};

// The content tree painted at its own size on its own.
Image paintAlone(Component* content)
{
    // Paints the content with no adapter, which gives the reference for what the adapter should
    // show before scaling.
    ComponentsContainer container(nullptr);
    container.setRootComponent(content, true, true);
    container.setSize(content->getSize());
    // Marks everything dirty, so the whole picture is painted and not just the changed parts.
    container.repaintAll();
    Image picture(content->getSize());
    (void) container.paint(reinterpret_cast<uint32_t*>(picture.getLinePointer(0)), content->getSize(),
                           picture.getStride(), true);
    return picture;
}

int countDifferences(const Image& painted, const Image& expected)
{
    int numDifferences = 0;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            numDifferences += pixelAt(painted, x, y) != pixelAt(expected, x, y) ? 1 : 0;
    return numDifferences;
}

std::vector<Component::Rect> dirtyRectangles(const ComponentsContainer& container)
{
    // Copies the dirty region's rectangles into a vector so tests can compare them with ==.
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
    // Checks every third pixel in both directions, which is enough for 7-pixel stripes.
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 200; x += 3)
            ASSERT_EQ(pixelAt(outer, x, y), pixelAt(alone, x, y)) << x << "," << y;
    // At one-to-one scale the adapter keeps no scaled picture.
    EXPECT_TRUE(f.adapter->getScaledPicture().isNull());
}

TEST(AdapterComponent, HalfSizeShowsTheResampledContentExactly)
{
    AdapterFixture f({ 1800, 1000 }, { 900, 500 });
    const Image outer = f.paintOuter();

    const Image alone = f.content->renderToImage();
    const Rectangle<int32_t> whole { 0, 0, 900, 500 };
    // The reference is the content rendered alone and resampled to half size over the whole
    // adapter area.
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
    // A 50 by 50 content area maps to 25 by 25 in the outer tree and must cause exactly one
    // content paint.
    const int paintsBefore = f.content->numPaints;
    const Image again = f.paintOuter();
    EXPECT_EQ(f.content->numPaints, paintsBefore + 1);
    // Outer pixel 60,60 lies inside the dirty area, which maps to 50 to 75.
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

// A whole repaint of a content with a backdrop copies the backdrop scaled once and resamples
// only around the children: the pixels are those of the whole content resampled.
TEST(AdapterComponent, BackdropContentRepaintedWholeShowsTheResampledContentExactly)
{
    struct Case
    {
        Size<int32_t> content;
        Size<int32_t> adapter;
    };
    // The cases cover 2:1, 4:3 (1350 of 1800), odd sizes (301 to 150), and a 2.5 times enlargement
    // (160 to 400).
    for (const Case c : { Case { { 1800, 1000 }, { 900, 500 } }, Case { { 1800, 1000 }, { 1350, 750 } },
                          Case { { 301, 203 }, { 150, 101 } }, Case { { 160, 120 }, { 400, 300 } } })
    {
        SCOPED_TRACE(std::to_string(c.content.width) + " to " + std::to_string(c.adapter.width));
        const Image first = makeNoisePicture(c.content, 1);
        const Image second = makeNoisePicture(c.content, 2);
        AdapterFixtureOf<BackdropContent> f(c.content, c.adapter, new BackdropContent(first, second));
        const Rectangle<int32_t> whole { 0, 0, c.adapter.width, c.adapter.height };
        // The first whole repaint resamples everything; the later ones find, then make and
        // keep, the scaled pictures.
        for (const bool showSecond : { false, true, false, true })
        {
            f.content->showSecond(showSecond);
            const Image painted = f.paintOuter();
            // A separate content with the same pictures gives the reference for each backdrop
            // choice.
            auto* alone = new BackdropContent(first, second);
            alone->setSize(c.content);
            alone->showSecond(showSecond);
            const Image expected = resampleImage(paintAlone(alone), Image(c.adapter), &whole, 1, 1);
            EXPECT_EQ(countDifferences(painted, expected), 0) << showSecond;
        }
        // Both pictures are held scaled, none is kept beside the window's pixels.
        EXPECT_EQ(f.adapter->getNumHeldBackdrops(), 2);
        EXPECT_TRUE(f.adapter->getScaledPicture().isNull());
    }
}

// The scaled backdrop is made once per picture and size in the process and goes with the last
// adapter that holds it.
TEST(AdapterComponent, AdaptersShowingOneBackdropAtOneSizeShareItsScaledPicture)
{
    const Size<int32_t> contentSize { 360, 200 };
    const Image picture = makeNoisePicture(contentSize, 3);
    // Paints twice, with a repaint between, so the second whole repaint makes and keeps the scaled
    // backdrop.
    const auto show = [&](Size<int32_t> size) {
        auto f = std::make_unique<AdapterFixtureOf<BackdropContent>>(contentSize, size,
                                                                     new BackdropContent(picture, picture));
        (void) f->paintOuter();
        f->content->repaint();
        (void) f->paintOuter();
        return f;
    };
    // The count is process-wide, so it must be zero here, with nothing left from earlier tests.
    ASSERT_EQ(AdapterComponent::getNumSharedBackdrops(), 0);
    auto first = show({ 180, 100 });
    auto second = show({ 180, 100 });
    // Two adapters showing the same picture at the same size share one scaled picture.
    EXPECT_EQ(AdapterComponent::getNumSharedBackdrops(), 1);
    auto larger = show({ 270, 150 });
    EXPECT_EQ(AdapterComponent::getNumSharedBackdrops(), 2);
    first.reset();
    // The second adapter still holds the shared picture, so the count does not drop.
    EXPECT_EQ(AdapterComponent::getNumSharedBackdrops(), 2);
    second.reset();
    larger.reset();
    EXPECT_EQ(AdapterComponent::getNumSharedBackdrops(), 0);
}

TEST(AdapterComponent, MousePositionsAreScaledIntoTheContent)
{
    // A 400-wide content in a 200-wide adapter doubles x and leaves y unchanged, so 100,30 maps to
    // 200,30.
    AdapterFixture f({ 400, 100 }, { 200, 100 });
    f.tree.press(100, 30);
    f.tree.release(100, 30);
    f.tree.move(150, 60);
    // The press delivers a move first, and the release is not recorded because StripedContent does
    // not override mouseUp.
    EXPECT_EQ(f.content->calls, (std::vector<std::string> { "move 200,30", "down 200,30", "move 300,60" }));
    EXPECT_EQ(f.adapter->getMousePosition(), (Point<int32_t> { 150, 60 }));
    EXPECT_EQ(f.adapter->toContent({ 100, 30 }), (Point<int32_t> { 200, 30 }));
    EXPECT_EQ(f.adapter->fromContent({ 200, 30 }), (Point<int32_t> { 100, 30 }));

    f.content->calls.clear();
    f.tree.move(300, 300); // leaves the adapter
    // Leaving the adapter resets its position to -1,-1 and sends the content one exit.
    EXPECT_EQ(f.adapter->getMousePosition(), (Point<int32_t> { -1, -1 }));
    EXPECT_EQ(f.content->calls, std::vector<std::string> { "exit" });
}

TEST(AdapterComponent, ContentRepaintMarksTheEnclosingScaledArea)
{
    AdapterFixture f({ 400, 200 }, { 200, 100 });
    (void) f.paintOuter();
    ASSERT_TRUE(f.tree.container.getDirtyRegion().isEmpty());

    f.content->repaintArea({ 10, 10, 5, 5 });
    // Content 10 to 15 at half scale spans 5 to 7.5, which is widened to whole pixels, giving 5,5
    // with size 3 by 3.
    EXPECT_EQ(dirtyRectangles(f.tree.container), std::vector<Component::Rect> { Component::Rect(5, 5, 3, 3) });
}

TEST(AdapterComponent, ContentResizeMakesANewPictureAndRepaintsEverything)
{
    AdapterFixture f({ 400, 200 }, { 200, 100 });
    (void) f.paintOuter();
    // The content now matches the adapter's size, so scaling becomes one-to-one and the inner
    // container follows the content's size.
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
        // Painting the adapter directly, outside any container, must also leave the content
        // unpainted.
        Image direct(10, 10);
        PaintContext context(direct);
        f.adapter->paint(context);
        EXPECT_EQ(f.content->numPaints, 0);
        // Pixel 5,5 stays 0 because the adapter paints nothing.
        EXPECT_EQ(pixelAt(outer, 5, 5), 0u);

        // Straight into the adapter, as a container would call it were the adapter hit.
        MouseEvent event;
        event.x = 100;
        event.y = 30;
        event.clickCount = 1;
        f.adapter->mouseMove(event);
        f.adapter->mouseDown(event);
        f.adapter->mouseUp(event);
        // The wheel event is reported as handled, yet the content gets no call.
        EXPECT_TRUE(f.adapter->handleMouseWheel(event));
        EXPECT_TRUE(f.content->calls.empty());
        // With no scale that can be used, positions map unchanged.
        EXPECT_EQ(f.adapter->toContent({ 100, 30 }), (Point<int32_t> { 100, 30 }));

        f.content->repaintArea({ 0, 0, 10, 10 });
        // Neither a content repaint nor a direct repaint request dirties the outer tree.
        f.adapter->repaintRequested({ 0, 0, 10, 10 });
        EXPECT_TRUE(f.tree.container.getDirtyRegion().isEmpty());
    }
}

TEST(AdapterComponent, NewContentReplacesAndDeletesTheOldOne)
{
    AdapterFixture f({ 200, 100 }, { 200, 100 });
    auto* second = new StripedContent();
    second->setSize(200, 100);
    // According to the test's name, replacing the content deletes the old one, so the fixture's
    // content pointer must not be used after this.
    f.adapter->setComponent(second);
    EXPECT_EQ(f.adapter->getContent(), second);
    EXPECT_EQ(f.adapter->getInnerContainer().getRootComponent(), second);
    (void) f.paintOuter();
    EXPECT_EQ(second->numPaints, 1);

    // Painting with no content must still work.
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
    // The fixture lives in an inner scope, so it is destroyed before shutdownFramework.
    initialiseFramework();
    {
        AdapterFixture f({ 400, 200 }, { 200, 100 });
        f.tree.add(new Filler(), 250, 0, 50, 50);
        const Image outer = f.paintOuter();
        // The filler, painted after the adapter, still shows opaque red, and the content painted
        // once.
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
    // The child's count is read first, so the check only needs one more update from updateTree.
    const int before = child->updates;

    tree.container.updateTree();
    EXPECT_EQ(content->updates, 1);
    EXPECT_EQ(child->updates, before + 1);
    // The inner container reports the outer tree's window.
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
    // The counters are reset so that changes from adding the holder are not counted.
    viewport->moves = viewport->resizes = 0;

    auto* child = new Component();
    holder->addAndMakeVisible(child);
    // The first call only resizes the child; the second only moves it, giving one call of each
    // kind.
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
        // fixture is declared before panel, so it already exists when this body adds the panel to
        // its content.
        explicit Scene(int32_t panelX)
        {
            panel = new StripedContent();
            panel->setBounds(panelX, 10, 140, 60, false);
            fixture.content->addAndMakeVisible(panel);
        }
        // Adapter and content are both 120 by 80, so painting is one-to-one.
        AdapterFixture fixture { { 120, 80 }, { 120, 80 } };
        StripedContent* panel = nullptr;
    };
    Scene scrolled(0);
    // One picture for both frames, as a window's surface keeps what it showed.
    ComponentsContainer& outer = scrolled.fixture.tree.container;
    const Image shown(outer.getSize());
    // Each frame runs the update pass, then paints into the same picture, so pixels from the
    // previous frame remain wherever nothing is repainted.
    const auto frame = [&] {
        outer.updateTree();
        (void) outer.paint(reinterpret_cast<uint32_t*>(shown.getLinePointer(0)), outer.getSize(), shown.getStride(),
                           true);
    };
    frame();
    // Moves the panel to x -7 while y stays 10, scrolling one 7-pixel stripe.
    scrolled.panel->setScrollPosition({ -7, 10 });
    frame();

    // The reference scene places the panel at -7 from the start and paints it once.
    Scene placed(-7);
    placed.fixture.tree.container.updateTree();
    const Image expected = placed.fixture.paintOuter();
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ(pixelAt(shown, x, y), pixelAt(expected, x, y)) << x << "," << y;
}
} // namespace d1framework
