#pragma once

#include "framework/foundation/Mutex.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace d1framework
{
class Timer;

/** The framework's main thread: a locked queue of posted jobs and a list of
    repeating timers against a monotonic millisecond clock, both run by pump().
    One per process (getInstance), made on first use. A plug-in has no run loop
    of its own: the host's idle calls pump it, e.g. MainLoop::getInstance().pump().
    Jobs may be posted from any thread; pump() runs on the main thread.
    A host may run several user-interface threads (one per plug-in window): a job
    posted or a timer started on a thread that pumps runs on that thread's pumps
    only, and the threads take turns through the UI lock (getUILock). */
class MainLoop final
{
public:
    /** One unit of posted work. Its destructor runs whether or not run() was
        called (a loop destroyed with jobs still queued discards them). */
    class Job
    {
    public:
        virtual ~Job() = default;
        virtual void run() = 0;
    };

    /** Milliseconds from an arbitrary origin; must never go backwards. */
    using Clock = std::function<double()>;

    /** The process's loop, made on first use; lives until the process exits. */
    static MainLoop& getInstance();

    MainLoop();
    /** Discards (destroys, without running) the jobs still queued and forgets every timer. */
    ~MainLoop();

    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    /** Queues a job; any thread. Jobs run in posting order. A null job is ignored.
        Posted on a thread that has pumped, it runs on that thread; posted on any other
        thread, on the first thread that pumps. */
    void postJob(std::unique_ptr<Job> job);
    /** Queues a function; any thread. */
    void post(std::function<void()> function);

    /** Makes the calling thread the main thread and runs, without any lock held:
        the pump callbacks (a window system reads its events there), the jobs
        queued before this call, in order (jobs they post wait for the next
        pump), then each timer due by the clock, at most once per pump.
        A pump nested in a callback (a modal loop) is allowed; a pump from another
        thread while one runs returns false at once and does nothing. */
    bool pump();

    /** True while a pump runs on the calling thread. Takes no lock: also for the audio thread. */
    bool isPumpingOnThisThread() const noexcept;
    /** Runs work on this thread right before the outermost pump under way on this thread
        returns, after its callbacks, jobs and timers, in the order deferred (work deferred by
        deferred work runs too). Code that must outlive whatever a pump runs (an effect or a
        window closed under an event of its own) ends so. False, and work is dropped, when no
        pump is under way on this thread. */
    bool deferToEndOfPump(std::function<void()> work);

    /** Called at the start of every pump, in the order added; a callback added
        twice is kept once. Callbacks may add or remove callbacks. Any thread. */
    using PumpCallback = void (*)(void* context);
    void addPumpCallback(PumpCallback callback, void* context);
    void removePumpCallback(PumpCallback callback, void* context);

    /** Replaces the clock (tests inject one); null restores the monotonic clock. */
    void setClock(Clock newClock);
    double getCurrentTimeMs() const;

    /** Schedules a repeating call of timer's timerCallback every intervalMs
        (negative counts as 0: every pump), first due intervalMs from now; after
        each call the next is due intervalMs after the pump that made it, so a
        late pump never brings a burst of calls. The calls come on the pumps of the
        thread that started the timer; until that thread has pumped, on any pump.
        Returns the schedule's handle, never 0. Main thread. */
    uint64_t startTimer(Timer& timer, int intervalMs);
    /** Removes a schedule; an unknown or 0 handle is ignored. Also from inside
        any timer callback, including the timer's own. */
    void stopTimer(uint64_t handle);
    int getNumTimers() const;
    int getNumQueuedJobs() const;

    /** The thread that pumps, or the one made main by setMainThread. Until either
        happens no thread is the main thread. Any thread. */
    bool isMainThread() const noexcept;
    /** Makes the calling thread the main thread before its first pump. */
    void setMainThread() noexcept;

    /** Guards the queue, the timers, and the state posted jobs check before
        they run (for instance whether a message still has its poster).
        Recursive; never held while a job or timer callback runs. */
    Mutex& getLock() noexcept { return lock; }

    /** The lock user-interface threads take turns by: the host's editor calls (open,
        idle, close, keys, the size) hold it, pumps included, so that two threads never
        run in the framework's windows, pictures and X connection at once. Recursive;
        never taken on the audio thread. It is never held across a call into the host
        (the host may wait there for a thread of its own that calls a plug-in): such a
        call gives it up and takes it back (ScopedUnlockAll), so whatever it guards may
        have changed when the call returns. */
    Mutex& getUILock() noexcept { return uiLock; }

private:
    struct QueuedJob
    {
        uint64_t number;
        std::unique_ptr<Job> job;
        std::thread::id thread; // the thread to run it on; none: any
    };

    struct TimerEntry
    {
        uint64_t handle;
        Timer* timer;
        double intervalMs;
        double dueMs;
        bool isFiring;
        std::thread::id thread; // the thread that started it
    };

    struct PumpCallbackEntry
    {
        PumpCallback callback;
        void* context;
    };

    void runPumpCallbacks();
    void runEndOfPumpWork();
    void runQueuedJobs();
    void fireDueTimers();
    TimerEntry* findTimer(uint64_t handle) noexcept;
    // With the lock held: whether thread has ever pumped, and whether this thread may
    // run work bound to thread.
    bool hasPumped(std::thread::id thread) const noexcept;
    bool runsHere(std::thread::id thread) const noexcept;

    mutable Mutex lock;
    Mutex uiLock;
    std::vector<std::thread::id> pumpingThreads; // every thread that has pumped
    std::deque<QueuedJob> queue;
    uint64_t nextJobNumber = 1;
    std::vector<TimerEntry> timers;
    std::vector<PumpCallbackEntry> pumpCallbacks;
    uint64_t nextTimerHandle = 1;
    Clock clock;

    std::atomic<std::thread::id> mainThread {};
    std::thread::id pumpingThread {};
    // The thread inside a pump, for the lock-free isPumpingOnThisThread.
    std::atomic<std::thread::id> threadInPump {};
    int pumpDepth = 0;
    std::vector<std::function<void()>> endOfPumpWork;
};
} // namespace d1framework
