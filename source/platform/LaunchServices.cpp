/*
 * Describes a file-system item from lstat and stat: whether the item itself is a symbolic link,
 * whether what it leads to is a regular file or a folder, and what its name shows (a leading dot,
 * an extension). findExtensionStart holds the extension rule that copyItemInfo uses.
 */
#include "platform/LaunchServices.h"

#include <cerrno>
#include <sys/stat.h>

namespace d1platform
{
namespace launchServices
{
OSStatus copyItemInfo(const FileRef& item, ItemInfo& info)
{
    struct stat linkInfo {};
    if (::lstat(item.path.c_str(), &linkInfo) != 0)
        return fileManager::statusOfError(errno);
    info = ItemInfo {};
    info.isAlias = S_ISLNK(linkInfo.st_mode);
    struct stat targetInfo {};
    // stat follows links, so a dangling link has isAlias true but neither isPlainFile nor
    // isFolder.
    const bool reached = ::stat(item.path.c_str(), &targetInfo) == 0;
    info.isPlainFile = reached && S_ISREG(targetInfo.st_mode);
    info.isFolder = reached && S_ISDIR(targetInfo.st_mode);
    std::u16string name;
    // On this failure info has already been reset and partly filled.
    if (fileManager::getName(item, name) != fileStatus::noError)
        return fileStatus::badName;
    info.isInvisible = !name.empty() && name[0] == u'.';
    const size_t start = findExtensionStart(name);
    if (start != std::u16string::npos)
        info.extension = name.substr(start);
    return fileStatus::noError;
}

size_t findExtensionStart(const std::u16string& name)
{
    const size_t dot = name.rfind(u'.');
    // "a.txt" has its dot at 1 and gives 2; ".profile" (dot at 0) and "a." (dot is the last unit)
    // give npos.
    if (dot == std::u16string::npos || dot == 0 || dot + 1 == name.size())
        return std::u16string::npos;
    return dot + 1;
}
} // namespace launchServices
} // namespace d1platform
