/*
 * Tests how a vsync timer drives windows. pumpAt advances a fake clock and pumps the timer, frame
 * runs one frame, and windowSteps records each window's tick and draw events in order. The cases
 * cover the 16 ms spacing, no catch-up bursts after a stall, window order, drawing only
 * OpenGL-styled windows, and windows that are deleted, removed or opened in the middle of a frame.
 */
#include "framework/gui/VSyncTimer.h"

#include "FakeWindowPeer.h"

#include <gtest/gtest.h>

namespace d1framework
{
using VSyncTimerTest = FakeWindowTest;

TEST_F(VSyncTimerTest, TicksEvery16MsAndNeverInBursts)
{
    RecordingWindow window("a", 0);
    struct Step
    {
        double atMs;
        size_t expectedTicks;
    };
    // Counts are cumulative. 5016 and 5032 are 16 ms apart, so each ticks, while 5020 and 5047
    // fall short of the next step. After the stall, 6064 ticks because it is 16 ms after the late
    // tick at 6048, not on the old 5016 + 16k grid (6056, 6072).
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
        // The window has style 0, so it never draws and the recorded steps are exactly its ticks.
        EXPECT_EQ(windowSteps.size(), step.expectedTicks);
    }
}

TEST_F(VSyncTimerTest, TicksWindowsInTheOrderTheyOpenedAndDrawsOnlyOpenGLOnes)
{
    RecordingWindow first("first", Window::styleOpenGL);
    RecordingWindow second("second", 0);
    RecordingWindow third("third", 0x10000); // the older OpenGL bit means OpenGL
    EXPECT_EQ(third.getStyle(), 0x8u);
    // With 0x8 already set, the old bit is just dropped and the other bits stay as given.
    EXPECT_EQ(RecordingWindow("plain", 0x1108 | 0x10000).getStyle(), 0x1108u);
    // Construction may record steps, so they are cleared to compare only this frame.
    windowSteps.clear();

    frame();
    // Each window's draw follows its own tick, and windows run in construction order.
    EXPECT_EQ(windowSteps, (std::vector<std::string> { "first tick", "first draw", "second tick", "third tick", "third draw" }));
}

TEST_F(VSyncTimerTest, AWindowDeletedInItsOwnTickIsNotDrawnAndItsWatcherLearnsIt)
{
    auto* doomed = new RecordingWindow("doomed", Window::styleOpenGL);
    RecordingWindow next("next", Window::styleOpenGL);
    RecordingWindow last("last", Window::styleOpenGL);
    bool watcherFlag = false;
    doomed->setDeletionFlag(&watcherFlag);
    // The window destroys itself from inside its own tick callback.
    doomed->onTick = [doomed] { doomed->destroy(); };
    windowSteps.clear();

    frame();
    // "next" moved into the deleted window's place and waits for the next frame.
    EXPECT_EQ(windowSteps, (std::vector<std::string> { "doomed tick", "last tick", "last draw" }));
    // setDeletionFlag gave the window this bool to set when it goes away.
    EXPECT_TRUE(watcherFlag);

    windowSteps.clear();
    frame();
    EXPECT_EQ(windowSteps, (std::vector<std::string> { "next tick", "next draw", "last tick", "last draw" }));
}

TEST_F(VSyncTimerTest, AWindowRemovedDuringTheTickLoopIsNotTicked)
{
    RecordingWindow first("first", Window::styleOpenGL);
    auto* removed = new RecordingWindow("removed", Window::styleOpenGL);
    RecordingWindow last("last", 0);
    first.onTick = [&] {
        delete removed;
        removed = nullptr;
    };
    windowSteps.clear();

    frame();
    // The window deleted by first's tick is neither ticked nor drawn in the same frame.
    EXPECT_EQ(windowSteps, (std::vector<std::string> { "first tick", "first draw", "last tick" }));
    EXPECT_EQ(Window::getOpenWindows().size(), 2u);
    // Both the open list and the full list have dropped the deleted window.
    EXPECT_EQ(Window::getAllWindows().size(), 2u);
}

TEST_F(VSyncTimerTest, AWindowOpenedDuringATickJoinsTheSameFrame)
{
    RecordingWindow first("first", 0);
    std::unique_ptr<RecordingWindow> opened;
    first.onTick = [&] {
        // The guard makes the window open only once; unique_ptr deletes it when the test ends.
        if (opened == nullptr)
            opened = std::make_unique<RecordingWindow>("opened", 0);
    };
    windowSteps.clear();
    frame();
    // The window created during first's tick is ticked after it in the same frame.
    EXPECT_EQ(windowSteps, (std::vector<std::string> { "first tick", "opened tick" }));
}
} // namespace d1framework
