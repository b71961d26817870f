#include "tandemAU/TandemLog.h"

#include "framework/foundation/Logging.h"

#include "StandardErrorPipe.h"
#include "UnprivilegedUser.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace d1tandem;

namespace
{
/** What a thread other than the test's (the idle thread here) does, done by the time this returns. */
void onAnotherThread(const std::function<void()>& work)
{
    std::thread other(work);
    other.join();
}

/** The lines of a text, without their ends. */
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/** Makes this thread the idle thread and writes out what earlier tests left queued. */
void becomeTheIdleThread()
{
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    testing::internal::GetCapturedStderr();
}

TEST(TandemLog, LinesOfOtherThreadsWaitForTheIdleThreadAndComeOutInTheOrderMade)
{
    becomeTheIdleThread();
    testing::internal::CaptureStderr();
    onAnotherThread([] {
        tandemLog("first %d", 1);
        tandemLog("second");
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The idle thread's own line comes after those made before it.
    testing::internal::CaptureStderr();
    tandemLog("own");
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 3u);
    const char* const expected[] = {") first 1", ") second", ") own"};
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].rfind('[', 0), 0u) << lines[i]; // the prefix
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
    }
    // Written once only.
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TandemLog, AFlushOnAnotherThreadWritesWhatIsQueuedAndLeavesThatThreadQueueing)
{
    // A unit's end writes the queue on its control thread; that thread does not become the
    // log's writer, and its later lines (it may render later) wait for the idle thread.
    becomeTheIdleThread();
    std::string flushed;
    std::string afterwards;
    onAnotherThread([&] {
        tandemLog("before the flush");
        testing::internal::CaptureStderr();
        flushQueuedTandemLog();
        flushed = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        tandemLog("after the flush");
        afterwards = testing::internal::GetCapturedStderr();
    });
    EXPECT_NE(flushed.find(") before the flush\n"), std::string::npos) << flushed;
    EXPECT_EQ(afterwards, "");
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(") after the flush"), std::string::npos) << lines[0];
}

TEST(TandemLog, TheThreadThatIdledLastIsTheOnlyOneThatWritesAtOnce)
{
    // A host may move its idle calls to another thread: the thread that idled before, still
    // running, queues its lines from then on.
    std::promise<void> firstIdled;
    std::promise<void> idleMoved;
    std::string writtenWhileIdle;
    std::string writtenAtOnce = "not logged";
    std::thread first([&] {
        becomeTheIdleThread();
        testing::internal::CaptureStderr();
        tandemLog("from the idle thread");
        writtenWhileIdle = testing::internal::GetCapturedStderr();
        firstIdled.set_value();
        idleMoved.get_future().wait();
        testing::internal::CaptureStderr();
        tandemLog("from the thread that idled before");
        writtenAtOnce = testing::internal::GetCapturedStderr();
    });
    firstIdled.get_future().wait();
    becomeTheIdleThread();
    idleMoved.set_value();
    first.join();
    EXPECT_NE(writtenWhileIdle.find(") from the idle thread\n"), std::string::npos) << writtenWhileIdle;
    EXPECT_EQ(writtenAtOnce, "");
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    const std::string idleWrote = testing::internal::GetCapturedStderr();
    EXPECT_NE(idleWrote.find(") from the thread that idled before\n"), std::string::npos) << idleWrote;
}

TEST(TandemLog, AThreadMadeAfterTheIdleThreadEndedQueuesItsLinesThoughTheSystemGaveItTheSameIdentity)
{
    // The host's idle thread may end, and the system may give a thread made later the same
    // identity: that thread is not the idle thread, and its lines wait for the next idle call
    // (written at once, they could wait on a standard error nobody reads).
    std::thread::id idleIdentity;
    onAnotherThread([&] {
        becomeTheIdleThread();
        idleIdentity = std::this_thread::get_id();
    });
    bool sameIdentity = false;
    std::string writtenAtOnce;
    for (int attempt = 0; attempt < 100 && !sameIdentity; ++attempt)
        onAnotherThread([&] {
            if (std::this_thread::get_id() != idleIdentity)
                return;
            sameIdentity = true;
            testing::internal::CaptureStderr();
            tandemLog("from a thread made later");
            writtenAtOnce = testing::internal::GetCapturedStderr();
        });
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    const std::string idleWrote = testing::internal::GetCapturedStderr();
    if (!sameIdentity)
        GTEST_SKIP() << "no thread made later was given the identity of the one that ended";
    EXPECT_EQ(writtenAtOnce, "");
    EXPECT_NE(idleWrote.find(") from a thread made later\n"), std::string::npos) << idleWrote;
}

/** Flushes the queue on another thread, as a unit's end does, while standard error is what
    the test made it; false when the flush did not return at once (within a few seconds, room
    enough on a loaded machine), in which case what the test holds of standard error (readEnd,
    -1 for nothing) is read until it has. A flush that waits even then, on a standard error
    nobody can read, ends the test program: its thread cannot be given up. */
bool flushReturnsAtOnce(int readEnd)
{
    std::future<void> flushed = std::async(std::launch::async, flushQueuedTandemLog);
    if (flushed.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return true;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (flushed.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    {
        if (readEnd >= 0)
            d1test::drainPipe(readEnd);
        if (std::chrono::steady_clock::now() > giveUp)
        {
            ADD_FAILURE() << "the flush waits on a standard error that nobody can read";
            std::fflush(stdout);
            std::_Exit(1);
        }
    }
    return false;
}

/** Whether the line ends with the text. */
bool endsWith(const std::string& line, const std::string& text)
{
    return line.size() >= text.size() && line.compare(line.size() - text.size(), text.size(), text) == 0;
}

std::size_t occurrences(const std::string& text, const std::string& of)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(of); at != std::string::npos; at = text.find(of, at + 1))
        ++count;
    return count;
}

TEST(TandemLog, AFlushOffTheIdleThreadWritesOnlyWhatStandardErrorTakesAtOnceAndKeepsTheRest)
{
    // Standard error may be a pipe nobody reads: each flush writes what it takes without
    // waiting (into an empty pipe of one page, as many whole lines as the page holds, at
    // least one), and leaves the rest in the queue, in order; the count of the lines a full
    // queue dropped waits, too, when standard error takes no more. The idle thread alone
    // writes all that is queued, as long as standard error takes it.
    becomeTheIdleThread();
    constexpr int made = 600;
    onAnotherThread([] {
        for (int i = 0; i < made; ++i)
            tandemLog("line %d", i);
    });
    std::vector<std::string> taken;
    {
        const d1test::StandardErrorPipe piped = d1test::pipeStandardError(false);
        for (int flush = 0; flush < 2 * made; ++flush)
        {
            const bool atOnce = flushReturnsAtOnce(piped.readEnd);
            const std::string written = d1test::drainPipe(piped.readEnd);
            if (!atOnce || written.empty())
            {
                EXPECT_TRUE(atOnce) << "flush " << flush << " waited on standard error";
                break;
            }
            taken.push_back(written);
        }
        // Lines that fill no page of the pipe: the idle tick writes them all.
        onAnotherThread([] {
            for (int i = 0; i < 20; ++i)
                tandemLog("idle %d", i);
        });
        writeQueuedTandemLog();
        EXPECT_EQ(linesOf(d1test::drainPipe(piped.readEnd)).size(), 20u);
        d1test::restoreStandardError(piped);
    }
    // The queue holds more than the page: the first flush kept some for the next.
    ASSERT_GE(taken.size(), 2u);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < taken.size(); ++i)
    {
        ASSERT_EQ(taken[i].back(), '\n') << "flush " << i << " cut a line: " << taken[i];
        for (const std::string& line : linesOf(taken[i]))
            lines.push_back(line);
    }
    // Each line once, in the order made, then the count of those the queue had no room for.
    ASSERT_GE(lines.size(), 2u);
    const std::size_t kept = lines.size() - 1;
    for (std::size_t i = 0; i < kept; ++i)
        ASSERT_TRUE(endsWith(lines[i], ") line " + std::to_string(i))) << "line " << i << ": " << lines[i];
    const std::string report = "Log lines dropped, the queue of lines made off the idle thread being full: "
                               + std::to_string(made - static_cast<int>(kept));
    EXPECT_TRUE(endsWith(lines.back(), report)) << lines.back();
}

/** Writes small pieces into standard error until it polls full, then one byte more without
    waiting: what it wrote; empty when it never polled full, or then took nothing more. */
std::string fillUntilItPollsFull()
{
    std::string written;
    const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
    ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
    for (int piece = 0; piece < 64; ++piece)
    {
        pollfd output{STDERR_FILENO, POLLOUT, 0};
        if (::poll(&output, 1, 0) == 0)
        {
            if (::write(STDERR_FILENO, "c", 1) == 1)
                written += "c";
            else
                written.clear();
            break;
        }
        if (::write(STDERR_FILENO, "ab", 2) != 2)
            break;
        written += "ab";
    }
    ::fcntl(STDERR_FILENO, F_SETFL, flags);
    return written.empty() || written.back() != 'c' ? std::string() : written;
}

TEST(TandemLog, AFlushWritesIntoTheRoomLeftInAStandardErrorThatPollsFull)
{
    // Poll calls a pipe full while its last page still takes a small write (it counts pages,
    // not bytes), and a unix socket once its buffer is a quarter full: a flush writes the
    // queued line there at once, whole.
    struct Case
    {
        const char* what;
        d1test::StandardErrorPipe (*make)(bool filled);
    };
    const Case cases[] = {
        {"a pipe", d1test::pipeStandardError},
        {"a unix socket", d1test::socketStandardError},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        becomeTheIdleThread();
        onAnotherThread([] { tandemLog("fits in the room left"); });
        const d1test::StandardErrorPipe piped = c.make(false);
        ASSERT_GE(piped.real, 0);
        const std::string filled = fillUntilItPollsFull();
        if (filled.empty())
        {
            d1test::restoreStandardError(piped);
            writeQueuedTandemLog();
            std::printf("(not tried: %s does not take a small write here while it polls full)\n", c.what);
            continue;
        }
        const bool atOnce = flushReturnsAtOnce(piped.readEnd);
        const std::string written = d1test::drainPipe(piped.readEnd);
        d1test::restoreStandardError(piped);
        testing::internal::CaptureStderr();
        writeQueuedTandemLog();
        const std::string idled = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(atOnce);
        ASSERT_EQ(written.substr(0, filled.size()), filled);
        EXPECT_EQ(linesOf(written.substr(filled.size())).size(), 1u) << written;
        EXPECT_TRUE(endsWith(written, ") fits in the room left\n")) << written;
        EXPECT_EQ(idled, "");
    }
}

TEST(TandemLog, TheCountOfDroppedLinesThatStandardErrorDoesNotTakeWaitsForTheNextWriter)
{
    // The flush that writes the last queued lines into the pipe's last room finds none left
    // for the count of the lines a full queue dropped: the next flush says it, all of it.
    becomeTheIdleThread();
    constexpr int made = 600;
    constexpr int kept = 512; // the queue's lines
    constexpr std::size_t page = 4096;
    onAnotherThread([] {
        for (int i = 0; i < made; ++i)
            tandemLog("line %d", i);
    });
    const d1test::StandardErrorPipe piped = d1test::pipeStandardError(false);
    std::string prefix; // of the lines made on the other thread, learnt from the first written
    int next = 0; // the first line not written yet
    bool lastRoomFilled = false;
    for (int flush = 0; flush < made && next < kept; ++flush)
    {
        std::size_t left = 0; // the bytes of the lines still queued
        for (int i = next; i < kept; ++i)
            left += prefix.size() + ("line " + std::to_string(i) + "\n").size();
        // Once they fit in the page, the pipe is filled first to leave them exactly their room.
        lastRoomFilled = !prefix.empty() && left <= page;
        const std::string filler(lastRoomFilled ? page - left : 0, 'x');
        if (!filler.empty())
            (void)!::write(STDERR_FILENO, filler.data(), filler.size());
        ASSERT_TRUE(flushReturnsAtOnce(piped.readEnd));
        const std::string written = d1test::drainPipe(piped.readEnd).substr(filler.size());
        if (written.empty())
            break;
        for (const std::string& line : linesOf(written))
        {
            const std::string text = "line " + std::to_string(next);
            ASSERT_TRUE(endsWith(line, text)) << line;
            if (prefix.empty())
                prefix = line.substr(0, line.size() - text.size());
            ++next;
        }
    }
    const bool atOnce = flushReturnsAtOnce(piped.readEnd);
    const std::string afterwards = d1test::drainPipe(piped.readEnd);
    d1test::restoreStandardError(piped);
    if (next == 0 || (lastRoomFilled && next < kept))
        GTEST_SKIP() << "this kernel's pipes do not take a small write into their last page";
    ASSERT_EQ(next, kept);
    ASSERT_TRUE(lastRoomFilled);
    EXPECT_TRUE(atOnce);
    const std::vector<std::string> lines = linesOf(afterwards);
    ASSERT_EQ(lines.size(), 1u) << afterwards;
    EXPECT_TRUE(endsWith(lines[0], "Log lines dropped, the queue of lines made off the idle thread being full: "
                                   + std::to_string(made - kept)))
        << lines[0];
}

/** Standard error made a network socket over loopback, shut down both ways (the host's end
    for writing, its peer gone): it polls writable and hung up. real is -1 when no such socket
    can be had here. */
d1test::StandardErrorPipe shutNetworkSocketStandardError()
{
    d1test::StandardErrorPipe piped;
    const int listening = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int connecting = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    const bool connected = listening >= 0 && connecting >= 0
                           && ::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0
                           && ::listen(listening, 1) == 0
                           && ::getsockname(listening, reinterpret_cast<sockaddr*>(&address), &length) == 0
                           && ::connect(connecting, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    const int accepted = connected ? ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    ::close(listening);
    if (accepted < 0)
    {
        ::close(connecting);
        return piped;
    }
    ::shutdown(connecting, SHUT_WR);
    ::close(accepted);
    pollfd hungUp{connecting, POLLRDHUP, 0}; // the peer's end arrives a moment later
    if (::poll(&hungUp, 1, 10000) != 1 || (hungUp.revents & POLLHUP) == 0)
    {
        ::close(connecting);
        return piped;
    }
    piped.real = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    ::dup2(connecting, STDERR_FILENO);
    ::close(connecting);
    return piped;
}

TEST(TandemLog, AFlushIntoAStandardErrorThatTakesNothingReturnsAtOnceAndTheLineWaitsForTheNextIdleCall)
{
    // Whatever standard error is, and whoever else writes there, a flush off the idle thread
    // never waits on it: a line it does not take stays queued, and is written once, at the
    // next idle call. Nor does a reader gone end the process with a signal.
    struct Case
    {
        const char* what;
        std::function<d1test::StandardErrorPipe()> make;
    };
    const auto readerGone = [](d1test::StandardErrorPipe piped) {
        ::close(piped.readEnd);
        piped.readEnd = -1;
        return piped;
    };
    const Case cases[] = {
        {"a full pipe", [] { return d1test::pipeStandardError(true); }},
        {"a full unix socket", [] { return d1test::socketStandardError(true); }},
        {"a full terminal", [] { return d1test::terminalStandardError(true); }},
        {"a pipe nobody reads any more", [&] { return readerGone(d1test::pipeStandardError(false)); }},
        {"a socket whose peer has gone", [&] { return readerGone(d1test::socketStandardError(false)); }},
        {"a terminal whose other side has gone", [&] { return readerGone(d1test::terminalStandardError(false)); }},
        {"a network socket shut down", shutNetworkSocketStandardError},
        {"closed",
         [] {
             d1test::StandardErrorPipe piped;
             piped.real = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
             ::close(STDERR_FILENO);
             return piped;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        becomeTheIdleThread();
        const std::string line = std::string(") waits for the next idle call, standard error being ") + c.what + "\n";
        onAnotherThread([&] { tandemLog("waits for the next idle call, standard error being %s", c.what); });
        const d1test::StandardErrorPipe piped = c.make();
        if (piped.real < 0)
        {
            std::printf("(not tried: standard error cannot be made %s here)\n", c.what);
            continue;
        }
        const bool atOnce = flushReturnsAtOnce(piped.readEnd);
        std::string written = piped.readEnd >= 0 ? d1test::drainPipe(piped.readEnd) : std::string();
        d1test::restoreStandardError(piped);
        testing::internal::CaptureStderr();
        writeQueuedTandemLog();
        written += testing::internal::GetCapturedStderr();
        EXPECT_TRUE(atOnce);
        EXPECT_EQ(occurrences(written, line), 1u) << written.substr(written.size() > 2000 ? written.size() - 2000 : 0);
    }
}

TEST(TandemLog, APipeThatCannotBeOpenedAgainIsWrittenOnlyWhenItPollsWritable)
{
    // Where the pipe may not be opened again (another user's pipe, or no /proc), a flush
    // writes a line only once the pipe polls writable: into an empty pipe at once, into a
    // full one never, and it returns at once.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can hand a pipe of its own to another user";
    for (const bool filled : {false, true})
    {
        SCOPED_TRACE(filled ? "a full pipe" : "an empty pipe");
        becomeTheIdleThread();
        int ends[2];
        ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
        const char filler[256] = {};
        while (filled && ::write(ends[1], filler, sizeof(filler)) > 0)
        {
        }
        ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) & ~O_NONBLOCK);
        constexpr int openedAgain = 20;
        const int status = d1test::runAsUnprivilegedUser([&] {
            ::dup2(ends[1], STDERR_FILENO);
            if (::open("/proc/thread-self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC) >= 0)
                return openedAgain;
            std::thread([] { tandemLog("written once the pipe polls writable"); }).join();
            // The flush must return at once: a few seconds are room enough on a loaded machine.
            // (Nothing can be said on standard error, a full pipe: the alarm ends the child.)
            ::signal(SIGALRM, SIG_DFL);
            ::alarm(5);
            flushQueuedTandemLog();
            ::alarm(0);
            return 0;
        });
        ::close(ends[1]);
        const std::string written = d1test::drainPipe(ends[0]);
        ::close(ends[0]);
        if (status == openedAgain || status == d1test::cannotDropPrivileges)
        {
            std::printf("(not tried: the pipe %s here)\n",
                        status == openedAgain ? "can be opened again" : "cannot be handed to another user");
            continue;
        }
        EXPECT_EQ(status, 0) << "the flush did not return at once: " << written;
        EXPECT_EQ(occurrences(written, ") written once the pipe polls writable\n"), filled ? 0u : 1u);
    }
}

TEST(TandemLog, AFlushLeavesTheSignalsOfItsThreadAsTheyWere)
{
    // A write to a pipe nobody reads raises SIGPIPE, which would end the host: the flush
    // takes back the one it raised, never one the thread had pending already, and leaves the
    // thread's signal mask as it was.
    for (const bool pendingBefore : {false, true})
    {
        SCOPED_TRACE(pendingBefore ? "SIGPIPE blocked and pending before" : "SIGPIPE neither blocked nor pending");
        becomeTheIdleThread();
        onAnotherThread([] { tandemLog("for a pipe nobody reads"); });
        d1test::StandardErrorPipe piped = d1test::pipeStandardError(false);
        ::close(piped.readEnd);
        piped.readEnd = -1;
        bool maskKept = false;
        bool pendingAfter = !pendingBefore;
        onAnotherThread([&] {
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            if (pendingBefore)
            {
                ::pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
                ::pthread_kill(::pthread_self(), SIGPIPE);
            }
            sigset_t before;
            ::pthread_sigmask(SIG_BLOCK, nullptr, &before);
            flushQueuedTandemLog();
            sigset_t after;
            ::pthread_sigmask(SIG_BLOCK, nullptr, &after);
            maskKept = sigismember(&before, SIGPIPE) == sigismember(&after, SIGPIPE);
            sigset_t pending;
            ::sigpending(&pending);
            pendingAfter = sigismember(&pending, SIGPIPE) == 1;
            const timespec none{0, 0};
            if (pendingAfter)
                ::sigtimedwait(&pipeSignal, nullptr, &none);
        });
        d1test::restoreStandardError(piped);
        testing::internal::CaptureStderr();
        writeQueuedTandemLog();
        const std::string idled = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(maskKept);
        EXPECT_EQ(pendingAfter, pendingBefore);
        EXPECT_NE(idled.find(") for a pipe nobody reads\n"), std::string::npos) << idled;
    }
}

TEST(TandemLog, TheFrameworksLinesTakeTheSameWayWhileRouted)
{
    becomeTheIdleThread();
    const auto frameworkLineElsewhere = [] {
        testing::internal::CaptureStderr();
        onAnotherThread([] { d1framework::logMessage("framework line\n"); });
        return testing::internal::GetCapturedStderr();
    };
    {
        const TandemLogRoute route;
        EXPECT_EQ(frameworkLineElsewhere(), "");
        testing::internal::CaptureStderr();
        writeQueuedTandemLog();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "framework line\n");
    }
    // Once no component holds the route, the framework writes as it always does.
    EXPECT_EQ(frameworkLineElsewhere(), "framework line\n");
}

TEST(TandemLog, AFullQueueDropsLinesAndTheIdleTickSaysHowMany)
{
    becomeTheIdleThread();
    constexpr int made = 2000;
    onAnotherThread([] {
        for (int i = 0; i < made; ++i)
            tandemLog("line %d", i);
    });
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_GE(lines.size(), 2u);
    // The first lines, in order, then the count of the rest.
    const std::size_t kept = lines.size() - 1;
    EXPECT_LT(kept, static_cast<std::size_t>(made));
    for (std::size_t i = 0; i < kept; ++i)
        ASSERT_NE(lines[i].find(") line " + std::to_string(i)), std::string::npos) << lines[i];
    const std::string report = "Log lines dropped, the queue of lines made off the idle thread being full: "
                               + std::to_string(made - static_cast<int>(kept));
    EXPECT_NE(lines.back().find(report), std::string::npos) << lines.back();

    // Emptied, the queue takes lines again, and the next tick reports no drop.
    onAnotherThread([] { tandemLog("after"); });
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    const std::vector<std::string> after = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find(") after"), std::string::npos) << after[0];
}
} // namespace
