#include "tandemAU/TandemLog.h"

#include "framework/foundation/Logging.h"

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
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

/** The turn to write: the queue's taking side and the order of the written lines are its
    holder's alone. A flag rather than a mutex: the writers only try it, never wait for it. */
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

/** The queued lines that are complete, in order, with the writing turn. */
void writeQueuedLines()
{
    for (;;)
    {
        const std::size_t slot = takePosition % queueSlots;
        // A line still being put stops the walk here: it and those after it go next tick.
        if (sequenceOf(slot) != takePosition + 1)
            return;
        writeLine(queue[slot].text);
        setSequence(slot, takePosition + queueSlots);
        ++takePosition;
    }
}

/** What the queue dropped since it was last said: one line, with the writing turn. */
void writeDroppedLinesReport()
{
    const std::uint32_t dropped = droppedLines.exchange(0, std::memory_order_relaxed);
    if (dropped == 0)
        return;
    char line[lineCapacity];
    std::snprintf(line, sizeof(line), "[%s](%p) Log lines dropped, the queue of lines made off the idle thread "
                  "being full: %u", logNameSet.load() ? logName : "", reinterpret_cast<void*>(pthread_self()),
                  static_cast<unsigned>(dropped));
    writeLine(line);
}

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

void tandemLogUnqueued(const char* format, ...)
{
    char line[lineCapacity];
    va_list arguments;
    va_start(arguments, format);
    formatLine(line, format, arguments);
    va_end(arguments);
    writeLine(line);
}

void tandemLogText(const char* text)
{
    if (text != nullptr)
        fromFramework(text);
}

void writeQueuedTandemLog()
{
    writerThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    flushQueuedTandemLog();
}

void flushQueuedTandemLog()
{
    const WritingTurn turn;
    if (!turn.isHeld())
        return; // another thread writes them right now
    writeQueuedLines();
    writeDroppedLinesReport();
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
