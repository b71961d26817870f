#include "framework/foundation/AsyncCallback.h"

#include "framework/foundation/GrowableArray.h"
#include "framework/foundation/MainLoop.h"
#include "framework/foundation/Mutex.h"

namespace d1framework
{
namespace
{
// The place of one running dispatchPending in the registry. Dispatches nest
// when a callback dispatches (a modal loop), so each keeps its own.
struct DispatchCursor
{
    int32_t index = 0;
    DispatchCursor* outer = nullptr;
};

struct Registry
{
    Mutex lock;
    GrowableArray<AsyncCallback*> callbacks;
    DispatchCursor* innermostDispatch = nullptr; // guarded by lock
    std::atomic<bool> isDispatchQueued { false };
};

// Made by the first callback's constructor, so it outlives every callback.
Registry& getRegistry()
{
    static Registry registry;
    return registry;
}

// Lists a dispatch's cursor for the time it runs, so removals can move it.
class DispatchScope
{
public:
    DispatchScope(Registry& registryToUse, DispatchCursor& cursorToList) : registry(registryToUse), cursor(cursorToList)
    {
        const ScopedLock lock(registry.lock);
        cursor.outer = registry.innermostDispatch;
        registry.innermostDispatch = &cursor;
    }

    ~DispatchScope()
    {
        const ScopedLock lock(registry.lock);
        for (DispatchCursor** link = &registry.innermostDispatch; *link != nullptr; link = &(*link)->outer)
        {
            if (*link == &cursor)
            {
                *link = cursor.outer;
                break;
            }
        }
    }

    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

private:
    Registry& registry;
    DispatchCursor& cursor;
};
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
    const int32_t index = registry.callbacks.indexOf(this);
    if (index < 0)
        return;
    registry.callbacks.removeAt(index);
    // The entries after this one move down a place: a dispatch already past it
    // moves with them, or it would skip the one now under its cursor.
    for (DispatchCursor* cursor = registry.innermostDispatch; cursor != nullptr; cursor = cursor->outer)
        if (index < cursor->index)
            --cursor->index;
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
    DispatchCursor cursor;
    const DispatchScope scope(registry, cursor);
    // The registry is read again after every call: a callback may create or
    // destroy callbacks, its own included, or run a dispatch of its own.
    for (;;)
    {
        AsyncCallback* callback;
        {
            const ScopedLock lock(registry.lock);
            if (cursor.index >= registry.callbacks.size())
                return;
            callback = registry.callbacks[cursor.index];
            // Taken under the registry's lock, so the instance is still alive.
            if (!callback->takeOnePending())
            {
                ++cursor.index;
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
