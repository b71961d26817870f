/*
 * Lets window tests run without a platform window. The factory swaps in FakePeer, which logs what
 * a Window asks of it and calls back into its owner on the same call: drawFrame renders and
 * setBounds reports the resize. RecordingWindow appends its own ticks, draws, closes and resizes
 * to the shared windowSteps log, each prefixed with its name. FakeWindowTest installs the fake
 * factory, drives MainLoop from a clock the test sets, and restores the clock and factory after
 * each test.
 */
#pragma once

#include "framework/foundation/MainLoop.h"
#include "framework/graphics/RenderingContext.h"
#include "framework/graphics/Surface.h"
#include "framework/gui/VSyncTimer.h"
#include "framework/gui/Window.h"
#include "framework/gui/WindowPeer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace d1framework
{
/** What the windows and their peers did, in order. */
inline std::vector<std::string> windowSteps;

/** A peer without a platform window: it records what the window asks of it. */
class FakePeer final : public WindowPeer
{
public:
    // kind is 2 when the options carry a parent view and 1 otherwise.
    FakePeer(Window& window, const Options& options)
        : owner(window), bounds(options.bounds), kind(options.parentView != nullptr ? 2 : 1)
    {
    }

    int getKind() const override { return kind; }
    // No rendering context or surface is ever made, so drawing goes straight to the owner's
    // render.
    std::unique_ptr<RenderingContext> createRenderingContext() override { return nullptr; }
    void destroyRenderingContext(std::unique_ptr<RenderingContext>) override {}
    std::unique_ptr<Surface> createSoftwareSurface(Size<int>) override { return nullptr; }
    void drawFrame() override { owner.render(); }
    // The peer's own address serves as a non-null native view that a test can compare.
    void* getNativeView() const override { return const_cast<FakePeer*>(this); }
    void setBounds(Point<int> origin, Size<int> size) override
    {
        // The owner hears of the new size synchronously, before setBounds returns, so its
        // "resized" step lands in windowSteps at once.
        bounds = { origin.x, origin.y, size.width, size.height };
        owner.resized(size);
    }
    Rectangle<int> getFrame() const override { return bounds; }
    Rectangle<int> getScreenBounds() const override { return bounds; }
    // The pixel size is the logical size, so pixel and point coordinates agree in these tests.
    Size<int> getSizeInPixels() const override { return { bounds.width, bounds.height }; }
    void setTitle(const String&) override {}
    String getTitle() const override { return String(); }
    bool isZoomed() const override { return false; }
    bool isMinimised() const override { return false; }
    bool isAlive() const override { return true; }
    void setWantsKeyboardFocus(bool) override {}
    Point<int> getPointerScreenPosition() const override { return pointer; }
    // Each warp is counted, so a test can tell a moved pointer from one left at its start of (500,
    // 400).
    void setPointerScreenPosition(Point<int> position) override
    {
        pointer = position;
        ++numWarps;
    }
    // These entries carry no window name, unlike those the windows write.
    void setPointerHidden(bool hidden) override { windowSteps.push_back(hidden ? "hide" : "show"); }
    void setVisible(bool shouldBeVisible) override { visible = shouldBeVisible; }

    Window& owner;
    bool visible = true;
    Rectangle<int> bounds;
    int kind;
    Point<int> pointer { 500, 400 };
    int numWarps = 0;
};

inline std::unique_ptr<WindowPeer> makeFakePeer(Window& window, const WindowPeer::Options& options)
{
    return std::make_unique<FakePeer>(window, options);
}

// A factory that fails to make a peer, for testing how a window copes without one.
inline std::unique_ptr<WindowPeer> makeNoPeer(Window&, const WindowPeer::Options&)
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
        windowSteps.push_back(name + " tick");
        if (onTick)
            onTick();
    }
    void render() override { windowSteps.push_back(name + " draw"); }
    // The step is logged before the base class runs, so it comes ahead of anything the base close
    // does.
    void closeButtonPressed() override
    {
        windowSteps.push_back(name + " close");
        Window::closeButtonPressed();
    }
    void resized(Size<int> size) override
    {
        windowSteps.push_back(name + " resized " + std::to_string(size.width) + "x" + std::to_string(size.height));
    }

    // Only valid while the peer came from makeFakePeer; with any other factory the cast or
    // dereference is wrong.
    FakePeer& fakePeer() { return *static_cast<FakePeer*>(getPeer()); }

    std::string name;
    std::function<void()> onTick;
};

/** Windows with fake peers on a main loop whose clock the test moves. */
class FakeWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The previous factory is kept so TearDown can put it back.
        previousFactory = WindowPeer::setFactory(&makeFakePeer);
        loop.setClock([this] { return nowMs; });
        // One pump at the starting time lets pending work run before the test begins.
        loop.pump();
        // The frame clock starts over from now.
        VSyncTimer::getInstance().startTimer(VSyncTimer::intervalMs);
        // Clearing last keeps set-up noise out of what the test checks.
        windowSteps.clear();
    }

    void TearDown() override
    {
        loop.setClock(nullptr);
        WindowPeer::setFactory(previousFactory);
    }

    void pumpAt(double ms)
    {
        nowMs = ms;
        // The clock is set before pumping, so everything the loop runs sees the new time.
        loop.pump();
    }

    // One frame: the clock moves a whole interval on.
    void frame() { pumpAt(nowMs + VSyncTimer::intervalMs); }

    MainLoop& loop = MainLoop::getInstance();
    double nowMs = 5000.0;
    WindowPeer::Factory previousFactory = nullptr;
};
} // namespace d1framework
