#pragma once

// Standard error made a pipe (or a socket, or a terminal) that nobody reads but the test, for
// tests of writers that must never wait on standard error.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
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

namespace standarderror
{
/** Writes into standard error until it takes no more (standard error is the test's own, so
    its flags are the test's to change for a moment). */
inline void fill()
{
    const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
    ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
    const char filler[256] = {};
    while (::write(STDERR_FILENO, filler, sizeof(filler)) > 0)
    {
    }
    ::fcntl(STDERR_FILENO, F_SETFL, flags);
}

/** Makes the descriptor standard error, keeping the real one open in piped.real, and closes it. */
inline void becomeStandardError(StandardErrorPipe& piped, int writeEnd, int readEnd)
{
    ::fcntl(readEnd, F_SETFL, ::fcntl(readEnd, F_GETFL) | O_NONBLOCK);
    piped.real = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    piped.readEnd = readEnd;
    ::dup2(writeEnd, STDERR_FILENO);
    ::close(writeEnd);
}
} // namespace standarderror

inline StandardErrorPipe pipeStandardError(bool filled)
{
    StandardErrorPipe piped;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return piped;
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    standarderror::becomeStandardError(piped, ends[1], ends[0]);
    if (filled)
        standarderror::fill(); // 256 bytes a write: the page is full to its last byte
    return piped;
}

/** Standard error made a unix stream socket, as the journal's stream is, with the least send
    buffer; the test holds its peer (readEnd). Filled, a write there waits until the test reads.
    readEnd is -1 when no socket can be made (standard error is left as it was). */
inline StandardErrorPipe socketStandardError(bool filled)
{
    StandardErrorPipe piped;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return piped;
    const int least = 1; // the kernel makes it its least size
    ::setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &least, sizeof(least));
    standarderror::becomeStandardError(piped, ends[1], ends[0]);
    if (filled)
        standarderror::fill();
    return piped;
}

/** Standard error made a terminal (the slave of a pseudo-terminal in raw mode) whose master the
    test holds (readEnd). Filled, a write there waits until the test reads. readEnd is -1 when no
    pseudo-terminal can be had (standard error is left as it was). */
inline StandardErrorPipe terminalStandardError(bool filled)
{
    StandardErrorPipe piped;
    int master = -1;
    int slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return piped;
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    standarderror::becomeStandardError(piped, slave, master);
    if (filled)
    {
        // The terminal moves what it holds on to its master's side a moment later: filled
        // again until it stays full for a tenth of a second.
        for (int round = 0; round < 100; ++round)
        {
            standarderror::fill();
            pollfd output{STDERR_FILENO, POLLOUT, 0};
            if (::poll(&output, 1, 100) <= 0 || (output.revents & POLLOUT) == 0)
                break;
        }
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

/** Puts the real standard error back and closes the pipe (or the socket, or the terminal). */
inline void restoreStandardError(const StandardErrorPipe& piped)
{
    ::dup2(piped.real, STDERR_FILENO);
    ::close(piped.real);
    ::close(piped.readEnd);
}
} // namespace d1test
