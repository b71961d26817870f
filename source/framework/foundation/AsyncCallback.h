#pragma once

#include <atomic>
#include <cstdint>

namespace d1framework
{
/** Counts triggers from any thread and runs handleCallback once per counted
    trigger on the main thread, when a dispatch runs (postAsyncCallbackDispatch).
    Every live instance is listed in one process-wide, locked registry.
    Destroy it on the main thread. */
class AsyncCallback
{
public:
    AsyncCallback();
    virtual ~AsyncCallback();

    AsyncCallback(const AsyncCallback&) = delete;
    AsyncCallback& operator=(const AsyncCallback&) = delete;

    /** Any thread. With coalesce, a trigger while one is outstanding adds nothing;
        otherwise it counts one more. Returns the outstanding count. */
    int32_t trigger(bool coalesce);
    int32_t getNumPending() const noexcept { return pending.load(); }

    /** Main thread: for each instance in registry order, runs handleCallback
        once per outstanding trigger (a trigger arriving meanwhile is run too).
        A callback may create or destroy instances, itself included, or dispatch
        again; no instance still registered is passed over. */
    static void dispatchPending();

    virtual void handleCallback() = 0;

private:
    // Takes one outstanding trigger; false when there is none.
    bool takeOnePending() noexcept;

    std::atomic<int32_t> pending { 0 };
};

/** Any thread: queues one dispatchPending on the main loop, unless one is already queued. */
void postAsyncCallbackDispatch();
} // namespace d1framework
