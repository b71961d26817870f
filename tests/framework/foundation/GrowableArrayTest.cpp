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
    EXPECT_TRUE(listeners.addIfAbsent(&a));
    EXPECT_EQ(listeners.size(), 2);
    EXPECT_TRUE(listeners.removeFirst(&a));
    EXPECT_FALSE(listeners.removeFirst(&a));
    ASSERT_EQ(listeners.size(), 1);
    EXPECT_EQ(listeners[0], &b);
}
} // namespace d1framework
