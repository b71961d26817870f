// The command-line host's --editor option run as a user runs it: the built binary in a
// process of its own, its window found and closed through a private Xvfb.

#include "HostTestSupport.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Only a guard against a host that hangs: a working one, however loaded the machine, is
// done long before.
constexpr std::chrono::seconds hostTimeout { 300 };

struct HostRun
{
    int exitCode = -1; // -1 when it did not end by itself
    std::string err;
};

/** In the host's process, just before its exec. The plug-in's last X connection takes
    Mesa's driver with it, and the driver's few blocks kept for good would then show as
    leaks of no module: under AddressSanitizer the preloaded pin keeps the driver loaded, so
    the leak check covers the rest of the host. The pin comes before the sanitizer's
    runtime, which is told not to mind. */
void keepGLDriverLoadedInTheHost()
{
#if defined(__SANITIZE_ADDRESS__)
    setenv("LD_PRELOAD", D1_GL_DRIVER_PIN_PATH, 1);
    const char* options = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(options != nullptr ? options : "") + ":verify_asan_link_order=0").c_str(), 1);
#endif
}

/** Starts the host; withDrawing: it will draw through OpenGL. */
pid_t startHost(const std::vector<std::string>& arguments, const ScratchFolder& logs, bool withDrawing = false)
{
    return startProcess(D1_HOST_PATH, arguments, logs, [withDrawing] {
        if (withDrawing)
            keepGLDriverLoadedInTheHost();
    });
}

/** Waits up to timeout for the host to end; ends it (and reports -1) when it does not. */
HostRun finishHost(pid_t pid, const ScratchFolder& logs, std::chrono::seconds timeout)
{
    HostRun run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pid_t ended = 0;
    while ((ended = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (ended == 0)
    {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    else if (WIFEXITED(status))
    {
        run.exitCode = WEXITSTATUS(status);
    }
    run.err = readBytes(logs.path + ".err");
    unlink((logs.path + ".out").c_str());
    unlink((logs.path + ".err").c_str());
    return run;
}

/** The top-level window with that name, or 0. */
::Window findTopLevel(Display* display, const char* name)
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;
    ::Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &numChildren) == 0)
        return 0;
    for (unsigned int i = 0; i < numChildren && found == 0; ++i)
    {
        char* windowName = nullptr;
        if (XFetchName(display, children[i], &windowName) != 0 && windowName != nullptr)
        {
            if (std::strcmp(windowName, name) == 0)
                found = children[i];
            XFree(windowName);
        }
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

/** The size of the window's only child (the editor), or 0 x 0. */
std::pair<unsigned int, unsigned int> childSize(Display* display, ::Window window)
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int numChildren = 0;
    std::pair<unsigned int, unsigned int> size { 0, 0 };
    if (XQueryTree(display, window, &root, &parent, &children, &numChildren) == 0)
        return size;
    if (numChildren == 1)
    {
        int x = 0, y = 0;
        unsigned int border = 0, depth = 0;
        XGetGeometry(display, children[0], &root, &x, &y, &size.first, &size.second, &border, &depth);
    }
    if (children != nullptr)
        XFree(children);
    return size;
}
using WindowSize = std::pair<unsigned int, unsigned int>;

/** Waits until deadline for the host's window to hold an editor of that size; the window
    (0 when it never appeared) and the editor's last size seen. */
std::pair<::Window, WindowSize> waitForEditor(Display* display, WindowSize size,
                                              std::chrono::steady_clock::time_point deadline)
{
    ::Window window = 0;
    WindowSize editorSize { 0, 0 };
    while (std::chrono::steady_clock::now() < deadline && editorSize != size)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = findTopLevel(display, "Wavendrift (wavendrift-host)");
        if (window != 0)
            editorSize = childSize(display, window);
    }
    return { window, editorSize };
}
} // namespace

TEST(WavendriftHostEditor, WithoutAnXServerTheEditorIsRefusedWithAMessage)
{
    ScratchFolder folder;
    std::string savedDisplay;
    if (const char* old = std::getenv("DISPLAY"))
        savedDisplay = old;
    unsetenv("DISPLAY");
    const HostRun run = finishHost(startHost({ D1_PLUGIN_PATH, "--editor" }, folder), folder, hostTimeout);
    if (!savedDisplay.empty())
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot show the editor"), std::string::npos) << run.err;
    EXPECT_TRUE(folder.list().empty());
}

TEST(WavendriftHostEditor, ShowsTheEditorUntilItsWindowIsClosed)
{
    d1framework::XvfbServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "the editor option needs Xvfb: " << server.getFailure();
    ScratchFolder folder;
    std::string savedDisplay;
    if (const char* old = std::getenv("DISPLAY"))
        savedDisplay = old;
    setenv("DISPLAY", server.getDisplayName().c_str(), 1);
    // The editor's size file stays in the scratch folder.
    setenv("XDG_DATA_HOME", folder.path.c_str(), 1);
    const pid_t host = startHost({ D1_PLUGIN_PATH, "--editor", "--save-state", folder / "state.bin", "Size=0.25" }, folder,
                                true);
    if (!savedDisplay.empty())
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");

    Display* display = XOpenDisplay(server.getDisplayName().c_str());
    ASSERT_NE(display, nullptr);
    const WindowSize halfBackground { 900, 500 };
    // The editor takes its size as it opens.
    const auto [window, editorSize]
        = waitForEditor(display, halfBackground, std::chrono::steady_clock::now() + hostTimeout);
    ASSERT_NE(window, 0u) << "the host's window did not appear";
    // The window holds the editor at its rectangle's size (half the background here).
    EXPECT_EQ(editorSize, halfBackground);

    // Closed as a window manager closes it.
    XEvent close {};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);

    const HostRun run = finishHost(host, folder, hostTimeout);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(readBytes(folder / "state.bin").size(), 96u); // the state the editor left
    XCloseDisplay(display);
}

// A window manager sees the host's window by its class and cannot resize it: its minimum
// and maximum sizes are the editor's.
TEST(WavendriftHostEditor, TheWindowHasItsClassAndIsHeldAtTheEditorsSize)
{
    d1framework::XvfbServer server;
    if (!server.isRunning())
        GTEST_SKIP() << "the editor option needs Xvfb: " << server.getFailure();
    ScratchFolder folder;
    setenv("XDG_DATA_HOME", folder.path.c_str(), 1);
    const std::string display = server.getDisplayName();
    const pid_t host = startProcess(D1_HOST_PATH, { D1_PLUGIN_PATH, "--editor" }, folder, [&display] {
        setenv("DISPLAY", display.c_str(), 1);
        keepGLDriverLoadedInTheHost();
    });

    Display* connection = XOpenDisplay(display.c_str());
    ASSERT_NE(connection, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + hostTimeout;
    const auto [window, editorSize] = waitForEditor(connection, { 900, 500 }, deadline);
    ASSERT_NE(window, 0u) << "the host's window did not appear";
    ASSERT_EQ(editorSize, WindowSize(900, 500));

    XClassHint classHint {};
    ASSERT_NE(XGetClassHint(connection, window, &classHint), 0);
    EXPECT_STREQ(classHint.res_name, "wavendrift-host");
    EXPECT_STREQ(classHint.res_class, "Wavendrift-host");
    XFree(classHint.res_name);
    XFree(classHint.res_class);
    // Set once the editor is open and has told its size.
    XSizeHints hints {};
    long supplied = 0;
    while (std::chrono::steady_clock::now() < deadline
           && (XGetWMNormalHints(connection, window, &hints, &supplied) == 0 || hints.min_width != 900))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(std::make_pair(hints.min_width, hints.min_height), std::make_pair(900, 500));
    EXPECT_EQ(std::make_pair(hints.max_width, hints.max_height), std::make_pair(900, 500));

    XCloseDisplay(connection);
    kill(host, SIGTERM);
    finishHost(host, folder, hostTimeout);
}
