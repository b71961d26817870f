/*
 * Checks that FolderIterator hands out a folder's valid entries in batches of at most the
 * requested size, that the final batch carries the end status together with its items, and that
 * opening a file instead of a folder gives directoryNotFound.
 */
#include "platform/FolderIterator.h"

#include "framework/foundation/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace d1platform
{
namespace
{
FileRef refOf(const std::string& path)
{
    FileRef item;
    EXPECT_EQ(fileManager::makeRef(path.c_str(), item), fileStatus::noError) << path;
    return item;
}
} // namespace

TEST(FolderIterator, BatchesEndWithTheLastBatch)
{
    d1framework::TemporaryFolder folder;
    for (int i = 0; i < 5; ++i)
        folder.write("item" + std::to_string(i), "x");
    folder.write(std::string("bad\xFF" "name"), "x"); // not an item name: skipped with a log line
    FolderIterator iterator;
    ASSERT_EQ(iterator.open(refOf(folder.path())), fileStatus::noError);
    std::vector<FileRef> batch;
    size_t total = 0;
    OSStatus status = fileStatus::noError;
    int numBatches = 0;
    while (status == fileStatus::noError)
    {
        // The last call returns the remaining item together with noMoreItems, so a caller must use
        // the batch before it checks the status. Five items in batches of two come as 2, 2 and 1.
        status = iterator.next(2, batch);
        total += batch.size();
        ++numBatches;
        ASSERT_LE(batch.size(), 2u);
    }
    EXPECT_EQ(status, fileStatus::noMoreItems);
    EXPECT_EQ(total, 5u);
    EXPECT_EQ(numBatches, 3); // 2, 2, then 1 with the end status
    FolderIterator onFile;
    EXPECT_EQ(onFile.open(refOf(folder.path("item0"))), fileStatus::directoryNotFound);
}
} // namespace d1platform
