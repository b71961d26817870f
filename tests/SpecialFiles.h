#pragma once

// What may stand where a reader expects a regular file, for tests of readers that must
// refuse anything else at once.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace d1test
{
enum class SpecialFile
{
    namedPipe, // no writer ever opens it: a reader that waits for one waits for good
    linkToDevice, // a symbolic link to /dev/zero, which never ends
    folder
};

constexpr SpecialFile specialFiles[] = { SpecialFile::namedPipe, SpecialFile::linkToDevice, SpecialFile::folder };

inline const char* nameOf(SpecialFile kind)
{
    switch (kind)
    {
        case SpecialFile::namedPipe: return "a named pipe";
        case SpecialFile::linkToDevice: return "a link to /dev/zero";
        case SpecialFile::folder: return "a folder";
    }
    return "?";
}

/** Puts one at path, in place of whatever was there, making the folders that hold it;
    false when it could not be made. */
inline bool makeSpecialFile(const std::string& path, SpecialFile kind)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    switch (kind)
    {
        case SpecialFile::namedPipe: return ::mkfifo(path.c_str(), 0644) == 0;
        case SpecialFile::linkToDevice: return ::symlink("/dev/zero", path.c_str()) == 0;
        case SpecialFile::folder: return ::mkdir(path.c_str(), 0755) == 0;
    }
    return false;
}
} // namespace d1test
