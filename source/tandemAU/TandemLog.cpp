#include "tandemAU/TandemLog.h"

#include "framework/foundation/Logging.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace d1tandem
{
namespace
{
char logName[256];
std::atomic<bool> logNameSet{false};
std::atomic_flag logNameClaimed = ATOMIC_FLAG_INIT;

/** The longest line, its end included; longer ones are cut. */
constexpr std::size_t lineCapacity = 1024;
// A pipe takes a write of at most PIPE_BUF bytes whole or not at all, never a part of it.
static_assert(lineCapacity + 1 <= PIPE_BUF, "a line must go into a pipe whole");
/** Lines the queue holds between two idle ticks. */
constexpr std::size_t queueSlots = 512;

/** A bounded queue of lines, many threads putting, the idle tick taking, without a lock
    (each slot's sequence number says whose turn it is). Static storage, zeroed at load:
    a slot's sequence is kept less its index, so that zero is its first value. */
struct QueuedLine
{
    std::atomic<std::size_t> sequence;
    char text[lineCapacity];
};
QueuedLine queue[queueSlots];
std::atomic<std::size_t> putPosition{0};
/** Lines dropped for want of room since the idle tick last reported them. */
std::atomic<std::uint32_t> droppedLines{0};

using Clock = std::chrono::steady_clock;
/** How long the module's end waits at most, for the writing turn and for standard error:
    a thread stopped for good in a write (to a pipe nobody reads) must not stop the end. */
constexpr auto endGrace = std::chrono::seconds(2);

/** The turn to write: the queue's taking side and the order of the written lines are its
    holder's alone. A flag rather than a mutex: the writers only try it (only the module's
    end waits for it, and then not for ever), and it needs no destruction at exit. */
std::atomic<bool> writingTurnTaken{false};
std::size_t takePosition = 0; // with the writing turn

class WritingTurn final
{
public:
    WritingTurn() : held(tryTake()) {}
    ~WritingTurn()
    {
        if (held)
            writingTurnTaken.store(false, std::memory_order_release);
    }
    WritingTurn(const WritingTurn&) = delete;
    WritingTurn& operator=(const WritingTurn&) = delete;

    bool isHeld() const { return held; }
    /** Tries again until the deadline; whether the turn is held then. */
    bool takeBy(Clock::time_point deadline)
    {
        while (!held && Clock::now() < deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            held = tryTake();
        }
        return held;
    }

private:
    static bool tryTake() { return !writingTurnTaken.exchange(true, std::memory_order_acquire); }
    bool held;
};

/** The thread of the host's idle tick, the one thread that writes; none before the first
    tick. A thread that becomes it takes a token of its own: the system may give a thread made
    after another ended that one's identity, but never its token. The token lives in the static
    thread storage the loader keeps for modules opened later, so that a render thread's first
    line allocates nothing. */
std::atomic<std::uint64_t> writerToken{0};
std::atomic<std::uint64_t> lastTokenGiven{0};
thread_local std::uint64_t tokenOfThisThread __attribute__((tls_model("initial-exec"))) = 0;

bool isWriterThread()
{
    return tokenOfThisThread != 0 && tokenOfThisThread == writerToken.load(std::memory_order_relaxed);
}

void becomeWriterThread()
{
    if (isWriterThread())
        return;
    tokenOfThisThread = lastTokenGiven.fetch_add(1, std::memory_order_relaxed) + 1;
    writerToken.store(tokenOfThisThread, std::memory_order_relaxed);
}

/** The components holding the framework's log route; changed on the host's control threads. */
std::mutex routeLock;
int routeHolders = 0;

std::size_t sequenceOf(std::size_t slot)
{
    return queue[slot].sequence.load(std::memory_order_acquire) + slot;
}

void setSequence(std::size_t slot, std::size_t sequence)
{
    queue[slot].sequence.store(sequence - slot, std::memory_order_release);
}

void putLine(const char* line)
{
    std::size_t position = putPosition.load(std::memory_order_relaxed);
    for (;;)
    {
        const std::size_t slot = position % queueSlots;
        const auto lead = static_cast<std::intptr_t>(sequenceOf(slot) - position);
        if (lead == 0)
        {
            if (putPosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        }
        else if (lead < 0)
        {
            // The slot still holds a line of a whole turn ago: the queue is full.
            droppedLines.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        else
            position = putPosition.load(std::memory_order_relaxed);
    }
    const std::size_t slot = position % queueSlots;
    std::snprintf(queue[slot].text, lineCapacity, "%s", line);
    setSequence(slot, position + 1);
}

/** Standard error for a writer other than the idle thread: a line goes there whole, or
    nothing of it, as soon as standard error takes it and no later than the deadline (at once
    when it has passed), however the host's threads, which write there too, fill it meanwhile.
    A pipe gets a description of its own that never waits (descriptor 2's own is the host's:
    its flags stay as they are), a unix socket is sent to without waiting, anything else (a
    terminal, a file, a pipe that may not be opened again) is written once it polls writable.
    One writer's, on its thread, within its turn to write. */
class BoundedStandardError final
{
public:
    explicit BoundedStandardError(Clock::time_point deadline) : deadline(deadline) {}
    ~BoundedStandardError()
    {
        if (way == Way::unopened)
            return;
        if (ownDescription >= 0)
            ::close(ownDescription);
        // A write to a pipe nobody reads any more raised SIGPIPE, which would end a host that
        // does not handle it: it is taken back (unless one was pending already).
        sigset_t pending;
        ::sigpending(&pending);
        if (!pipeSignalWasPending && sigismember(&pending, SIGPIPE) == 1)
        {
            const sigset_t pipeSignal = pipeSignalOnly();
            const timespec none{0, 0};
            ::sigtimedwait(&pipeSignal, nullptr, &none);
        }
        ::pthread_sigmask(SIG_SETMASK, &signalsBefore, nullptr);
    }
    BoundedStandardError(const BoundedStandardError&) = delete;
    BoundedStandardError& operator=(const BoundedStandardError&) = delete;

    /** Writes the line (at most PIPE_BUF bytes); false, and nothing of it written, when
        standard error does not take it by the deadline: full, closed or read by nobody. */
    bool write(const char* line, std::size_t size)
    {
        if (way == Way::unopened)
            open();
        if (way == Way::polled)
        {
            if (!writableBy(STDERR_FILENO))
                return false;
            d1framework::writeAll(STDERR_FILENO, line, size);
            return true;
        }
        const int fd = way == Way::pipe ? ownDescription : STDERR_FILENO;
        for (;;)
        {
            // Whole or not at all: a pipe takes a write this short whole, and a unix socket in
            // one buffer (its least send buffer holds more than twice a line).
            const ssize_t written = way == Way::pipe ? ::write(fd, line, size)
                                                     : ::send(fd, line, size, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (written >= 0)
                return written > 0;
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false; // nobody reads it any more, or it is something else now
            if (Clock::now() >= deadline || !writableBy(fd))
                return false;
        }
    }

private:
    enum class Way
    {
        unopened,
        pipe, // through ownDescription
        unixSocket,
        polled,
    };

    static sigset_t pipeSignalOnly()
    {
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGPIPE);
        return signals;
    }

    void open()
    {
        const sigset_t pipeSignal = pipeSignalOnly();
        ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &signalsBefore);
        sigset_t pending;
        ::sigpending(&pending);
        pipeSignalWasPending = sigismember(&pending, SIGPIPE) == 1;
        way = Way::polled;
        struct stat status{};
        if (::fstat(STDERR_FILENO, &status) != 0)
            return;
        if (S_ISFIFO(status.st_mode))
        {
            // Opened again: a description of the same pipe, not the host's. (Without /proc,
            // or where it may not be opened, it is written as anything else.)
            const int fd = ::open("/proc/thread-self/fd/2", O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
            struct stat opened{};
            if (fd >= 0 && ::fstat(fd, &opened) == 0 && S_ISFIFO(opened.st_mode) && opened.st_dev == status.st_dev
                && opened.st_ino == status.st_ino)
            {
                ownDescription = fd;
                way = Way::pipe;
            }
            else if (fd >= 0)
                ::close(fd); // another thread made descriptor 2 something else meanwhile
        }
        else if (S_ISSOCK(status.st_mode))
        {
            int domain = 0;
            socklen_t length = sizeof(domain);
            if (::getsockopt(STDERR_FILENO, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX)
                way = Way::unixSocket;
        }
    }

    /** Whether fd polls writable before the deadline (now when it has passed), and someone still reads it. */
    bool writableBy(int fd) const
    {
        for (;;)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd output{fd, POLLOUT, 0};
            const int ready = ::poll(&output, 1, static_cast<int>(std::max<long long>(left, 0)));
            if (ready < 0 && errno == EINTR)
                continue;
            return ready > 0 && (output.revents & POLLOUT) != 0
                   && (output.revents & (POLLERR | POLLHUP | POLLNVAL)) == 0;
        }
    }

    const Clock::time_point deadline;
    Way way = Way::unopened;
    int ownDescription = -1;
    sigset_t signalsBefore{};
    bool pipeSignalWasPending = false;
};

/** One write per line, so lines of other writers (the host's own) never cut into it: the
    idle thread's, which may wait, or a bounded writer's; false when that one's standard
    error did not take the line. */
bool writeLine(const char* line, BoundedStandardError* bounded = nullptr)
{
    char buffer[lineCapacity + 1];
    const int length = std::snprintf(buffer, sizeof(buffer), "%s\n", line);
    if (length <= 0)
        return true;
    std::size_t size = static_cast<std::size_t>(length) < sizeof(buffer) ? static_cast<std::size_t>(length)
                                                                         : sizeof(buffer) - 1;
    buffer[size - 1] = '\n';
    if (bounded != nullptr)
        return bounded->write(buffer, size);
    d1framework::writeAll(STDERR_FILENO, buffer, size);
    return true;
}

/** The queued lines that are complete, in order, with the writing turn. A bounded writer
    (the module's end, or a writer that may not wait) leaves a line its standard error does not
    take, and those after it, queued; false then. */
bool writeQueuedLines(BoundedStandardError* bounded = nullptr)
{
    for (;;)
    {
        const std::size_t slot = takePosition % queueSlots;
        // A line still being put stops the walk here: it and those after it go next tick.
        if (sequenceOf(slot) != takePosition + 1)
            return true;
        if (!writeLine(queue[slot].text, bounded))
            return false;
        setSequence(slot, takePosition + queueSlots);
        ++takePosition;
    }
}

/** What the queue dropped since it was last said: one line, with the writing turn, after
    the queued lines. The count waits for the next writer when a bounded writer's standard
    error does not take the line. */
void writeDroppedLinesReport(BoundedStandardError* bounded = nullptr)
{
    const std::uint32_t dropped = droppedLines.exchange(0, std::memory_order_relaxed);
    if (dropped == 0)
        return;
    char line[lineCapacity];
    std::snprintf(line, sizeof(line), "[%s](%p) Log lines dropped, the queue of lines made off the idle thread "
                  "being full: %u", logNameSet.load() ? logName : "", reinterpret_cast<void*>(pthread_self()),
                  static_cast<unsigned>(dropped));
    if (!writeLine(line, bounded))
        droppedLines.fetch_add(dropped, std::memory_order_relaxed);
}

/** In a child that a fork made, the lines queued so far, and the count of those dropped,
    are its parent's, which the parent writes: the child forgets them. The writing turn, which
    a thread of the parent may have held (none of them lives on in the child), is free. Only
    the forking thread runs here. */
void forgetTheParentsLines()
{
    for (std::size_t slot = 0; slot < queueSlots; ++slot)
        setSequence(slot, slot);
    putPosition.store(0, std::memory_order_relaxed);
    takePosition = 0;
    droppedLines.store(0, std::memory_order_relaxed);
    writingTurnTaken.store(false, std::memory_order_release);
}
[[maybe_unused]] const int forkHandled = pthread_atfork(nullptr, nullptr, forgetTheParentsLines);

/** The module's end: the process exits (or a host unloads the module). The lines still
    queued are written by the thread that ends it, however the other threads stand: it
    waits a short grace time at most, for the writing turn another thread holds (stopped in
    a write to a pipe nobody reads, say) and for standard error to take each line, then
    gives up, and the end goes on. */
struct WrittenAtTheEnd final
{
    ~WrittenAtTheEnd()
    {
        const Clock::time_point end = Clock::now() + endGrace;
        WritingTurn turn;
        if (!turn.takeBy(end))
            return;
        BoundedStandardError bounded(end);
        if (writeQueuedLines(&bounded))
            writeDroppedLinesReport(&bounded);
    }
} writtenAtTheEnd;

void formatLine(char (&line)[lineCapacity], const char* format, va_list arguments)
{
    int used = std::snprintf(line, sizeof(line), "[%s](%p) ", logNameSet.load() ? logName : "",
                             reinterpret_cast<void*>(pthread_self()));
    if (used < 0)
        used = 0;
    if (static_cast<std::size_t>(used) < sizeof(line))
        std::vsnprintf(line + used, sizeof(line) - static_cast<std::size_t>(used), format, arguments);
}

/** Writes the line on the idle tick's thread (the queue first), queues it on any other. */
void emitLine(const char* line)
{
    if (isWriterThread())
    {
        const WritingTurn turn;
        if (turn.isHeld())
        {
            writeQueuedLines();
            writeLine(line);
            return;
        }
    }
    putLine(line);
}

void fromFramework(const char* text)
{
    // The framework's text may end with its own line end; the line adds one.
    char line[lineCapacity];
    std::snprintf(line, sizeof(line), "%s", text);
    const std::size_t length = std::strlen(line);
    if (length > 0 && line[length - 1] == '\n')
        line[length - 1] = '\0';
    emitLine(line);
}
} // namespace

void setTandemLogName(const char* name)
{
    if (name == nullptr || name[0] == '\0' || logNameClaimed.test_and_set())
        return;
    std::snprintf(logName, sizeof(logName), "%s", name);
    logNameSet.store(true);
}

void tandemLog(const char* format, ...)
{
    char line[lineCapacity];
    va_list arguments;
    va_start(arguments, format);
    formatLine(line, format, arguments);
    va_end(arguments);
    emitLine(line);
}

void tandemLogAtOnce(const char* format, ...)
{
    char line[lineCapacity];
    va_list arguments;
    va_start(arguments, format);
    formatLine(line, format, arguments);
    va_end(arguments);
    putLine(line);
    flushQueuedTandemLog();
}

void tandemLogText(const char* text)
{
    if (text != nullptr)
        fromFramework(text);
}

void writeQueuedTandemLog()
{
    becomeWriterThread();
    const WritingTurn turn;
    if (!turn.isHeld())
        return; // another thread writes them right now
    writeQueuedLines();
    writeDroppedLinesReport();
}

void flushQueuedTandemLog()
{
    const WritingTurn turn;
    if (!turn.isHeld())
        return; // another thread writes them right now
    BoundedStandardError atOnce(Clock::now());
    if (writeQueuedLines(&atOnce))
        writeDroppedLinesReport(&atOnce);
}

TandemLogRoute::TandemLogRoute()
{
    const std::lock_guard<std::mutex> hold(routeLock);
    if (routeHolders++ == 0)
        d1framework::setLogSink(tandemLogText);
}

TandemLogRoute::~TandemLogRoute()
{
    const std::lock_guard<std::mutex> hold(routeLock);
    if (--routeHolders == 0)
        d1framework::setLogSink(nullptr);
}
} // namespace d1tandem
