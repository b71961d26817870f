#pragma once

#include "platform/FileManager.h"

#include <string>
#include <vector>

namespace d1platform
{
/** Walks the direct children of a folder in batches. Owned by its user; one thread. */
class FolderIterator final
{
public:
    FolderIterator() = default;
    ~FolderIterator();
    FolderIterator(const FolderIterator&) = delete;
    FolderIterator& operator=(const FolderIterator&) = delete;

    OSStatus open(const FileRef& folder);
    /** Up to maxCount children in batch (replaced); noMoreItems with the last
        batch (possibly empty). Names that cannot be item names are skipped with a log line. */
    OSStatus next(size_t maxCount, std::vector<FileRef>& batch);
    void close();

private:
    void* handle = nullptr; // DIR*
    std::string folderPath;
};
} // namespace d1platform
