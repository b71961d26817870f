#include "platform/HostServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace d1platform
{
namespace
{
struct Ticks
{
    int count = 0;
    bool removeInCall = false;
};

void tick(D1EventLoopTimerRef timer, void* userData)
{
    auto* ticks = static_cast<Ticks*>(userData);
    ++ticks->count;
    if (ticks->removeInCall)
        D1RemoveEventLoopTimer(timer);
}

/** Idles the library like a host's main thread for about milliseconds. */
void idleFor(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        D1AudioComponentIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
} // namespace

TEST(EventLoopTimer, FiresFromTheHostsIdleCallsUntilRemoved)
{
    Ticks ticks;
    D1EventLoopTimerRef timer = nullptr;
    ASSERT_EQ(D1InstallEventLoopTimer(0.025, 0.025, tick, &ticks, &timer), status::noError);
    D1AudioComponentIdle();
    EXPECT_EQ(ticks.count, 0); // the first call comes after the first delay
    idleFor(140);
    EXPECT_GE(ticks.count, 3);
    EXPECT_LE(ticks.count, 6);
    EXPECT_EQ(D1RemoveEventLoopTimer(timer), status::noError);
    const int atRemoval = ticks.count;
    idleFor(60);
    EXPECT_EQ(ticks.count, atRemoval);
}

TEST(EventLoopTimer, ATimerMayRemoveItselfAndBadArgumentsAreRefused)
{
    Ticks ticks;
    ticks.removeInCall = true;
    D1EventLoopTimerRef timer = nullptr;
    ASSERT_EQ(D1InstallEventLoopTimer(0.0, 0.005, tick, &ticks, &timer), status::noError);
    idleFor(40);
    EXPECT_EQ(ticks.count, 1);

    EXPECT_EQ(D1InstallEventLoopTimer(0.0, 0.01, nullptr, nullptr, &timer), status::parameterError);
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(D1InstallEventLoopTimer(-1.0, 0.01, tick, &ticks, &timer), status::parameterError);
    EXPECT_EQ(D1InstallEventLoopTimer(0.0, 0.01, tick, &ticks, nullptr), status::parameterError);
    EXPECT_EQ(D1RemoveEventLoopTimer(nullptr), status::parameterError);
}

TEST(EventLoopTimer, RemovedFromAnotherThreadStopsAtOnce)
{
    Ticks ticks;
    D1EventLoopTimerRef timer = nullptr;
    ASSERT_EQ(D1InstallEventLoopTimer(0.0, 0.005, tick, &ticks, &timer), status::noError);
    idleFor(20);
    std::thread([timer] { EXPECT_EQ(D1RemoveEventLoopTimer(timer), status::noError); }).join();
    const int atRemoval = ticks.count;
    idleFor(30); // also frees the timer on this (main) thread
    EXPECT_EQ(ticks.count, atRemoval);
}
} // namespace d1platform
