/*
 * Lists a folder's direct children through a POSIX directory stream and hands them out as full
 * paths, in batches. open must succeed before next yields anything; close ends the stream and is
 * also run by the destructor and at the start of every open. Between calls the iterator keeps only
 * the open stream handle and the folder path, which is used to build each child's path.
 */
#include "platform/FolderIterator.h"

#include "framework/foundation/Logging.h"

#include <cerrno>
#include <dirent.h>

namespace d1platform
{
FolderIterator::~FolderIterator()
{
    close();
}

OSStatus FolderIterator::open(const FileRef& folder)
{
    // Closing first means reopening an iterator never leaves the earlier stream open, and a failed
    // open leaves the iterator closed.
    close();
    DIR* listing = ::opendir(folder.path.c_str());
    if (listing == nullptr)
        return fileManager::statusOfError(errno);
    handle = listing;
    folderPath = folder.path;
    return fileStatus::noError;
}

OSStatus FolderIterator::next(size_t maxCount, std::vector<FileRef>& batch)
{
    batch.clear();
    if (handle == nullptr)
        return fileStatus::parameterError;
    // A maxCount of 0 reads nothing and returns noError with an empty batch.
    while (batch.size() < maxCount)
    {
        // readdir returns null both at the end and on failure; errno is cleared first so that a
        // value still at 0 means the end of the listing (noMoreItems).
        errno = 0;
        const dirent* entry = ::readdir(static_cast<DIR*>(handle));
        if (entry == nullptr)
            return errno == 0 ? fileStatus::noMoreItems : fileManager::statusOfError(errno);
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::u16string unicodeName;
        if (!utf8ToUtf16(name, unicodeName) || unicodeName.size() > fileManager::maxNameUnits)
        {
            // Not an item name the callers can hold (bytes that are not UTF-8).
            d1framework::logMessage(("Skipped a folder entry whose name is not a valid item name in " + folderPath).c_str());
            continue;
        }
        // For the root the separator is not doubled: folder "/" with child "etc" gives "/etc", not
        // "//etc".
        batch.push_back(FileRef { folderPath == "/" ? "/" + name : folderPath + "/" + name });
    }
    return fileStatus::noError;
}

void FolderIterator::close()
{
    if (handle != nullptr)
        ::closedir(static_cast<DIR*>(handle));
    handle = nullptr;
}
} // namespace d1platform
