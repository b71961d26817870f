#include "framework/gui/ComponentsWindow.h"

#include "framework/graphics/Image.h"
#include "framework/graphics/OpenGLContext.h"
#include "framework/graphics/PaintContext.h"
#include "framework/graphics/Surface.h"
#include "framework/graphics/Texture.h"
#include "framework/graphics/TextureSurface.h"
#include "framework/gui/Component.h"
#include "framework/gui/ComponentsContainer.h"
#include "framework/gui/WindowPeer.h"
#include "AllocationCounter.h"
#include "framework/graphics/GLTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
using Rect = Rectangle<int32_t>;

// What the test peers are made with.
struct PeerSettings
{
    bool withOpenGL = false;
    bool glRefused = false; // set when EGL gave no context
    Size<int> size;
    bool wantsKeys = false; // what the window last asked of the keyboard
};
PeerSettings peerSettings;

// A peer without a display: headless OpenGL (EGL) when asked, memory pixels otherwise, and
// a frame that is just the window's render.
class HeadlessPeer final : public WindowPeer
{
public:
    HeadlessPeer(Window& newOwner, Size<int> newSize) : owner(newOwner), size(newSize) {}

    int getKind() const override { return 2; }
    std::unique_ptr<RenderingContext> createRenderingContext() override
    {
        if (!peerSettings.withOpenGL)
            return nullptr;
        std::unique_ptr<OpenGLContext> context = createHeadlessOpenGLContext(size.width, size.height);
        peerSettings.glRefused = context == nullptr;
        return context;
    }
    void destroyRenderingContext(std::unique_ptr<RenderingContext> context) override { context.reset(); }
    std::unique_ptr<Surface> createSoftwareSurface(Size<int> surfaceSize) override;
    // As the platform's peer: a window with nothing new to show is not drawn at all.
    void drawFrame() override
    {
        if (owner.isFrameNeeded())
            owner.render();
    }
    void* getNativeView() const override { return const_cast<HeadlessPeer*>(this); }
    void setBounds(Point<int>, Size<int> newSize) override
    {
        size = newSize;
        owner.resized(newSize);
    }
    Rectangle<int> getFrame() const override { return { 0, 0, size.width, size.height }; }
    Rectangle<int> getScreenBounds() const override { return getFrame(); }
    Size<int> getSizeInPixels() const override { return size; }
    void setTitle(const String&) override {}
    String getTitle() const override { return String(); }
    bool isZoomed() const override { return false; }
    bool isMinimised() const override { return false; }
    bool isAlive() const override { return true; }
    void setWantsKeyboardFocus(bool wanted) override { peerSettings.wantsKeys = wanted; }
    Point<int> getPointerScreenPosition() const override { return {}; }
    void setPointerScreenPosition(Point<int>) override {}
    void setPointerHidden(bool) override {}

private:
    Window& owner;
    Size<int> size;
};

extern bool logPaints;
// What the logging surfaces put on the screen, and how often they showed their picture.
std::vector<std::string> flushes;
int surfaceDraws = 0;

// Memory pixels that log what is put on the screen and how often the picture is shown.
class LoggingSurface final : public Surface
{
public:
    explicit LoggingSurface(Size<int32_t> newSize) : Surface(newSize), pixels(newSize, true) {}
    uint32_t* lockPixels(int32_t* strideOut) override
    {
        *strideOut = pixels.getStride();
        return reinterpret_cast<uint32_t*>(pixels.getLinePointer(0));
    }
    void flush(const Rectangle<int32_t>* rects, int32_t numRects) override
    {
        if (!logPaints)
            return;
        for (int32_t i = 0; i < numRects; ++i)
            d1framework::flushes.push_back(std::to_string(rects[i].x) + "," + std::to_string(rects[i].y) + ","
                              + std::to_string(rects[i].width) + "," + std::to_string(rects[i].height));
    }
    void draw() override { ++surfaceDraws; }

    Image pixels;
};

std::unique_ptr<Surface> HeadlessPeer::createSoftwareSurface(Size<int> surfaceSize)
{
    return std::make_unique<LoggingSurface>(Size<int32_t> { surfaceSize.width, surfaceSize.height });
}

std::unique_ptr<WindowPeer> makeHeadlessPeer(Window& window, const WindowPeer::Options& options)
{
    return std::make_unique<HeadlessPeer>(window, Size<int> { options.bounds.width, options.bounds.height });
}

// Puts the headless peers in place for one test.
class ScopedHeadlessPeers
{
public:
    ScopedHeadlessPeers(bool withOpenGL) : previous(WindowPeer::setFactory(&makeHeadlessPeer))
    {
        peerSettings = {};
        peerSettings.withOpenGL = withOpenGL;
    }
    ~ScopedHeadlessPeers() { WindowPeer::setFactory(previous); }

private:
    WindowPeer::Factory previous;
};

std::vector<std::string> paints;
bool logPaints = true; // off where allocations are counted (paints and flushes)

// Paints a fill (blended, or stored as it is), optionally a soft disc, and logs its clip.
class Painter final : public Component
{
public:
    Painter(std::string newLabel, Colour newFill, bool newDisc = false, bool newBlend = true)
        : label(std::move(newLabel)), fill(newFill), disc(newDisc), blend(newBlend)
    {
    }

    void paint(PaintContext& context) override
    {
        const Rect clip = context.getClipRect(false);
        if (logPaints)
            paints.push_back(label + " " + std::to_string(clip.x) + "," + std::to_string(clip.y) + ","
                         + std::to_string(clip.width) + "," + std::to_string(clip.height));
        context.fillRect({ 0, 0, getWidth(), getHeight() }, fill, blend);
        if (disc)
            context.fillCircle(Colour(0xC0FFD040u), getWidth() * 0.5f, getHeight() * 0.5f, getWidth() * 0.4f);
    }
    void mouseDown(const MouseEvent& e) override { mouse.push_back("down " + std::to_string(e.x) + "," + std::to_string(e.y)); }
    void mouseUp(const MouseEvent& e) override
    {
        mouse.push_back("up " + std::to_string(e.button) + " at " + std::to_string(e.x) + "," + std::to_string(e.y));
    }

    std::string label;
    Colour fill;
    bool disc;
    bool blend;
    std::vector<std::string> mouse;
};

constexpr int32_t width = 160;
constexpr int32_t height = 120;

// A tree with translucent parts: a root that stores a translucent colour, a translucent panel,
// a knob with a soft disc, and an always-on-top marker that comes first among the children.
struct TestTree
{
    TestTree()
    {
        root->setBounds(0, 0, width, height, false);
        panel->setBounds(20, 10, 80, 80, false);
        knob->setBounds(60, 40, 70, 70, false);
        marker->setBounds(90, 30, 30, 30, false);
        marker->setAlwaysOnTop(true);
        root->addAndMakeVisible(marker);
        root->addAndMakeVisible(panel);
        root->addAndMakeVisible(knob);
    }
    ~TestTree()
    {
        if (!handedOver)
            delete root;
    }

    bool handedOver = false;
    Painter* root = new Painter("root", Colour(0x60304050u), false, false);
    Painter* panel = new Painter("panel", Colour(0x80206090u));
    Painter* knob = new Painter("knob", Colour(0x4040FF40u), true);
    Painter* marker = new Painter("marker", Colour(0xFFFF2020u));
};

// The same tree painted straight into a picture in memory.
Image paintInMemory()
{
    TestTree tree;
    ComponentsContainer container(nullptr);
    container.setRootComponent(tree.root, true, false);
    tree.handedOver = true;
    container.setSize({ width, height });
    Image picture(width, height);
    EXPECT_TRUE(container.paint(reinterpret_cast<uint32_t*>(picture.getPixelPointer(0, 0)), { width, height },
                                picture.getStride(), true));
    return picture;
}

std::vector<uint32_t> readWindowTexture(ComponentsWindow& window)
{
    auto* surface = dynamic_cast<TextureSurface*>(window.getSurface());
    if (surface == nullptr || surface->getTexture() == nullptr)
        return {};
    return readTexture(surface->getTexture()->getNativeName(), width, height);
}

// The rectangle of a top-down pixel list as an image, for the first-difference helper.
int64_t firstDifferenceInside(const Image& expected, const std::vector<uint32_t>& pixels, Rect area)
{
    for (int32_t y = area.y; y < area.y + area.height; ++y)
        for (int32_t x = area.x; x < area.x + area.width; ++x)
        {
            uint32_t want = 0;
            std::memcpy(&want, expected.getPixelPointer(x, y), 4);
            if (want != pixels[static_cast<size_t>(y) * width + x])
                return static_cast<int64_t>(y) * width + x;
        }
    return -1;
}
} // namespace

class ComponentsWindowGLTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Mesa's software rasteriser draws on the calling thread: its own worker threads
        // synchronise in ways ThreadSanitizer cannot see into, and they test nothing of ours.
        setenv("LP_NUM_THREADS", "0", 0);
        window = std::make_unique<ComponentsWindow>(Rectangle<int> { 0, 0, width, height }, Window::styleOpenGL, String(),
                                                    nullptr);
        if (peerSettings.glRefused || window->getRenderingContext() == nullptr)
            GTEST_SKIP() << "EGL gives no OpenGL context on this machine; GPU test skipped";
        window->setContentComponent(tree.root, true);
        tree.handedOver = true;
        paints.clear();
    }
    void TearDown() override { window.reset(); }

    ScopedHeadlessPeers peers { true };
    TestTree tree;
    std::unique_ptr<ComponentsWindow> window;
};

TEST_F(ComponentsWindowGLTest, PresentsWhatTheTreePaintsInMemory)
{
    const Image expected = paintInMemory();
    window->getPeer()->drawFrame();
    ASSERT_NE(window->getSurface(), nullptr);
    // The window shows the premultiplied pixels over opaque black exactly: its colour bytes are
    // the picture's (a translucent pixel darkened again by its alpha would differ).
    EXPECT_EQ(firstDifference(expected, readFramebuffer(width, height), 0x00FFFFFFu), -1);
    EXPECT_EQ(firstDifference(expected, readWindowTexture(*window)), -1);
    // The always-on-top marker came first among the children but was painted last.
    ASSERT_FALSE(paints.empty());
    EXPECT_EQ(paints.back().rfind("marker", 0), 0u);
}

TEST_F(ComponentsWindowGLTest, CleanFramesPaintNothingAndARepaintUploadsOnlyItsArea)
{
    const Image expected = paintInMemory();
    window->getPeer()->drawFrame();
    // Spoil the software copy: whatever is uploaded from now on shows up in the texture.
    int32_t stride = 0;
    uint32_t* pixels = window->getSurface()->lockPixels(&stride);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<intptr_t>(y) * stride)[x] =
                0xFF00FFFFu;

    paints.clear();
    window->getPeer()->drawFrame();
    EXPECT_TRUE(paints.empty());
    EXPECT_EQ(firstDifference(expected, readWindowTexture(*window)), -1); // nothing uploaded
    EXPECT_EQ(firstDifference(expected, readFramebuffer(width, height), 0x00FFFFFFu), -1); // still shown

    tree.knob->repaint();
    window->getPeer()->drawFrame();
    // Only the knob's rectangle was painted: by what lies beneath it and by the knob itself.
    const std::vector<std::string> expectedPaints { "root 60,40,70,70", "panel 60,40,40,50", "knob 60,40,70,70",
                                                    "marker 90,40,30,20" };
    EXPECT_EQ(paints, expectedPaints);
    // ... and uploaded: the texture matches inside it and outside it still holds the first frame.
    const std::vector<uint32_t> texture = readWindowTexture(*window);
    EXPECT_EQ(firstDifferenceInside(expected, texture, { 60, 40, 70, 70 }), -1);
    EXPECT_EQ(firstDifference(expected, texture), -1);
}

TEST_F(ComponentsWindowGLTest, CleanFramesDoNoGLWorkUntilExposedOrRepainted)
{
    const Image expected = paintInMemory();
    auto& context = *dynamic_cast<OpenGLContext*>(window->getRenderingContext());
    auto spoilFramebuffer = [&] {
        ASSERT_TRUE(context.makeCurrent());
        glDisable(GL_SCISSOR_TEST);
        glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    auto showsOnly = [&](uint32_t colour) {
        for (uint32_t pixel : readFramebuffer(width, height))
            if ((pixel & 0x00FFFFFFu) != colour)
                return false;
        return true;
    };
    // The first frames show the new surface (twice: a driver may take a new size late).
    for (int i = 0; i < 2; ++i)
        window->getPeer()->drawFrame();
    EXPECT_FALSE(window->isFrameNeeded());

    // Whatever the screen holds now stays: nothing is drawn over it, nothing is painted.
    spoilFramebuffer();
    paints.clear();
    for (int i = 0; i < 3; ++i)
        window->getPeer()->drawFrame();
    EXPECT_TRUE(showsOnly(0xFF00FFu));
    EXPECT_TRUE(paints.empty());

    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> paints;
    };
    const Case cases[] = {
        // The screen lost a part of the picture: all of it is presented again, nothing painted.
        { "exposure", [&] { window->exposed({ 10, 10, 20, 20 }); }, {} },
        // The back buffer holds nothing after a swap: the whole picture goes out with the knob.
        { "repaint", [&] { tree.knob->repaint(); },
          { "root 60,40,70,70", "panel 60,40,40,50", "knob 60,40,70,70", "marker 90,40,30,20" } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        spoilFramebuffer();
        paints.clear();
        c.change();
        EXPECT_TRUE(window->isFrameNeeded());
        window->getPeer()->drawFrame();
        EXPECT_EQ(firstDifference(expected, readFramebuffer(width, height), 0x00FFFFFFu), -1);
        EXPECT_EQ(paints, c.paints);
        EXPECT_FALSE(window->isFrameNeeded());
    }
}

TEST_F(ComponentsWindowGLTest, ScrolledPixelsMoveOnTheSurfaceAndOnTheDisplay)
{
    window->getPeer()->drawFrame();
    const std::vector<uint32_t> before = readWindowTexture(*window);
    // The knob's content moves 10 down without a repaint; the frame moves its pixels.
    tree.knob->setScrollPosition({ 60, 50 });
    paints.clear();
    window->tick();
    window->getPeer()->drawFrame();

    auto* surface = dynamic_cast<TextureSurface*>(window->getSurface());
    ASSERT_NE(surface, nullptr);
    const std::vector<uint32_t> after = readWindowTexture(*window);
    EXPECT_EQ(firstDifference(surface->getImage(), after), -1); // picture and display in step
    // The area is the knob's new rectangle (60, 50, 70, 70) cut to the window: rows 50..109
    // moved to 60..119, and only the strip they uncovered was painted.
    for (int32_t y = 60; y < height; ++y)
        for (int32_t x = 60; x < 130; ++x)
            ASSERT_EQ(after[static_cast<size_t>(y) * width + x], before[static_cast<size_t>(y - 10) * width + x])
                << x << ", " << y;
    const std::vector<std::string> expectedPaints { "root 60,50,70,10", "panel 60,50,40,10", "knob 60,50,70,10",
                                                    "marker 90,50,30,10" };
    EXPECT_EQ(paints, expectedPaints);
}

TEST_F(ComponentsWindowGLTest, ReleasedContextFallsBackToSoftwarePresentation)
{
    window->getPeer()->drawFrame();
    ASSERT_NE(dynamic_cast<TextureSurface*>(window->getSurface()), nullptr);
    window->getRenderingContext()->releaseAll();
    paints.clear();
    window->getPeer()->drawFrame();
    // The peer's software surface took over, painted whole.
    EXPECT_EQ(dynamic_cast<TextureSurface*>(window->getSurface()), nullptr);
    ASSERT_FALSE(paints.empty());
    EXPECT_EQ(paints.front(), "root 0,0,160,120");
}

namespace
{
// A software window (memory surface) of the given size with a root of the same size that
// has one child at (40, 30, 50, 40).
struct SoftwareScene
{
    ScopedHeadlessPeers peers;
    explicit SoftwareScene(Size<int> windowSize, uint32_t extraStyle = 0, Size<int32_t> rootSize = { width, height })
        : peers(false), window(Rectangle<int> { 0, 0, windowSize.width, windowSize.height }, Window::styleSoftware | extraStyle,
                 String(), nullptr)
    {
        root->setBounds(0, 0, rootSize.width, rootSize.height, false);
        child->setBounds(40, 30, 50, 40, false);
        root->addAndMakeVisible(child);
        window.setContentComponent(root, true);
    }

    ComponentsWindow window;
    Painter* root = new Painter("root", Colour(0xFF101010u));
    Painter* child = new Painter("child", Colour(0xFF808080u));
};
} // namespace

TEST(ComponentsWindow, FocusLossReleasesHeldButtonsWhereThePointerWasAndTheKeyboardFocus)
{
    SoftwareScene scene({ width, height });
    scene.child->setWantsKeyboardFocus(true);
    scene.child->grabKeyboardFocus();
    scene.window.mouseEvent(0, Window::mouseDown, { 50, 40 }, Window::buttonLeft, 1, 0.0f, 0.0f, 0);
    scene.window.mouseEvent(0, Window::mouseDown, { 50, 40 }, Window::buttonRight, 1, 0.0f, 0.0f, 0);
    scene.window.mouseEvent(0, Window::mouseMove, { 60, 45 }, 0, 0, 0.0f, 0.0f, 0);
    scene.window.setMouseLocked(true); // as a knob does on its press
    ASSERT_TRUE(scene.child->isMouseButtonDown());

    scene.window.focusLost(1); // not a loss that lets go
    EXPECT_TRUE(scene.child->isMouseButtonDown());
    EXPECT_TRUE(scene.window.isMouseLocked());
    scene.window.focusLost(0);
    EXPECT_FALSE(scene.child->isMouseButtonDown());
    // The releases come where the pointer was last seen, and the pointer is free again.
    EXPECT_EQ(scene.child->mouse, (std::vector<std::string> { "down 10,10", "down 10,10", "up 1 at 20,15", "up 4 at 20,15" }));
    EXPECT_FALSE(scene.window.isMouseLocked());
    EXPECT_EQ(scene.window.getContainer().getFocus(), nullptr);
    EXPECT_EQ(scene.window.getContainer().getComponentUnderMouse(true), nullptr);
}

TEST(ComponentsWindow, RemovingTheFocusedComponentGivesTheKeyboardBackToTheHost)
{
    const struct
    {
        const char* what;
        bool deleteIt;
    } cases[] = { { "removed", false }, { "deleted", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        SoftwareScene scene({ width, height });
        scene.child->setWantsKeyboardFocus(true);
        scene.child->grabKeyboardFocus();
        ASSERT_TRUE(peerSettings.wantsKeys);
        Painter* child = scene.child;
        scene.root->removeChildComponent(child, c.deleteIt);
        EXPECT_EQ(scene.window.getContainer().getFocus(), nullptr);
        EXPECT_FALSE(peerSettings.wantsKeys);
        if (!c.deleteIt)
            delete child;
    }
}

TEST(ComponentsWindow, LeavingTheWindowReleasesHeldButtons)
{
    SoftwareScene scene({ width, height });
    scene.window.mouseEvent(0, Window::mouseDown, { 50, 40 }, Window::buttonOther, 1, 0.0f, 0.0f, 0);
    scene.window.setMouseLocked(true);
    scene.window.mouseExited({ 200, 40 });
    EXPECT_FALSE(scene.child->isMouseButtonDown());
    EXPECT_EQ(scene.child->mouse, (std::vector<std::string> { "down 10,10", "up 2 at 160,10" }));
    EXPECT_FALSE(scene.window.isMouseLocked());
}

TEST(ComponentsWindow, APointerTakenWhileOverAComponentLeavesNothingHovered)
{
    // A grab elsewhere takes the pointer where it stands: the peer reports mouseExited there,
    // then the exit.
    SoftwareScene scene({ width, height });
    scene.window.mouseEvent(0, Window::mouseMove, { 50, 40 }, 0, 0, 0.0f, 0.0f, 0);
    ASSERT_TRUE(scene.child->isMouseOver());
    scene.window.mouseExited({ 50, 40 });
    scene.window.mouseEvent(0, Window::mouseExit, { 50, 40 }, 0, 0, 0.0f, 0.0f, 0);
    EXPECT_FALSE(scene.child->isMouseOver());
    EXPECT_EQ(scene.window.getContainer().getComponentUnderMouse(false), nullptr);
}

TEST(ComponentsWindow, MousePositionsAreScaledToTheContainerAndDroppedWithoutPixels)
{
    struct Case
    {
        const char* name;
        Size<int> windowPixels;
        uint32_t style;
        Size<int32_t> rootSize;
        Point<int> at;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "same size", { width, height }, 0, { width, height }, { 50, 40 }, { "down 10,10" } },
        // The content keeps its own size and is scaled to the window.
        { "scaled content", { 800, 600 }, Window::styleScaleContent, { 400, 300 }, { 120, 80 }, { "down 20,10" } },
        // No pixels, no scale: the event goes nowhere.
        { "no pixels", { 0, 0 }, 0, { width, height }, { 50, 40 }, {} },
        { "no height", { width, 0 }, Window::styleScaleContent, { width, height }, { 50, 40 }, {} },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SoftwareScene scene(c.windowPixels, c.style, c.rootSize);
        scene.window.mouseEvent(0, Window::mouseDown, c.at, Window::buttonLeft, 1, 0.0f, 0.0f, 0);
        EXPECT_EQ(scene.child->mouse, c.expected);
        scene.window.mouseExited(c.at);
    }
}

TEST(ComponentsWindow, ResizingRemakesTheSurfaceAndRepaintsEverything)
{
    SoftwareScene scene({ width, height });
    scene.window.render();
    ASSERT_NE(scene.window.getSurface(), nullptr);
    EXPECT_EQ(scene.window.getSurface()->getSize(), (Size<int32_t> { width, height }));

    scene.window.setBounds({ 0, 0 }, { 200, 150 });
    EXPECT_EQ(scene.window.getContainer().getSize(), (Size<int32_t> { 200, 150 }));
    paints.clear();
    scene.window.render();
    EXPECT_EQ(scene.window.getSurface()->getSize(), (Size<int32_t> { 200, 150 }));
    EXPECT_EQ(paints, (std::vector<std::string> { "root 0,0,200,150", "child 40,30,50,40" }));
}

TEST(ComponentsWindow, ScrolledAreasOfAMemorySurfaceArePaintedAgain)
{
    SoftwareScene scene({ width, height });
    scene.window.render();
    scene.child->setScrollPosition({ 40, 35 });
    paints.clear();
    scene.window.tick();
    scene.window.render();
    // The child's new area (40, 35, 50, 40): the uncovered strip and the moved part are both
    // painted, since memory pixels do not move by themselves.
    EXPECT_EQ(paints, (std::vector<std::string> { "root 40,35,50,40", "child 40,35,50,40" }));
}

TEST(ComponentsWindow, FramesPresentOnlyWhatTheScreenMayNotShow)
{
    SoftwareScene scene({ width, height });
    const std::string whole = "0,0,160,120";
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool drawn;
        std::vector<std::string> flushes; // what the frame put on the screen
        std::vector<std::string> paints;
    };
    const Step steps[] = {
        { "first frame", [] {}, true, { whole }, { "root 0,0,160,120", "child 40,30,50,40" } },
        { "nothing changed", [] {}, false, {}, {} },
        // The screen's copy is lost: the picture is put again whole, not painted again.
        { "exposure", [&] { scene.window.exposed({ 50, 40, 10, 10 }); }, true, { whole }, {} },
        { "nothing changed after it", [] {}, false, {}, {} },
        { "repaint", [&] { scene.child->repaint(); }, true, { "40,30,50,40" }, { "root 40,30,50,40", "child 40,30,50,40" } },
        { "exposure and repaint", [&] { scene.window.exposed({ 0, 0, 5, 5 }); scene.child->repaint(); }, true, { whole },
          { "root 40,30,50,40", "child 40,30,50,40" } },
        // A new size: a new surface, painted and put whole.
        { "resize", [&] { scene.window.setBounds({ 0, 0 }, { 100, 80 }); }, true, { "0,0,100,80" },
          { "root 0,0,100,80", "child 40,30,50,40" } },
        { "nothing changed at the new size", [] {}, false, {}, {} },
        { "no pixels", [&] { scene.window.setBounds({ 0, 0 }, { 0, 0 }); }, false, {}, {} },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        paints.clear();
        flushes.clear();
        surfaceDraws = 0;
        step.change();
        EXPECT_EQ(scene.window.isFrameNeeded(), step.drawn);
        scene.window.getPeer()->drawFrame();
        EXPECT_EQ(surfaceDraws, step.drawn ? 1 : 0);
        EXPECT_EQ(flushes, step.flushes);
        EXPECT_EQ(paints, step.paints);
    }
}

TEST(ComponentsWindow, AWindowThatPresentsEveryFrameIsAlwaysDrawn)
{
    SoftwareScene scene({ width, height }, Window::stylePresentEveryFrame);
    surfaceDraws = 0;
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(scene.window.isFrameNeeded());
        scene.window.getPeer()->drawFrame();
    }
    EXPECT_EQ(surfaceDraws, 3);
}

TEST(ComponentsWindow, ScaledContentIsResampledIntoTheWindow)
{
    SoftwareScene scene({ 2 * width, 2 * height }, Window::styleScaleContent);
    scene.window.render();
    int32_t stride = 0;
    uint32_t* pixels = scene.window.getSurface()->lockPixels(&stride);
    auto at = [&](int32_t x, int32_t y) {
        return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + static_cast<intptr_t>(y) * stride)[x];
    };
    EXPECT_EQ(at(2 * 65, 2 * 50), 0xFF808080u); // the middle of the child, at twice its place
    EXPECT_EQ(at(2 * 20, 2 * 100), 0xFF101010u);
}
} // namespace d1framework

namespace d1framework
{
TEST(ComponentsWindow, SteadyFramesAllocateNothing)
{
    SoftwareScene scene({ width, height });
    auto frame = [&](bool repaintChild) {
        if (repaintChild)
            scene.child->repaint();
        scene.window.tick();
        scene.window.render();
    };
    for (int i = 0; i < 5; ++i)
        frame(true);
    logPaints = false;
    const int64_t before = test::getNumAllocations();
    for (int i = 0; i < 20; ++i)
        frame(i % 4 != 0);
    const int64_t made = test::getNumAllocations() - before;
    logPaints = true;
    EXPECT_EQ(made, 0);
}
} // namespace d1framework

namespace d1framework
{
namespace
{
// Deletes the window it shows in when a button goes up over it (a "close" button).
class Closer final : public Component
{
public:
    void mouseUp(const MouseEvent&) override
    {
        delete window; // and this component with it
    }
    ComponentsWindow* window = nullptr;
};
} // namespace

// A component's mouse-up may delete the window it shows in: the press ending as its release
// would, also when the release is lost (focus gone, pointer gone) with other buttons held,
// touches nothing of the window after that.
TEST(ComponentsWindow, AWindowDeletedByTheUpOfAHeldButtonIsNotTouchedAgain)
{
    enum class End
    {
        release,
        focusLost,
        pointerLeft,
        samePressAgain
    };
    for (const End end : { End::release, End::focusLost, End::pointerLeft, End::samePressAgain })
    {
        SCOPED_TRACE(static_cast<int>(end));
        const ScopedHeadlessPeers peers(false);
        auto* window = new ComponentsWindow(Rectangle<int> { 0, 0, width, height }, Window::styleSoftware, String(), nullptr);
        auto* root = new Painter("root", Colour(0xFF101010u));
        root->setBounds(0, 0, width, height, false);
        auto* closer = new Closer();
        closer->setBounds(40, 30, 50, 40, false);
        root->addAndMakeVisible(closer);
        window->setContentComponent(root, true);
        bool deleted = false;
        window->setDeletionFlag(&deleted);
        closer->window = window;

        window->mouseEvent(0, Window::mouseDown, { 50, 40 }, Window::buttonLeft, 1, 0.0f, 0.0f, 0);
        window->mouseEvent(0, Window::mouseDown, { 50, 40 }, Window::buttonRight, 1, 0.0f, 0.0f, 0);
        switch (end)
        {
        case End::release:
            window->mouseEvent(0, Window::mouseUp, { 50, 40 }, Window::buttonLeft, 1, 0.0f, 0.0f, 0);
            break;
        case End::focusLost:
            window->focusLost(0);
            break;
        case End::pointerLeft:
            window->mouseExited({ 50, 40 });
            break;
        case End::samePressAgain:
            window->mouseEvent(0, Window::mouseDown, { 50, 40 }, Window::buttonLeft, 1, 0.0f, 0.0f, 0);
            break;
        }
        EXPECT_TRUE(deleted);
        if (!deleted)
            delete window;
    }
}
} // namespace d1framework
