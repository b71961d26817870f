/*
 * Opens a path without blocking, then uses fstat on the open descriptor to keep it only when it is
 * a regular file within a size limit, and restores blocking mode before handing it over.
 * readRegularFile opens through openRegularFile, sizes its buffer from fstat and reads to end of
 * file, checking the limit again as bytes arrive. Every failure becomes a FileAccess value with a
 * message built by describe, which cannot throw. Descriptors are closed on every path except the
 * successful open, which gives the descriptor to the caller.
 */
#include "framework/foundation/RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace d1framework
{
namespace
{
// Names the kind of a file that is not regular, for the refusal message.
const char* kindOf(mode_t mode) noexcept
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "something else";
}

/** Sets error to the path followed by the words; left empty when even that cannot be had. */
template <typename... Words>
void describe(std::string& error, const char* path, const Words&... words) noexcept
{
    try
    {
        error = path;
        (error += ... += words);
    }
    catch (...)
    {
        // A partly built message is dropped rather than left half written.
        error.clear();
    }
}

std::string reasonOf(int number)
{
    // May throw (building the message allocates), so callers wrap it in try.
    return std::error_code(number, std::generic_category()).message();
}

bool isMissing(int number) noexcept
{
    // ENOTDIR arises when a component of the path is a file, as in "notes.txt/x"; it is reported
    // as missing, like ENOENT.
    return number == ENOENT || number == ENOTDIR;
}

FileAccess refuseForError(const char* path, const char* doing, int number, std::string& error,
                          int* systemError) noexcept
{
    // Stored first, so the caller gets the error number even when no message can be built.
    if (systemError != nullptr)
        *systemError = number;
    if (isMissing(number))
    {
        describe(error, path, ": no such file");
        return FileAccess::missing;
    }
    try
    {
        describe(error, path, " cannot be ", doing, ": ", reasonOf(number));
    }
    catch (...)
    {
        // Fallback without the system's reason when reasonOf or the longer message throws.
        describe(error, path, " cannot be ", doing);
    }
    return FileAccess::refused;
}

FileAccess refuseForSize(const char* path, int64_t size, int64_t maxBytes, std::string& error) noexcept
{
    try
    {
        // For size 5000000 and maxBytes 4194304 this reads "<path> holds 5000000 bytes, more than
        // the 4194304 such a file may: refused".
        describe(error, path, " holds ", std::to_string(size), " bytes, more than the ", std::to_string(maxBytes),
                 " such a file may: refused");
    }
    catch (...)
    {
        describe(error, path, " is too large: refused unread");
    }
    return FileAccess::refused;
}
} // namespace

FileAccess openRegularFile(const char* path, int flags, int64_t maxBytes, int& descriptor, std::string& error,
                           int* systemError) noexcept
{
    // Outputs are reset first, so every early return leaves descriptor -1 and systemError 0 unless
    // a system call failed.
    descriptor = -1;
    error.clear();
    if (systemError != nullptr)
        *systemError = 0;
    if (path == nullptr || *path == 0)
    {
        describe(error, "(no path)", ": no such file");
        return FileAccess::missing;
    }
    // Opened without waiting (a named pipe would wait for its other end), then looked at:
    // only a regular file is kept.
    const int opened = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    // errno is taken right after open, before another call can change it; O_CLOEXEC keeps the
    // descriptor out of programs started by exec, and O_NOCTTY stops a terminal from becoming the
    // controlling terminal.
    if (opened < 0)
        return refuseForError(path, "opened", errno, error, systemError);
    struct stat info {};
    FileAccess result = FileAccess::done;
    if (::fstat(opened, &info) != 0)
        result = refuseForError(path, "opened", errno, error, systemError);
    else if (!S_ISREG(info.st_mode))
    {
        describe(error, path, " is ", kindOf(info.st_mode), ", not a regular file: refused unread");
        result = FileAccess::refused;
    }
    else if (maxBytes >= 0 && info.st_size > maxBytes)
        result = refuseForSize(path, info.st_size, maxBytes, error);
    else
    {
        // Only now, with a regular file known, is O_NONBLOCK cleared so the caller gets a blocking
        // descriptor; failing that, the file is refused.
        const int status = ::fcntl(opened, F_GETFL);
        if (status < 0 || ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK) != 0)
            result = refuseForError(path, "opened", errno, error, systemError);
    }
    // Each refusal closes the descriptor here, in one place.
    if (result != FileAccess::done)
    {
        ::close(opened);
        return result;
    }
    descriptor = opened;
    return FileAccess::done;
}

FileAccess readRegularFile(const char* path, int64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error,
                           int* systemError) noexcept
{
    // Swapping with an empty vector releases the memory, which clear alone would keep.
    std::vector<uint8_t>().swap(bytes);
    int descriptor = -1;
    const FileAccess opened = openRegularFile(path, O_RDONLY, maxBytes, descriptor, error, systemError);
    if (opened != FileAccess::done)
        return opened;

    FileAccess result = FileAccess::done;
    try
    {
        struct stat info {};
        // A file that reports size 0 is read wholly through the probe buffer.
        if (::fstat(descriptor, &info) == 0 && info.st_size > 0)
            bytes.resize(static_cast<size_t>(info.st_size));
        size_t numRead = 0;
        while (result == FileAccess::done)
        {
            // Past the size the file had, a small buffer tells whether it has grown.
            uint8_t probe[4096];
            // For a file reported at 10 bytes, the first read fills bytes[0..10); the next goes to
            // probe, and 0 means end of file.
            const bool inPlace = numRead < bytes.size();
            const ssize_t got = ::read(descriptor, inPlace ? bytes.data() + numRead : probe,
                                       inPlace ? bytes.size() - numRead : sizeof(probe));
            // An interrupted read is retried, not reported.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                result = refuseForError(path, "read", errno, error, systemError);
            else if (got == 0)
                break;
            else
            {
                if (!inPlace)
                    bytes.insert(bytes.end(), probe, probe + got);
                numRead += static_cast<size_t>(got);
                // With maxBytes 100, a file of 100 bytes at fstat that grows to 101 while being
                // read is refused here.
                if (maxBytes >= 0 && numRead > static_cast<uint64_t>(maxBytes))
                    result = refuseForSize(path, static_cast<int64_t>(numRead), maxBytes, error);
            }
        }
        // Trims the buffer when the file shrank after fstat.
        bytes.resize(numRead);
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc can come from resize or insert.
        describe(error, path, ": no memory to read it");
        if (systemError != nullptr)
            *systemError = ENOMEM;
        result = FileAccess::refused;
    }
    catch (...)
    {
        describe(error, path, " cannot be read");
        if (systemError != nullptr)
            *systemError = EIO;
        result = FileAccess::refused;
    }
    ::close(descriptor);
    // A refused read never returns partial content.
    if (result != FileAccess::done)
        std::vector<uint8_t>().swap(bytes);
    return result;
}
} // namespace d1framework
