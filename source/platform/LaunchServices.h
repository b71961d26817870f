#pragma once

#include "platform/FileManager.h"

#include <string>

namespace d1platform
{
/** What launch services tell about an item. */
struct ItemInfo
{
    bool isPlainFile = false; // a regular file (through links)
    bool isFolder = false;
    bool isAlias = false; // a symbolic link
    bool isInvisible = false; // its name begins with "."
    OSType fileType = 0; // no type codes on this platform
    std::u16string extension; // after the last ".", empty when none
};

namespace launchServices
{
OSStatus copyItemInfo(const FileRef& item, ItemInfo& info);
/** Index after the last "." of a name, or std::u16string::npos without an extension
    (a name that only begins with "." or ends with "." has none). */
size_t findExtensionStart(const std::u16string& name);
} // namespace launchServices
} // namespace d1platform
