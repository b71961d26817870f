#pragma once

// Standard error made a pipe that nobody reads but the test, for tests of writers that must
// never wait on standard error.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace d1test
{
/** The ends of standard error made a pipe of one page: empty, it takes one write at once (a
    write finds a page free, which is what poll reports) and then none until read; filled, a
    write there waits until the test reads. */
struct StandardErrorPipe
{
    int real = -1; // the real standard error, still open
    int readEnd = -1; // non-blocking
};

inline StandardErrorPipe pipeStandardError(bool filled)
{
    StandardErrorPipe piped;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return piped;
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    piped.real = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    piped.readEnd = ends[0];
    ::dup2(ends[1], STDERR_FILENO);
    ::close(ends[1]);
    if (filled)
    {
        const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
        ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
        const char filler[256] = {};
        while (::write(STDERR_FILENO, filler, sizeof(filler)) > 0)
        {
        }
        ::fcntl(STDERR_FILENO, F_SETFL, flags);
    }
    return piped;
}

/** What the pipe holds now; it is empty afterwards. */
inline std::string drainPipe(int readEnd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(readEnd, buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR);)
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

/** Puts the real standard error back and closes the pipe. */
inline void restoreStandardError(const StandardErrorPipe& piped)
{
    ::dup2(piped.real, STDERR_FILENO);
    ::close(piped.real);
    ::close(piped.readEnd);
}
} // namespace d1test
