#pragma once

// A child process that hands its results back through a pipe, for tests.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace d1test
{
/** Forks: the child runs writeResults(fd) on the write end of a pipe and exits with 0 when
    it answers true, else 2; meanwhile this process runs readResults(fd) on the read end,
    then waits for the child. A child that does not exit with 0, or a pipe or fork that
    fails, fails the calling test. */
template <typename WriteResults, typename ReadResults>
void exchangeWithChildProcess(WriteResults writeResults, ReadResults readResults)
{
    int fds[2];
    if (::pipe(fds) != 0)
    {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    const pid_t child = ::fork();
    if (child < 0)
    {
        ADD_FAILURE() << "fork failed";
        ::close(fds[0]);
        ::close(fds[1]);
        return;
    }
    if (child == 0)
    {
        ::close(fds[0]);
        const bool written = writeResults(fds[1]);
        ::close(fds[1]);
        ::_exit(written ? 0 : 2);
    }
    ::close(fds[1]);
    readResults(fds[0]);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
}
} // namespace d1test
