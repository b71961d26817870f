#include "tandemAU/TandemLog.h"

#include "framework/foundation/Logging.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace d1tandem
{
namespace
{
char logName[256];
std::atomic<bool> logNameSet{false};
std::atomic_flag logNameClaimed = ATOMIC_FLAG_INIT;

/** The longest line, its end included; longer ones are cut. */
constexpr std::size_t lineCapacity = 1024;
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

/** The thread of the host's idle tick, the one thread that writes; none before the first tick. */
std::atomic<std::thread::id> writerThread{};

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

/** One write per line, so lines of other writers (the host's own) never cut into it. */
void writeLine(const char* line)
{
    char buffer[lineCapacity + 1];
    const int length = std::snprintf(buffer, sizeof(buffer), "%s\n", line);
    if (length <= 0)
        return;
    std::size_t size = static_cast<std::size_t>(length) < sizeof(buffer) ? static_cast<std::size_t>(length)
                                                                         : sizeof(buffer) - 1;
    buffer[size - 1] = '\n';
    d1framework::writeAll(STDERR_FILENO, buffer, size);
}

/** Whether standard error takes a line before the deadline without the write waiting (a
    full pipe takes none; one of at most a pipe's atomic size goes whole into a pipe that
    polls writable); false as well when it is closed or nobody can read it any more. A
    deadline already past asks whether it takes one at once. */
bool takesALineBy(Clock::time_point deadline)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd output{STDERR_FILENO, POLLOUT, 0};
        const int ready = ::poll(&output, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && (output.revents & POLLOUT) != 0 && (output.revents & (POLLERR | POLLNVAL)) == 0;
    }
}

/** The queued lines that are complete, in order, with the writing turn. With a deadline
    (the module's end, or a writer that may not wait: then the deadline is now) it waits
    until then at most for standard error to take each line, and leaves it and those after
    it queued when it does not; false then. */
bool writeQueuedLines(std::optional<Clock::time_point> end = std::nullopt)
{
    for (;;)
    {
        const std::size_t slot = takePosition % queueSlots;
        // A line still being put stops the walk here: it and those after it go next tick.
        if (sequenceOf(slot) != takePosition + 1)
            return true;
        if (end && !takesALineBy(*end))
            return false;
        writeLine(queue[slot].text);
        setSequence(slot, takePosition + queueSlots);
        ++takePosition;
    }
}

/** What the queue dropped since it was last said: one line, with the writing turn, after
    the queued lines. With a deadline, as writeQueuedLines; the count waits for the next
    writer when standard error does not take the line. */
void writeDroppedLinesReport(std::optional<Clock::time_point> end = std::nullopt)
{
    if (droppedLines.load(std::memory_order_relaxed) == 0 || (end && !takesALineBy(*end)))
        return;
    const std::uint32_t dropped = droppedLines.exchange(0, std::memory_order_relaxed);
    char line[lineCapacity];
    std::snprintf(line, sizeof(line), "[%s](%p) Log lines dropped, the queue of lines made off the idle thread "
                  "being full: %u", logNameSet.load() ? logName : "", reinterpret_cast<void*>(pthread_self()),
                  static_cast<unsigned>(dropped));
    writeLine(line);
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
        if (turn.takeBy(end) && writeQueuedLines(end))
            writeDroppedLinesReport(end);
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
    if (writerThread.load(std::memory_order_relaxed) == std::this_thread::get_id())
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
    writerThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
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
    const Clock::time_point atOnce = Clock::now();
    if (writeQueuedLines(atOnce))
        writeDroppedLinesReport(atOnce);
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
