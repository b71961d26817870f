#include "framework/gui/SortedMap.h"

#include "framework/foundation/Colour.h"
#include "framework/foundation/String.h"
#include "framework/foundation/Var.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace d1framework
{
namespace
{
// A value that counts how many of its kind are alive, so that every destruction shows.
struct Tracked
{
    static inline int numAlive = 0;
    int value = 0;

    Tracked(int newValue = 0) : value(newValue) { ++numAlive; }
    Tracked(const Tracked& other) : value(other.value) { ++numAlive; }
    Tracked& operator=(const Tracked& other) = default;
    ~Tracked() { --numAlive; }
};

std::vector<int> keysOf(const SortedMap<int, Tracked>& map)
{
    std::vector<int> keys;
    for (int32_t k = 0; k < map.size(); ++k)
        keys.push_back(map.getKey(k));
    return keys;
}
} // namespace

TEST(SortedMap, KeepsInsertionOrderAndReplacesInPlace)
{
    SortedMap<int, Tracked> map;
    EXPECT_TRUE(map.set(30, 3));
    EXPECT_TRUE(map.set(10, 1));
    EXPECT_TRUE(map.set(20, 2));
    EXPECT_TRUE(map.set(10, 11)); // replaces, stays second
    EXPECT_EQ(keysOf(map), (std::vector<int> { 30, 10, 20 }));
    ASSERT_NE(map.find(10), nullptr);
    EXPECT_EQ(map.find(10)->value, 11);
    EXPECT_EQ(map.find(99), nullptr);
    EXPECT_FALSE(map.contains(99));
    EXPECT_EQ(Tracked::numAlive, 3);
}

TEST(SortedMap, RemovalDestroysTheValueAndKeepsTheOrder)
{
    {
        SortedMap<int, Tracked> map;
        for (int k = 0; k < 5; ++k)
            ASSERT_TRUE(map.set(k, k * 10));
        EXPECT_TRUE(map.remove(1));
        EXPECT_FALSE(map.remove(1));
        EXPECT_EQ(keysOf(map), (std::vector<int> { 0, 2, 3, 4 }));
        EXPECT_EQ(map.getValue(1).value, 20);
        EXPECT_EQ(Tracked::numAlive, 4);
        EXPECT_TRUE(map.remove(4)); // the last entry
        EXPECT_EQ(keysOf(map), (std::vector<int> { 0, 2, 3 }));

        map.clear();
        EXPECT_TRUE(map.isEmpty());
        EXPECT_EQ(Tracked::numAlive, 0);
        ASSERT_TRUE(map.set(7, 70)); // usable after clearing
        EXPECT_EQ(keysOf(map), (std::vector<int> { 7 }));
    }
    EXPECT_EQ(Tracked::numAlive, 0); // the destructor destroys what is left
}

TEST(SortedMap, GrowsWithoutLosingOwnedValues)
{
    // Many growths with values that hold shared text: every entry survives the moves, and the
    // sanitiser builds see any text leaked or freed twice.
    SortedMap<int, Var> properties;
    for (int k = 0; k < 200; ++k)
        ASSERT_TRUE(properties.set(k, Var(String(std::to_string(k).c_str()))));
    for (int k = 0; k < 200; k += 3)
        ASSERT_TRUE(properties.remove(k));
    ASSERT_EQ(properties.size(), 133);
    for (int k = 0; k < 200; ++k)
    {
        const Var* value = properties.find(k);
        if (k % 3 == 0)
        {
            EXPECT_EQ(value, nullptr) << k;
            continue;
        }
        ASSERT_NE(value, nullptr) << k;
        EXPECT_TRUE(value->toString() == std::to_string(k).c_str()) << k;
    }

    SortedMap<int, Colour> colours;
    ASSERT_TRUE(colours.set(0x1000, Colour(0xFF102030u)));
    ASSERT_TRUE(colours.set(0x1000, Colour(0x80FFFFFFu)));
    EXPECT_EQ(colours.size(), 1);
    EXPECT_EQ(*colours.find(0x1000), Colour(0x80FFFFFFu));
}
} // namespace d1framework
