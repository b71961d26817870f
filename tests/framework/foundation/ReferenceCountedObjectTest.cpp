/*
 * Checks ReferenceCountedObject counting in both single-thread and thread-safe modes. A new object
 * counts 0, and incReferenceCount adds a share. decReferenceCount deletes the object when it is
 * called at a count of 0 and otherwise lowers the count. So an object shared once is deleted at
 * its second release, and an unshared one at its first. Counted counts its destructions into an
 * atomic that the test owns, since the object itself is gone by then.
 */
#include "framework/foundation/ReferenceCountedObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
class Counted final : public ReferenceCountedObject
{
public:
    Counted(bool isThreadSafe, std::atomic<int>& deletions) : ReferenceCountedObject(isThreadSafe), numDeletions(deletions) {}
    ~Counted() override { ++numDeletions; }

private:
    std::atomic<int>& numDeletions;
};
} // namespace

TEST(ReferenceCountedObject, SharedOnceIsDeletedExactlyAtTheSecondRelease)
{
    for (const bool threadSafe : { false, true })
    {
        SCOPED_TRACE(threadSafe ? "thread-safe" : "single-thread");
        std::atomic<int> deletions { 0 };
        auto* object = new Counted(threadSafe, deletions);
        EXPECT_EQ(object->getReferenceCount(), 0);
        // threadSafe holds 1 for a thread-safe object and 0 otherwise.
        EXPECT_EQ(object->threadSafe, threadSafe ? 1 : 0);

        object->incReferenceCount();
        EXPECT_EQ(object->getReferenceCount(), 1);
        object->decReferenceCount();
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(object->getReferenceCount(), 0);
        // Released at a count of 0, the object deletes itself.
        object->decReferenceCount();
        EXPECT_EQ(deletions, 1);
    }
}

TEST(ReferenceCountedObject, UnsharedIsDeletedByItsFirstRelease)
{
    std::atomic<int> deletions { 0 };
    (new Counted(false, deletions))->decReferenceCount();
    EXPECT_EQ(deletions, 1);
}

TEST(ReferenceCountedObject, ReleasesFromManyThreadsDeleteOnce)
{
    constexpr int numThreads = 8;
    constexpr int releasesPerThread = 20000;

    for (int round = 0; round < 5; ++round)
    {
        std::atomic<int> deletions { 0 };
        auto* object = new Counted(true, deletions);
        // One owner per release; the creator's own reference goes last.
        for (int i = 0; i < numThreads * releasesPerThread; ++i)
            object->incReferenceCount();

        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        for (int t = 0; t < numThreads; ++t)
            threads.emplace_back([&] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < releasesPerThread; ++i)
                {
                    object->incReferenceCount(); // shares and releases race with the others
                    object->decReferenceCount();
                    // Each iteration nets -1, so after the joins the count is back to 0 and the
                    // object still exists.
                    object->decReferenceCount();
                }
            });
        go = true;
        for (std::thread& thread : threads)
            thread.join();

        ASSERT_EQ(deletions, 0);
        ASSERT_EQ(object->getReferenceCount(), 0);
        // The creator's own release, at a count of 0, deletes the object exactly once.
        object->decReferenceCount();
        ASSERT_EQ(deletions, 1);
    }
}
} // namespace d1framework
