#include "framework/gui/Window.h"

#include "framework/foundation/MainLoop.h"
#include "framework/graphics/RenderingContext.h"
#include "framework/graphics/Surface.h"
#include "framework/gui/VSyncTimer.h"
#include "framework/gui/WindowPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace d1framework
{
namespace
{
std::vector<std::string> steps; // what the windows and their peers did, in order

// A peer without a platform window: it records what the window asks of it.
class FakePeer final : public WindowPeer
{
public:
    FakePeer(Window& window, const Options& options) : owner(window), bounds(options.bounds), kind(options.parentView != nullptr ? 2 : 1) {}

    int getKind() const override { return kind; }
    std::unique_ptr<RenderingContext> createRenderingContext() override { return nullptr; }
    void destroyRenderingContext(std::unique_ptr<RenderingContext>) override {}
    std::unique_ptr<Surface> createSoftwareSurface(Size<int>) override { return nullptr; }
    void drawFrame() override { owner.render(); }
    void* getNativeView() const override { return const_cast<FakePeer*>(this); }
    void setBounds(Point<int> origin, Size<int> size) override
    {
        bounds = { origin.x, origin.y, size.width, size.height };
        owner.resized(size);
    }
    Rectangle<int> getFrame() const override { return bounds; }
    Rectangle<int> getScreenBounds() const override { return bounds; }
    Size<int> getSizeInPixels() const override { return { bounds.width, bounds.height }; }
    void setTitle(const String&) override {}
    String getTitle() const override { return String(); }
    bool isZoomed() const override { return false; }
    bool isMinimised() const override { return false; }
    bool isAlive() const override { return true; }
    void setWantsKeyboardFocus(bool) override {}
    Point<int> getPointerScreenPosition() const override { return pointer; }
    void setPointerScreenPosition(Point<int> position) override
    {
        pointer = position;
        ++numWarps;
    }
    void setPointerHidden(bool hidden) override { steps.push_back(hidden ? "hide" : "show"); }

    Window& owner;
    Rectangle<int> bounds;
    int kind;
    Point<int> pointer { 500, 400 };
    int numWarps = 0;
};

std::unique_ptr<WindowPeer> makeFakePeer(Window& window, const WindowPeer::Options& options)
{
    return std::make_unique<FakePeer>(window, options);
}

std::unique_ptr<WindowPeer> makeNoPeer(Window&, const WindowPeer::Options&)
{
    return nullptr;
}

class RecordingWindow : public Window
{
public:
    RecordingWindow(const std::string& windowName, uint32_t windowStyle, void* parent = reinterpret_cast<void*>(1))
        : Window({ 0, 0, 100, 50 }, windowStyle, "test", parent), name(windowName)
    {
    }

    void tick() override
    {
        steps.push_back(name + " tick");
        if (onTick)
            onTick();
    }
    void render() override { steps.push_back(name + " draw"); }
    void closeButtonPressed() override
    {
        steps.push_back(name + " close");
        Window::closeButtonPressed();
    }
    void resized(Size<int> size) override { steps.push_back(name + " resized " + std::to_string(size.width) + "x" + std::to_string(size.height)); }

    FakePeer& fakePeer() { return *static_cast<FakePeer*>(getPeer()); }

    std::string name;
    std::function<void()> onTick;
};

// Windows with fake peers on a main loop whose clock the test moves.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousFactory = WindowPeer::setFactory(&makeFakePeer);
        loop.setClock([this] { return nowMs; });
        loop.pump();
        // The frame clock starts over from now.
        VSyncTimer::getInstance().startTimer(VSyncTimer::intervalMs);
        steps.clear();
    }

    void TearDown() override
    {
        loop.setClock(nullptr);
        WindowPeer::setFactory(previousFactory);
    }

    void pumpAt(double ms)
    {
        nowMs = ms;
        loop.pump();
    }

    // One frame: the clock moves a whole interval on.
    void frame() { pumpAt(nowMs + VSyncTimer::intervalMs); }

    MainLoop& loop = MainLoop::getInstance();
    double nowMs = 5000.0;
    WindowPeer::Factory previousFactory = nullptr;
};
} // namespace

TEST_F(WindowTest, VSyncTimerTicksEvery16MsAndNeverInBursts)
{
    RecordingWindow window("a", 0);
    struct Step
    {
        double atMs;
        size_t expectedTicks;
    };
    const Step schedule[] = {
        { 5015.0, 0 },
        { 5016.0, 1 },
        { 5020.0, 1 },
        { 5032.0, 2 }, // every 16 ms
        { 5047.0, 2 },
        { 5048.0, 3 },
        // The host stops idling for a second: one tick, and none from the pump right after.
        { 6048.0, 4 },
        { 6048.5, 4 },
        { 6063.0, 4 },
        { 6064.0, 5 },
        // A host idling at 30 Hz gets a frame on every idle call.
        { 6097.0, 6 },
        { 6130.0, 7 },
    };
    for (const Step& step : schedule)
    {
        SCOPED_TRACE(step.atMs);
        pumpAt(step.atMs);
        EXPECT_EQ(steps.size(), step.expectedTicks);
    }
}

TEST_F(WindowTest, TicksWindowsInTheOrderTheyOpenedAndDrawsOnlyOpenGLOnes)
{
    RecordingWindow first("first", Window::styleOpenGL);
    RecordingWindow second("second", 0);
    RecordingWindow third("third", 0x10000); // the older OpenGL bit means OpenGL
    EXPECT_EQ(third.getStyle(), 0x8u);
    EXPECT_EQ(RecordingWindow("plain", 0x1108 | 0x10000).getStyle(), 0x1108u);
    steps.clear();

    frame();
    EXPECT_EQ(steps, (std::vector<std::string> { "first tick", "first draw", "second tick", "third tick", "third draw" }));
}

TEST_F(WindowTest, AWindowDeletedInItsOwnTickIsNotDrawnAndItsWatcherLearnsIt)
{
    auto* doomed = new RecordingWindow("doomed", Window::styleOpenGL);
    RecordingWindow next("next", Window::styleOpenGL);
    RecordingWindow last("last", Window::styleOpenGL);
    bool watcherFlag = false;
    doomed->setDeletionFlag(&watcherFlag);
    doomed->onTick = [doomed] { doomed->destroy(); };
    steps.clear();

    frame();
    // "next" moved into the deleted window's place and waits for the next frame.
    EXPECT_EQ(steps, (std::vector<std::string> { "doomed tick", "last tick", "last draw" }));
    EXPECT_TRUE(watcherFlag);

    steps.clear();
    frame();
    EXPECT_EQ(steps, (std::vector<std::string> { "next tick", "next draw", "last tick", "last draw" }));
}

TEST_F(WindowTest, AWindowRemovedDuringTheTickLoopIsNotTicked)
{
    RecordingWindow first("first", Window::styleOpenGL);
    auto* removed = new RecordingWindow("removed", Window::styleOpenGL);
    RecordingWindow last("last", 0);
    first.onTick = [&] {
        delete removed;
        removed = nullptr;
    };
    steps.clear();

    frame();
    EXPECT_EQ(steps, (std::vector<std::string> { "first tick", "first draw", "last tick" }));
    EXPECT_EQ(Window::getOpenWindows().size(), 2u);
    EXPECT_EQ(Window::getAllWindows().size(), 2u);
}

TEST_F(WindowTest, AWindowOpenedDuringATickJoinsTheSameFrame)
{
    RecordingWindow first("first", 0);
    std::unique_ptr<RecordingWindow> opened;
    first.onTick = [&] {
        if (opened == nullptr)
            opened = std::make_unique<RecordingWindow>("opened", 0);
    };
    steps.clear();
    frame();
    EXPECT_EQ(steps, (std::vector<std::string> { "first tick", "opened tick" }));
}

TEST_F(WindowTest, ClosingTheLastOwnWindowNeverEndsTheProgram)
{
    struct Handler final : Window::CloseHandler
    {
        void windowCloseRequested(Window& window) override { closed = &window; }
        Window* closed = nullptr;
    };
    const int ownBefore = Window::getOwnWindowCount();
    RecordingWindow own("own", 0, nullptr);
    EXPECT_EQ(own.getPeerKind(), 1);
    EXPECT_EQ(Window::getOwnWindowCount(), ownBefore + 1);
    Handler handler;
    own.setCloseHandler(&handler);
    steps.clear();

    own.handleCloseButton(); // the user closes the only window of its own: the test goes on
    EXPECT_EQ(handler.closed, &own);
    EXPECT_EQ(Window::getOwnWindowCount(), ownBefore);
    EXPECT_EQ(steps, (std::vector<std::string> { "own close" }));
    frame(); // no longer open: not ticked
    EXPECT_EQ(steps.size(), 1u);

    // Without a handler the window deletes itself.
    auto* unhandled = new RecordingWindow("unhandled", 0, nullptr);
    bool deleted = false;
    unhandled->setDeletionFlag(&deleted);
    unhandled->handleCloseButton();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(Window::getOwnWindowCount(), ownBefore);
}

TEST_F(WindowTest, SetBoundsResizesAtOnceAndDisplayScaleReportsChanges)
{
    struct ScaleWindow final : RecordingWindow
    {
        ScaleWindow() : RecordingWindow("w", 0) {}
        void backingScaleChanged(double newScale, double oldScale) override
        {
            steps.push_back("scale " + std::to_string(newScale) + " from " + std::to_string(oldScale));
        }
    } window;
    steps.clear();
    window.setBounds({ 0, 0 }, { 300, 200 });
    EXPECT_EQ(window.getSizeInPixels().width, 300);
    window.setDisplayScale(1.0); // unchanged: nothing
    window.setDisplayScale(2.0);
    EXPECT_EQ(steps, (std::vector<std::string> { "w resized 300x200", "scale 2.000000 from 1.000000" }));
    EXPECT_EQ(Window::findWindowForPeer(window.getNativeView()), &window);
}

TEST_F(WindowTest, MouseLockHidesThePointerAccumulatesDragsAndPutsItBack)
{
    RecordingWindow window("w", 0);
    FakePeer& peer = window.fakePeer();
    steps.clear();

    Point<int> position { 10, 10 };
    window.adjustDragPosition({ 5, 5 }, position); // not locked: unchanged
    EXPECT_EQ(position.x, 10);

    window.setMouseLocked(true);
    window.setMouseLocked(true); // unchanged: ignored
    EXPECT_EQ(steps, (std::vector<std::string> { "hide" }));
    peer.pointer = { 507, 397 }; // the user drags 7 right, 3 up
    window.adjustDragPosition({ 20, 30 }, position);
    EXPECT_EQ(position.x, 27);
    EXPECT_EQ(position.y, 27);
    EXPECT_EQ(peer.pointer.x, 500); // held at the lock position
    peer.pointer = { 510, 400 };
    window.adjustDragPosition({ 20, 30 }, position);
    EXPECT_EQ(position.x, 37);
    EXPECT_EQ(position.y, 27);

    const int warpsBefore = peer.numWarps;
    peer.pointer = { 0, 0 };
    window.setMouseLocked(false);
    EXPECT_EQ(peer.numWarps - warpsBefore, 10);
    EXPECT_EQ(peer.pointer.x, 500);
    EXPECT_EQ(peer.pointer.y, 400);
    EXPECT_EQ(steps, (std::vector<std::string> { "hide", "show" }));
}

TEST_F(WindowTest, WithoutAPeerAWindowIsNeitherOpenNorTicked)
{
    WindowPeer::setFactory(&makeNoPeer);
    RecordingWindow window("headless", Window::styleOpenGL);
    EXPECT_EQ(window.getPeerKind(), 0);
    EXPECT_EQ(window.getNativeView(), nullptr);
    EXPECT_EQ(window.getRenderingContext(), nullptr);
    EXPECT_EQ(window.getSizeInPixels().width, 0);
    window.setBounds({ 0, 0 }, { 10, 10 });
    window.setMouseLocked(true);
    window.runModal(); // returns at once
    frame();
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(Window::getOpenWindows().empty());
}
} // namespace d1framework
