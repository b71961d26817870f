#include "framework/foundation/AsyncCallback.h"

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/MainLoop.h"
#include "framework/foundation/Mutex.h"

namespace d1framework
{
namespace
{
struct Registry
{
    Mutex lock;
    GrowableArray<AsyncCallback*> callbacks;
    std::atomic<bool> isDispatchQueued { false };
};

// Made by the first callback's constructor, so it outlives every callback.
Registry& getRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

AsyncCallback::AsyncCallback()
{
    MainLoop::getInstance(); // made first, so it outlives every callback too
    Registry& registry = getRegistry();
    const ScopedLock lock(registry.lock);
    registry.callbacks.add(this);
}

AsyncCallback::~AsyncCallback()
{
    Registry& registry = getRegistry();
    const ScopedLock lock(registry.lock);
    registry.callbacks.removeFirst(this);
}

int32_t AsyncCallback::trigger(bool coalesce)
{
    if (!coalesce)
        return pending.fetch_add(1) + 1;

    int32_t current = pending.load();
    while (current < 1)
        if (pending.compare_exchange_weak(current, current + 1))
            return current + 1;
    return current;
}

bool AsyncCallback::takeOnePending() noexcept
{
    int32_t current = pending.load();
    while (current > 0)
        if (pending.compare_exchange_weak(current, current - 1))
            return true;
    return false;
}

void AsyncCallback::dispatchPending()
{
    Registry& registry = getRegistry();
    // The registry is read again after every call: a callback may create or
    // destroy callbacks, its own included.
    for (int32_t index = 0;;)
    {
        AsyncCallback* callback;
        {
            const ScopedLock lock(registry.lock);
            if (index >= registry.callbacks.size())
                return;
            callback = registry.callbacks[index];
            // Taken under the registry's lock, so the instance is still alive.
            if (!callback->takeOnePending())
            {
                ++index;
                continue;
            }
        }
        callback->handleCallback();
    }
}

void postAsyncCallbackDispatch()
{
    Registry& registry = getRegistry();
    if (registry.isDispatchQueued.exchange(true))
        return;
    MainLoop::getInstance().post([&registry] {
        // Cleared first: a trigger and post arriving during the dispatch queue the next one.
        registry.isDispatchQueued = false;
        AsyncCallback::dispatchPending();
    });
}
} // namespace d1framework
