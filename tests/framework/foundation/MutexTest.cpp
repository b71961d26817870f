#include "framework/foundation/Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace d1framework
{
TEST(Mutex, IsRecursiveAndExcludesOtherThreads)
{
    Mutex mutex;
    std::atomic<bool> otherHasLock { false };
    std::thread other;
    {
        const ScopedLock outer(mutex);
        const ScopedLock inner(mutex); // the same thread may lock again
        other = std::thread([&] {
            const ScopedLock lock(mutex);
            otherHasLock = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(otherHasLock.load());
    }
    other.join();
    EXPECT_TRUE(otherHasLock.load());
}
} // namespace d1framework
