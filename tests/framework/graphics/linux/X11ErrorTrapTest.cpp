#include "framework/graphics/linux/X11ErrorTrap.h"

#include "X11TestWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace d1framework
{
namespace
{
using X11ErrorTrapTest = X11Test;

std::atomic<int> hostErrors { 0 };
int countHostError(Display*, XErrorEvent*)
{
    ++hostErrors;
    return 0;
}

// A request the server refuses: a window that does not exist.
void failOnce(Display* connection)
{
    XMapWindow(connection, 0x1F00001);
    XSync(connection, False);
}

// X error handlers are the process's: an error of the host's own connection, on a thread of
// the host's, comes through whatever handler is installed, also while a trap of ours starts or
// ends on the user-interface thread. It reaches the host's handler, every time, and our traps
// see their own errors alone.
TEST_F(X11ErrorTrapTest, ErrorsOfTheHostsConnectionsOnItsThreadsReachItsHandlerWhileTrapsComeAndGo)
{
    Display* hostConnection = XOpenDisplay(server->getDisplayName().c_str());
    ASSERT_NE(hostConnection, nullptr);
    const auto previous = XSetErrorHandler(&countHostError);
    hostErrors = 0;

    constexpr int numHostErrors = 300;
    std::thread hostThread([hostConnection] {
        for (int i = 0; i < numHostErrors; ++i)
            failOnce(hostConnection);
    });
    int numTrapped = 0;
    int numTraps = 0;
    while (hostErrors.load() < numHostErrors && numTraps < 100000)
    {
        X11ErrorTrap trap(display);
        failOnce(display);
        numTrapped += trap.hasFailed() ? 1 : 0;
        ++numTraps;
    }
    hostThread.join();

    EXPECT_EQ(hostErrors.load(), numHostErrors);
    EXPECT_EQ(numTrapped, numTraps);
    EXPECT_EQ(XSetErrorHandler(previous), &countHostError);
    XCloseDisplay(hostConnection);
}
} // namespace
} // namespace d1framework
