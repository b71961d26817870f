/*
 * Tests Window against a fake peer: close handling and the count of own windows, resizing and
 * display-scale callbacks, mouse lock with relative drag positions and pointer warping, and
 * windows that get no peer. RecordingWindow logs its events to windowSteps, fakePeer exposes the
 * pointer position and the number of warps, and the peer factory can be swapped to produce no peer
 * at all.
 */
#include "framework/gui/Window.h"

#include "FakeWindowPeer.h"

#include <gtest/gtest.h>

namespace d1framework
{
using WindowTest = FakeWindowTest;

TEST_F(WindowTest, ClosingTheLastOwnWindowNeverEndsTheProgram)
{
    struct Handler final : Window::CloseHandler
    {
        void windowCloseRequested(Window& window) override { closed = &window; }
        Window* closed = nullptr;
    };
    // Counts are compared relative to this value, so windows from elsewhere in the fixture do not
    // matter.
    const int ownBefore = Window::getOwnWindowCount();
    RecordingWindow own("own", 0, nullptr);
    EXPECT_EQ(own.getPeerKind(), 1);
    EXPECT_EQ(Window::getOwnWindowCount(), ownBefore + 1);
    Handler handler;
    own.setCloseHandler(&handler);
    windowSteps.clear();

    // With a handler set, the handler gets the request and the stack-owned window is not deleted,
    // yet it leaves the own count and stops being ticked.
    own.handleCloseButton(); // the user closes the only window of its own: the test goes on
    EXPECT_EQ(handler.closed, &own);
    EXPECT_EQ(Window::getOwnWindowCount(), ownBefore);
    EXPECT_EQ(windowSteps, (std::vector<std::string> { "own close" }));
    frame(); // no longer open: not ticked
    EXPECT_EQ(windowSteps.size(), 1u);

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
            windowSteps.push_back("scale " + std::to_string(newScale) + " from " + std::to_string(oldScale));
        }
    } window;
    windowSteps.clear();
    window.setBounds({ 0, 0 }, { 300, 200 });
    EXPECT_EQ(window.getSizeInPixels().width, 300);
    // The scale is already 1.0, so no backingScaleChanged call is made.
    window.setDisplayScale(1.0); // unchanged: nothing
    window.setDisplayScale(2.0);
    EXPECT_EQ(windowSteps, (std::vector<std::string> { "w resized 300x200", "scale 2.000000 from 1.000000" }));
    // The native view maps back to its Window.
    EXPECT_EQ(Window::findWindowForPeer(window.getNativeView()), &window);
}

TEST_F(WindowTest, MouseLockHidesThePointerAccumulatesDragsAndPutsItBack)
{
    RecordingWindow window("w", 0);
    FakePeer& peer = window.fakePeer();
    windowSteps.clear();

    Point<int> position { 10, 10 };
    window.adjustDragPosition({ 5, 5 }, position); // not locked: unchanged
    EXPECT_EQ(position.x, 10);

    window.setMouseLocked(true);
    window.setMouseLocked(true); // unchanged: ignored
    EXPECT_EQ(windowSteps, (std::vector<std::string> { "hide" }));
    // The lock position is 500,400. The delta is +7,-3, added to the base 20,30 to give 27,27. The
    // next move of +10,0 accumulates to 17,-3, giving 37,27.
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
    // Unlocking warps the pointer back to the lock position, whatever it was moved to.
    EXPECT_EQ(peer.pointer.y, 400);
    EXPECT_EQ(windowSteps, (std::vector<std::string> { "hide", "show" }));
}

TEST_F(WindowTest, WithoutAPeerAWindowIsNeitherOpenNorTicked)
{
    // The factory now makes no peer, so every later call on this window does nothing.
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
    // Not even the setBounds or mouse-lock calls record a step.
    EXPECT_TRUE(windowSteps.empty());
    EXPECT_TRUE(Window::getOpenWindows().empty());
}
} // namespace d1framework
