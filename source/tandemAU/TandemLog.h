#pragma once

namespace d1tandem
{
/** Sets the name that prefixes every log line of the wrapper; only the first
    non-empty name is kept (at most 255 characters). Any thread. */
void setTandemLogName(const char* name);

/** One log line: "[name](thread) ", the formatted text. Any thread, never waits nor
    allocates: only the thread that runs the host's idle tick writes it to standard
    error (after the lines queued before it); any other thread queues it for the next
    idle tick (a full queue drops it, and the tick says how many it dropped), since
    standard error may be a pipe nobody reads, and a write there may never return.
    Queued lines are also written by a unit's end on a thread that renders nothing, as far
    as standard error takes them at once (flushQueuedTandemLog), and by the end of the
    process that queued them. */
void tandemLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

/** tandemLog's line written at once, whatever the thread, with the lines queued before it,
    as flushQueuedTandemLog writes them; the process's end writes it when standard error
    takes nothing now. Only for a line made where no idle tick will ever come to write it
    (the AU side could not start). */
void tandemLogAtOnce(const char* format, ...) __attribute__((format(printf, 1, 2)));

/** A line of the framework's log made while the wrapper routes it (TandemLogRoute):
    written or queued as tandemLog's lines are, without their prefix. Any thread. */
void tandemLogText(const char* text);

/** The idle tick's part: makes the calling thread the one that writes the log, then
    writes the lines queued on other threads in the order they were made, and how many
    a full queue dropped since the last tick. */
void writeQueuedTandemLog();

/** Writes what writeQueuedTandemLog writes, on the calling thread, which stays what it
    was (the lines it makes later are queued as before), but only as far as standard error
    takes them at once: a line it does not take, those after it and the count of dropped
    lines stay queued, in order, for the next writer, and the turn to write is given back
    at once. Nothing when another thread writes them right now. For the end of a unit on a
    control thread (never on a thread that renders): a host may dispose of its last unit
    and end without idling again. The lines still queued when the process ends (or the
    module is unloaded) are written then, by the thread that ends it; a child of a fork
    never writes those its parent queued. */
void flushQueuedTandemLog();

/** While one of these lives, the framework's log lines (logMessage) take the same way as
    the wrapper's own: the effect's code runs on the host's threads too. Held by every
    component. */
class TandemLogRoute final
{
public:
    TandemLogRoute();
    ~TandemLogRoute();
    TandemLogRoute(const TandemLogRoute&) = delete;
    TandemLogRoute& operator=(const TandemLogRoute&) = delete;
};
} // namespace d1tandem
