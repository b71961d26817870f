#include "framework/foundation/AsyncCallback.h"

#include "framework/foundation/MainLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace d1framework
{
namespace
{
class CountingCallback final : public AsyncCallback
{
public:
    explicit CountingCallback(std::function<void()> onCallback = {}) : action(std::move(onCallback)) {}

    void handleCallback() override
    {
        ++numCalls;
        if (action)
            action();
    }

    int numCalls = 0;

private:
    std::function<void()> action;
};
} // namespace

TEST(AsyncCallback, CoalescedTriggersRunOnceOthersRunEach)
{
    struct Case
    {
        bool coalesce;
        int32_t expectedPending;
        int expectedCalls;
    };
    const Case cases[] = { { true, 1, 1 }, { false, 3, 3 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.coalesce);
        CountingCallback callback;
        int32_t pending = 0;
        for (int i = 0; i < 3; ++i)
            pending = callback.trigger(c.coalesce);
        EXPECT_EQ(pending, c.expectedPending);
        EXPECT_EQ(callback.numCalls, 0); // triggering only counts

        AsyncCallback::dispatchPending();
        EXPECT_EQ(callback.numCalls, c.expectedCalls);
        EXPECT_EQ(callback.getNumPending(), 0);
    }
}

TEST(AsyncCallback, TriggersFromManyThreadsAreNeitherLostNorDoubled)
{
    constexpr int numThreads = 4;
    constexpr int triggersPerThread = 2000;
    for (const bool coalesce : { false, true })
    {
        SCOPED_TRACE(coalesce);
        CountingCallback callback;
        std::vector<std::thread> triggering;
        for (int t = 0; t < numThreads; ++t)
            triggering.emplace_back([&] {
                for (int i = 0; i < triggersPerThread; ++i)
                    callback.trigger(coalesce);
            });
        for (std::thread& thread : triggering)
            thread.join();

        AsyncCallback::dispatchPending();
        EXPECT_EQ(callback.numCalls, coalesce ? 1 : numThreads * triggersPerThread);
    }
}

TEST(AsyncCallback, TriggerDuringItsCallbackRunsInTheSameDispatch)
{
    CountingCallback* self = nullptr;
    CountingCallback callback([&] {
        if (self->numCalls == 1)
            self->trigger(true);
    });
    self = &callback;
    callback.trigger(true);
    AsyncCallback::dispatchPending();
    EXPECT_EQ(callback.numCalls, 2);
}

TEST(AsyncCallback, CallbackMayDestroyItselfOrAnother)
{
    // Registry order: first, destroyedByFirst, selfDestroying, last.
    CountingCallback* destroyedByFirst = nullptr;
    CountingCallback* selfDestroying = nullptr;
    CountingCallback first([&] {
        delete destroyedByFirst;
        destroyedByFirst = nullptr;
    });
    destroyedByFirst = new CountingCallback([] { ADD_FAILURE() << "a destroyed callback ran"; });
    selfDestroying = new CountingCallback([&selfDestroying] {
        CountingCallback* doomed = std::exchange(selfDestroying, nullptr);
        delete doomed; // the last thing this closure does: it goes with its callback
    });
    CountingCallback last;

    first.trigger(true);
    destroyedByFirst->trigger(false);
    selfDestroying->trigger(false);
    selfDestroying->trigger(false); // outstanding when it goes: never run
    last.trigger(true);

    AsyncCallback::dispatchPending();
    EXPECT_EQ(first.numCalls, 1);
    EXPECT_EQ(selfDestroying, nullptr);
    EXPECT_EQ(last.numCalls, 1);
}

TEST(AsyncCallback, CallbackDestroyingEarlierOnesSkipsNoTrigger)
{
    // Registry order: first, second, destroyer, next. Removing entries before the
    // one running moves the later ones down under the dispatch, which must still
    // come back to the running one for its other trigger and then reach next.
    std::vector<CountingCallback*> earlier { new CountingCallback, new CountingCallback };
    CountingCallback destroyer([&earlier] {
        for (CountingCallback* callback : earlier)
            delete callback;
        earlier.clear();
    });
    CountingCallback next;

    destroyer.trigger(false);
    destroyer.trigger(false);
    next.trigger(false);
    AsyncCallback::dispatchPending();
    EXPECT_TRUE(earlier.empty());
    EXPECT_EQ(destroyer.numCalls, 2);
    EXPECT_EQ(destroyer.getNumPending(), 0);
    EXPECT_EQ(next.numCalls, 1);
}

TEST(AsyncCallback, NestedDispatchKeepsTheOuterOnesPlace)
{
    // Registry order: a, b, c, nester, d. The nester runs a dispatch of its own
    // (as a modal loop would) in which c destroys a and b, both before the nester.
    CountingCallback* a = new CountingCallback;
    CountingCallback* b = new CountingCallback;
    CountingCallback c([&] {
        delete a;
        delete b;
        a = b = nullptr;
    });
    CountingCallback nester([&c] {
        c.trigger(false);
        AsyncCallback::dispatchPending();
    });
    CountingCallback d;

    nester.trigger(false);
    nester.trigger(false);
    d.trigger(false);
    AsyncCallback::dispatchPending();
    EXPECT_EQ(nester.numCalls, 2);
    EXPECT_EQ(c.numCalls, 2);
    EXPECT_EQ(d.numCalls, 1);
}

TEST(AsyncCallback, PostedDispatchRunsOnThePumpOnce)
{
    MainLoop& loop = MainLoop::getInstance();
    loop.pump();
    CountingCallback callback;
    callback.trigger(false);
    const int queuedBefore = loop.getNumQueuedJobs();
    std::thread other([] { postAsyncCallbackDispatch(); });
    other.join();
    postAsyncCallbackDispatch(); // one is queued already
    EXPECT_EQ(loop.getNumQueuedJobs(), queuedBefore + 1);
    EXPECT_EQ(callback.numCalls, 0);

    loop.pump();
    EXPECT_EQ(callback.numCalls, 1);

    callback.trigger(false);
    postAsyncCallbackDispatch(); // the flag was cleared by the dispatch that ran
    loop.pump();
    EXPECT_EQ(callback.numCalls, 2);
}
} // namespace d1framework
