/*
 * These tests check Timer scheduling through MainLoop on a fake clock. The fixture points the
 * loop's clock at nowMs, and pumpAt moves that time and pumps once, firing whatever is due at that
 * moment. CallbackTimer counts its calls and hands itself to an optional action, so a callback can
 * stop, restart or delete timers in the middle of a pump. The cases cover the due-time rule, the
 * absence of catch-up after late pumps, a restart replacing the schedule, negative intervals,
 * deletion during a pump and nested pumps.
 */
#include "framework/foundation/Timer.h"

#include "framework/foundation/MainLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace d1framework
{
namespace
{
class CallbackTimer final : public Timer
{
public:
    // With an empty action the timer only counts its calls.
    explicit CallbackTimer(std::function<void(CallbackTimer&)> onTimer = {}) : action(std::move(onTimer)) {}

    void timerCallback() override
    {
        // The count rises before the action runs, so on its first call an action sees numCalls
        // equal to 1.
        ++numCalls;
        if (action)
            action(*this);
    }

    int numCalls = 0;

private:
    std::function<void(CallbackTimer&)> action;
};

class TimerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        loop.setClock([this] { return nowMs; });
        loop.pump(); // nothing left over from other tests
    }

    // Clears the fake clock, whose lambda captures this fixture, so the loop no longer reads nowMs
    // once the fixture is gone.
    void TearDown() override { loop.setClock(nullptr); }

    void pumpAt(double ms)
    {
        nowMs = ms;
        loop.pump();
    }

    MainLoop& loop = MainLoop::getInstance();
    // A timer started at this time with an interval of 10 is first due at 1010.
    double nowMs = 1000.0;
};
} // namespace

TEST_F(TimerTest, FiresWhenDueAndAtMostOncePerPump)
{
    CallbackTimer timer;
    EXPECT_FALSE(timer.isTimerRunning());
    timer.startTimer(10);
    EXPECT_TRUE(timer.isTimerRunning());
    EXPECT_EQ(timer.getInterval(), 10u);

    struct Step
    {
        double atMs;
        int expectedCalls;
    };
    // Worked case: the pump at 1055 fires once, and the next due time becomes 1055 + 10 = 1065
    // rather than 1030, so 1060 and 1064 add nothing.
    const Step steps[] = {
        { 1009.0, 0 },
        { 1010.0, 1 }, // due exactly now
        { 1015.0, 1 },
        { 1020.0, 2 },
        // Late by 35 ms: one call, no catch-up burst, and a pump right after it
        // (another plug-in's idle call) does not fire again...
        { 1055.0, 3 },
        { 1055.5, 3 },
        { 1060.0, 3 },
        // ...the next is due a whole interval after the late one.
        { 1064.0, 3 },
        { 1065.0, 4 },
        // A stall of a second gives one call, not a hundred.
        { 2065.0, 5 },
        { 2066.0, 5 },
        { 2075.0, 6 },
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.atMs);
        pumpAt(step.atMs);
        EXPECT_EQ(timer.numCalls, step.expectedCalls);
    }

    timer.stopTimer();
    timer.stopTimer(); // nothing when stopped
    EXPECT_FALSE(timer.isTimerRunning());
    pumpAt(3000.0);
    EXPECT_EQ(timer.numCalls, 6);
}

TEST_F(TimerTest, RestartKeepsOneScheduleWithTheNewInterval)
{
    // The loop's timer count is taken first so that the test can show the restart reused the
    // timer's entry instead of adding a second one.
    const int timersBefore = loop.getNumTimers();
    CallbackTimer timer;
    timer.startTimer(10);
    pumpAt(1005.0);
    // Restarted at 1005 with 20, the timer is next due at 1025, so the old 1010 slot is gone.
    timer.startTimer(20);
    EXPECT_EQ(loop.getNumTimers(), timersBefore + 1);
    EXPECT_EQ(timer.getInterval(), 20u);

    pumpAt(1010.0);
    EXPECT_EQ(timer.numCalls, 0);
    pumpAt(1025.0);
    EXPECT_EQ(timer.numCalls, 1);
}

TEST_F(TimerTest, NegativeIntervalFiresOnEveryPump)
{
    CallbackTimer timer;
    // A negative interval reads back as 0, which makes the timer due on every pump even when the
    // clock does not move.
    timer.startTimer(-5);
    EXPECT_EQ(timer.getInterval(), 0u);
    pumpAt(nowMs);
    pumpAt(nowMs);
    EXPECT_EQ(timer.numCalls, 2);
}

TEST_F(TimerTest, CallbackMayStopOrRestartItself)
{
    CallbackTimer stopsItself([](CallbackTimer& self) { self.stopTimer(); });
    // Restarting at 1010 with 30 makes it due at 1040, so the pump at 1020 does not fire it.
    CallbackTimer restartsItself([](CallbackTimer& self) { self.startTimer(30); });
    stopsItself.startTimer(10);
    restartsItself.startTimer(10);

    pumpAt(1010.0);
    pumpAt(1020.0);
    EXPECT_EQ(stopsItself.numCalls, 1);
    EXPECT_FALSE(stopsItself.isTimerRunning());
    EXPECT_EQ(restartsItself.numCalls, 1);
    EXPECT_TRUE(restartsItself.isTimerRunning());
    pumpAt(1040.0);
    EXPECT_EQ(restartsItself.numCalls, 2);
}

TEST_F(TimerTest, CallbackMayStopOrDeleteAnotherTimerDueInTheSamePump)
{
    // All three are due at 1010; the first started fires first.
    CallbackTimer* deletedByFirst = nullptr;
    CallbackTimer stoppedByFirst;
    CallbackTimer first([&](CallbackTimer&) {
        stoppedByFirst.stopTimer();
        // Deleting a timer that is still due in this pass must not fire it; its callback would
        // report a failure.
        delete deletedByFirst;
        deletedByFirst = nullptr;
    });
    deletedByFirst = new CallbackTimer([](CallbackTimer&) { ADD_FAILURE() << "a deleted timer fired"; });

    first.startTimer(10);
    stoppedByFirst.startTimer(10);
    deletedByFirst->startTimer(10);

    pumpAt(1010.0);
    EXPECT_EQ(first.numCalls, 1);
    EXPECT_EQ(stoppedByFirst.numCalls, 0);
    EXPECT_EQ(deletedByFirst, nullptr);
}

TEST_F(TimerTest, CallbackMayDeleteItsOwnTimer)
{
    std::vector<int> calls;
    struct SelfDeleting final : Timer
    {
        explicit SelfDeleting(std::vector<int>& callsToRecord) : calls(callsToRecord) {}
        void timerCallback() override
        {
            calls.push_back(1);
            delete this;
        }
        std::vector<int>& calls;
    };
    // The count returning to this value shows that a timer deleting itself leaves the loop.
    const int timersBefore = loop.getNumTimers();
    (new SelfDeleting(calls))->startTimer(10);
    pumpAt(1010.0);
    pumpAt(1020.0);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(loop.getNumTimers(), timersBefore);
}

TEST_F(TimerTest, CallbackRunningAModalPumpIsNotFiredAgainInside)
{
    CallbackTimer other;
    // On its first call it moves the clock to 1110 and pumps again: other, due at 1050, fires
    // inside, while modal, although due again, is not re-entered.
    CallbackTimer modal([&](CallbackTimer& self) {
        if (self.numCalls == 1)
        {
            nowMs += 100.0;
            loop.pump();
        }
    });
    modal.startTimer(10);
    other.startTimer(50);
    pumpAt(1010.0);
    EXPECT_EQ(modal.numCalls, 1);
    EXPECT_EQ(other.numCalls, 1); // fired by the nested pump
}
} // namespace d1framework
