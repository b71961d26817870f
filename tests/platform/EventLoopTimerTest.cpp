#include "platform/HostServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <malloc.h>
#include <thread>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's own count, as its allocator_interface.h declares it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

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

/** Idles the library like a host's main thread until the timer has ticked count times;
    false when it has not after a minute (a guard only: a loaded machine may run a timer
    late, never early). */
bool idleUntilTicked(const Ticks& ticks, int count)
{
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (ticks.count < count)
    {
        if (std::chrono::steady_clock::now() > guard)
            return false;
        D1AudioComponentIdle();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

/** The bytes the process has allocated and not freed. */
std::size_t bytesInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}
} // namespace

TEST(EventLoopTimer, FiresFromTheHostsIdleCallsUntilRemoved)
{
    Ticks ticks;
    D1EventLoopTimerRef timer = nullptr;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(D1InstallEventLoopTimer(0.025, 0.025, tick, &ticks, &timer), status::noError);
    // However loaded the machine, the first call never comes before the first delay, nor
    // the others more often than every 25 ms: a late timer is all that load can make.
    const auto expectNeverEarly = [&] {
        const double elapsedMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LE(ticks.count, static_cast<int>(elapsedMs / 25.0));
    };
    D1AudioComponentIdle();
    expectNeverEarly();
    EXPECT_TRUE(idleUntilTicked(ticks, 3));
    expectNeverEarly();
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
    EXPECT_TRUE(idleUntilTicked(ticks, 1));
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
TEST(EventLoopTimer, RemovedBeforeTheHostsFirstIdleIsFreedAtOnce)
{
    // A unit made and disposed before its host ever idles removes its timer on a thread
    // that is not the main one (there is none yet). A process of its own, so that no
    // idle has run in it before.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Ticks ticks;
            D1EventLoopTimerRef timer = nullptr;
            const auto installAndRemove = [&] {
                return D1InstallEventLoopTimer(0.025, 0.025, tick, &ticks, &timer) == status::noError
                       && D1RemoveEventLoopTimer(timer) == status::noError;
            };
            bool removed = installAndRemove(); // the loop and its lists are made here
            const std::size_t before = bytesInUse();
            for (int i = 0; i < 100; ++i)
                removed = installAndRemove() && removed;
            const std::size_t after = bytesInUse();
            // Each timer left behind would hold at least its own 48 bytes.
            std::fprintf(stderr, "%zu bytes more after 100 timers\n", after > before ? after - before : 0);
            std::_Exit(removed && after < before + 100 * 48 / 2 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
} // namespace d1platform
