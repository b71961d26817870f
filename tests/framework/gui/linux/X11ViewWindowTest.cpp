#include "framework/gui/linux/X11ViewWindow.h"

#include "framework/graphics/linux/X11ErrorTrap.h"
#include "framework/gui/linux/X11Display.h"
#include "XvfbDisplay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace d1framework
{
namespace
{
/** What a host's own connection sees of a window: its size and whether it is mapped;
    (-1, -1) for a window the server does not know. */
struct Seen
{
    int width;
    int height;
    bool mapped;
};

Seen look(Display* display, ::Window window)
{
    X11ErrorTrap trap(display);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || trap.hasFailed())
        return {-1, -1, false};
    return {attributes.width, attributes.height, attributes.map_state != IsUnmapped};
}

TEST(X11ViewWindow, AnUnmappedWindowOtherConnectionsCanUseAtOnceAndThatGoesQuietly)
{
    XvfbDisplay server;
    ASSERT_TRUE(server.isRunning()) << server.getFailure();
    Display* host = XOpenDisplay(nullptr);
    ASSERT_NE(host, nullptr);

    const unsigned long window = X11ViewWindow::create(300, 200);
    ASSERT_NE(window, 0u);
    EXPECT_EQ(X11Display::getNumUsers(), 1);
    // Known to the host's connection without any flush of ours: an editor may open in it now.
    Seen seen = look(host, window);
    EXPECT_EQ(seen.width, 300);
    EXPECT_EQ(seen.height, 200);
    EXPECT_FALSE(seen.mapped);

    X11ViewWindow::resize(window, 640, 480);
    XSync(X11Display::get(), False);
    seen = look(host, window);
    EXPECT_EQ(seen.width, 640);
    EXPECT_EQ(seen.height, 480);

    X11ViewWindow::destroy(window);
    EXPECT_EQ(look(host, window).width, -1);
    EXPECT_EQ(X11Display::getNumUsers(), 0);

    // A window the host destroyed already (with its own parent, say): nothing reaches
    // Xlib's default handler, which would end the process, and the connection is let go.
    const unsigned long taken = X11ViewWindow::create(10, 10);
    ASSERT_NE(taken, 0u);
    XDestroyWindow(host, taken);
    XSync(host, False);
    X11ViewWindow::resize(taken, 20, 20);
    X11ViewWindow::destroy(taken);
    EXPECT_EQ(X11Display::getNumUsers(), 0);

    X11ViewWindow::destroy(0);
    X11ViewWindow::resize(0, 10, 10);
    XCloseDisplay(host);
}

TEST(X11ViewWindow, NoWindowWithoutADisplay)
{
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display != nullptr ? display : "";
    ::setenv("DISPLAY", ":9999", 1); // no server there
    EXPECT_EQ(X11ViewWindow::create(100, 100), 0u);
    EXPECT_EQ(X11Display::getNumUsers(), 0);
    if (saved.empty())
        ::unsetenv("DISPLAY");
    else
        ::setenv("DISPLAY", saved.c_str(), 1);
}
} // namespace
} // namespace d1framework
