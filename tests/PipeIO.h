#pragma once

// Whole-buffer reads and writes on a pipe, for tests that hand results back from a
// child process.

#include <unistd.h>

#include <cstddef>

namespace d1test
{
/** False when the pipe closed or failed before every byte was written. */
inline bool writeAll(int fd, const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

/** False when the pipe closed or failed before size bytes arrived. */
inline bool readAll(int fd, void* data, size_t size)
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
} // namespace d1test
