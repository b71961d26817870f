#pragma once

// A child process that hands its results back through a pipe, for tests.

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <thread>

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

/** In the child of runChildWithin, around a call that must return at once (one that refuses,
    unread, what it must not wait on, such as a named pipe that no writer ever opens): should
    the call still be under way when the few seconds given have passed, the child says so on
    standard error and exits with 5. So a call that waits fails its test within seconds, while
    the rest of the child, which a loaded machine may run late, keeps the generous guard of
    runChildWithin. One at a time; the alarm signal is the guard's while it lives. */
class MustReturnAtOnce
{
public:
    explicit MustReturnAtOnce(unsigned int seconds = 5)
    {
        struct sigaction action {};
        action.sa_handler = &MustReturnAtOnce::expired;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &previous);
        ::alarm(seconds);
    }
    ~MustReturnAtOnce()
    {
        ::alarm(0);
        ::sigaction(SIGALRM, &previous, nullptr);
    }
    MustReturnAtOnce(const MustReturnAtOnce&) = delete;
    MustReturnAtOnce& operator=(const MustReturnAtOnce&) = delete;

private:
    static void expired(int)
    {
        static const char line[] = "the call did not return at once: it waits\n";
        [[maybe_unused]] const ssize_t written = ::write(2, line, sizeof line - 1);
        ::_exit(5);
    }

    struct sigaction previous {};
};

/** What a child run by runChildWithin did. */
struct GuardedChild
{
    bool ended = false; // it ended before the guard ran out (else it was killed)
    int status = 0; // its wait status when it ended
    std::string output; // what it wrote on its result descriptor
    std::string errors; // what it wrote on standard error

    /** It ended and exited with 0. */
    bool succeeded() const { return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

namespace childprocess
{
/** Limits this process's address space to what it holds now and a gigabyte more, so a call
    that reads without bound fails at once instead of taking the machine's memory. Not in
    sanitizer builds, whose shadow memory needs a huge address space. */
inline void limitMemoryGrowth()
{
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (statm == nullptr)
        return;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    if (!read)
        return;
    const rlim_t held = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE));
    const rlim_t limit = held + (rlim_t { 1 } << 30);
    const rlimit bounded { limit, limit };
    ::setrlimit(RLIMIT_AS, &bounded);
#endif
}

/** The threads of this process. */
inline int numThreads()
{
    int count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task"))
    {
        while (const dirent* entry = ::readdir(tasks))
            count += entry->d_name[0] != '.' ? 1 : 0;
        ::closedir(tasks);
    }
    return count;
}

/** Appends what is there on fd to text; false at its end (or an error). */
inline bool drain(int fd, std::string& text)
{
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n > 0)
        text.append(buffer, static_cast<size_t>(n));
    return n > 0 || (n < 0 && errno == EINTR);
}
} // namespace childprocess

/** Forks a child whose memory may grow by a gigabyte at most (see limitMemoryGrowth): it
    runs body(fd), writing what it reports on fd, and exits with 0 when body answers true,
    2 when it answers false, 3 when it throws and, in an AddressSanitizer build, 4 when it
    leaked memory (checked when this process has no other thread), or with 5 from a
    MustReturnAtOnce guard; its standard error is collected. A child still running when the guard runs out
    is killed by its process id (ended false), so a call that never returns fails the
    calling test promptly instead of hanging it. The guard only ends a wait that would
    never end: a loaded machine may run the child late. */
template <typename Body>
GuardedChild runChildWithin(std::chrono::seconds guard, Body body)
{
    GuardedChild outcome;
    int results[2];
    int errors[2];
    if (::pipe(results) != 0)
    {
        ADD_FAILURE() << "pipe failed";
        return outcome;
    }
    if (::pipe(errors) != 0)
    {
        ADD_FAILURE() << "pipe failed";
        ::close(results[0]);
        ::close(results[1]);
        return outcome;
    }
    std::fflush(stderr);
    [[maybe_unused]] const bool wasSingleThreaded = childprocess::numThreads() == 1;
    const pid_t child = ::fork();
    if (child < 0)
    {
        ADD_FAILURE() << "fork failed";
        for (const int fd : { results[0], results[1], errors[0], errors[1] })
            ::close(fd);
        return outcome;
    }
    if (child == 0)
    {
        ::close(results[0]);
        ::close(errors[0]);
        ::dup2(errors[1], 2);
        ::close(errors[1]);
        childprocess::limitMemoryGrowth();
        // Nothing may leave the child but through _exit: the test's own process goes on.
        int exitCode = 3;
        try
        {
            exitCode = body(results[1]) ? 0 : 2;
        }
        catch (const std::exception& e)
        {
            std::fprintf(stderr, "the child's call threw: %s\n", e.what());
        }
        catch (...)
        {
            std::fprintf(stderr, "the child's call threw\n");
        }
#if defined(__SANITIZE_ADDRESS__)
        // _exit skips the leak check a sanitizer build runs at the end: the child runs it here,
        // when it can (the checker stops every thread it knows of, and a child forked from a
        // process with threads has only the one).
        if (exitCode == 0 && wasSingleThreaded && __lsan_do_recoverable_leak_check() != 0)
            exitCode = 4;
#endif
        std::fflush(stderr);
        ::close(results[1]);
        ::_exit(exitCode);
    }
    ::close(results[1]);
    ::close(errors[1]);

    const auto deadline = std::chrono::steady_clock::now() + guard;
    auto timeLeft = [&] {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    };
    pollfd watched[2] = { { results[0], POLLIN, 0 }, { errors[0], POLLIN, 0 } };
    std::string* texts[2] = { &outcome.output, &outcome.errors };
    int numOpen = 2;
    while (numOpen > 0 && timeLeft() > 0)
    {
        if (::poll(watched, 2, timeLeft()) <= 0)
            continue;
        for (int i = 0; i < 2; ++i)
            if (watched[i].fd >= 0 && watched[i].revents != 0 && !childprocess::drain(watched[i].fd, *texts[i]))
            {
                ::close(watched[i].fd);
                watched[i].fd = -1;
                --numOpen;
            }
    }
    for (const pollfd& w : watched)
        if (w.fd >= 0)
            ::close(w.fd);
    while (!outcome.ended && timeLeft() > 0)
    {
        const pid_t waited = ::waitpid(child, &outcome.status, WNOHANG);
        outcome.ended = waited == child;
        if (!outcome.ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!outcome.ended)
    {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return outcome;
}
} // namespace d1test
