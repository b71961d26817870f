/*
 * A process-wide loop keeps a job queue, repeating timers, pump callbacks and end-of-pump work
 * under one recursive lock, and runs them from pump() with that lock released. pump() first claims
 * the loop for the calling thread through PumpScope, which lets the same thread nest and turns
 * other threads away. It then runs the callbacks, the jobs queued before it began and the due
 * timers, and the outermost pump then runs the deferred work. Jobs and timers record the thread
 * that made them, and runsHere decides which pumping thread may take them. Each stage copies or
 * takes its items under the lock and calls out unlocked, looking each item up again afterwards,
 * because any call may change the lists.
 */
#include "framework/foundation/MainLoop.h"

#include "framework/foundation/Time.h"
#include "framework/foundation/Timer.h"

#include <algorithm>
#include <utility>

namespace d1framework
{
namespace
{
// Wraps a std::function so that post() can share postJob's queue and ordering.
class FunctionJob final : public MainLoop::Job
{
public:
    explicit FunctionJob(std::function<void()> functionToRun) : function(std::move(functionToRun)) {}
    void run() override { function(); }

private:
    std::function<void()> function;
};

// Leaves the pump's bookkeeping straight however the pump ends.
class PumpScope
{
public:
    PumpScope(Mutex& lockToUse, std::thread::id& pumpingThreadToSet, std::atomic<std::thread::id>& threadInPumpToSet,
              int& depthToCount)
        : lock(lockToUse), pumpingThread(pumpingThreadToSet), threadInPump(threadInPumpToSet), depth(depthToCount)
    {
    }

    // Another thread inside a pump (depth above 0 with a different pumpingThread) gets false. The
    // same thread nests and raises the depth. entered lets the destructor undo only a successful
    // enter.
    bool enter()
    {
        const ScopedLock scoped(lock);
        const std::thread::id self = std::this_thread::get_id();
        if (depth > 0 && pumpingThread != self)
            return false;
        pumpingThread = self;
        threadInPump.store(self);
        ++depth;
        entered = true;
        return true;
    }

    /** On the pumping thread, which alone changes the depth. */
    bool isOutermost() const noexcept { return depth == 1; }

    // Both thread ids are cleared only when the outermost pump leaves, so a nested pump returning
    // does not end isPumpingOnThisThread for the pump around it.
    ~PumpScope()
    {
        if (!entered)
            return;
        const ScopedLock scoped(lock);
        if (--depth == 0)
        {
            pumpingThread = std::thread::id {};
            threadInPump.store(std::thread::id {});
        }
    }

    PumpScope(const PumpScope&) = delete;
    PumpScope& operator=(const PumpScope&) = delete;

private:
    Mutex& lock;
    std::thread::id& pumpingThread;
    std::atomic<std::thread::id>& threadInPump;
    int& depth;
    bool entered = false;
};
} // namespace

MainLoop& MainLoop::getInstance()
{
    // A function-local static: built on the first call, and its construction is thread-safe under
    // C++11.
    static MainLoop instance;
    return instance;
}

MainLoop::MainLoop() = default;

MainLoop::~MainLoop()
{
    // Discarded jobs clean up in their destructors (a message delivery deletes
    // its message), which may look at this loop's lock: destroy them here,
    // while every member is still alive, one at a time and unlocked.
    for (;;)
    {
        std::unique_ptr<Job> discarded;
        {
            const ScopedLock scoped(lock);
            if (queue.empty())
                break;
            discarded = std::move(queue.front().job);
            queue.pop_front();
        }
    }
    // Only the entries go; the Timer objects they point to are not owned here.
    const ScopedLock scoped(lock);
    timers.clear();
}

void MainLoop::postJob(std::unique_ptr<Job> job)
{
    if (job == nullptr)
        return;
    const ScopedLock scoped(lock);
    const std::thread::id self = std::this_thread::get_id();
    // Numbers rise by one per post under the lock, so the queue stays in number order. A poster
    // that has never pumped gets the empty id, and any pumping thread may take its job.
    queue.push_back(QueuedJob { nextJobNumber++, std::move(job), hasPumped(self) ? self : std::thread::id {} });
}

void MainLoop::post(std::function<void()> function)
{
    if (function)
        postJob(std::make_unique<FunctionJob>(std::move(function)));
}

bool MainLoop::pump()
{
    // The scope's destructor undoes enter on every way out of pump, exceptions from callbacks
    // included.
    PumpScope scope(lock, pumpingThread, threadInPump, pumpDepth);
    if (!scope.enter())
        return false;

    const std::thread::id self = std::this_thread::get_id();
    // Set on every pump, so the thread that pumped last counts as the main thread.
    mainThread.store(self);
    {
        const ScopedLock scoped(lock);
        if (!hasPumped(self))
            pumpingThreads.push_back(self);
    }
    runPumpCallbacks();
    runQueuedJobs();
    fireDueTimers();
    // A nested (modal) pump leaves the deferred work to the pump around it.
    if (scope.isOutermost())
        runEndOfPumpWork();
    return true;
}

void MainLoop::runEndOfPumpWork()
{
    for (;;)
    {
        // The whole batch is swapped out under the lock and run unlocked. The loop then picks up
        // work that this work deferred, and returns once a check finds the list empty.
        std::vector<std::function<void()>> work;
        {
            const ScopedLock scoped(lock);
            if (endOfPumpWork.empty())
                return;
            work.swap(endOfPumpWork);
        }
        for (std::function<void()>& step : work)
            step();
    }
}

bool MainLoop::isPumpingOnThisThread() const noexcept
{
    return threadInPump.load() == std::this_thread::get_id();
}

bool MainLoop::deferToEndOfPump(std::function<void()> work)
{
    // The check takes no lock, so a thread that is not pumping is refused without waiting.
    if (!work || !isPumpingOnThisThread())
        return false;
    const ScopedLock scoped(lock);
    endOfPumpWork.push_back(std::move(work));
    return true;
}

void MainLoop::addPumpCallback(PumpCallback callback, void* context)
{
    if (callback == nullptr)
        return;
    const ScopedLock scoped(lock);
    for (const PumpCallbackEntry& entry : pumpCallbacks)
        if (entry.callback == callback && entry.context == context)
            return;
    pumpCallbacks.push_back(PumpCallbackEntry { callback, context });
}

void MainLoop::removePumpCallback(PumpCallback callback, void* context)
{
    const ScopedLock scoped(lock);
    pumpCallbacks.erase(std::remove_if(pumpCallbacks.begin(), pumpCallbacks.end(),
                                       [&](const PumpCallbackEntry& entry) {
                                           return entry.callback == callback && entry.context == context;
                                       }),
                        pumpCallbacks.end());
}

void MainLoop::runPumpCallbacks()
{
    // The callbacks run from a snapshot, so they may add or remove entries freely. One added
    // during this pass is not in the snapshot and first runs on the next pump.
    std::vector<PumpCallbackEntry> callbacks;
    {
        const ScopedLock scoped(lock);
        callbacks = pumpCallbacks;
    }
    for (const PumpCallbackEntry& entry : callbacks)
    {
        // One removed by an earlier callback is not called any more.
        bool stillAdded = false;
        {
            const ScopedLock scoped(lock);
            for (const PumpCallbackEntry& added : pumpCallbacks)
                stillAdded = stillAdded || (added.callback == entry.callback && added.context == entry.context);
        }
        if (stillAdded)
            entry.callback(entry.context);
    }
}

void MainLoop::runQueuedJobs()
{
    // This is the boundary for this pump. With jobs 1 to 3 queued and job 2 posting job 4,
    // lastNumber is 3, so job 4 waits for the next pump.
    uint64_t lastNumber;
    {
        const ScopedLock scoped(lock);
        lastNumber = nextJobNumber - 1;
    }

    // One job at a time: a job may post, or a nested pump may take jobs from the front.
    // Jobs of other threads wait in the queue for their thread's pumps.
    for (;;)
    {
        std::unique_ptr<Job> job;
        {
            const ScopedLock scoped(lock);
            auto next = queue.begin();
            // Jobs bound to other threads are skipped. Because numbers ascend, reaching one above
            // lastNumber means no earlier job is left for this thread.
            while (next != queue.end() && next->number <= lastNumber && !runsHere(next->thread))
                ++next;
            if (next == queue.end() || next->number > lastNumber)
                return;
            job = std::move(next->job);
            queue.erase(next);
        }
        // The job runs unlocked and is destroyed at the end of the iteration, also unlocked.
        job->run();
    }
}

void MainLoop::fireDueTimers()
{
    // One reading of the clock serves the whole pass, both for choosing due timers and for
    // rescheduling them.
    const double now = getCurrentTimeMs();

    struct Due
    {
        double dueMs;
        uint64_t handle;
    };
    std::vector<Due> due;
    {
        const ScopedLock scoped(lock);
        for (const TimerEntry& entry : timers)
            if (!entry.isFiring && entry.dueMs <= now && runsHere(entry.thread))
                due.push_back(Due { entry.dueMs, entry.handle });
    }
    // Earliest due first; equal due times go in handle order, which is starting order.
    std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
        return a.dueMs < b.dueMs || (a.dueMs == b.dueMs && a.handle < b.handle);
    });

    for (const Due& candidate : due)
    {
        Timer* timer;
        {
            const ScopedLock scoped(lock);
            // An earlier callback may have stopped, restarted or deleted this timer.
            TimerEntry* entry = findTimer(candidate.handle);
            // isFiring keeps a pump nested in this timer's own callback from firing it again.
            if (entry == nullptr || entry->isFiring)
                continue;
            // Due again a whole interval after this pump: a late pump (a host that
            // stalled, or several plug-ins idling one right after another) fires
            // once, and the pump that follows it at once does not fire again.
            entry->dueMs = now + entry->intervalMs;
            // With interval 100 and due 1000, a pump at 1350 sets the next due time to 1450, not
            // 1100.
            entry->isFiring = true;
            timer = entry->timer;
        }

        timer->timerCallback();

        const ScopedLock scoped(lock);
        // The callback may have stopped the timer, so it is looked up again by handle rather than
        // through the earlier pointer.
        if (TimerEntry* entry = findTimer(candidate.handle))
            entry->isFiring = false;
    }
}

void MainLoop::setClock(Clock newClock)
{
    const ScopedLock scoped(lock);
    clock = std::move(newClock);
}

// The clock is copied under the lock and called unlocked, so an injected clock may itself use the
// loop.
double MainLoop::getCurrentTimeMs() const
{
    Clock current;
    {
        const ScopedLock scoped(lock);
        current = clock;
    }
    return current ? current() : getMillisecondCounterHiRes();
}

uint64_t MainLoop::startTimer(Timer& timer, int intervalMs)
{
    const double interval = static_cast<double>(std::max(intervalMs, 0));
    const double now = getCurrentTimeMs();
    const ScopedLock scoped(lock);
    // Handles start at 1 and only grow, so 0 never names a schedule.
    const uint64_t handle = nextTimerHandle++;
    timers.push_back(TimerEntry { handle, &timer, interval, now + interval, false, std::this_thread::get_id() });
    return handle;
}

void MainLoop::stopTimer(uint64_t handle)
{
    const ScopedLock scoped(lock);
    for (auto it = timers.begin(); it != timers.end(); ++it)
    {
        if (it->handle == handle)
        {
            timers.erase(it);
            return;
        }
    }
}

// A linear search made with the lock held. The pointer is valid only until timers changes, so
// callers use it inside that lock.
MainLoop::TimerEntry* MainLoop::findTimer(uint64_t handle) noexcept
{
    for (TimerEntry& entry : timers)
        if (entry.handle == handle)
            return &entry;
    return nullptr;
}

bool MainLoop::hasPumped(std::thread::id thread) const noexcept
{
    return std::find(pumpingThreads.begin(), pumpingThreads.end(), thread) != pumpingThreads.end();
}

bool MainLoop::runsHere(std::thread::id thread) const noexcept
{
    // Work of a thread that never pumps (the host's main thread making a plug-in, say)
    // would wait forever for it: any pumping thread takes it.
    return thread == std::thread::id {} || thread == std::this_thread::get_id() || !hasPumped(thread);
}

int MainLoop::getNumTimers() const
{
    const ScopedLock scoped(lock);
    return static_cast<int>(timers.size());
}

int MainLoop::getNumQueuedJobs() const
{
    const ScopedLock scoped(lock);
    return static_cast<int>(queue.size());
}

// Reads the atomic without the lock.
bool MainLoop::isMainThread() const noexcept
{
    return mainThread.load() == std::this_thread::get_id();
}

void MainLoop::setMainThread() noexcept
{
    mainThread.store(std::this_thread::get_id());
}
} // namespace d1framework
