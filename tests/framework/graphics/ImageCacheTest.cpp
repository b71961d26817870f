/*
 * Tests ImageCache's counted entries, keyed by id and scale. Add starts an entry at one use, each
 * get adds one, and each release takes one away, dropping the entry at zero. Lookups match exactly
 * and take the earliest entry, and removeAt either deletes an entry or hands it over.
 */
#include "framework/graphics/ImageCache.h"

#include <gtest/gtest.h>

namespace d1framework
{
TEST(ImageCache, EntryLivesUntilItsLastUseIsReleased)
{
    ImageCache cache;
    const Image picture(4, 4);
    ASSERT_TRUE(cache.add(picture, 7, 2.0));
    EXPECT_TRUE(cache.contains(7, 2.0));

    EXPECT_EQ(cache.get(7, 2.0), picture);
    EXPECT_EQ(cache.get(7, 2.0), picture);
    // Three uses: one from add and one from each get.
    EXPECT_EQ(cache.getEntry(0)->useCount, 3);

    cache.release(7, 2.0);
    cache.release(7, 2.0);
    EXPECT_TRUE(cache.contains(7, 2.0));
    cache.release(7, 2.0);
    EXPECT_FALSE(cache.contains(7, 2.0));
    EXPECT_EQ(cache.size(), 0);
    // Releasing an absent key changes nothing, and get then returns a null image.
    cache.release(7, 2.0); // nothing left to release
    EXPECT_TRUE(cache.get(7, 2.0).isNull());
}

TEST(ImageCache, KeysCompareIdAndScaleExactly)
{
    ImageCache cache;
    const Image small(1, 1), large(2, 2), other(3, 3);
    ASSERT_TRUE(cache.add(small, 1, 1.0));
    ASSERT_TRUE(cache.add(large, 1, 2.0));
    ASSERT_TRUE(cache.add(other, 2, 1.0));
    ASSERT_TRUE(cache.add(Image(4, 4), 1, 1.0)); // duplicates are not checked: the first wins

    EXPECT_EQ(cache.indexOf(1, 1.0), 0);
    EXPECT_EQ(cache.indexOf(1, 2.0), 1);
    EXPECT_EQ(cache.indexOf(2, 1.0), 2);
    EXPECT_EQ(cache.indexOf(1, 1.0000001), -1);
    EXPECT_EQ(cache.indexOf(3, 1.0), -1);
    EXPECT_EQ(cache.get(1, 1.0), small);

    // Releasing moves later entries down; the duplicate then answers its key.
    cache.release(1, 1.0);
    cache.release(1, 1.0);
    EXPECT_EQ(cache.indexOf(1, 2.0), 0);
    EXPECT_EQ(cache.get(1, 1.0).getWidth(), 4);
}

TEST(ImageCache, RemoveAtDeletesOrHandsOverTheEntry)
{
    ImageCache cache;
    const Image picture(2, 2);
    ASSERT_TRUE(cache.add(picture, 1, 1.0));
    ASSERT_TRUE(cache.add(picture, 2, 1.0));
    for (int i = 0; i < 20; ++i) // past the first growth of the array
        ASSERT_TRUE(cache.add(picture, 100 + i, 0.5));

    // With false the entry is handed over; with true it is deleted and null is returned. Index 20
    // is one past the last of the 20 entries left, so it and -1 give null.
    const std::unique_ptr<ImageCache::Entry> taken = cache.removeAt(0, false);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->id, 1);
    EXPECT_EQ(taken->image, picture);
    EXPECT_EQ(cache.removeAt(0, true), nullptr);
    EXPECT_EQ(cache.size(), 20);
    EXPECT_EQ(cache.removeAt(20, true), nullptr);
    EXPECT_EQ(cache.removeAt(-1, false), nullptr);
    EXPECT_EQ(cache.getEntry(0)->id, 100);
    EXPECT_EQ(cache.getEntry(20), nullptr);
}
} // namespace d1framework
