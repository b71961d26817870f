#include "framework/foundation/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace d1framework
{
TEST(Mutex, IsRecursiveAndExcludesOtherThreadsUntilFullyUnlocked)
{
    Mutex mutex;
    std::atomic<bool> otherHasLock { false };
    std::thread other;
    {
        const ScopedLock outer(mutex);
        {
            const ScopedLock inner(mutex); // the same thread may lock again
            other = std::thread([&] {
                const ScopedLock lock(mutex);
                otherHasLock = true;
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            EXPECT_FALSE(otherHasLock.load());
        }
        // One unlock of two: still held.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherHasLock.load());
    }
    other.join();
    EXPECT_TRUE(otherHasLock.load());
}

TEST(Mutex, KeepsACounterConsistentAcrossThreads)
{
    Mutex mutex;
    int counter = 0;
    std::thread threads[4];
    for (std::thread& thread : threads)
        thread = std::thread([&] {
            for (int i = 0; i < 10000; ++i)
            {
                const ScopedLock outer(mutex);
                const ScopedLock inner(mutex);
                ++counter;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 40000);
}

// A thread that gives up every hold for a while (around a call that may wait for another
// thread): the other thread takes the mutex meanwhile, and afterwards the first holds it as
// many times as before.
TEST(Mutex, ScopedUnlockAllGivesUpEveryHoldAndTakesThemAllBack)
{
    Mutex mutex;
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
    {
        const ScopedUnlockAll nothingHeld(mutex); // nothing to give up
        EXPECT_FALSE(mutex.isHeldByCurrentThread());
    }
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.isHeldByCurrentThread());
    {
        const ScopedUnlockAll released(mutex);
        EXPECT_FALSE(mutex.isHeldByCurrentThread());
        bool heldThere = false;
        std::thread other([&] {
            const ScopedLock lock(mutex); // would wait for ever if a hold were kept
            heldThere = mutex.isHeldByCurrentThread();
        });
        other.join();
        EXPECT_TRUE(heldThere);
    }
    EXPECT_TRUE(mutex.isHeldByCurrentThread());
    mutex.unlock();
    EXPECT_TRUE(mutex.isHeldByCurrentThread()) << "one of the two holds was lost";
    mutex.unlock();
    EXPECT_FALSE(mutex.isHeldByCurrentThread());
}
} // namespace d1framework
