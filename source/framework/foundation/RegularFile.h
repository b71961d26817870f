#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace d1framework
{
/** How openRegularFile or readRegularFile fared with a path. */
enum class FileAccess
{
    done, // opened, or read whole
    missing, // nothing there (or a folder on the way is missing)
    refused // something else: not a regular file, above the size limit, unreadable, out of memory
};

/** Opens the file at path with the open(2) flags given (O_RDONLY, O_WRONLY or O_RDWR, with
    O_CREAT and the like) without ever waiting, and keeps it only when it is a regular file of
    at most maxBytes (any size when maxBytes is below 0): a named pipe, a device, a socket or a
    folder is refused at once, unread. On success descriptor is the open file (blocking, closed on
    exec), the caller's to close. Otherwise descriptor is -1 and error holds a line naming the
    file and saying why; systemError (when given) is the error number of the system call that
    failed, 0 when the file was refused for what it is or its size. Never throws; any thread. */
FileAccess openRegularFile(const char* path, int flags, int64_t maxBytes, int& descriptor, std::string& error,
                           int* systemError = nullptr) noexcept;

/** Reads the whole file at path, opened as openRegularFile opens it for reading: anything but
    a regular file of at most maxBytes (also one that grows past it while being read) is
    refused and leaves bytes empty, with error naming the file, and systemError as for
    openRegularFile. Never throws (running out of memory refuses the file); any thread. */
FileAccess readRegularFile(const char* path, int64_t maxBytes, std::vector<uint8_t>& bytes, std::string& error,
                           int* systemError = nullptr) noexcept;
} // namespace d1framework
