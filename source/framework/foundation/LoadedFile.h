#pragma once

#include <string>

namespace d1framework
{
/** The file that the code or data at address was loaded from, as an absolute path with every
    link resolved: the name the system gives the file mapped there. However the file was loaded
    (through a link to it or to a folder above it, by a relative path from a folder since left),
    the answer is the file itself, so the folder it names is the one the file lies in. A hard
    link is a file of its own, named as it was loaded. A file deleted since it was loaded is named
    by the path it had. Where the process's maps cannot be read, the dynamic loader's name with
    its links resolved (as it is when they no longer resolve; nothing for a relative name). Empty
    when the address lies in no file. Any thread; never throws. */
std::string pathOfLoadedFile(const void* address) noexcept;
} // namespace d1framework
