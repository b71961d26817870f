#include "framework/gui/linux/X11Display.h"

#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace d1framework
{
namespace
{
std::vector<std::string> closeSteps;

void firstListener(Display* display)
{
    // Still open: resources made on it can be freed now.
    closeSteps.push_back(display != nullptr && X11Display::get() == display ? "first on open" : "first late");
}

void secondListener(Display*)
{
    closeSteps.push_back("second");
}

// DISPLAY set for the test's lifetime, then put back.
class ScopedDisplayVariable
{
public:
    explicit ScopedDisplayVariable(const char* value)
    {
        if (const char* old = std::getenv("DISPLAY"))
            saved = old;
        hadValue = std::getenv("DISPLAY") != nullptr;
        if (value != nullptr)
            setenv("DISPLAY", value, 1);
        else
            unsetenv("DISPLAY");
    }
    ~ScopedDisplayVariable()
    {
        if (hadValue)
            setenv("DISPLAY", saved.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

private:
    std::string saved;
    bool hadValue = false;
};
} // namespace

TEST(X11Display, GivesNullWithoutAServerAndCountsNoUser)
{
    for (const char* value : { static_cast<const char*>(nullptr), ":" "987", "" })
    {
        SCOPED_TRACE(value != nullptr ? value : "(unset)");
        const ScopedDisplayVariable variable(value);
        EXPECT_EQ(X11Display::acquire(), nullptr);
        EXPECT_EQ(X11Display::get(), nullptr);
        EXPECT_EQ(X11Display::getNumUsers(), 0);
        X11Display::release(); // unbalanced: ignored
        EXPECT_EQ(X11Display::getNumUsers(), 0);
    }
}

TEST(X11Display, SharesOneConnectionAndClosesAfterTheLastUserAndItsListeners)
{
    XvfbServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "no X server for the window tests: " << server.getFailure();
    const ScopedDisplayVariable variable(server.getDisplayName().c_str());

    closeSteps.clear();
    X11Display::addCloseListener(&firstListener);
    X11Display::addCloseListener(&secondListener);
    X11Display::addCloseListener(&firstListener); // once only

    for (int round = 0; round < 2; ++round) // listeners stay for a later connection
    {
        SCOPED_TRACE(round);
        Display* first = X11Display::acquire();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(X11Display::acquire(), first);
        EXPECT_EQ(X11Display::get(), first);
        EXPECT_EQ(X11Display::getNumUsers(), 2);

        X11Display::release();
        EXPECT_EQ(X11Display::get(), first);
        EXPECT_TRUE(closeSteps.empty());

        X11Display::release();
        EXPECT_EQ(X11Display::get(), nullptr);
        EXPECT_EQ(closeSteps, (std::vector<std::string> { "second", "first on open" }));
        closeSteps.clear();
    }

    X11Display::removeCloseListener(&firstListener);
    X11Display::removeCloseListener(&secondListener);
    ASSERT_NE(X11Display::acquire(), nullptr);
    X11Display::release();
    EXPECT_TRUE(closeSteps.empty());
}
// A server that dies under the connection (it crashed, or the session ended) must not end
// the process: Xlib's default reaction to a broken connection is exit(1) in the host.
TEST(X11Display, ALostServerLeavesTheProcessRunningAndALaterAcquireOpensANewConnection)
{
    XvfbServer first;
    if (!first.isRunning())
        GTEST_SKIP() << "no X server for the window tests: " << first.getFailure();
    std::unique_ptr<ScopedDisplayVariable> variable =
        std::make_unique<ScopedDisplayVariable>(first.getDisplayName().c_str());
    closeSteps.clear();
    X11Display::addCloseListener(&secondListener);

    Display* lost = X11Display::acquire();
    ASSERT_NE(lost, nullptr);
    ASSERT_NE(X11Display::acquire(), nullptr);
    EXPECT_FALSE(X11Display::isLost());
    first.killNow();
    // The next calls on the connection find it broken, and return.
    XSync(lost, False);
    EXPECT_EQ(XPending(lost), 0);
    EXPECT_TRUE(X11Display::isLost());
    // Xlib locked the connection to this thread when it found it broken: a window of
    // another thread still returns from its calls on it.
    std::thread otherThread([lost] {
        XSync(lost, False);
        EXPECT_EQ(XPending(lost), 0);
    });
    otherThread.join();
    // A lost connection is handed out no more; its users still hold it.
    EXPECT_EQ(X11Display::get(), nullptr);
    EXPECT_EQ(X11Display::acquire(), nullptr);
    EXPECT_EQ(X11Display::getNumUsers(), 2);
    X11Display::release();
    EXPECT_TRUE(closeSteps.empty());
    // The last user closes it, telling its listeners first.
    X11Display::release();
    EXPECT_EQ(X11Display::getNumUsers(), 0);
    EXPECT_EQ(closeSteps, (std::vector<std::string> { "second" }));
    EXPECT_FALSE(X11Display::isLost());
    // With no server to go to, nothing opens (the dead server's number may already be
    // another test's: it is not asked).
    variable.reset();
    variable = std::make_unique<ScopedDisplayVariable>(nullptr);
    EXPECT_EQ(X11Display::acquire(), nullptr);

    // A server that comes back gets a new connection.
    XvfbServer second;
    ASSERT_TRUE(second.isRunning()) << second.getFailure();
    variable.reset();
    variable = std::make_unique<ScopedDisplayVariable>(second.getDisplayName().c_str());
    Display* fresh = X11Display::acquire();
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(X11Display::isLost());
    XSync(fresh, False);
    EXPECT_FALSE(X11Display::isLost());
    X11Display::release();
    X11Display::removeCloseListener(&secondListener);
    variable.reset();
}
} // namespace d1framework
