#include "framework/foundation/LoadedFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>

namespace d1framework
{
namespace
{
bool exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

/** A name as the process's maps write it, with a newline written as "\012" (the only
    character escaped), decoded. */
std::string decodeMapsName(const std::string& written)
{
    std::string name;
    name.reserve(written.size());
    for (size_t i = 0; i < written.size(); ++i)
    {
        if (written.compare(i, 4, "\\012") == 0)
        {
            name += '\n';
            i += 3;
        }
        else
            name += written[i];
    }
    return name;
}

/** The name the process's maps write for the file mapped at address (absolute, links resolved,
    " (deleted)" added when the file has been deleted since). Empty when no file is mapped
    there; false when the maps cannot be read. */
bool readMapsNameAt(std::uintptr_t wanted, std::string& written)
{
    // A name may be longer than any buffer given in advance: each line is read whole, into a
    // buffer of getline's own (freed, with the file closed, however the reading ends).
    struct Maps
    {
        std::FILE* file = std::fopen("/proc/self/maps", "re");
        char* line = nullptr;
        size_t capacity = 0;
        ~Maps()
        {
            std::free(line);
            if (file != nullptr)
                std::fclose(file);
        }
    } maps;
    if (maps.file == nullptr)
        return false;
    ssize_t length = 0;
    while ((length = ::getline(&maps.line, &maps.capacity, maps.file)) > 0)
    {
        unsigned long long start = 0, end = 0;
        int nameOffset = 0;
        // start-end perms offset dev inode name
        if (std::sscanf(maps.line, "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &nameOffset) < 2 || nameOffset == 0)
            continue;
        if (wanted < start || wanted >= end)
            continue;
        // The mapping holding the address: a file, or memory of no file ("[heap]" or nothing).
        if (maps.line[nameOffset] == '/')
        {
            written.assign(maps.line + nameOffset, static_cast<size_t>(length - nameOffset));
            if (written.back() == '\n')
                written.pop_back();
        }
        break;
    }
    return true;
}

/** The file the maps' name stands for: the name decoded, or as written where a name holds
    "\012" itself; a file no longer there (deleted since it was loaded) without the mark the
    maps add to its name. */
std::string fileOfMapsName(const std::string& written)
{
    const std::string decoded = decodeMapsName(written);
    if (exists(decoded))
        return decoded;
    if (decoded != written && exists(written))
        return written;
    constexpr char deletedMark[] = " (deleted)";
    constexpr size_t markLength = sizeof(deletedMark) - 1;
    if (written.size() > markLength && written.compare(written.size() - markLength, markLength, deletedMark) == 0)
        return decodeMapsName(written.substr(0, written.size() - markLength));
    return decoded;
}

/** The dynamic loader's name of the file holding address, links resolved where they resolve;
    empty for a relative name, which may be relative to a folder the process has left. */
std::string loaderNameOfFileAt(const void* address)
{
    Dl_info info {};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] != '/')
        return {};
    char* resolved = ::realpath(info.dli_fname, nullptr);
    const std::string name = resolved != nullptr ? resolved : info.dli_fname;
    std::free(resolved);
    return name;
}
} // namespace

std::string pathOfLoadedFile(const void* address) noexcept
{
    try
    {
        std::string written;
        if (readMapsNameAt(reinterpret_cast<std::uintptr_t>(address), written))
            return written.empty() ? written : fileOfMapsName(written);
        return loaderNameOfFileAt(address);
    }
    catch (...)
    {
        // Out of memory: the file cannot be told.
        return {};
    }
}
} // namespace d1framework
