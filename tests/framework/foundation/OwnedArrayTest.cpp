/*
 * Checks that OwnedArray deletes its items from the last added back to the first, both on clear
 * and on destruction. Indices outside the items give nullptr, and after a clear the array can take
 * new items.
 */
#include "framework/foundation/OwnedArray.h"

#include <gtest/gtest.h>

#include <vector>

namespace d1framework
{
namespace
{
struct Tracked
{
    Tracked(int idToUse, std::vector<int>& deletionLog) : id(idToUse), log(deletionLog) {}
    ~Tracked() { log.push_back(id); }
    int id;
    std::vector<int>& log;
};
} // namespace

TEST(OwnedArray, DeletesItsItemsFromTheEnd)
{
    std::vector<int> deleted;
    {
        OwnedArray<Tracked> array;
        for (int id = 0; id < 3; ++id)
            ASSERT_TRUE(array.add(new Tracked(id, deleted)));
        EXPECT_EQ(array[1]->id, 1);
        // An index equal to the size, or a negative one, gives nullptr.
        EXPECT_EQ(array[3], nullptr);
        EXPECT_EQ(array[-1], nullptr);
        array.clear();
        EXPECT_EQ(deleted, (std::vector<int> { 2, 1, 0 }));
        EXPECT_TRUE(array.isEmpty());
        ASSERT_TRUE(array.add(new Tracked(7, deleted)));
    }
    // Destruction deletes the item added after the clear.
    EXPECT_EQ(deleted, (std::vector<int> { 2, 1, 0, 7 }));
}
} // namespace d1framework
