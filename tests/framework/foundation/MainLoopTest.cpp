/*
 * Checks MainLoop's job queue, pump callbacks, main-thread tracking and end-of-pump deferral. Jobs
 * are posted from any thread as lambdas or Job objects and run by pump. Each pump runs its pump
 * callbacks first, then the jobs queued when it started, and a nested pump inside a job takes over
 * the rest of that queue. CountedJob and PumpRecord hold references or pointers back into the
 * test's locals, so neither may outlive the test that made it.
 */
#include "framework/foundation/MainLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
// Counts runs and destructions through references to the test's counters, so a test can tell a job
// that ran from one that was discarded.
class CountedJob final : public MainLoop::Job
{
public:
    CountedJob(int& runsToCount, int& destructionsToCount) : runs(runsToCount), destructions(destructionsToCount) {}
    ~CountedJob() override { ++destructions; }
    void run() override { ++runs; }

private:
    int& runs;
    int& destructions;
};
} // namespace

TEST(MainLoop, RunsQueuedJobsInOrderAndLeavesNewOnesForTheNextPump)
{
    MainLoop loop;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
    });
    loop.post([&] { order.push_back(2); });
    // Null lambdas and null jobs are dropped when posted, so only the two real jobs are counted.
    loop.post(nullptr);
    loop.postJob(nullptr);
    EXPECT_EQ(loop.getNumQueuedJobs(), 2);

    // Job 1 posts job 3 while the pump runs; job 3 waits for the next pump, which leaves one job
    // queued.
    EXPECT_TRUE(loop.pump());
    EXPECT_EQ(order, (std::vector<int> { 1, 2 }));
    EXPECT_EQ(loop.getNumQueuedJobs(), 1);

    EXPECT_TRUE(loop.pump());
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(MainLoop, NestedPumpRunsTheRestOfTheQueueOnce)
{
    MainLoop loop;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        // The nested pump runs jobs 2 and 3, so the outer pump finds them gone and runs neither
        // again.
        EXPECT_TRUE(loop.pump()); // a modal loop inside a callback
    });
    loop.post([&] { order.push_back(2); });
    loop.post([&] { order.push_back(3); });
    loop.pump();
    EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 }));
}

TEST(MainLoop, DiscardsQueuedJobsWhenDestroyed)
{
    int runs = 0;
    int destructions = 0;
    {
        MainLoop loop;
        loop.postJob(std::make_unique<CountedJob>(runs, destructions));
        loop.postJob(std::make_unique<CountedJob>(runs, destructions));
        loop.pump();
        loop.postJob(std::make_unique<CountedJob>(runs, destructions));
        // Two jobs ran and were destroyed by the pump; the third is destroyed unrun when the loop
        // goes out of scope.
        EXPECT_EQ(destructions, 2);
    }
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(destructions, 3);
}

TEST(MainLoop, MainThreadIsThePumpingOneOrTheOneSet)
{
    MainLoop loop;
    // No thread is the main thread until one is set or pumps.
    EXPECT_FALSE(loop.isMainThread());
    loop.setMainThread();
    EXPECT_TRUE(loop.isMainThread());

    std::atomic<bool> isMainElsewhere { true };
    std::thread other([&] { isMainElsewhere = loop.isMainThread(); });
    other.join();
    EXPECT_FALSE(isMainElsewhere.load());

    std::thread pumping([&] { loop.pump(); });
    pumping.join();
    // A pump on another thread makes that thread the main one, and a later pump here takes it
    // back.
    EXPECT_FALSE(loop.isMainThread());
    loop.pump();
    EXPECT_TRUE(loop.isMainThread());
}

TEST(MainLoop, RefusesAPumpFromAnotherThreadWhileOneRuns)
{
    MainLoop loop;
    std::atomic<int> otherResult { -1 };
    loop.post([&] {
        std::thread other([&] { otherResult = loop.pump() ? 1 : 0; });
        other.join();
    });
    bool ranSecondJob = false;
    loop.post([&] { ranSecondJob = true; });

    EXPECT_TRUE(loop.pump());
    // The pump from the second thread returns false while the first pump is still inside a job,
    // and it leaves job two for the running pump.
    EXPECT_EQ(otherResult.load(), 0);
    EXPECT_TRUE(ranSecondJob); // the refused pump took nothing
}

TEST(MainLoop, AcceptsJobsFromManyThreadsWithoutLosingAny)
{
    MainLoop loop;
    constexpr int numThreads = 4;
    constexpr int jobsPerThread = 500;
    std::vector<std::vector<int>> seen(numThreads);
    std::vector<std::thread> posters;
    for (int t = 0; t < numThreads; ++t)
        posters.emplace_back([&, t] {
            // Each job captures its thread and sequence number, so the check below can see whether
            // each thread's jobs ran in the order that thread posted them.
            for (int i = 0; i < jobsPerThread; ++i)
                loop.post([&seen, t, i] { seen[static_cast<size_t>(t)].push_back(i); });
        });
    for (std::thread& poster : posters)
        poster.join();

    loop.pump();
    for (int t = 0; t < numThreads; ++t)
    {
        ASSERT_EQ(seen[static_cast<size_t>(t)].size(), static_cast<size_t>(jobsPerThread));
        for (int i = 0; i < jobsPerThread; ++i)
            EXPECT_EQ(seen[static_cast<size_t>(t)][static_cast<size_t>(i)], i);
    }
}
} // namespace d1framework

namespace d1framework
{
namespace
{
struct PumpRecord
{
    std::vector<int> calls;
    MainLoop* loop = nullptr;
    bool removeSecondDuringFirst = false;
};

void secondPumpCallback(void* context);

void firstPumpCallback(void* context)
{
    auto* record = static_cast<PumpRecord*>(context);
    record->calls.push_back(1);
    if (record->removeSecondDuringFirst)
        record->loop->removePumpCallback(&secondPumpCallback, context);
}

void secondPumpCallback(void* context)
{
    static_cast<PumpRecord*>(context)->calls.push_back(2);
}
} // namespace

TEST(MainLoop, PumpCallbacksRunFirstInOrderUntilRemoved)
{
    MainLoop loop;
    PumpRecord record;
    record.loop = &loop;
    loop.addPumpCallback(&firstPumpCallback, &record);
    loop.addPumpCallback(&secondPumpCallback, &record);
    loop.addPumpCallback(&firstPumpCallback, &record); // kept once
    loop.post([&record] { record.calls.push_back(3); });

    // Callbacks run before the posted job, in the order they were added.
    EXPECT_TRUE(loop.pump());
    EXPECT_EQ(record.calls, (std::vector<int> { 1, 2, 3 }));

    record.calls.clear();
    record.removeSecondDuringFirst = true; // removed while the pump walks them: not called
    loop.pump();
    EXPECT_EQ(record.calls, (std::vector<int> { 1 }));

    record.calls.clear();
    loop.removePumpCallback(&firstPumpCallback, &record);
    loop.pump();
    EXPECT_TRUE(record.calls.empty());
}
} // namespace d1framework

namespace d1framework
{
// Work deferred from inside a pump (even a nested one, or from other deferred work) runs
// once the outermost pump on the thread has done everything else, in the order deferred;
// outside a pump, and on another thread while one pumps, nothing is deferred.
TEST(MainLoop, WorkDeferredToTheEndOfThePumpRunsAsTheOutermostPumpReturns)
{
    MainLoop loop;
    std::vector<std::string> steps;
    EXPECT_FALSE(loop.isPumpingOnThisThread());
    EXPECT_FALSE(loop.deferToEndOfPump([&] { steps.push_back("outside"); }));

    bool deferredElsewhere = true;
    bool pumpingElsewhere = true;
    loop.post([&] {
        EXPECT_TRUE(loop.isPumpingOnThisThread());
        EXPECT_TRUE(loop.deferToEndOfPump([&] {
            steps.push_back("first");
            EXPECT_TRUE(loop.deferToEndOfPump([&] { steps.push_back("deferred by the first"); }));
        }));
        loop.post([&] {
            EXPECT_TRUE(loop.deferToEndOfPump([&] { steps.push_back("from the nested pump"); }));
            steps.push_back("nested job");
        });
        loop.pump();
        steps.push_back("after the nested pump");
        std::thread other([&] {
            pumpingElsewhere = loop.isPumpingOnThisThread();
            // The other thread is not pumping, so its defer returns false and the lambda never
            // runs.
            deferredElsewhere = loop.deferToEndOfPump([&] { steps.push_back("other thread"); });
        });
        other.join();
    });
    EXPECT_TRUE(loop.pump());

    // Deferred work runs after everything else, in the order deferred: 'first' runs before 'from
    // the nested pump', and work deferred by 'first' is appended behind both.
    EXPECT_EQ(steps, (std::vector<std::string> { "nested job", "after the nested pump", "first",
                                                 "from the nested pump", "deferred by the first" }));
    EXPECT_FALSE(pumpingElsewhere);
    EXPECT_FALSE(deferredElsewhere);
    EXPECT_FALSE(loop.isPumpingOnThisThread());
    steps.clear();
    // A second pump with an empty queue proves the deferred list was emptied after it ran.
    EXPECT_TRUE(loop.pump());
    EXPECT_TRUE(steps.empty()) << "deferred work ran twice";
}
} // namespace d1framework
