#include "tandemAU/TandemLog.h"

#include "framework/foundation/Logging.h"

#include <gtest/gtest.h>

#include <functional>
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
