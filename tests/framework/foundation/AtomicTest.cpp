/*
 * Checks the framework's atomic helpers: the 32-bit, 64-bit and double exchanges return the old
 * value and store the new one, and atomicAdd32 returns the total after its add.
 */
#include "framework/foundation/Atomic.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace d1framework
{
TEST(Atomic, ExchangesReturnThePreviousValue)
{
    uint32_t word = 7;
    EXPECT_EQ(atomicExchange32(&word, 0xFFFFFFFFu), 7u);
    EXPECT_EQ(word, 0xFFFFFFFFu);

    uint64_t wide = 1ull << 40;
    EXPECT_EQ(atomicExchange64(&wide, 3), 1ull << 40);
    EXPECT_EQ(wide, 3u);

    double value = -0.5;
    EXPECT_EQ(atomicExchangeDouble(&value, 1e300), -0.5);
    EXPECT_EQ(value, 1e300);
}

TEST(Atomic, AddFromManyThreadsLosesNothing)
{
    int32_t total = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i)
                atomicAdd32(&total, 3);
        });
    for (std::thread& thread : threads)
        thread.join();
    // Eight threads each add 3 ten thousand times, so 8 × 10000 × 3 = 240000 is reached only if no
    // add is lost to a race.
    EXPECT_EQ(total, 8 * 10000 * 3);
    EXPECT_EQ(atomicAdd32(&total, -1), 8 * 10000 * 3 - 1);
}
} // namespace d1framework
