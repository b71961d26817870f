#pragma once

// What may stand where a reader expects a regular file, for tests of readers that must
// refuse anything else at once.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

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

/** A regular file of size bytes at path, in place of whatever was there, holding holes
    (zeros that take no room): a file above any reader's limit, made at once. */
inline bool makeSparseFile(const std::string& path, uintmax_t size)
{
    std::error_code error;
    std::filesystem::remove_all(path, error);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (made < 0)
        return false;
    const bool sized = ::ftruncate(made, static_cast<off_t>(size)) == 0;
    return ::close(made) == 0 && sized;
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

/** One thing a reader of regular files of at most a limit must refuse at once. */
struct RefusedFile
{
    std::string name;
    std::function<bool(const std::string& path)> make; // puts it at path; false when it could not
};

/** The special files, and a regular file one byte above the limit (of holes, made at once). */
inline std::vector<RefusedFile> refusedFiles(uintmax_t limit)
{
    std::vector<RefusedFile> files;
    for (const SpecialFile kind : specialFiles)
        files.push_back({ nameOf(kind), [kind](const std::string& path) { return makeSpecialFile(path, kind); } });
    files.push_back({ "a file above the limit",
                      [limit](const std::string& path) { return makeSparseFile(path, limit + 1); } });
    return files;
}
} // namespace d1test
