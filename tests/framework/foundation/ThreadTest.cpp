/*
 * These tests drive the free functions startNativeThread, stopNativeThread, isNativeThreadRunning,
 * nativeThreadShouldExit and setNativeThreadPriority against small Thread subclasses whose run()
 * records what happened. WaitingThread spins until it is asked to exit, and OneShotThread returns
 * at once so that it can be started again. The tests expect stop to return only after run() has
 * finished. They also expect destruction, whether by the subclass or by the base, to join the
 * thread, and run() to be able to stop and delete its own object.
 */
#include "framework/foundation/Thread.h"

#include "framework/foundation/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace d1framework
{
namespace
{
// Each field is atomic because run() writes it on the native thread while the test reads it on the
// calling thread.
struct RunRecord
{
    std::atomic<int> numRuns { 0 };
    std::atomic<int> numReturns { 0 };
    std::atomic<bool> sawShouldExit { false };
    std::atomic<bool> ranOnOwnThread { false };
};

// Runs until asked to stop; stops itself in its own destructor, as a subclass should.
class WaitingThread final : public Thread
{
public:
    explicit WaitingThread(RunRecord& recordToFill) : record(recordToFill) {}
    ~WaitingThread() override { stopNativeThread(*this); }

    void run() override
    {
        ++record.numRuns;
        record.ranOnOwnThread = !isMainThread();
        // Yields until stopNativeThread raises the exit flag, so sawShouldExit shows that the loop
        // ended for that reason.
        while (!nativeThreadShouldExit(*this))
            std::this_thread::yield();
        record.sawShouldExit = true;
        ++record.numReturns;
    }

private:
    RunRecord& record;
};

class OneShotThread final : public Thread
{
public:
    explicit OneShotThread(RunRecord& recordToFill) : record(recordToFill) {}
    ~OneShotThread() override { stopNativeThread(*this); }

    void run() override
    {
        ++record.numRuns;
        ++record.numReturns;
    }

private:
    RunRecord& record;
};

// Spins until run() has returned, after which a OneShotThread may be started again.
void waitUntilReturned(Thread& thread)
{
    while (isNativeThreadRunning(thread))
        std::this_thread::yield();
}
} // namespace

TEST(Thread, StartStopAndJoin)
{
    // Registers the test's thread as the main one, so isMainThread() inside run() can tell the
    // native thread apart from it.
    MainLoop::getInstance().setMainThread();
    RunRecord record;
    WaitingThread thread(record);
    EXPECT_FALSE(isNativeThreadRunning(thread));
    stopNativeThread(thread); // not started: nothing

    startNativeThread(thread, 7);
    EXPECT_EQ(thread.getPriority(), 7);
    EXPECT_TRUE(isNativeThreadRunning(thread));
    EXPECT_FALSE(nativeThreadShouldExit(thread));
    startNativeThread(thread, 7); // still running: no second thread

    stopNativeThread(thread);
    // stop returns only once run() has returned
    EXPECT_EQ(record.numRuns.load(), 1);
    EXPECT_EQ(record.numReturns.load(), 1);
    EXPECT_TRUE(record.sawShouldExit.load());
    EXPECT_TRUE(record.ranOnOwnThread.load());
    EXPECT_FALSE(isNativeThreadRunning(thread));
    // Once stopped, the exit flag reads false again, so a later start does not see a stale
    // request.
    EXPECT_FALSE(nativeThreadShouldExit(thread));

    // The priority can be set while no thread runs, and getPriority reports the new value.
    setNativeThreadPriority(thread, 3);
    EXPECT_EQ(thread.getPriority(), 3);
}

TEST(Thread, StartsAgainOnceRunHasReturned)
{
    RunRecord record;
    OneShotThread thread(record);
    startNativeThread(thread, 5);
    waitUntilReturned(thread);
    // This second start only works because run() has returned; numRuns then counts 2.
    startNativeThread(thread, 5);
    waitUntilReturned(thread);
    EXPECT_EQ(record.numRuns.load(), 2);
}

TEST(Thread, DestructionStopsAndJoinsARunningThread)
{
    RunRecord record;
    {
        WaitingThread thread(record);
        startNativeThread(thread, 5);
    }
    // Leaving the block ran ~WaitingThread, which stopped and joined, so run() has already
    // returned here.
    EXPECT_EQ(record.numReturns.load(), 1);
}

TEST(Thread, BaseDestructorJoinsWhenTheSubclassDidNot)
{
    // run() here touches nothing of the subclass, so the base may stop it
    // once run() is under way (before that, the thread could not call it).
    static std::atomic<bool> started;
    // These are statics because a local class cannot reach the enclosing function's automatic
    // variables; they are reset so that repeated runs start clean.
    static std::atomic<bool> returned;
    started = false;
    returned = false;
    struct Unstopped final : Thread
    {
        void run() override
        {
            started = true;
            while (!nativeThreadShouldExit(*this))
                std::this_thread::yield();
            returned = true;
        }
    };
    {
        Unstopped thread;
        startNativeThread(thread, 5);
        // Waits until run() is under way before the base destructor is allowed to stop it.
        while (!started)
            std::this_thread::yield();
    }
    EXPECT_TRUE(returned.load());
}

TEST(Thread, RunMayStopItselfAndDeleteItsThread)
{
    static std::atomic<bool> sawShouldExit;
    static std::atomic<bool> deleted;
    sawShouldExit = false;
    deleted = false;
    struct SelfDeleting final : Thread
    {
        ~SelfDeleting() override { deleted = true; }
        void run() override
        {
            stopNativeThread(*this); // only asks: cannot wait for itself
            sawShouldExit = nativeThreadShouldExit(*this);
            delete this;
        }
    };
    // Ownership passes to run(), which deletes the object; with nothing to join, the test polls
    // the deleted flag.
    startNativeThread(*new SelfDeleting, 5);
    while (!deleted)
        std::this_thread::yield();
    EXPECT_TRUE(sawShouldExit.load());
}
} // namespace d1framework
