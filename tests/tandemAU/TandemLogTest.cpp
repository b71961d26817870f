#include "tandemAU/TandemLog.h"

#include "framework/foundation/Logging.h"

#include "StandardErrorPipe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace d1tandem;

namespace
{
/** What a thread other than the test's (the idle thread here) does, done by the time this returns. */
void onAnotherThread(const std::function<void()>& work)
{
    std::thread other(work);
    other.join();
}

/** The lines of a text, without their ends. */
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

/** Makes this thread the idle thread and writes out what earlier tests left queued. */
void becomeTheIdleThread()
{
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    testing::internal::GetCapturedStderr();
}

TEST(TandemLog, LinesOfOtherThreadsWaitForTheIdleThreadAndComeOutInTheOrderMade)
{
    becomeTheIdleThread();
    testing::internal::CaptureStderr();
    onAnotherThread([] {
        tandemLog("first %d", 1);
        tandemLog("second");
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The idle thread's own line comes after those made before it.
    testing::internal::CaptureStderr();
    tandemLog("own");
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 3u);
    const char* const expected[] = {") first 1", ") second", ") own"};
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].rfind('[', 0), 0u) << lines[i]; // the prefix
        EXPECT_NE(lines[i].find(expected[i]), std::string::npos) << lines[i];
    }
    // Written once only.
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TandemLog, AFlushOnAnotherThreadWritesWhatIsQueuedAndLeavesThatThreadQueueing)
{
    // A unit's end writes the queue on its control thread; that thread does not become the
    // log's writer, and its later lines (it may render later) wait for the idle thread.
    becomeTheIdleThread();
    std::string flushed;
    std::string afterwards;
    onAnotherThread([&] {
        tandemLog("before the flush");
        testing::internal::CaptureStderr();
        flushQueuedTandemLog();
        flushed = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        tandemLog("after the flush");
        afterwards = testing::internal::GetCapturedStderr();
    });
    EXPECT_NE(flushed.find(") before the flush\n"), std::string::npos) << flushed;
    EXPECT_EQ(afterwards, "");
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(") after the flush"), std::string::npos) << lines[0];
}

/** Flushes the queue on another thread, as a unit's end does, while standard error is the
    pipe; false when the flush did not return at once (within a few seconds, room enough on a
    loaded machine), in which case the pipe is read until it has. */
bool flushReturnsAtOnce(const d1test::StandardErrorPipe& piped)
{
    std::future<void> flushed = std::async(std::launch::async, flushQueuedTandemLog);
    if (flushed.wait_for(std::chrono::seconds(5)) == std::future_status::ready)
        return true;
    while (flushed.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        d1test::drainPipe(piped.readEnd);
    return false;
}

TEST(TandemLog, AFlushOffTheIdleThreadWritesOnlyWhatStandardErrorTakesAtOnceAndKeepsTheRest)
{
    // Standard error may be a pipe nobody reads: each flush writes what it takes without
    // waiting (here one line), whole, and leaves the rest in the queue, in order; the count
    // of the lines a full queue dropped waits, too, when standard error takes no more. The
    // idle thread alone writes all that is queued, as long as standard error takes it.
    becomeTheIdleThread();
    constexpr int made = 600;
    onAnotherThread([] {
        for (int i = 0; i < made; ++i)
            tandemLog("line %d", i);
    });
    std::vector<std::string> taken;
    {
        const d1test::StandardErrorPipe piped = d1test::pipeStandardError(false);
        for (int flush = 0; flush < 2 * made; ++flush)
        {
            const bool atOnce = flushReturnsAtOnce(piped);
            const std::string written = d1test::drainPipe(piped.readEnd);
            if (!atOnce || written.empty())
            {
                EXPECT_TRUE(atOnce) << "flush " << flush << " waited on standard error";
                break;
            }
            taken.push_back(written);
        }
        // Lines that fill no page of the pipe: the idle tick writes them all.
        onAnotherThread([] {
            for (int i = 0; i < 20; ++i)
                tandemLog("idle %d", i);
        });
        writeQueuedTandemLog();
        EXPECT_EQ(linesOf(d1test::drainPipe(piped.readEnd)).size(), 20u);
        d1test::restoreStandardError(piped);
    }
    ASSERT_GE(taken.size(), 2u);
    const std::size_t kept = taken.size() - 1;
    for (std::size_t i = 0; i < kept; ++i)
    {
        ASSERT_EQ(taken[i].find('\n'), taken[i].size() - 1) << "flush " << i << " wrote: " << taken[i];
        ASSERT_NE(taken[i].find(") line " + std::to_string(i) + "\n"), std::string::npos) << taken[i];
    }
    const std::string report = "Log lines dropped, the queue of lines made off the idle thread being full: "
                               + std::to_string(made - static_cast<int>(kept)) + "\n";
    EXPECT_NE(taken.back().find(report), std::string::npos) << taken.back();
}

TEST(TandemLog, TheFrameworksLinesTakeTheSameWayWhileRouted)
{
    becomeTheIdleThread();
    const auto frameworkLineElsewhere = [] {
        testing::internal::CaptureStderr();
        onAnotherThread([] { d1framework::logMessage("framework line\n"); });
        return testing::internal::GetCapturedStderr();
    };
    {
        const TandemLogRoute route;
        EXPECT_EQ(frameworkLineElsewhere(), "");
        testing::internal::CaptureStderr();
        writeQueuedTandemLog();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "framework line\n");
    }
    // Once no component holds the route, the framework writes as it always does.
    EXPECT_EQ(frameworkLineElsewhere(), "framework line\n");
}

TEST(TandemLog, AFullQueueDropsLinesAndTheIdleTickSaysHowMany)
{
    becomeTheIdleThread();
    constexpr int made = 2000;
    onAnotherThread([] {
        for (int i = 0; i < made; ++i)
            tandemLog("line %d", i);
    });
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    const std::vector<std::string> lines = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_GE(lines.size(), 2u);
    // The first lines, in order, then the count of the rest.
    const std::size_t kept = lines.size() - 1;
    EXPECT_LT(kept, static_cast<std::size_t>(made));
    for (std::size_t i = 0; i < kept; ++i)
        ASSERT_NE(lines[i].find(") line " + std::to_string(i)), std::string::npos) << lines[i];
    const std::string report = "Log lines dropped, the queue of lines made off the idle thread being full: "
                               + std::to_string(made - static_cast<int>(kept));
    EXPECT_NE(lines.back().find(report), std::string::npos) << lines.back();

    // Emptied, the queue takes lines again, and the next tick reports no drop.
    onAnotherThread([] { tandemLog("after"); });
    testing::internal::CaptureStderr();
    writeQueuedTandemLog();
    const std::vector<std::string> after = linesOf(testing::internal::GetCapturedStderr());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find(") after"), std::string::npos) << after[0];
}
} // namespace
