// The tests' private X server must not outlive a test process that crashes.

#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace d1framework
{
namespace
{
/** Makes this process the one that orphans of its descendants are handed to, while it
    lives, so their ends can be reaped and seen here. */
class OrphansComeHere
{
public:
    OrphansComeHere() { set = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~OrphansComeHere()
    {
        if (set)
            (void) ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    bool isSet() const { return set; }

private:
    bool set = false;
};

/** Waits, for a minute at most, until the given child has ended, and reaps it. */
bool reapedWithinAMinute(pid_t child)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline)
    {
        const pid_t ended = ::waitpid(child, nullptr, WNOHANG);
        if (ended == child)
            return true;
        if (ended < 0)
            return false; // not a child of this process
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

TEST(XvfbServer, EndsWhenTheTestProcessThatStartedItDies)
{
    // The dying test's server and everything it started become children of this process,
    // so the server's end is seen by reaping it, not guessed from a process id.
    const OrphansComeHere orphans;
    ASSERT_TRUE(orphans.isSet());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t test = ::fork();
    ASSERT_GE(test, 0);
    if (test == 0)
    {
        ::close(fds[0]);
        XvfbServer server;
        const pid_t id = server.isRunning() ? server.getProcessId() : -1;
        (void) !::write(fds[1], &id, sizeof id);
        ::kill(::getpid(), SIGKILL); // no destructor runs
        ::_exit(1);
    }
    ::close(fds[1]);
    pid_t server = -1;
    const bool told = ::read(fds[0], &server, sizeof server) == static_cast<ssize_t>(sizeof server);
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(test, &status, 0), test);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    ASSERT_TRUE(told);
    if (server <= 0)
        GTEST_SKIP() << "Xvfb does not start here";

    const bool ended = reapedWithinAMinute(server);
    if (!ended)
    {
        ::kill(server, SIGKILL);
        ::waitpid(server, nullptr, 0);
    }
    EXPECT_TRUE(ended) << "the server outlived the test process that started it";
    // Reap whatever else the dead test left here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (::waitpid(-1, nullptr, WNOHANG) >= 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}
} // namespace
} // namespace d1framework
