/*
 * Checks GrowableArray through its public calls: capacity growth as elements are added, set-like
 * adding and removing of pointers, index-clamped insertion and swapping of storage. Each test
 * builds its own arrays, so no state is shared between them.
 */
#include "framework/foundation/GrowableArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace d1framework
{
TEST(GrowableArray, GrowsByHalfTheCountButAtLeastFive)
{
    GrowableArray<int> array;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 23; ++i)
    {
        ASSERT_TRUE(array.add(i));
        // Records a capacity only when it changes, so the vector holds the growth steps: 0 to 5,
        // then each step adds half the count with a floor of five, 5+5=10, 10+5=15, 15+7=22,
        // 22+11=33.
        if (capacities.empty() || capacities.back() != array.getCapacity())
            capacities.push_back(array.getCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t> { 5, 10, 15, 22, 33 }));
    for (int i = 0; i < array.size(); ++i)
        EXPECT_EQ(array[i], i);
}

TEST(GrowableArray, ListenerStyleAddAndRemove)
{
    GrowableArray<const void*> listeners;
    int a = 0, b = 0;
    EXPECT_TRUE(listeners.addIfAbsent(&a));
    EXPECT_TRUE(listeners.addIfAbsent(&b));
    // Adding a pointer that is already present still returns true, but the count stays at two.
    EXPECT_TRUE(listeners.addIfAbsent(&a));
    EXPECT_EQ(listeners.size(), 2);
    EXPECT_TRUE(listeners.removeFirst(&a));
    EXPECT_FALSE(listeners.removeFirst(&a));
    ASSERT_EQ(listeners.size(), 1);
    EXPECT_EQ(listeners[0], &b);
}

TEST(GrowableArray, InsertKeepsOrderAndClampsTheIndex)
{
    GrowableArray<int> array;
    for (int value : { 1, 3 })
        ASSERT_TRUE(array.add(value));
    ASSERT_TRUE(array.insertAt(1, 2));
    // A negative index clamps to the front and an index past the end clamps to the back, so 0
    // lands first and 4 lands last.
    ASSERT_TRUE(array.insertAt(-4, 0));
    ASSERT_TRUE(array.insertAt(99, 4));
    ASSERT_TRUE(array.insertAt(5, 5)); // full at 5: grows to 10
    EXPECT_EQ(array.getCapacity(), 10);
    EXPECT_EQ(std::vector<int>(array.begin(), array.end()), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));
}

TEST(GrowableArray, SwapExchangesContents)
{
    GrowableArray<int> a, b;
    ASSERT_TRUE(a.add(7));
    a.swapWith(b);
    EXPECT_TRUE(a.isEmpty());
    EXPECT_EQ(a.getCapacity(), 0);
    ASSERT_EQ(b.size(), 1);
    EXPECT_EQ(b[0], 7);
}
} // namespace d1framework
