#include "effect/editor/UserDataFile.h"

#include "framework/foundation/File.h"
#include "framework/foundation/SpecialLocation.h"

#include <cerrno>
#include <string>

using d1framework::String;

String userDataFilePath(const String& name)
{
    const String folder = d1framework::getSpecialLocation(d1framework::userApplicationSupportFolder);
    if (folder.isEmpty())
        return {};
    const String separatorString = d1framework::getPathSeparatorString();
    const char* separator = separatorString.toUTF8();
    return folder + separator + "Pelmora Sound Laboratories" + separator + "Wavendrift" + separator + name.toUTF8();
}

bool createFoldersFor(const String& path, int* systemError)
{
    const std::string text(path.toUTF8());
    const char separator = d1framework::getPathSeparator();
    const size_t last = text.rfind(separator);
    int error = ENOENT;
    if (last == std::string::npos || last == 0)
    {
        if (systemError != nullptr)
            *systemError = error;
        return false;
    }
    // Each level from the top: a folder that is there already is passed over. The deepest
    // failure says why: above it a file may stand where a folder should ("File exists"),
    // which the next level tells better ("Not a directory").
    for (size_t end = text.find(separator, 1); end != std::string::npos && end <= last;
         end = text.find(separator, end + 1))
    {
        const String folder(text.substr(0, end).c_str());
        if (!d1framework::isDirectory(folder) && !d1framework::createDirectory(folder))
            error = errno;
    }
    const bool made = d1framework::isDirectory(String(text.substr(0, last).c_str()));
    if (!made && systemError != nullptr)
        *systemError = error;
    return made;
}
